// A session played back through the real programs: the console (copied beside its prog.cfg,
// offscreen, driven by a script) records a session with the virtual validator showing faults,
// validator-sim --replay plays the validator's side of that record, the console's same script
// runs against the replay, and its new record is the first one line for line, times aside. A
// tap's record of the same session plays back the same way, and a script made of the record
// passes against its replay and fails, naming its step, against a validator that answers
// otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tap/tap_support.h"

namespace vc::sim {
namespace {

namespace fs = std::filesystem;
using tap::testing::ChildProcess;
using tap::testing::ReadFile;
using tap::testing::RecordTexts;
using tap::testing::ScratchDir;

constexpr const char* kProgCfg = "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n";

// Commands, a status query answered late (the test arms it), a special code, a vend the test has
// the validator send, and a status query on time. The waits leave room for the late reply.
constexpr const char* kScript =
    "tick Channel 3\n"
    "wait 300ms\n"
    "tick Channel 4\n"
    "wait 300ms\n"
    "click Check Status\n"
    "wait 1500ms\n"
    "special 42\n"
    "expect line Receive 5  - Vend Channel 5 within 10s\n"
    "untick Channel 3\n"
    "wait 300ms\n"
    "tick Enable Escrow\n"
    "wait 300ms\n"
    "click Check Status\n"
    "wait 300ms\n"
    "untick Channel 4\n"
    "wait 300ms\n";

// Every echo held back, and some left out or changed, the same ones with the same seed.
constexpr const char* kFaults = "delay 40ms\ndrop-echo 30\ngarble-echo 30\n";

// A record's lines without their times; the pseudo-terminal a run had is no part of it.
std::vector<std::string> Texts(const std::string& path) {
  std::vector<std::string> texts = RecordTexts(ReadFile(path));
  static const std::regex kTerminal("/dev/pts/[0-9]+");
  for (std::string& text : texts) text = std::regex_replace(text, kTerminal, "/dev/pts/N");
  return texts;
}

class ReplayE2e : public ::testing::Test {
 protected:
  ReplayE2e() {
    fs::copy_file(VC_CONSOLE_EXE, console_);
    std::ofstream(dir_ / "check.script") << kScript;
    std::ofstream(dir_ / "faults.sim") << kFaults;
  }

  // The faulty validator at `link`.
  void StartValidator(const std::string& link) {
    sim_.emplace(link, dir_ / "sim.out",
                 std::vector<std::string>{"--seed", "7", "--script", dir_ / "faults.sim"});
    ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
  }

  // The console plays the script on its port 1 (com1 beside it) with its record in `log`, from
  // the same prog.cfg each time.
  void StartConsole(const std::string& log, const std::string& script = {}) {
    std::ofstream(dir_ / "prog.cfg") << kProgCfg;
    console_process_.emplace(ChildProcess::Launch{
        .argv = {console_, "--script", script.empty() ? dir_ / "check.script" : script, "--log",
                 log},
        .env = {{"QT_QPA_PLATFORM", "offscreen"}},
        .outputPath = dir_ / "console.out"});
  }

  // While the console plays the script against the faulty validator: the query after the
  // second command is answered late, and the validator vends once the special code has come.
  void PlayTheFaults() {
    ASSERT_TRUE(sim_->WaitOutput("<- 134  Inhibit Channel 4")) << Shown();
    ASSERT_TRUE(sim_->Type("late-status 1200ms"));
    ASSERT_TRUE(sim_->WaitOutput("<- 42  not a command")) << Shown();
    ASSERT_TRUE(sim_->Type("vend 5"));
  }

  int ConsoleStatus() {
    std::string how;
    const auto status = console_process_->WaitExit(std::chrono::seconds(60), &how);
    EXPECT_TRUE(status.has_value()) << how << Shown();
    return status.value_or(-1);
  }

  // The record replayed at com1 with the console's script run against it: the console's new
  // record is the first one line for line, and the replay says it matched.
  void ReplayMatches(const std::string& record, const std::string& firstConsoleRecord,
                     int firstStatus) {
    sim_.reset();
    tap_.reset();
    replay_.emplace(dir_ / "com1", dir_ / "replay.out",
                    std::vector<std::string>{"--replay", record});
    ASSERT_TRUE(replay_->WaitReady()) << replay_->Output();
    StartConsole(dir_ / "again.log");
    EXPECT_EQ(ConsoleStatus(), firstStatus) << Shown();
    // The console closing its port ends the replay.
    std::string how;
    EXPECT_EQ(replay_->process().WaitExit(std::chrono::seconds(20), &how), 0) << how << Shown();
    EXPECT_NE(replay_->Output().find("validator-sim: replay matched "), std::string::npos)
        << Shown();
    EXPECT_EQ(Texts(dir_ / "again.log"), Texts(firstConsoleRecord)) << Shown();
  }

