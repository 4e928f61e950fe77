// A serial device the user may not open, as udev leaves an adapter: owned by root and the group
// dialout, read and write for both. Opening it, and --list-ports, name the device and the group
// to join. The programs run as an unprivileged user (nobody), which only root can arrange.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <string>

#include "console/port/qt_serial_port.h"
#include "harness/child_process.h"
#include "harness/pty_pair.h"
#include "tests/support/running_programs.h"

namespace vc::install {
namespace {

namespace fs = std::filesystem;

const std::string kJoinDialout =
    "add your user to its group dialout (sudo usermod -aG dialout $USER) and log in again";

class NoPermission : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || !nobody || !dialout)
      GTEST_SKIP() << "needs root, a user nobody and a group dialout";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    ASSERT_EQ(::chown(line_.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(line_.SlavePath().c_str(), 0660), 0);
    // The program's folder is open to all, as a build directory or /usr/bin is.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_TRUE(line_.LinkSlaveAs(dir_ / "com1"));
  }

  harness::PtyPair line_;
  testing::ScratchDir dir_{"vc-permission"};
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(NoPermission, OpeningThePortNamesTheDeviceAndTheGroupToJoin) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The port is opened as nobody; what it reports goes back through the pipe.
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) _exit(3);
    QtSerialPort port(dir_.path());
    if (port.SetCommPort(1)) _exit(4);
    const Status opened = port.SetPortOpen(true);
    const std::string text = opened ? opened->description : std::string("opened");
    const bool written = ::write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(written ? 0 : 5);
  }
  ::close(pipeFds[1]);
  std::string reported;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) reported.append(chunk, n);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  EXPECT_EQ(reported,
            "No permission to open serial port " + line_.SlavePath() + ": " + kJoinDialout);
}

TEST_F(NoPermission, ListPortsMarksTheDeviceWithTheGroupToJoin) {
  const std::string exe = dir_ / "validator-console";
  fs::copy_file(e2e::ConsoleExecutable(), exe);
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  const std::string setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "needs setpriv (util-linux)";

  const harness::Finished run = harness::RunToEnd(
      {.argv = {setpriv, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                "--clear-groups", exe, "--list-ports"},
       .unset = harness::kDisplayVariables});

  ASSERT_EQ(run.status, 0) << run.how << "\n" << run.err;
  EXPECT_NE(run.out.find("  port 1  " + dir_ / "com1" + " -> " + line_.SlavePath() +
                         "  present\n    no permission to open it: " + kJoinDialout + "\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace vc::install
