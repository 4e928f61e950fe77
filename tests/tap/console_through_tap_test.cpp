// The console's own line run through the real validator-tap to the real validator-sim: the
// console (copied beside its own prog.cfg, offscreen, playing a script) stands for an engineer's
// software. What its Serial I/O Monitor shows (read from its session record), the tap shows in
// the same words, and every byte reaches the other side unchanged.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tap/tap_support.h"

namespace vc::tap::testing {
namespace {

namespace fs = std::filesystem;

// Lines of the session record and the tap's output that stand for bytes: all but the notes.
std::vector<std::string> ByteLines(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
               [](const std::string& text) { return text.rfind("# ", 0) != 0; });
  return lines;
}

std::vector<std::string> Matching(const std::vector<std::string>& texts, const std::string& part) {
  std::vector<std::string> lines;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
               [&](const std::string& text) { return text.find(part) != std::string::npos; });
  return lines;
}

// The console's start-up status query is silent: the monitor shows none of it, the tap all.
const std::vector<std::string> kSilentQuery = {"Send 182  - Get Status", "Receive Get Status 182",
                                               "High Inhibit 00000000", "Low Inhibit  00000000",
                                               "Escrow Status 0"};

class ConsoleThroughTap : public ::testing::Test {
 protected:
  ConsoleThroughTap() {
    fs::copy_file(VC_CONSOLE_EXE, console_);
    std::ofstream(dir_ / "prog.cfg") << "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n";
  }

  void StartLine(std::vector<std::string> simArgs = {}) {
    sim_.emplace(dir_ / "sim-line", dir_ / "sim.out", std::move(simArgs));
    ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
    // The console looks for its port 1 beside its executable.
    tap_.emplace(std::vector<std::string>{"--device", dir_ / "sim-line", "--link", dir_ / "com1",
                                          "--log", dir_ / "tap.log"});
    ASSERT_TRUE(tap_->WaitErr("validator-tap: ready:")) << tap_->Shown();
  }

  void StartConsole(const std::string& script) {
    std::ofstream(dir_ / "check.script") << script;
    console_process_.emplace(ChildProcess::Launch{
        .argv = {console_, "--script", dir_ / "check.script", "--log", dir_ / "console.log"},
        .env = {{"QT_QPA_PLATFORM", "offscreen"}},
        .outputPath = dir_ / "console.out"});
  }

  // The console's exit status once it has ended; then the tap is ended and read.
  std::optional<int> EndBoth(std::string* how) {
    const auto status = console_process_->WaitExit(std::chrono::seconds(60), how);
    EXPECT_TRUE(tap_->WaitOut("# your software closed its line")) << Shown();
    EXPECT_EQ(tap_->End(SIGTERM), 0) << Shown();
    return status;
  }

  std::string Shown() const {
    return tap_->Shown() + "--- console:\n" + ReadFile(dir_ / "console.out") +
           "--- console record:\n" + ReadFile(dir_ / "console.log") + "--- validator:\n" +
           sim_->Output();
  }

  ScratchDir dir_{"vc-tap-console"};
  std::string console_ = dir_ / "validator-console";
  std::optional<Sim> sim_;
  std::optional<Tap> tap_;
  std::optional<ChildProcess> console_process_;
};