  std::string Shown() const {
    std::string text = "\n--- console:\n" + ReadFile(dir_ / "console.out") + "--- first record:\n" +
                       ReadFile(dir_ / "first.log") + "--- record against the replay:\n" +
                       ReadFile(dir_ / "again.log") + "--- validator:\n" +
                       ReadFile(dir_ / "sim.out") + "--- replay:\n" + ReadFile(dir_ / "replay.out");
    if (tap_) text += tap_->Shown();
    return text;
  }

  ScratchDir dir_{"vc-replay"};
  std::string console_ = dir_ / "validator-console";
  std::optional<tap::testing::Sim> sim_;
  std::optional<tap::testing::Tap> tap_;
  std::optional<tap::testing::Sim> replay_;
  std::optional<ChildProcess> console_process_;
};

TEST_F(ReplayE2e, AConsolesRecordPlaysBackLineForLine) {
  ASSERT_NO_FATAL_FAILURE(StartValidator(dir_ / "com1"));
  StartConsole(dir_ / "first.log");
  ASSERT_NO_FATAL_FAILURE(PlayTheFaults());
  const int status = ConsoleStatus();
  // The late reply is in the record as the console saw it: a timeout, then its bytes.
  const std::vector<std::string> first = Texts(dir_ / "first.log");
  ASSERT_NE(std::find(first.begin(), first.end(), "Timeout - no reply "), first.end()) << Shown();
  ASSERT_NE(std::find(first.begin(), first.end(), "Receive 5  - Vend Channel 5"), first.end())
      << Shown();
  ASSERT_NO_FATAL_FAILURE(ReplayMatches(dir_ / "first.log", dir_ / "first.log", status));
}

TEST_F(ReplayE2e, ATapsRecordPlaysBackLineForLine) {
  ASSERT_NO_FATAL_FAILURE(StartValidator(dir_ / "sim-line"));
  tap_.emplace(std::vector<std::string>{"--device", dir_ / "sim-line", "--link", dir_ / "com1",
                                        "--log", dir_ / "tap.log"});
  ASSERT_TRUE(tap_->WaitErr("validator-tap: ready:")) << Shown();
  StartConsole(dir_ / "first.log");
  ASSERT_NO_FATAL_FAILURE(PlayTheFaults());
  const int status = ConsoleStatus();
  ASSERT_TRUE(tap_->WaitOut("# your software closed its line")) << Shown();
  ASSERT_EQ(tap_->End(SIGTERM), 0) << Shown();
  ASSERT_NO_FATAL_FAILURE(ReplayMatches(dir_ / "tap.log", dir_ / "first.log", status));
}

// The faulty session's record made into a script: against the record played back it passes (the
// late reply, the left-out echoes and the vend come as recorded), and the replay matched; against
// a validator that leaves out every echo it fails at the first answer it expects, by its line.
TEST_F(ReplayE2e, AScriptMadeOfTheRecordPassesAgainstItsReplayOnly) {
  ASSERT_NO_FATAL_FAILURE(StartValidator(dir_ / "com1"));
  StartConsole(dir_ / "first.log");
  ASSERT_NO_FATAL_FAILURE(PlayTheFaults());
  ConsoleStatus();
  sim_.reset();

  const std::string made = dir_ / "made.script";
  ChildProcess maker(ChildProcess::Launch{.argv = {console_, "--make-script", dir_ / "first.log"},
                                          .outputPath = made});
  std::string how;
  ASSERT_EQ(maker.WaitExit(std::chrono::seconds(30), &how), 0) << how << ReadFile(made);
  const std::string script = ReadFile(made);
  ASSERT_NE(script.find("expect line Receive 5  - Vend Channel 5 within "), std::string::npos)
      << script;

  replay_.emplace(dir_ / "com1", dir_ / "replay.out",
                  std::vector<std::string>{"--replay", dir_ / "first.log"});
  ASSERT_TRUE(replay_->WaitReady()) << replay_->Output();
  StartConsole(dir_ / "again.log", made);
  EXPECT_EQ(ConsoleStatus(), 0) << script << Shown();
  EXPECT_EQ(replay_->process().WaitExit(std::chrono::seconds(20), &how), 0) << how << Shown();
  EXPECT_NE(replay_->Output().find("validator-sim: replay matched "), std::string::npos) << Shown();
  replay_.reset();

  std::ofstream(dir_ / "no-echo.sim") << "drop-echo 100\n";
  sim_.emplace(dir_ / "com1", dir_ / "sim.out",
               std::vector<std::string>{"--script", dir_ / "no-echo.sim"});
  ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
  StartConsole(dir_ / "no-echo.log", made);
  EXPECT_EQ(ConsoleStatus(), 1) << Shown();
  // The first answer the script expects is the step named.
  std::istringstream lines(script);
  int number = 0;
  std::string failedStep;
  for (std::string line; failedStep.empty() && std::getline(lines, line);) {
    ++number;
    if (line.rfind("expect line Receive ", 0) == 0)
      failedStep = made + ":" + std::to_string(number) + ": FAILED: " + line;
  }
  ASSERT_FALSE(failedStep.empty()) << script;
  EXPECT_NE(ReadFile(dir_ / "console.out").find(failedStep), std::string::npos)
      << failedStep << Shown();
}

}  // namespace
}  // namespace vc::sim
