/*
 * Checks the about box's model through its label texts, with fakes supplying the system's codes,
 * its name and the user. The constructor leaves placeholders in the labels; Activate replaces them
 * and looks the user up afresh each time. The platform line is chosen by a code handed to the
 * constructor, not by the one the system gives at activation. The OK button is covered too: it
 * unloads the model once.
 */
#include "console/about/about_model.h"

#include <gtest/gtest.h>

#include <string>

#include "console/about/program_info.h"
#include "tests/support/fakes.h"
#include "tests/support/named_rows.h"

namespace vc {
namespace {

using FakeSystem = testing::FakeSystemInfo;
using testing::FakeUsers;
using vc::testing::PrintTo;

struct PlatformCase {
  const char* name;
  int32_t cached;
  int16_t fresh;
  float version;
  const char* systemName;
  const char* release;
  const char* expected;
};

class PlatformLine : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformLine, FollowsTheCachedCodeThenTheSystem) {
  const PlatformCase& c = GetParam();
  FakeSystem system;
  system.platform = c.fresh;
  system.version = c.version;
  system.name = c.systemName;
  system.release = c.release;
  FakeUsers users;
  AboutModel about(c.cached, system, users);
  about.Activate();
  EXPECT_EQ(about.platformLabel.Text(), c.expected);
}

// The version appears in its shortest single-precision form: 4.0f is 4, and 5.1f is 5.1 without
// the extra digits it would show as a double. In the rows with -1 the system's own name leads, and
// an empty release drops the comma too, so Darwin stands alone.
INSTANTIATE_TEST_SUITE_P(
    Codes, PlatformLine,
    ::testing::Values(
        PlatformCase{"Win32s", 0, 0, 3.1f, "", "", "Win32S, 3.1"},
        PlatformCase{"WholeVersionHasNoPoint", 1, 1, 4.0f, "", "", "Windows 95/98, 4"},
        PlatformCase{"SingleShortestForm", 2, 2, 5.1f, "", "", "Windows NT, 5.1"},
        // The table goes by the cached code, even if the system now says something else.
        PlatformCase{"CachedCodeChoosesRow", 2, 5, 6.2f, "", "", "Windows NT, 6.2"},
        PlatformCase{"UnknownShowsFreshCode", 5, 7, 6.2f, "", "", "Windows ??, 7"},
        PlatformCase{"WindowsByName", 5, 3, 10.0f, "Windows", "10.0", "Windows ??, 3"},
        PlatformCase{"NegativeFreshCode", 5, -1, 1.0f, "", "", "Windows ??, -1"},
        PlatformCase{"OwnNameAndRelease", -1, -1, 6.1f, "Linux", "6.1", "Linux, 6.1"},
        PlatformCase{"OwnNameWithoutRelease", -1, -1, 0.0f, "Darwin", "", "Darwin"}),
    vc::testing::RowName());

TEST(AboutUser, FiveLetterNameGivesCountSixAndTheNameUpToItsNull) {
  FakeSystem system;
  FakeUsers users;
  users.name = "alice";
  AboutModel about(2, system, users);

  std::string name = "left over";
  // Five letters and the closing null make 6.
  EXPECT_EQ(about.CurrentUserName(name), 6);
  EXPECT_EQ(users.sizeSeen, 128u);
  // Blanks must replace the caller's text before the lookup, so nothing of "left over" reaches it.
  EXPECT_EQ(users.bufferSeen, std::string(128, ' '));
  ASSERT_EQ(name.size(), 128u);
  EXPECT_EQ(name.substr(0, 6), std::string("alice\0", 6));
  // The buffer keeps its full length after the call: 6 bytes used and 128 - 6 = 122 blanks.
  EXPECT_EQ(name.substr(6), std::string(122, ' '));

  about.Activate();
  EXPECT_EQ(about.userLabel.Text(), "Current User: alice");
}

struct NoUserCase {
  const char* name;
  bool succeed;
  // The size that the lookup reports back. It counts as a name only if the call succeeded, so 200
  // with a refusal is none.
  uint32_t sizeLeft;
};

class AboutNoUser : public ::testing::TestWithParam<NoUserCase> {};

// A placeholder or a stale "Current User: " must not survive when no name comes.
TEST_P(AboutNoUser, EmptiesTheUserLine) {
  const NoUserCase& c = GetParam();
  FakeSystem system;
  FakeUsers users;
  users.succeed = c.succeed;
  users.sizeLeft = c.sizeLeft;
  AboutModel about(2, system, users);
  // Without some text here first, an empty line after Activate would prove nothing.
  ASSERT_FALSE(about.userLabel.Text().empty());
  about.Activate();
  EXPECT_EQ(about.userLabel.Text(), "");
  std::string name;
  EXPECT_LE(about.CurrentUserName(name), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AboutNoUser,
    ::testing::Values(NoUserCase{"NoEntry", false, 0},
                      // A refused call may report the size it wanted; that is still no name.
                      NoUserCase{"NameTooLong", false, 200}, NoUserCase{"CountZero", true, 0}),
    vc::testing::RowName());

TEST(AboutActivation, ReplacesEveryPlaceholder) {
  FakeSystem system;
  FakeUsers users;
  AboutModel about(2, system, users);
  EXPECT_EQ(about.titleLabel.Text(), "Program Title");
  EXPECT_EQ(about.versionLabel.Text(), "VERSION No.");
  EXPECT_EQ(about.descriptionLabel.Text(), "FileDescription");

  about.Activate();
  EXPECT_EQ(about.versionLabel.Text(), "Version 1.4.0");
  EXPECT_EQ(about.titleLabel.Text(), "ZRV Validator serial communications mode test program");
  EXPECT_EQ(about.descriptionLabel.Text(),
            "Customer Version - to aid development of serial mode interfaces");
  EXPECT_EQ(about.websiteLabel.Text(), std::string("More information from: ") + kMakerWebAddress);
  EXPECT_EQ(about.userLabel.Text(), "Current User: alice");
  EXPECT_EQ(about.platformLabel.Text(), "Windows NT, 5.1");
}

TEST(AboutActivation, ASecondShowingShowsTheSameTexts) {
  FakeSystem system;
  // The cached code 5 is unknown, so this 9 shows in the platform line and is compared with the
  // rest.
  system.platform = 9;
  FakeUsers users;
  auto texts = [](const AboutModel& a) {
    return a.versionLabel.Text() + "|" + a.titleLabel.Text() + "|" + a.descriptionLabel.Text() +
           "|" + a.websiteLabel.Text() + "|" + a.userLabel.Text() + "|" + a.platformLabel.Text();
  };

  AboutModel first(5, system, users);
  first.Activate();
  const std::string shown = texts(first);
  first.Activate();  // activated again within one showing: nothing piles up
  EXPECT_EQ(texts(first), shown);

  AboutModel second(5, system, users);
  second.Activate();
  EXPECT_EQ(texts(second), shown);
  // Two activations of the first model and one of the second; a name kept from an earlier showing
  // would lower the count.
  EXPECT_EQ(users.calls, 3);
}

TEST(AboutOk, ClickUnloadsOnce) {
  FakeSystem system;
  FakeUsers users;
  AboutModel about(2, system, users);
  int unloads = 0;
  about.OnUnload = [&] { ++unloads; };
  about.okButton.OperatorClick();
  // The second click finds the model already unloaded and must not call OnUnload again.
  about.okButton.OperatorClick();
  EXPECT_TRUE(about.Unloaded());
  EXPECT_EQ(unloads, 1);
}

}  // namespace
}  // namespace vc
