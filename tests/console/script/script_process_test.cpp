// validator-console --script FILE, run for real: the console copied beside its own prog.cfg and
// started offscreen with no inspector, the virtual validator on its port playing the events of
// the script's own .sim file. What the run prints, its exit status, what the validator received
// and what is left in prog.cfg are read once the console has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_process.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::script {
namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;
using namespace std::chrono_literals;
using harness::ChildProcess;
using harness::Finished;
using harness::kDisplayVariables;
using harness::RunToEnd;
using testing::ScratchDir;
using vc::testing::PrintTo;

constexpr const char* kProgCfg = "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n";

std::string Example(const std::string& name) { return std::string(VC_EXAMPLES_DIR) + "/" + name; }

class ScriptRunE2e : public ::testing::Test {
 protected:
  ScriptRunE2e() {
    fs::copy_file(e2e::ConsoleExecutable(), exe_);
    WriteFile(dir_ / "prog.cfg", kProgCfg);
  }

  // The virtual validator on port 1, playing `simScript` when given.
  void StartValidator(const std::string& simScript = {}) {
    std::vector<std::string> argv{VC_SIM_EXE, "--link", dir_ / "com1"};
    if (!simScript.empty()) argv.insert(argv.end(), {"--script", simScript});
    sim_.emplace(ChildProcess::Launch{.argv = argv, .outputPath = dir_ / "sim.out"});
    ASSERT_TRUE(e2e::WaitFor([this] {
      return SimOutput().find("validator-sim: ready ->") != std::string::npos &&
             fs::is_symlink(dir_ / "com1");
    })) << SimOutput();
  }

