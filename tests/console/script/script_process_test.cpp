// validator-console --script FILE, run for real: the console copied beside its own prog.cfg and
// started offscreen with no inspector, the virtual validator on its port playing the events of
// the script's own .sim file. What the run prints, its exit status, what the validator received
// and what is left in prog.cfg are read once the console has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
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

  // The virtual validator on port 1, playing `simScript` when given; a validator already there
  // ends first, and the new one prints to `output` in the folder.
  void StartValidator(const std::string& simScript = {}, const std::string& output = "sim.out") {
    std::vector<std::string> argv{VC_SIM_EXE, "--link", dir_ / "com1"};
    if (!simScript.empty()) argv.insert(argv.end(), {"--script", simScript});
    sim_.reset();
    simOutput_ = output;
    sim_.emplace(ChildProcess::Launch{.argv = argv, .outputPath = dir_ / simOutput_});
    ASSERT_TRUE(e2e::WaitFor([this] {
      return SimOutput().find("validator-sim: ready ->") != std::string::npos &&
             fs::is_symlink(dir_ / "com1");
    })) << SimOutput();
  }

  Finished RunConsole(std::vector<std::string> args) {
    args.insert(args.begin(), exe_);
    return RunToEnd({.argv = args, .env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  }

  std::string SimOutput() const { return ReadFile(dir_ / simOutput_); }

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
  std::string simOutput_ = "sim.out";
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

// --junit FILE read back as a CI system reads it: the counts, and each test case with its file,
// line and what a failure says.
struct JunitCaseRead {
  std::string name = {}, file = {};
  int line = 0;
  std::string failure = {};  // the text of <failure>; empty when it held
  bool skipped = false;
};
struct JunitRead {
  int tests = -1, failures = -1, skipped = -1;
  std::vector<JunitCaseRead> cases;
  std::string error;  // why the XML does not read; empty when it does
};

JunitRead ReadJunit(const std::string& bytes) {
  JunitRead read;
  QXmlStreamReader xml(QByteArray::fromStdString(bytes));
  const auto number = [&xml](const char* name) {
    return xml.attributes().value(QLatin1String(name)).toInt();
  };
  const auto text = [&xml](const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString().toStdString();
  };
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("testsuite")) {
      read.tests = number("tests");
      read.failures = number("failures");
      read.skipped = number("skipped");
    } else if (xml.name() == QLatin1String("testcase")) {
      read.cases.push_back({.name = text("name"), .file = text("file"), .line = number("line")});
    } else if (xml.name() == QLatin1String("failure") && !read.cases.empty()) {
      read.cases.back().failure = xml.readElementText().toStdString();
    } else if (xml.name() == QLatin1String("skipped") && !read.cases.empty()) {
      read.cases.back().skipped = true;
    }
  }
  if (xml.hasError()) read.error = xml.errorString().toStdString();
  return read;
}

