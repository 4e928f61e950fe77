// Whose controlling terminal a device is, read from the processes' stat files: processes that
// end during the scan, or whose stat cannot be read, are passed over, never thrown out of it.
#include "host/terminal_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

// tty_nr as the kernel packs it: minor bits 7..0 and 31..20, major bits 15..8.
unsigned long TtyNumber(dev_t device) {
  const unsigned long major = ::major(device);
  const unsigned long minor = ::minor(device);
  return (minor & 0xff) | (major << 8) | ((minor & ~0xffUL) << 12);
}

struct ScanCase {
  std::string name;
  bool withUser;
};

class ProcessScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ProcessScan, PassesOverWhatCannotBeReadAndFindsTheUser) {
  testing::ScratchDir proc("vc-proc");
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  // A process whose stat reads as an error (here a folder: EISDIR; a process that just ended
  // gives ESRCH the same way), one gone between the listing and the open, one whose stat is
  // garbage, and entries that are no process.
  std::filesystem::create_directories(proc / "17/stat");
  std::filesystem::create_directories(proc / "18");
  std::filesystem::create_directories(proc / "19");
  std::ofstream(proc / "19/stat") << "garbage";
  std::filesystem::create_directories(proc / "self");
  if (GetParam().withUser) {
    std::filesystem::create_directories(proc / "20");
    std::ofstream(proc / "20/stat")
        << "20 (sh (x) y) S 1 20 20 " << TtyNumber(null.st_rdev) << " 20 4194560 0 0\n";
  }
  std::optional<TerminalUser> user;
  ASSERT_NO_THROW(user = ControllingTerminalUser("/dev/null", proc.path()));
  if (!GetParam().withUser) {
    EXPECT_FALSE(user);
    return;
  }
  ASSERT_TRUE(user);
  EXPECT_EQ(user->pid, 20);
  EXPECT_EQ(user->command, "sh (x) y");
}

INSTANTIATE_TEST_SUITE_P(Procs, ProcessScan,
                         ::testing::Values(ScanCase{"NoUser", false}, ScanCase{"AUser", true}),
                         vc::testing::RowName());

}  // namespace
}  // namespace vc