TEST_F(ConsoleThroughTap, TheTapShowsWhatTheMonitorShowsAndPassesEveryByte) {
  ASSERT_NO_FATAL_FAILURE(StartLine());
  StartConsole(
      "tick Enable Escrow\n"
      "expect line Receive 170  - Enable Escrow\n"
      "expect line Receive 3  - Vend Channel 3 within 20s\n"
      "tick Channel 3\n"
      "expect line Receive 133  - Inhibit Channel 3\n"
      "click Check Status\n"
      "expect line Escrow Status 1\n"
      "expect box Channel 3 ticked\n"
      "special 7\n"
      "expect line Receive 255  - Command Error\n"
      "untick Channel 3\n"
      "expect line Receive 153  - Enable Channel 3\n");
  // The vend comes while the script waits for it. Not before its first step: a byte arriving
  // with the reply to the console's start-up query makes that query time out, as it does on a
  // real line, and leaves the bytes for the next one to come.
  ASSERT_TRUE(tap_->WaitOut("  Receive 170  - Enable Escrow \n")) << Shown();
  ASSERT_TRUE(sim_->Type("vend 3"));
  std::string how;
  EXPECT_EQ(EndBoth(&how), 0) << how << Shown();

  bool wellFormed = false;
  const std::vector<std::string> tap = ByteLines(tap_->Texts(&wellFormed));
  EXPECT_TRUE(wellFormed) << tap_->out();
  const std::vector<std::string> monitor = ByteLines(RecordTexts(ReadFile(dir_ / "console.log")));
  ASSERT_GE(tap.size(), kSilentQuery.size()) << Shown();
  EXPECT_EQ(std::vector<std::string>(tap.begin(), tap.begin() + 5), kSilentQuery) << Shown();
  EXPECT_EQ(std::vector<std::string>(tap.begin() + 5, tap.end()), monitor) << Shown();
  EXPECT_EQ(monitor.size(), 14u) << Shown();

  // What the console sent is what the validator received, byte for byte.
  EXPECT_EQ(sim_->Received(), (std::vector<int>{182, 170, 133, 182, 7, 153})) << Shown();
  EXPECT_TRUE(Matching(tap_->Texts(), "flag: wrong").empty()) << tap_->out();
  EXPECT_EQ(ReadFile(dir_ / "tap.log"), tap_->out());
}

TEST_F(ConsoleThroughTap, EveryEchoLeftOutFailsTheScriptAndIsFlagged) {
  std::ofstream(dir_ / "faults.sim") << "drop-echo 100\n";
  ASSERT_NO_FATAL_FAILURE(StartLine({"--script", dir_ / "faults.sim"}));
  StartConsole(
      "tick Channel 3\n"
      "expect line Receive 133  - Inhibit Channel 3 within 1500ms\n"
      "tick Channel 4\n"
      "expect line Receive 134  - Inhibit Channel 4 within 1500ms\n"
      "tick Enable Escrow\n"
      "expect line Receive 170  - Enable Escrow within 1500ms\n");
  std::string how;
  EXPECT_EQ(EndBoth(&how), 1) << how << Shown();
  EXPECT_NE(ReadFile(dir_ / "console.out").find("expectations: 0 held, 3 failed"),
            std::string::npos)
      << Shown();

  const std::vector<std::string> texts = tap_->Texts();
  // Every command the console sent besides its status queries, whose replies still come.
  const std::vector<std::string> sent = Matching(ByteLines(texts), "Send ");
  std::vector<std::string> commands;
  std::copy_if(sent.begin(), sent.end(), std::back_inserter(commands),
               [](const std::string& line) { return line != "Send 182  - Get Status"; });
  EXPECT_EQ(commands, (std::vector<std::string>{"Send 133  - Inhibit Channel 3",
                                                "Send 134  - Inhibit Channel 4",
                                                "Send 170  - Enable Escrow"}))
      << Shown();
  EXPECT_EQ(Matching(texts, "# flag:"),
            (std::vector<std::string>{"# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms",
                                      "# flag: no echo of 134 (Inhibit Channel 4) within 1000 ms",
                                      "# flag: no echo of 170 (Enable Escrow) within 1000 ms"}))
      << Shown();
  EXPECT_FALSE(Matching(texts, "Receive Get Status 182").empty()) << Shown();
  EXPECT_FALSE(Matching(texts, "echoes owed 3: on time 0, late 0, wrong 0, missing 3").empty())
      << Shown();
}

