// The real validator-tap takes its device and its record by the console's own rules: a running
// session's terminal is never opened, by the tap or by its watch; a device is held by one
// program at a time; the record goes where the console's would, and keeps whole lines when the
// disk fills.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness/pty_pair.h"
#include "tests/support/line_end.h"
#include "tests/support/session_on_terminal.h"
#include "tests/tap/tap_support.h"

namespace vc::tap::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vc::harness::Finished;
using vc::harness::PtyPair;
using vc::harness::RunToEnd;
using vc::testing::LineEnd;
using vc::testing::SessionOnTerminal;

// Whether two terminal settings are the same as a program on the line would find them.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// A terminal as a shell in a terminal window has it: cooked, echoing, some session's own.
class ShellsTerminal {
 public:
  ShellsTerminal() : session_(pty_.SlavePath()) {
    termios mode = pty_.SlaveTermios();
    mode.c_lflag |= ICANON | ECHO | ISIG;
    mode.c_oflag |= OPOST;
    ::tcsetattr(pty_.Master(), TCSANOW, &mode);
    before_ = pty_.SlaveTermios();
  }
  bool Started() const { return session_.Started(); }
  const std::string& Path() const { return pty_.SlavePath(); }
  bool Untouched() const { return SameMode(pty_.SlaveTermios(), before_); }

 private:
  PtyPair pty_;
  termios before_{};
  SessionOnTerminal session_;
};

class TapRules : public ::testing::Test {
 protected:
  void StartSim(const std::string& out = "sim.out") {
    sim_.emplace(simLine_, dir_ / out);
    ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
  }
  Tap& StartTap(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--device", simLine_, "--link", com1_};
    args.insert(args.end(), extra.begin(), extra.end());
    tap_.emplace(args);
    EXPECT_TRUE(tap_->WaitErr("validator-tap: ready:")) << tap_->Shown();
    return *tap_;
  }

  ScratchDir dir_{"vc-tap-rules"};
  std::string simLine_ = dir_ / "sim-line";
  std::string com1_ = dir_ / "com1";
  std::optional<Sim> sim_;
  std::optional<Tap> tap_;
};

TEST_F(TapRules, ARunningSessionsTerminalIsRefusedAndLeftAsItWas) {
  ShellsTerminal shell;
  ASSERT_TRUE(shell.Started());
  const Finished run = RunToEnd({.argv = {TapPath(), "--device", shell.Path(), "--link", com1_}});
  EXPECT_EQ(run.status, 2) << run.how << run.err;
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("validator-tap: Serial port " + shell.Path() +
                          " is the terminal of a running session \\(.+, process [0-9]+\\), not a "
                          "serial line; it was left untouched\n")))
      << run.err;
  EXPECT_TRUE(shell.Untouched()) << "the shell's terminal was set to another mode";
  EXPECT_FALSE(fs::exists(fs::symlink_status(com1_))) << "a link was left behind";
}

// A pseudo-terminal number freed by a lost line is soon somebody's shell: the device's path that
// now leads to one is not the validator coming back.
TEST_F(TapRules, TheWatchNeverTakesASessionsTerminalForTheDeviceComingBack) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const std::string device = dir_ / "device";
  fs::create_symlink(fs::read_symlink(simLine_), device);
  tap_.emplace(std::vector<std::string>{"--device", device, "--link", com1_});
  ASSERT_TRUE(tap_->WaitErr("validator-tap: ready:")) << tap_->Shown();

  ShellsTerminal shell;
  ASSERT_TRUE(shell.Started());
  sim_->process().Signal(SIGTERM);
  ASSERT_TRUE(tap_->WaitErr("validator-tap: device " + device + " lost:")) << tap_->Shown();
  fs::remove(device);
  fs::create_symlink(shell.Path(), device);
  const std::string refusal = "validator-tap: device " + device + " not reopened: Serial port " +
                              device + " is the terminal of a running session (";
  ASSERT_TRUE(tap_->WaitErr(refusal)) << tap_->Shown();
  ASSERT_TRUE(tap_->WaitErr("; it was left untouched; still waiting for the line\n"))
      << tap_->Shown();

  // Looked at again and again, said once, touched never; the validator back is taken.
  sim_.emplace(simLine_, dir_ / "sim2.out");
  ASSERT_TRUE(sim_->WaitReady());
  fs::remove(device);
  fs::create_symlink(fs::read_symlink(simLine_), device);
  ASSERT_TRUE(tap_->WaitErr("validator-tap: device " + device + " back: reopened at 9600,n,8,1\n"))
      << tap_->Shown();
  EXPECT_TRUE(shell.Untouched()) << "the shell's terminal was set to another mode";
  EXPECT_EQ(tap_->err().find(refusal), tap_->err().rfind(refusal)) << tap_->Shown();
  EXPECT_EQ(tap_->End(SIGTERM), 0) << tap_->Shown();
}