// The lines of a text, from 1.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines{""};
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A session done through the real console (a script, with --log) against the virtual validator,
// turned into a script by --make-script, played against a fresh validator: it passes, and the
// JUnit report holds every expectation at its line. Against a validator that garbles its echoes
// it fails, naming the step whose answer differs, in its output and in the report, and the
// expectations after it are reported as not run.
TEST_F(ScriptRunE2e, ARecordedSessionBecomesAScriptThatPassesAndFailsWhereTheValidatorDiffers) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string session = WriteScript(
      "tick Channel 3\n"
      "expect line Receive 133  - Inhibit Channel 3\n"
      "wait 300ms\n"
      "click Check Status\n"
      "expect line Escrow Status 0\n"
      "tick Enable Escrow\n"
      "expect line Receive 170  - Enable Escrow\n"
      "click Accept\n"
      "expect line Receive 172  - Accept Escrow\n"
      "untick Channel 3\n"
      "expect line Receive 153  - Enable Channel 3\n"
      "special 99\n"
      "expect line Receive 255  - Command Error\n"
      "special 135\n"
      "expect line Receive 135  - Inhibit Channel 5\n"
      "untick Enable Escrow\n"
      "expect line Receive 171  - Disable Escrow\n");
  const std::string log = dir_ / "session.log";
  const Finished recorded = RunConsole({"--script", session, "--log", log});
  ASSERT_EQ(recorded.status, 0) << Shown(recorded);

  // Needs no display.
  const Finished made =
      RunToEnd({.argv = {exe_, "--make-script", log}, .unset = kDisplayVariables});
  ASSERT_EQ(made.status, 0) << Shown(made);
  EXPECT_EQ(made.err, "") << Shown(made);
  const std::vector<std::string> record = Lines(ReadFile(log));
  ASSERT_GT(record.size(), 3u) << ReadFile(log);
  // "2026-12-19 20:07:18.263  Send 133  - Inhibit Channel 3": its time is in the comment. A
  // loaded machine may take 100 ms or more from the start to the first tick, which is a wait.
  const std::string firstStep =
      "# line 2, " + record[2].substr(11, 12) + ": Send 133  - Inhibit Channel 3\n";
  const std::size_t firstAt = made.out.find(firstStep);
  ASSERT_NE(firstAt, std::string::npos) << made.out;
  EXPECT_TRUE(std::regex_search(made.out.substr(firstAt + firstStep.size()),
                                std::regex("^(wait [0-9.]+m?s\n)?tick Channel 3\n")))
      << made.out;
  for (const char* step :
       {"\nclick Check Status\n", "\ntick Enable Escrow\n", "\nclick Accept\n",
        "\nuntick Channel 3\n", "\nspecial 99\n", "\nspecial 135\n", "\nuntick Enable Escrow\n",
        "\nexpect line Receive 172  - Accept Escrow within "})
    EXPECT_NE(made.out.find(step), std::string::npos) << step << " is not in\n" << made.out;
  EXPECT_TRUE(std::regex_search(made.out, std::regex("\nwait [0-9.]+m?s\nclick Check Status\n")))
      << made.out;
  WriteFile(dir_ / "made.script", made.out);
  const std::string script = dir_ / "made.script";
  const std::vector<std::string> lines = Lines(made.out);
  const int expectations = int(std::count_if(
      lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("expect ", 0) == 0; }));

  ASSERT_NO_FATAL_FAILURE(StartValidator({}, "fresh.out"));
  const std::string passedXml = dir_ / "passed.xml";
  const Finished passed = RunConsole({"--script", script, "--junit", passedXml});
  EXPECT_EQ(passed.status, 0) << Shown(passed);
  EXPECT_NE(passed.out.find("expectations: " + std::to_string(expectations) +
                            " held, 0 failed\nresult: passed\n"),
            std::string::npos)
      << Shown(passed);
  const JunitRead report = ReadJunit(ReadFile(passedXml));
  ASSERT_EQ(report.error, "") << ReadFile(passedXml);
  EXPECT_EQ(report.tests, expectations);
  EXPECT_EQ(report.failures, 0);
  EXPECT_EQ(report.skipped, 0);
  ASSERT_EQ(int(report.cases.size()), expectations) << ReadFile(passedXml);
  for (const JunitCaseRead& c : report.cases) {
    EXPECT_EQ(c.file, script);
    ASSERT_TRUE(c.line > 0 && c.line < int(lines.size())) << c.line;
    EXPECT_EQ(lines[std::size_t(c.line)], c.name) << "the case is not its line's step";
    EXPECT_EQ(c.failure, "") << c.name;
  }

  WriteFile(dir_ / "garble.sim", "garble-echo 100\n");
  ASSERT_NO_FATAL_FAILURE(StartValidator(dir_ / "garble.sim", "garbled.out"));
  const std::string failedXml = dir_ / "failed.xml";
  const Finished failed =
      RunConsole({"--script", script, "--junit", failedXml, "--stop-on-failure"});
  EXPECT_EQ(failed.status, 1) << Shown(failed);
  // Within the time the record shows plus the margin, whatever a loaded machine made that.
  const auto echo = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("expect line Receive 133  - Inhibit Channel 3 within ", 0) == 0;
  });
  ASSERT_NE(echo, lines.end()) << made.out;
  const int echoLine = int(echo - lines.begin());
  EXPECT_NE(failed.out.find(script + ":" + std::to_string(echoLine) + ": FAILED: " + *echo + "\n"),
            std::string::npos)
      << Shown(failed);
  const JunitRead garbled = ReadJunit(ReadFile(failedXml));
  ASSERT_EQ(garbled.error, "") << ReadFile(failedXml);
  EXPECT_EQ(garbled.failures, 1);
  // The steps after it were never run; the report says so of each.
  EXPECT_EQ(garbled.skipped, expectations - 2);
  const auto first = std::find_if(garbled.cases.begin(), garbled.cases.end(),
                                  [](const JunitCaseRead& c) { return !c.failure.empty(); });
  ASSERT_NE(first, garbled.cases.end()) << ReadFile(failedXml);
  EXPECT_EQ(first->line, echoLine);
  EXPECT_EQ(first->file, script);
  // The lines the monitor showed instead since the tick: the send, then an echo not 133's.
  const int tickLine = int(std::find(lines.begin(), lines.end(), "tick Channel 3") - lines.begin());
  EXPECT_NE(first->failure.find("seen:     2 monitor lines since line " + std::to_string(tickLine) +
                                ": 'Send 133  - Inhibit Channel 3', 'Receive "),
            std::string::npos)
      << first->failure;
}

// A record that cannot be read makes no script: the reason on standard error, with the first
// bad line's number, and status 2; no display is needed to say so.
struct UnreadableRecordCase {
  const char* name;
  std::string record;
  bool exists;        // else there is no file at all
  std::string error;  // after "validator-console: ", RECORD standing for its path
};

class UnreadableRecord : public ScriptRunE2e,
                         public ::testing::WithParamInterface<UnreadableRecordCase> {};