// Whichever of the two has the validator's device first keeps it: the other is refused in the
// same words, and the line of the first is not disturbed.
TEST_F(ConsoleThroughTap, TheConsoleAndTheTapNeverShareADevice) {
  ASSERT_NO_FATAL_FAILURE(StartLine());
  std::ofstream(dir_ / "held.script") << "expect port disabled\n";
  const vc::harness::Finished refused =
      vc::harness::RunToEnd({.argv = {console_, "--device", dir_ / "sim-line", "--log",
                                      dir_ / "held.log", "--script", dir_ / "held.script"},
                             .env = {{"QT_QPA_PLATFORM", "offscreen"}}},
                            std::chrono::seconds(60));
  // The port that would not open is the failure its message box tells, before the script.
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Error No.: 8012 : Serial port /dev/pts/"), std::string::npos)
      << refused.out;
  EXPECT_TRUE(std::regex_search(ReadFile(dir_ / "held.log"),
                                std::regex("# validator-console [^\n]* not open \\(Serial port "
                                           "/dev/pts/[0-9]+ is in use by another program\\)\n")))
      << ReadFile(dir_ / "held.log");
  EXPECT_EQ(tap_->End(SIGTERM), 0) << Shown();

  std::ofstream(dir_ / "holds.script") << "expect port enabled\nwait 3600s\n";
  console_process_.emplace(ChildProcess::Launch{
      .argv = {console_, "--device", dir_ / "sim-line", "--script", dir_ / "holds.script"},
      .env = {{"QT_QPA_PLATFORM", "offscreen"}},
      .outputPath = dir_ / "console.out"});
  // The tap's opening and closing came first.
  ASSERT_TRUE(WaitFor([&] {
    const std::string said = sim_->Output();
    return said.find("port opened", said.find("port closed")) != std::string::npos;
  })) << Shown();
  const vc::harness::Finished tap = vc::harness::RunToEnd(
      {.argv = {TapPath(), "--device", dir_ / "sim-line", "--link", dir_ / "com2"}});
  EXPECT_EQ(tap.status, 2) << tap.err;
  EXPECT_EQ(tap.err, "validator-tap: Serial port " + std::string(dir_ / "sim-line") +
                         " is in use by another program\n");
  console_process_->Signal(SIGTERM);
  EXPECT_TRUE(console_process_->WaitExit(std::chrono::seconds(30)).has_value());
}

// The tap's record of the console's own session: its bytes, the start-up status query among
// them, become the actions of a script, which passes against a fresh validator and fails, naming
// the step, against one that garbles its echoes.
TEST_F(ConsoleThroughTap, ItsRecordBecomesAScriptOfTheSoftwaresBytes) {
  ASSERT_NO_FATAL_FAILURE(StartLine());
  StartConsole(
      "tick Enable Escrow\n"
      "expect line Receive 170  - Enable Escrow\n"
      "tick Channel 3\n"
      "expect line Receive 133  - Inhibit Channel 3\n"
      "click Check Status\n"
      "expect line Escrow Status 1\n"
      "special 7\n"
      "expect line Receive 255  - Command Error\n"
      "untick Channel 3\n"
      "expect line Receive 153  - Enable Channel 3\n");
  std::string how;
  ASSERT_EQ(EndBoth(&how), 0) << how << Shown();

  const vc::harness::Finished made =
      vc::harness::RunToEnd({.argv = {console_, "--make-script", dir_ / "tap.log"},
                             .unset = vc::harness::kDisplayVariables});
  ASSERT_EQ(made.status, 0) << made.err << Shown();
  // The console's silent query at start-up is, to the tap, the software asking for status.
  std::vector<std::string> actions;
  std::istringstream lines(made.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#' && line.rfind("expect ", 0) != 0 &&
        line.rfind("wait ", 0) != 0)
      actions.push_back(line);
  EXPECT_EQ(actions,
            (std::vector<std::string>{"click Check Status", "tick Enable Escrow", "tick Channel 3",
                                      "click Check Status", "special 7", "untick Channel 3"}))
      << made.out;
  std::ofstream(dir_ / "made.script") << made.out;

  const auto runMade = [this](std::vector<std::string> simArgs, const std::string& output) {
    sim_.reset();
    sim_.emplace(dir_ / "com1", dir_ / output, std::move(simArgs));
    EXPECT_TRUE(sim_->WaitReady()) << sim_->Output();
    return vc::harness::RunToEnd(
        {.argv = {console_, "--script", dir_ / "made.script", "--stop-on-failure"},
         .env = {{"QT_QPA_PLATFORM", "offscreen"}}},
        std::chrono::seconds(60));
  };
  const vc::harness::Finished passed = runMade({}, "fresh.out");
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err << sim_->Output();
  EXPECT_NE(passed.out.find("result: passed\n"), std::string::npos) << passed.out;

  std::ofstream(dir_ / "garble.sim") << "garble-echo 100\n";
  const vc::harness::Finished failed = runMade({"--script", dir_ / "garble.sim"}, "garbled.out");
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_TRUE(std::regex_search(
      failed.out,
      std::regex("made\\.script:[0-9]+: FAILED: expect line Receive 170  - Enable Escrow within")))
      << failed.out;
}

}  // namespace
}  // namespace vc::tap::testing
