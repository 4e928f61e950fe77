// The real validator-console told to end by a signal when prog.cfg cannot be saved: nobody may be
// there to close a message box, so the failure goes to standard error and the program ends, with
// the status that says prog.cfg was not saved.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

// What takes prog.cfg's place, and when.
enum class Spoiler {
  FifoFromTheStart,  // the signal comes while the start-up message about prog.cfg is up
  FifoWhileRunning,  // the window is up, prog.cfg was read, then a FIFO takes its name
  DirectoryWhileRunning,
};

struct SignalCase {
  const char* name;
  Spoiler spoiler;
  int signo;
  const char* reason;  // why, said on the line before
};

class E2eSaveFailure : public ::testing::TestWithParam<SignalCase> {
 protected:
  // As the other end-to-end tests start it (a copy beside its own prog.cfg, headless, the window
  // inspector preloaded, another working directory), but with standard error in a file of its
  // own: the shell only redirects it and then becomes the console, so the signal reaches the
  // console itself.
  void StartConsole() {
    const std::string executable = dir_ / "validator-console";
    fs::copy_file(ConsoleExecutable(), executable, fs::copy_options::overwrite_existing);
    fs::create_directories(dir_ / "elsewhere");
    std::string preload = VC_INSPECTOR_LIB;
    if (const char* inherited = getenv("LD_PRELOAD"); inherited && *inherited)
      preload += std::string(":") + inherited;
    console_.emplace(ChildProcess::Launch{
        .argv = {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", executable, dir_ / "stderr.txt"},
        .env = {{"QT_QPA_PLATFORM", "offscreen"},
                {"LD_PRELOAD", preload},
                {"VC_INSPECT_FILE", dir_ / "window.json"},
                {"VC_INSPECT_CMD", dir_ / "window.cmd"}},
        .cwd = dir_ / "elsewhere",
        .outputPath = dir_ / "stdout.txt"});
    window_.emplace(dir_ / "window.json", dir_ / "window.cmd");
  }

  std::string Diagnostics() {
    return "\n--- last window snapshot:\n" + (window_ ? window_->last().Dump() : std::string()) +
           "--- standard output:\n" + ReadFile(dir_ / "stdout.txt") + "--- standard error:\n" +
           ReadFile(dir_ / "stderr.txt");
  }

  ScratchDir dir_{"vc-e2e"};
  std::optional<harness::PtyPair> peer_;
  std::optional<ChildProcess> console_;
  std::optional<WindowDriver> window_;
};

TEST_P(E2eSaveFailure, SignalEndsTheConsoleWithTheFailureOnStandardError) {
  const SignalCase& c = GetParam();
  const std::string cfg = dir_ / "prog.cfg";
  if (c.spoiler == Spoiler::FifoFromTheStart) {
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0);
    StartConsole();
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      return s.MessageBoxText().value_or("").rfind("Unable to load prog.cfg file", 0) == 0;
    })) << Diagnostics();
  } else {
    peer_.emplace();
    ASSERT_TRUE(peer_->LinkSlaveAs(dir_ / "com1"));
    WriteFile(cfg, "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n");
    StartConsole();
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      const auto panels = s.StatusBar();
      return s.MainWindowVisible() && !panels.empty() &&
             panels.front() == "Port 1: enabled : Baud rate = 9600";
    })) << Diagnostics();
    fs::remove(cfg);
    if (c.spoiler == Spoiler::FifoWhileRunning)
      ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0);
    else
      fs::create_directory(cfg);
  }

  ASSERT_TRUE(console_->Signal(c.signo));
  std::string how;
  console_->WaitExit(kDeadline, &how);
  EXPECT_EQ(how, "exited with 3") << Diagnostics();
  // Once, as a line of its own, whatever else the libraries had to say, after the reason.
  const std::string errors = "\n" + ReadFile(dir_ / "stderr.txt");
  const std::string line = "\nvalidator-console: cannot save the settings file " +
                           fs::canonical(dir_.path()).string() + "/prog.cfg: " + c.reason +
                           "\nUnable to save to prog.cfg file\n";
  const auto at = errors.find(line);
  EXPECT_NE(at, std::string::npos) << Diagnostics();
  EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << Diagnostics();
  const fs::file_type left = fs::symlink_status(cfg).type();
  EXPECT_EQ(left, c.spoiler == Spoiler::DirectoryWhileRunning ? fs::file_type::directory
                                                              : fs::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, E2eSaveFailure,
    ::testing::Values(SignalCase{"FifoFromTheStartSigterm", Spoiler::FifoFromTheStart, SIGTERM,
                                 "it is no regular file"},
                      SignalCase{"FifoWhileRunningSigterm", Spoiler::FifoWhileRunning, SIGTERM,
                                 "it is no regular file"},
                      SignalCase{"DirectoryWhileRunningSighup", Spoiler::DirectoryWhileRunning,
                                 SIGHUP, "it is a folder"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::e2e
