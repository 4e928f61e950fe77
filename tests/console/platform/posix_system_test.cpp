/*
 * Checks the POSIX sources of the About box's facts against what the C library reports, so most
 * expectations follow the machine the tests run on. A table of fixed strings pins down how a
 * release is cut to its leading numbers, and the live test applies the same cut to uname's answer.
 * The user-name tests share a fixture that looks up the effective user first. Both sources are
 * also read through AboutModel, activated before its labels are compared.
 */
#include "console/platform/posix_system.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "console/about/about_model.h"
#include "tests/support/named_rows.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

struct ReleaseCase {
  const char* name;
  const char* release;
  const char* expected;
};

class ReleaseText : public ::testing::TestWithParam<ReleaseCase> {};

// The second number counts only when digits follow the point directly: "5.15.0-91-generic" gives
// "5.15", but "6.rc1" gives "6", without the point. Text that starts with no digit gives an empty
// string.
TEST_P(ReleaseText, KeepsMajorAndMinorOnly) {
  EXPECT_EQ(ReleaseMajorMinor(GetParam().release), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseText,
                         ::testing::Values(ReleaseCase{"Debian", "6.1.0-18-amd64", "6.1"},
                                           ReleaseCase{"Ubuntu", "5.15.0-91-generic", "5.15"},
                                           ReleaseCase{"Windows", "10.0.19045", "10.0"},
                                           ReleaseCase{"MajorOnly", "22", "22"},
                                           ReleaseCase{"WordAfterMinor", "23.1-RELEASE", "23.1"},
                                           ReleaseCase{"PointWithoutMinor", "6.", "6"},
                                           ReleaseCase{"WordAfterPoint", "6.rc1", "6"},
                                           ReleaseCase{"NoNumber", "rc1", ""},
                                           ReleaseCase{"Empty", "", ""}),
                         vc::testing::RowName());

TEST(PosixSystemInfo, ReportsTheRunningKernelAndNoWindowsFamily) {
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  PosixSystemInfo system;

  EXPECT_EQ(system.OSPlatform(), kNoWindowsPlatform);
  EXPECT_EQ(system.SystemName(), info.sysname);
  EXPECT_FALSE(system.SystemName().empty());
  const std::string release = system.SystemRelease();
  EXPECT_EQ(release, ReleaseMajorMinor(info.release));
  // Stops here on an empty release, because std::stol below would throw on it.
  ASSERT_FALSE(release.empty());
  // std::stol stops at the point, so "6.1" is compared as 6.
  EXPECT_EQ(static_cast<long>(system.OSVersion()), std::stol(release));
}

// The real system facts through the About box: the cached code names no Windows family, so the
// line is the system's own name and release.
TEST(PosixSystemInfo, AboutShowsTheSystemsOwnNameAndRelease) {
  PosixSystemInfo system;
  PosixUserNames users;
  AboutModel about(system.OSPlatform(), system, users);
  about.Activate();
  EXPECT_EQ(about.platformLabel.Text(), system.SystemName() + ", " + system.SystemRelease());
  EXPECT_EQ(about.platformLabel.Text().rfind("Windows", 0), std::string::npos);
}

class PosixUserNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* entry = getpwuid(geteuid());
    // A skip in SetUp also keeps the test body from running.
    if (entry == nullptr) GTEST_SKIP() << "the effective user has no entry in the user database";
    // Copied, because getpwuid's result may be overwritten by a later call.
    expected = entry->pw_name;
  }
  std::string expected;
  PosixUserNames users;
};

TEST_F(PosixUserNamesTest, GivesTheUserDatabaseNameWithItsNull) {
  ASSERT_FALSE(expected.empty());
  if (geteuid() == 0) {
    EXPECT_EQ(expected, "root");
  }
  char buffer[128];
  // With no zero bytes beforehand, the terminator read below has to come from the call.
  std::memset(buffer, ' ', sizeof buffer);
  // Capacity going in, length with the null coming out: 128 becomes 5 for "root".
  uint32_t size = sizeof buffer;
  ASSERT_TRUE(users.GetUserNameA(buffer, &size));
  EXPECT_EQ(size, expected.size() + 1);
  EXPECT_EQ(std::string(buffer), expected);
}

TEST_F(PosixUserNamesTest, RefusesABufferOneShortAndSaysWhatItNeeds) {
  // Room for the name but not its null: for "root", 4 goes in, 5 comes back and the x's stay
  // untouched.
  std::string buffer(expected.size(), 'x');
  uint32_t size = static_cast<uint32_t>(expected.size());
  EXPECT_FALSE(users.GetUserNameA(buffer.data(), &size));
  EXPECT_EQ(size, expected.size() + 1);
  EXPECT_EQ(buffer, std::string(expected.size(), 'x'));
}

TEST_F(PosixUserNamesTest, AboutShowsTheUser) {
  PosixSystemInfo system;
  AboutModel about(system.OSPlatform(), system, users);
  about.Activate();
  // A null carried over from the buffer would make this comparison fail.
  EXPECT_EQ(about.userLabel.Text(), "Current User: " + expected);
}

}  // namespace
}  // namespace vc