  Finished RunConsole(std::vector<std::string> args) {
    args.insert(args.begin(), exe_);
    return RunToEnd({.argv = args, .env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  }

  std::string SimOutput() const { return ReadFile(dir_ / "sim.out"); }

  std::string Shown(const Finished& run) const {
    return "\n" + run.how + "\n--- stdout:\n" + run.out + "--- stderr:\n" + run.err +
           "--- validator:\n" + SimOutput();
  }

  std::string WriteScript(const std::string& text) {
    WriteFile(dir_ / "check.script", text);
    return dir_ / "check.script";
  }

  ScratchDir dir_{"vc-script"};
  std::string exe_ = dir_ / "validator-console";
  std::optional<ChildProcess> sim_;
};

struct ExampleCase {
  const char* name;
  const char* script;
  const char* sim;  // the validator's own script; empty when it only answers
  const char* expectations;
};

class ExampleScript : public ScriptRunE2e, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(ExampleScript, PassesAgainstTheVirtualValidatorAndSavesProgCfg) {
  const ExampleCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartValidator(*c.sim ? Example(c.sim) : std::string()));
  const std::string script = Example(c.script);
  const Finished run = RunConsole({"--script", script});
  EXPECT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(run.out, "script: " + script + "\nsteps: " + c.expectations + "\nresult: passed\n")
      << Shown(run);
  const std::string cfg = ReadFile(dir_ / "prog.cfg");
  EXPECT_NE(cfg.find("COMM=1\r\nSETTINGS=9600,n,8,1\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("LEFT ="), std::string::npos) << "prog.cfg was not written afresh: " << cfg;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleScript,
    ::testing::Values(ExampleCase{"InhibitChannels", "inhibit-channels.script", "",
                                  "75 of 75 run\nexpectations: 41 held, 0 failed"},
                      ExampleCase{"VendLamps", "vend-lamps.script", "vend-lamps.sim",
                                  "9 of 9 run\nexpectations: 9 held, 0 failed"},
                      ExampleCase{"BusyLockout", "busy-lockout.script", "busy-lockout.sim",
                                  "17 of 17 run\nexpectations: 16 held, 0 failed"},
                      ExampleCase{"Escrow", "escrow.script", "escrow.sim",
                                  "20 of 20 run\nexpectations: 15 held, 0 failed"}),
    vc::testing::RowName());

TEST_F(ScriptRunE2e, WrongExpectationExitsOneNamingItsLineAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script = WriteScript(
      "# channel 3, but the echo of channel 4 is expected\n"
      "tick Channel 3\n"
      "expect line Receive 134  - Inhibit Channel 4 within 300ms\n"
      "untick Channel 3\n"
      "expect line Receive 153  - Enable Channel 3\n");
  const std::string log = dir_ / "session.log";
  const Finished run = RunConsole({"--script", script, "--verbose", "--log", log});
  EXPECT_EQ(run.status, 1) << Shown(run);
  // --verbose: each step that is over, in order, the failed one told once as its failure.
  const std::regex told(":([0-9]+): (done|held|FAILED): ");
  std::string order;
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), told), end; it != end; ++it)
    order += (*it)[1].str() + (*it)[2].str() + " ";
  EXPECT_EQ(order, "2done 3FAILED 4done 5held ") << Shown(run);
  EXPECT_NE(run.out.find(script + ":2: done: tick Channel 3\n"), std::string::npos) << Shown(run);
  // The record names the script and its verdict before its end.
  const std::string record = ReadFile(log);
  EXPECT_TRUE(std::regex_search(
      record,
      std::regex("  # script " + script + ": FAILED, 1 of 2 held\n[^\n]*  # end: script\n$")))
      << record;
  EXPECT_NE(run.out.find(script +
                         ":3: FAILED: expect line Receive 134  - Inhibit Channel 4 within 300ms\n"
                         "  expected: the line 'Receive 134  - Inhibit Channel 4' within 300ms\n"
                         "  seen:     2 monitor lines since line 2: "
                         "'Send 133  - Inhibit Channel 3', 'Receive 133  - Inhibit Channel 3'\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.out.find("steps: 4 of 4 run\nexpectations: 1 held, 1 failed (line 3)\n"
                         "result: FAILED\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(SimOutput().find("<- 153  Enable Channel 3"), std::string::npos)
      << "the steps after the failure did not run" << Shown(run);
}

TEST_F(ScriptRunE2e, StopOnFailureEndsAtTheFirstFailureAndRecordsTheEnd) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script = WriteScript(
      "tick Channel 2\n"
      "expect box Channel 2 clear within 100ms\n"
      "tick Channel 9\n");
  const std::string log = dir_ / "session.log";
  const Finished run = RunConsole({"--script", script, "--stop-on-failure", "--log", log});
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_NE(run.out.find("steps: 2 of 3 run; stopped at the first failure (--stop-on-failure)\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_EQ(SimOutput().find("Inhibit Channel 9"), std::string::npos) << Shown(run);
  const std::string record = ReadFile(log);
  EXPECT_NE(record.find("  Send 132  - Inhibit Channel 2\n"), std::string::npos) << record;
  EXPECT_NE(record.find("  # end: script\n"), std::string::npos) << record;
}

struct InvalidCase {
  const char* name;
  const char* text;
  const char* firstError;  // the first line on standard error, after the program's name
};

class InvalidScript : public ScriptRunE2e, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidScript, ExitsTwoBeforeThePortOpensAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script = WriteScript(GetParam().text);
  const std::string log = dir_ / "session.log";
  const Finished run = RunConsole({"--script", script, "--log", log});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.out, "") << Shown(run);
  EXPECT_NE(run.err.find("validator-console: " + script + GetParam().firstError + "\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.err.find("validator-console: the script " + script + " was not run"),
            std::string::npos)
      << Shown(run);
  EXPECT_EQ(SimOutput().find("port opened"), std::string::npos) << Shown(run);
  EXPECT_EQ(ReadFile(dir_ / "prog.cfg"), kProgCfg) << "prog.cfg was written";
  EXPECT_EQ(ReadFile(log), "") << "the record tells of a session that never began";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InvalidScript,
    ::testing::Values(
        InvalidCase{"UnknownCommand", "tick Channel 1\nflick Channel 2\n",
                    ":2: unknown command 'flick' (the commands are tick, untick, click, special, "
                    "expect and wait)"},
        InvalidCase{"BadDuration", "# check\n\nexpect busy shown within 2\n",
                    ":3: expect busy: within: '2' is no duration; write it as 500ms or 2s, up to "
                    "1 hour"},
        // Captions are checked against the window's own, still before it shows.
        InvalidCase{"UnknownCaption", "tick Channel 1\nclick Check Stauts\n",
                    ":2: the main window has no check box or button 'Check Stauts' (did you mean "
                    "'Check Status'?)"},
        InvalidCase{"TickOfAButton", "tick Accept\n",
                    ":1: 'Accept' is a button, not a check box; click it instead"}),
    vc::testing::RowName());

// Scripts written to hurt: a pattern that is exponential for a backtracking matcher, patterns
// too long or too deep for a recursive one, refused patterns, a byte-order mark, many bad lines
// at once, a near miss of a caption, terminal control bytes. Each ends by itself with its own
// status and message; one refused (status 2) sends nothing at all.
struct HostileCase {
  const char* name;
  std::string text;
  int status;
  // Status 2: the whole of standard error, CHECK standing for the script's path. Else a part of
  // standard output.
  std::string said;
};

class HostileScript : public ScriptRunE2e, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileScript, EndsByItselfWithItsStatusAndMessage) {
  const HostileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script = WriteScript(c.text);
  // Far beyond what any row needs, and still an end: a hang is killed and fails the row.
  const Finished run = RunToEnd(
      {.argv = {exe_, "--script", script}, .env = {{"QT_QPA_PLATFORM", "offscreen"}}}, 60s);
  ASSERT_TRUE(run.status.has_value()) << Shown(run);
  EXPECT_EQ(*run.status, c.status) << Shown(run);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a raw escape on standard output";
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape on standard error";
  if (c.status != 2) {
    EXPECT_NE(run.out.find(c.said), std::string::npos) << Shown(run);
    return;
  }
  std::string said = c.said;
  for (std::size_t at; (at = said.find("CHECK")) != std::string::npos;) said.replace(at, 5, script);
  EXPECT_EQ(run.err, said) << Shown(run);
  EXPECT_EQ(run.out, "") << Shown(run);
  EXPECT_EQ(SimOutput().find("port opened"), std::string::npos) << Shown(run);
  EXPECT_EQ(SimOutput().find(" <- "), std::string::npos) << "a byte was sent" << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileScript,
    ::testing::Values(
        HostileCase{"NestedStarsFailTheirLineInTime",
                    "click Check Status\nexpect line /(.*)*X/ within 1s\n", 1,
                    ":2: FAILED: expect line /(.*)*X/ within 1s\n"
                    "  expected: a line matching /(.*)*X/ within 1s\n"},
        HostileCase{"HugePattern", "expect line /" + std::string(100'000, 'a') + "/\n", 2,
                    "validator-console: CHECK:1: expect line: the pattern is 100000 bytes long; a "
                    "pattern may be up to 1000\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"DeeplyNestedPattern",
                    "tick Channel 1\nexpect line /" + std::string(30'000, '(') + "a" +
                        std::string(30'000, ')') + "/\n",
                    2,
                    "validator-console: CHECK:2: expect line: the pattern is 60001 bytes long; a "
                    "pattern may be up to 1000\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"RefusedPattern", "tick Channel 1\n\nexpect line /(/\n", 2,
                    "validator-console: CHECK:3: expect line: the pattern /(/ does not read: "
                    "missing ): (\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"ByteOrderMarkRuns",
                    "\xEF\xBB\xBFtick Channel 1\nexpect line Receive 131  - Inhibit Channel 1\n", 0,
                    "steps: 2 of 2 run\nexpectations: 1 held, 0 failed\nresult: passed\n"},
        HostileCase{"EveryBadLineInOnePassInLineOrder",
                    "tick Chanel 1\n"
                    "flick Channel 2\n"
                    "# fine\n"
                    "click Check Status\n"
                    "expect lamp 99 red\n"
                    "tick Accept\n"
                    "expect line /Send (/\n",
                    2,
                    "validator-console: CHECK:1: the main window has no check box 'Chanel 1' (did "
                    "you mean 'Channel  1'?)\n"
                    "validator-console: CHECK:2: unknown command 'flick' (the commands are tick, "
                    "untick, click, special, expect and wait)\n"
                    "validator-console: CHECK:5: expect lamp: the lamp is a number 1 to 16, not "
                    "'99'\n"
                    "validator-console: CHECK:6: 'Accept' is a button, not a check box; click it "
                    "instead\n"
                    "validator-console: CHECK:7: expect line: the pattern /Send (/ does not read: "
                    "missing ): Send (\n"
                    "validator-console: the script CHECK was not run (5 bad lines)\n"},
        // Words after "within" that are no duration are a mistake, not the end of the line.
        HostileCase{"WithinWordsThatAreNoDuration",
                    "click Check Status\nexpect line Receive Get Status 182 within 2 sec\n", 2,
                    "validator-console: CHECK:2: expect line: within: '2 sec' is no duration; "
                    "write it as 500ms or 2s, up to 1 hour\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"UnknownCaptionNamesTheNearest", "click Clear Lgo\n", 2,
                    "validator-console: CHECK:1: the main window has no check box or button "
                    "'Clear Lgo' (did you mean 'Clear Log'?)\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"EscapeInACaptionShownEscaped", "tick \x1b]0;owned\x07\x1b[2J\n", 2,
                    "validator-console: CHECK:1: the main window has no check box "
                    "'\\x1b]0;owned\\x07\\x1b[2J'\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"},
        HostileCase{"EscapeInACommandShownEscaped", "\x1b[31mtick Channel 1\n", 2,
                    "validator-console: CHECK:1: unknown command '\\x1b[31mtick' (the commands "
                    "are tick, untick, click, special, expect and wait)\n"
                    "validator-console: the script CHECK was not run (1 bad line)\n"}),
    vc::testing::RowName());

// The lines are checked, captions included, before Qt looks for a display.
TEST_F(ScriptRunE2e, BadScriptIsToldWithoutADisplay) {
  const std::string script = WriteScript("tick Chanel 1\nflick\n");
  const Finished run = RunToEnd({.argv = {exe_, "--script", script}, .unset = kDisplayVariables});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_NE(run.err.find(script + ":1: the main window has no check box 'Chanel 1'"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.err.find(script + ":2: unknown command 'flick'"), std::string::npos) << Shown(run);
}

TEST_F(ScriptRunE2e, UnreadableScriptExitsTwoWithTheReason) {
  const Finished run = RunConsole({"--script", dir_ / "missing.script"});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.err, "validator-console: cannot read the script " + (dir_ / "missing.script") +
                         ": No such file or directory\n")
      << Shown(run);
}

// With no prog.cfg the console says so in a box at start-up; nobody is there to close it.
TEST_F(ScriptRunE2e, StartUpMessageBoxIsClosedAndFailsTheRunInsteadOfHangingIt) {
  fs::remove(dir_ / "prog.cfg");
  const std::string script = WriteScript("expect port disabled\n");
  const Finished run = RunConsole({"--script", script});
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_NE(run.out.find(script + ": FAILED before the script\n  a message box said 'Unable to "
                                  "load prog.cfg file"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.out.find("expectations: 1 held, 0 failed\nother failures: 1 (before the script)"),
            std::string::npos)
      << Shown(run);
  EXPECT_TRUE(fs::exists(dir_ / "prog.cfg")) << "prog.cfg is written at the end as at any exit";
}

TEST_F(ScriptRunE2e, SignalDuringTheScriptEndsTheConsoleWithTheRunUnfinished) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script = WriteScript("expect port enabled\nwait 3600s\n");
  ChildProcess console({.argv = {exe_, "--script", script},
                        .env = {{"QT_QPA_PLATFORM", "offscreen"}},
                        .outputPath = dir_ / "console.out"});
  ASSERT_TRUE(
      e2e::WaitFor([this] { return SimOutput().find("port opened") != std::string::npos; }));
  std::string how;
  ASSERT_TRUE(e2e::WaitFor([&] {
    console.Signal(SIGTERM);
    return console.WaitExit(std::chrono::milliseconds(200), &how).has_value();
  }));
  EXPECT_EQ(how, "exited with 1") << ReadFile(dir_ / "console.out");
  EXPECT_NE(ReadFile(dir_ / "console.out").find("result: FAILED"), std::string::npos)
      << ReadFile(dir_ / "console.out");
}

// Standard output on a pipe nobody reads (a pager stopped, a job's reader stuck): the reports of
// a long --verbose run fill it, and the console still runs, and ends at once on SIGTERM.
TEST_F(ScriptRunE2e, AStandardOutputNobodyReadsNeverHoldsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  std::string text;
  // About 60 bytes of report each: several times what a pipe holds.
  for (int i = 0; i < 5000; ++i) text += "expect port enabled within 0ms\n";
  text += "wait 3600s\n";
  ChildProcess console({.argv = {exe_, "--script", WriteScript(text), "--verbose"},
                        .env = {{"QT_QPA_PLATFORM", "offscreen"}},
                        .pipeOutput = true});
  ASSERT_TRUE(
      e2e::WaitFor([this] { return SimOutput().find("port opened") != std::string::npos; }));
  // Time for the reports to fill the pipe.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(console.Signal(SIGTERM));
  std::string how;
  EXPECT_TRUE(console.WaitExit(std::chrono::seconds(10), &how).has_value())
      << "SIGTERM was not handled: " << how;
  EXPECT_EQ(how, "exited with 1");
}

// A script given as a pipe (a shell's <(...), a FIFO): read when its writer comes, refused in
// bounded time when none does, never waited for without end.
TEST_F(ScriptRunE2e, AScriptFromAPipeIsReadAndAPipeNobodyWritesEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string fifo = dir_ / "check.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const Finished unwritten = RunConsole({"--script", fifo});
  EXPECT_EQ(unwritten.status, 2) << Shown(unwritten);
  EXPECT_EQ(unwritten.err, "validator-console: cannot read the script " + fifo +
                               ": nothing came from the pipe within 10 s\n")
      << Shown(unwritten);
  EXPECT_EQ(SimOutput().find("port opened"), std::string::npos) << Shown(unwritten);

  const std::string script = WriteScript("wait 10ms\n");
  ChildProcess writer({.argv = {"/bin/sh", "-c", "sleep 1; cat \"$0\" > \"$1\"", script, fifo}});
  const Finished run = RunConsole({"--script", fifo});
  EXPECT_EQ(run.status, 0) << Shown(run);
  EXPECT_NE(run.out.find("result: passed"), std::string::npos) << Shown(run);
}

}  // namespace
}  // namespace vc::script
