// What a user who may not open a serial device is told to do: join the device's group and log
// in again, or only log in again, or ask for access when the group would not help.
#include "host/device_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

// Checks the advice for a user who is refused a serial device, on two levels. The table hands
// ready-made group facts to PermissionAdvice and compares the whole sentence. The fixture tests
// put an ordinary file in the device's place, change its mode or owner and read the facts back, so
// their results also depend on the groups and the user of the running session.
struct AdviceCase {
  std::string name;
  DeviceGroupFacts facts;
  std::string expected;
};

class PermissionAdviceTable : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PermissionAdviceTable, SaysWhatWouldLetTheUserIn) {
  EXPECT_EQ(PermissionAdvice(GetParam().facts), GetParam().expected);
}

// The flags after the group name are positional. As the rows read, they tell whether the group may
// read and write, whether this session has the group, and whether the user has been added to it.
// With true, false, true the membership exists but the login is older, so only a new login is
// advised.
INSTANTIATE_TEST_SUITE_P(
    Devices, PermissionAdviceTable,
    ::testing::Values(
        AdviceCase{"NotInTheGroupJoinsItAndLogsInAgain",
                   {"dialout", true, false, false},
                   "add your user to its group dialout (sudo usermod -aG dialout $USER) and log "
                   "in again"},
        AdviceCase{"AddedSinceThisLoginOnlyLogsInAgain",
                   {"uucp", true, false, true},
                   "your user was added to its group uucp since this login: log in again"},
        AdviceCase{"AGroupWithoutReadAndWriteIsNoWayIn",
                   {"tty", false, false, false},
                   "ask the administrator for read and write access to it"},
        AdviceCase{"AlreadyInTheGroupNeedsMoreThanTheGroup",
                   {"dialout", true, true, true},
                   "ask the administrator for read and write access to it"}),
    vc::testing::RowName());

class DeviceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vc-device-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so the string must be modifiable and is the
    // real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(Device()) << "";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Device() const { return dir_ + "/ttyUSB0"; }

  std::string dir_;
};

TEST_F(DeviceFile, FactsNameTheOwningGroupAndWhetherItMayReadAndWrite) {
  ASSERT_EQ(::chmod(Device().c_str(), 0660), 0);
  const auto shared = DeviceGroupFactsOf(Device());
  ASSERT_EQ(::chmod(Device().c_str(), 0640), 0);
  const auto readOnly = DeviceGroupFactsOf(Device());

  ASSERT_TRUE(shared && readOnly);
  const group* own = ::getgrgid(::getegid());
  // The new file is taken to carry the effective group of this process. A group id without an
  // entry in the group database is expected as its decimal number.
  EXPECT_EQ(shared->group, own ? std::string(own->gr_name) : std::to_string(::getegid()));
  EXPECT_TRUE(shared->sessionInGroup);
  EXPECT_TRUE(shared->groupMayReadWrite);
  EXPECT_FALSE(readOnly->groupMayReadWrite);
}

// Root may give the device to a group it does not have itself, as udev gives adapters to
// dialout.
TEST_F(DeviceFile, AGroupThisSessionLacksIsNamedWithTheWayToJoinIt) {
  const group* dialout = ::getgrnam("dialout");
  if (::geteuid() != 0 || !dialout) GTEST_SKIP() << "needs root and a dialout group";
  // Copied at once, because getgrnam returns shared storage that a later group lookup may
  // overwrite.
  const gid_t gid = dialout->gr_gid;
  ASSERT_EQ(::chown(Device().c_str(), 0, gid), 0);
  ASSERT_EQ(::chmod(Device().c_str(), 0660), 0);
  gid_t groups[64];
  const int count = ::getgroups(64, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == gid) GTEST_SKIP() << "this session is in dialout already";

  const auto facts = DeviceGroupFactsOf(Device());

  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->group, "dialout");
  EXPECT_FALSE(facts->sessionInGroup);
  EXPECT_NE(PermissionAdviceFor(Device()).find("usermod -aG dialout"), std::string::npos);
}

// A device that is not there must not be mistaken for a refused one, since no group membership
// would help.
TEST_F(DeviceFile, AMissingDeviceHasNoFactsAndIsNoPermissionProblem) {
  const std::string missing = dir_ + "/ttyUSB9";
  EXPECT_FALSE(DeviceGroupFactsOf(missing));
  EXPECT_FALSE(NoPermissionFor(missing));
}

TEST_F(DeviceFile, ADeviceTheUserMayOpenIsNoPermissionProblem) {
  // The group has no rights under 0600, yet the owner can open the file, so missing group rights
  // alone must not count as a permission problem.
  ASSERT_EQ(::chmod(Device().c_str(), 0600), 0);
  EXPECT_FALSE(NoPermissionFor(Device()));
}

}  // namespace
}  // namespace vc