TEST_F(TapRules, ADeviceIsHeldByOneProgramAtATime) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  StartTap();
  LineEnd software(com1_);
  ASSERT_TRUE(software.isOpen());

  const Finished second =
      RunToEnd({.argv = {TapPath(), "--device", simLine_, "--link", dir_ / "com2"}});
  EXPECT_EQ(second.status, 2) << second.how << second.err;
  EXPECT_EQ(second.err,
            "validator-tap: Serial port " + simLine_ + " is in use by another program\n");
  // The first tap still has every byte.
  EXPECT_EQ(software.Exchange({133}, 1), Bytes{133});
  EXPECT_EQ(tap_->End(SIGTERM), 0) << tap_->Shown();

  // Once it has gone, the device is free again.
  const std::string com3 = dir_ / "com3";
  Tap third({"--device", simLine_, "--link", com3});
  EXPECT_TRUE(third.WaitErr("validator-tap: ready:")) << third.Shown();
  EXPECT_EQ(third.End(SIGTERM), 0) << third.Shown();
}

// Programs that keep no flock on the device say it is theirs by a lock file alone.
TEST_F(TapRules, ALockFileOfARunningProgramIsHonouredAndOneLeftBehindIsNot) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const std::string device = fs::read_symlink(simLine_);
  std::string name = device.substr(std::string("/dev/").size());
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lock = "/var/lock/LCK.." + name;
  if (::access("/var/lock", W_OK) != 0) GTEST_SKIP() << "no lock folder this user may write in";

  std::ofstream(lock) << ::getpid() << "\nminicom-like\n";
  const Finished held = RunToEnd({.argv = {TapPath(), "--device", simLine_, "--link", com1_}});
  EXPECT_EQ(held.status, 2) << held.err;
  EXPECT_EQ(held.err, "validator-tap: Serial port " + simLine_ + " is in use by another program\n");
  EXPECT_TRUE(fs::exists(lock)) << "another program's lock file was taken away";

  // Pid 0 names no process: the lock file was left by a program that ended.
  std::ofstream(lock) << "0\ngone\n";
  Tap& tap = StartTap();
  std::ifstream mine(lock);
  std::string pid;
  std::getline(mine, pid);
  EXPECT_EQ(pid, std::to_string(tap.process().pid())) << "the tap did not take the lock file";
  EXPECT_EQ(tap.End(SIGTERM), 0) << tap.Shown();
  EXPECT_FALSE(fs::exists(lock)) << "the tap left its lock file behind";
}

TEST_F(TapRules, ARecordGoesWhereTheConsolesWould) {
  const std::string socketPath = dir_ / "rec.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_NO_FATAL_FAILURE(StartSim());

  const Finished socket =
      RunToEnd({.argv = {TapPath(), "--device", simLine_, "--link", com1_, "--log", socketPath}});
  ::close(listener);
  EXPECT_EQ(socket.status, 2) << socket.err;
  EXPECT_EQ(socket.err, "validator-tap: cannot open the session record " + socketPath +
                            ": it is a socket; a record goes to a regular file, /dev/null or a "
                            "pipe\n");
  EXPECT_EQ(sim_->Output().find("port opened"), std::string::npos) << "the device was opened";

  // /dev/null takes a record as the console's does.
  StartTap({"--log", "/dev/null"});
  LineEnd software(com1_);
  EXPECT_EQ(software.Exchange({184}, 1), Bytes{184});
  EXPECT_EQ(tap_->End(SIGTERM), 0) << tap_->Shown();
}

TEST_F(TapRules, ARecordThatCannotGrowKeepsWholeLinesAndTheLineGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const std::string log = dir_ / "tap.log";
  Tap& tap = StartTap({"--log", log});
  LineEnd software(com1_);
  ASSERT_TRUE(software.isOpen());
  ASSERT_TRUE(tap.WaitOut("# your software opened its line")) << tap.Shown();
  // A file size limit stands for a full disk: the next writes fail part of the way.
  const rlimit small{4096, 4096};
  ASSERT_EQ(::prlimit(tap.process().pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(software.Exchange({184}, 1), Bytes{184}) << i;
  ASSERT_TRUE(tap.WaitErr("validator-tap: writing the session record " + log +
                          " failed (File "
                          "too large); the tap goes on passing bytes without it\n"))
      << tap.Shown();
  EXPECT_EQ(software.Exchange({133}, 1), Bytes{133}) << "the line stopped with the record";
  EXPECT_EQ(tap.End(SIGTERM), 0) << tap.Shown();

  const std::string record = ReadFile(log);
  EXPECT_LE(record.size(), 4096u);
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), '\n') << "a line was left cut off:\n" << record;
  bool wellFormed = false;
  RecordTexts(record, &wellFormed);
  EXPECT_TRUE(wellFormed) << record;
}

}  // namespace
}  // namespace vc::tap::testing