TEST_P(UnreadableRecord, IsRefusedWithItsLineAndStatusTwo) {
  const UnreadableRecordCase& c = GetParam();
  const std::string path = dir_ / "bench.log";
  if (c.exists) WriteFile(path, c.record);
  const Finished run =
      RunToEnd({.argv = {exe_, "--make-script", path}, .unset = kDisplayVariables});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.out, "") << Shown(run);
  std::string error = "validator-console: " + c.error + "\n";
  error.replace(error.find("RECORD"), 6, path);
  EXPECT_EQ(run.err, error) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableRecord,
    ::testing::Values(
        UnreadableRecordCase{"LineThatIsNoRecordsLine",
                             "2026-12-16 10:00:00.000  Send 133  - Inhibit Channel 3\n"
                             "2026-12-16 10:00:00.010  Receive 133  - Vend Channel 3\n",
                             true,
                             "cannot make a script of the record RECORD: line 2: no line the "
                             "console or the tap writes: '2026-12-16 10:00:00.010  Receive 133  "
                             "- Vend Channel 3'"},
        UnreadableRecordCase{"SettingsFile", "COMM=1\r\nSETTINGS=9600,n,8,1\r\n", true,
                             "cannot make a script of the record RECORD: line 1: no time stamp "
                             "where a record's line begins: 'COMM=1'"},
        UnreadableRecordCase{"Empty", "", true,
                             "cannot make a script of the record RECORD: it is empty"},
        UnreadableRecordCase{"Missing", "", false,
                             "cannot read the record RECORD: No such file or directory"}),
    vc::testing::RowName());

// --junit FILE is refused before the window shows where the report could only destroy a file the
// run needs or could not be a file at all; a report that cannot be saved at the end fails the run.
TEST_F(ScriptRunE2e, AJunitReportIsNeverWrittenOverTheRunsOwnFilesAndOneNotSavedFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script =
      WriteScript("tick Channel 2\nexpect line Receive 132  - Inhibit Channel 2\n");
  fs::create_directory(dir_ / "reports");
  const std::string log = dir_ / "session.log";
  struct Refused {
    std::string junit, said;
  };
  for (const Refused& refused :
       {Refused{script, "it is the script " + script},
        Refused{log, "it is the session record " + log},
        Refused{dir_ / "prog.cfg", "it is the settings file " + (dir_ / "prog.cfg")},
        Refused{dir_ / "reports", "it is a folder"}}) {
    const Finished run = RunConsole({"--script", script, "--log", log, "--junit", refused.junit});
    EXPECT_EQ(run.status, 2) << Shown(run);
    EXPECT_EQ(run.err, "validator-console: cannot write the JUnit report to " + refused.junit +
                           ": " + refused.said + "\n")
        << Shown(run);
  }
  EXPECT_EQ(ReadFile(script), "tick Channel 2\nexpect line Receive 132  - Inhibit Channel 2\n");
  EXPECT_EQ(ReadFile(dir_ / "prog.cfg"), kProgCfg);
  EXPECT_EQ(SimOutput().find("port opened"), std::string::npos) << SimOutput();

  const std::string nowhere = dir_ / "no-such-folder/report.xml";
  const Finished run = RunConsole({"--script", script, "--junit", nowhere});
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_NE(run.out.find("result: passed\n"), std::string::npos) << Shown(run);
  EXPECT_NE(run.err.find("validator-console: cannot save the JUnit report " + nowhere + ": "),
            std::string::npos)
      << Shown(run);
}

// Whatever a step holds (markup, quotes, control bytes), the report reads as XML and gives the
// step back as the run's own messages show it.
TEST_F(ScriptRunE2e, AJunitReportOfAStepHoldingMarkupAndControlBytesStillReads) {
  ASSERT_NO_FATAL_FAILURE(StartValidator());
  const std::string script =
      WriteScript("click Check Status\nexpect line <b>&amp;\"x' ]]> \x1b]0;t\x07 within 0ms\n");
  const std::string xml = dir_ / "report.xml";
  const Finished run = RunConsole({"--script", script, "--junit", xml});
  EXPECT_EQ(run.status, 1) << Shown(run);
  const JunitRead report = ReadJunit(ReadFile(xml));
  ASSERT_EQ(report.error, "") << ReadFile(xml);
  ASSERT_EQ(report.cases.size(), 1u) << ReadFile(xml);
  const std::string shown = "expect line <b>&amp;\"x' ]]> \\x1b]0;t\\x07 within 0ms";
  EXPECT_EQ(report.cases[0].name, shown);
  EXPECT_EQ(report.cases[0].line, 2);
  EXPECT_NE(report.cases[0].failure.find("expected: the line '<b>&amp;\"x' ]]> \\x1b]0;t\\x07'"),
            std::string::npos)
      << report.cases[0].failure;
  EXPECT_EQ(ReadFile(xml).find('\x1b'), std::string::npos) << "a raw escape in the report";
}

}  // namespace
}  // namespace vc::script
