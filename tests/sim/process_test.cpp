// The real validator-sim, run as a child process on a pseudo-terminal it makes itself; the test
// opens the port through the link the way the console does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "host/text_file.h"
#include "sim/commands.h"
#include "tests/support/line_end.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using harness::ChildProcess;
using harness::Clock;
using testing::LineEnd;
using testing::ScratchDir;
using vc::testing::PrintTo;

// Generous bounds for a loaded machine; a passing test never waits this long.
constexpr auto kTimeout = std::chrono::seconds(10);

std::string SimPath() {
  if (const char* dir = std::getenv("VC_BUILD_DIR")) return std::string(dir) + "/validator-sim";
  return VC_SIM_EXECUTABLE;
}

// One run of validator-sim with pipes on its standard streams. The run ends with the object if
// the test did not end it, so a failing test never leaves it behind.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) : child_(Launch(args)) {}

  bool started() const { return child_.pid() > 0; }

  // The next stdout line containing `text`; every line read on the way is kept in output().
  std::optional<std::string> WaitForLine(const std::string& text) {
    const auto deadline = Clock::now() + kTimeout;
    for (;;) {
      for (std::size_t end; (end = outBuffer_.find('\n')) != std::string::npos;) {
        std::string line = outBuffer_.substr(0, end);
        outBuffer_.erase(0, end + 1);
        output_ += line + "\n";
        if (line.find(text) != std::string::npos) return line;
      }
      if (!child_.ReadSome(Stream::Out, outBuffer_, deadline)) return std::nullopt;
    }
  }

  // The pseudo-terminal named in the ready line.
  std::optional<std::string> WaitReady() {
    const auto line = WaitForLine("validator-sim: ");
    if (!line) return std::nullopt;
    const auto arrow = line->find("-> ");
    const auto space = line->find(' ', arrow + 3);
    if (arrow == std::string::npos || space == std::string::npos) return std::nullopt;
    return line->substr(arrow + 3, space - arrow - 3);
  }

  void Type(const std::string& text) { ASSERT_TRUE(child_.WriteStdin(text)); }
  void CloseStdin() { child_.CloseStdin(); }
  void Signal(int signo) { child_.Signal(signo); }

  // Exit code, 128 + signal number for a signal death, nullopt if it does not end in time.
  std::optional<int> WaitExit(Clock::duration timeout = kTimeout) {
    return child_.WaitShellStatus(timeout);
  }

  // Everything written to stderr; call after the process has ended.
  std::string Stderr() {
    std::string text;
    while (child_.ReadSome(Stream::Err, text, Clock::now() + kTimeout)) {
    }
    return text;
  }
  // All stdout once the process has ended.
  std::string AllOutput() {
    while (child_.ReadSome(Stream::Out, outBuffer_, Clock::now() + kTimeout)) {
    }
    return output_ + outBuffer_;
  }

 private:
  using Stream = ChildProcess::Stream;

  static ChildProcess::Launch Launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv{SimPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return {.argv = argv, .pipeOutput = true, .stdinPipe = true};
  }

  ChildProcess child_;
  std::string outBuffer_;
  std::string output_;
};

std::optional<std::string> LinkTarget(const fs::path& link) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error))) return std::nullopt;
  return fs::read_symlink(link, error).string();
}

class SimProcessTest : public ::testing::Test {
 protected:
  std::string WriteScript(const std::string& text) {
    const fs::path path = dir_ / "script.txt";
    std::ofstream(path) << text;
    return path.string();
  }

  ScratchDir scratch_{"vc-sim"};
  fs::path dir_ = scratch_.path();
  fs::path link_ = dir_ / "com1";
};

TEST_F(SimProcessTest, ScriptSendsItsBytesThenQuitsAndRemovesTheLink) {
  SimProcess sim({"--link", link_.string(), "--script",
                  WriteScript("wait open\n"
                              "vend 3\n"
                              "wait 20\n"
                              "bytes 0 255 10 13 17 19  # raw\n"
                              "event 70\n"
                              "busy\n"
                              "ready\n"
                              "quit\n")});
  ASSERT_TRUE(sim.started());
  const auto slave = sim.WaitReady();
  ASSERT_TRUE(slave);
  EXPECT_EQ(LinkTarget(link_), slave);
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.Read(10), (Bytes{3, 0, 255, 10, 13, 17, 19, 70, 120, 121}));
  EXPECT_EQ(sim.WaitExit(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  const std::string output = sim.AllOutput();
  EXPECT_NE(output.find("-> 3  Vend Channel 3"), std::string::npos) << output;
  EXPECT_NE(output.find("-> 120  Validator Busy"), std::string::npos) << output;
}

TEST_F(SimProcessTest, AnswersCommandsAndKeepsServingAfterThePortIsReopened) {
  SimProcess sim({"--link", link_.string(), "--quiet"});
  ASSERT_TRUE(sim.WaitReady());
  {
    LineEnd port(link_.string());
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.Exchange({133}, 1), Bytes{133});
    EXPECT_EQ(port.Exchange({170}, 1), Bytes{170});
    // Bytes a cooked terminal would turn or swallow arrive unchanged and are answered.
    EXPECT_EQ(port.Exchange({10, 13, 3, 0, 17, 19, 133}, 7),
              (Bytes{255, 255, 255, 255, 255, 255, 133}));
  }
  ASSERT_TRUE(sim.WaitForLine("port closed"));
  LineEnd again(link_.string());
  ASSERT_TRUE(again.isOpen());
  EXPECT_EQ(again.Exchange({182}, 4), (Bytes{182, 0, 4, 1}));
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
}

TEST_F(SimProcessTest, MalformedLinesChangeNothing) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  sim.Type(
      "vend 17\nbytes 1 300\nevent\nnoreply maybe\npartial 3\nflood 0\ndrop-echo 101\n"
      "delay soon\nbusy-for 0\nvend 4\n");
  // Nothing from the bad lines comes before the good one...
  EXPECT_EQ(port.Read(1), Bytes{4});
  // ...and none of noreply, partial, drop-echo or delay took effect.
  EXPECT_EQ(port.Exchange({133, 182}, 5), (Bytes{133, 182, 0, 4, 0}));
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
  const std::string errors = sim.Stderr();
  for (const char* part :
       {"vend: channel", "bytes: each byte", "event: needs", "noreply: say", "partial: takes no",
        "flood: count", "drop-echo: percentage", "delay: the duration", "busy-for: the duration"})
    EXPECT_NE(errors.find(part), std::string::npos) << part << " missing from:\n" << errors;
}

TEST_F(SimProcessTest, NoReplyAndPartialFromStandardInput) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  sim.Type("noreply on\n");
  ASSERT_TRUE(sim.WaitForLine("noreply on"));
  // The unanswered 182 is followed by an answered command: its echo is the next byte.
  port.Write({182});
  EXPECT_EQ(port.Exchange({184}, 1), Bytes{184});
  sim.Type("noreply off\npartial\n");
  ASSERT_TRUE(sim.WaitForLine("short-status: the next Get Status is answered with 3 bytes"));
  port.Write({182});
  EXPECT_EQ(port.Exchange({185}, 4), (Bytes{182, 0, 0, 185}));
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(), 128 + SIGTERM);
}

// Reads what comes until `last` has come, or nothing more does in time.
Bytes ReadThrough(LineEnd& port, uint8_t last) {
  Bytes bytes;
  while (bytes.empty() || bytes.back() != last) {
    const Bytes one = port.Read(1);
    if (one.empty()) break;
    bytes.push_back(one[0]);
  }
  return bytes;
}

// The line as one seeded run of the faulty validator leaves it: its noise, then the answers to a
// run of commands with half their echoes left out and half of the rest changed, closed by the
// Command Error of code 7, which no fault touches.
Bytes FaultyRun(const fs::path& link, const std::string& seed) {
  SimProcess sim({"--link", link.string(), "--seed", seed});
  EXPECT_TRUE(sim.WaitReady());
  EXPECT_TRUE(sim.WaitForLine("random seed " + seed + " (--seed " + seed));
  LineEnd port(link.string());
  EXPECT_TRUE(port.isOpen());
  sim.Type("drop-echo 50\ngarble-echo 50%\nnoise 8\n");
  Bytes line = port.Read(8);
  EXPECT_EQ(line.size(), 8u);
  Bytes commands;
  // Codes whose one-bit changes are never 255.
  for (int i = 0; i < 40; ++i) commands.push_back(i % 2 ? 133 : 170);
  commands.push_back(7);
  port.Write(commands);
  const Bytes answers = ReadThrough(port, 255);
  line.insert(line.end(), answers.begin(), answers.end());
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
  return line;
}

TEST_F(SimProcessTest, TheSameSeedRepeatsTheFaultsAndTheNoise) {
  const Bytes first = FaultyRun(link_, "1234");
  const Bytes again = FaultyRun(link_, "1234");
  EXPECT_EQ(first, again);
  ASSERT_GT(first.size(), 9u);
  EXPECT_EQ(first.back(), 255);
  // Some echoes were left out and some changed, and some came through.
  const Bytes answers(first.begin() + 8, first.end() - 1);
  EXPECT_LT(answers.size(), 40u);
  EXPECT_TRUE(
      std::any_of(answers.begin(), answers.end(), [](uint8_t b) { return b != 133 && b != 170; }));
  EXPECT_TRUE(
      std::any_of(answers.begin(), answers.end(), [](uint8_t b) { return b == 133 || b == 170; }));
  EXPECT_NE(FaultyRun(link_, "1235"), first);
}

TEST_F(SimProcessTest, DropAndGarbleTouchOnlyEchoes) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  sim.Type("drop-echo 100\n");
  ASSERT_TRUE(sim.WaitForLine("drop-echo: 100%"));
  // The echo of 133 is left out: the next byte is the Command Error of 7, then a full reply.
  EXPECT_EQ(port.Exchange({133, 7, 182}, 5), (Bytes{255, 182, 0, 4, 0}));
  ASSERT_TRUE(sim.WaitForLine("echo of 133 left out (drop-echo 100%)"));
  sim.Type("drop-echo 0\ngarble-echo 100\n");
  ASSERT_TRUE(sim.WaitForLine("garble-echo: 100%"));
  const Bytes garbled = port.Exchange({170}, 1);
  ASSERT_EQ(garbled.size(), 1u);
  EXPECT_EQ(std::popcount(unsigned(garbled[0] ^ 170)), 1) << int(garbled[0]);
  EXPECT_EQ(port.Exchange({182}, 4), (Bytes{182, 0, 4, 1}));
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
}

// A held answer can only come later than asked; the bounds below hold however slow the machine.
TEST_F(SimProcessTest, DelayAndLateStatusHoldAnswersBack) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  sim.Type("delay 300ms\n");
  ASSERT_TRUE(sim.WaitForLine("delay: every command is answered 300 ms"));
  auto start = Clock::now();
  EXPECT_EQ(port.Exchange({133, 7}, 2), (Bytes{133, 255}));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  sim.Type("delay 0\nlate-status 600ms\n");
  ASSERT_TRUE(sim.WaitForLine("late-status:"));
  start = Clock::now();
  // The late reply holds back what is answered after it too: the line keeps its order.
  EXPECT_EQ(port.Exchange({182, 184}, 5), (Bytes{182, 0, 4, 0, 184}));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
  // Only the next reply was late.
  EXPECT_EQ(port.Exchange({182}, 4), (Bytes{182, 0, 4, 0}));
  sim.Type("short-status 2\n");
  ASSERT_TRUE(sim.WaitForLine("short-status:"));
  EXPECT_EQ(port.Exchange({182, 184}, 3), (Bytes{182, 0, 184}));
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
}

TEST_F(SimProcessTest, BusyForIgnoresCommandsThenSaysReady) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  sim.Type("busy-for 500ms\n");
  EXPECT_EQ(port.Read(1), Bytes{120});
  // Sent while busy: no echo and no effect; the next byte is Ready.
  port.Write({133, 182});
  EXPECT_EQ(port.Read(1), Bytes{121});
  EXPECT_EQ(port.Exchange({182}, 4), (Bytes{182, 0, 0, 0}));
  ASSERT_TRUE(sim.WaitForLine("Inhibit Channel 3 (ignored: busy-for)"));
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
}

TEST_F(SimProcessTest, EndOfStandardInputDoesNotEndTheSimulator) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  sim.CloseStdin();
  ASSERT_TRUE(sim.WaitForLine("standard input closed"));
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.Exchange({184}, 1), Bytes{184});
  EXPECT_TRUE(LinkTarget(link_));
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.WaitExit(), 128 + SIGINT);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimProcessTest, FloodDoesNotStallTheSimulator) {
  constexpr std::size_t kFlood = 200'000;  // far more than a pty holds
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  // Nobody reads the port yet, and the simulator still takes commands.
  sim.Type("flood " + std::to_string(kFlood) + "\nstatus\n");
  ASSERT_TRUE(sim.WaitForLine("port:"));
  // The echo of a command sent during the flood comes after all of it.
  port.Write({184});
  const Bytes received = port.Read(kFlood + 1);
  ASSERT_EQ(received.size(), kFlood + 1);
  EXPECT_EQ(received.back(), 184);
  sim.Type("quit\n");
  EXPECT_EQ(sim.WaitExit(), 0);
  // One summary line, not a line per byte.
  const std::string output = sim.AllOutput();
  EXPECT_NE(output.find("flood of 200000 random bytes"), std::string::npos) << output;
  EXPECT_LT(std::count(output.begin(), output.end(), '\n'), 40) << output;
}

// Each way of ending removes the link.
struct EndCase {
  const char* name;
  int signo;  // 0: "quit" typed
};

class SimEndTest : public SimProcessTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SimEndTest, LinkLivesExactlyAsLongAsTheSimulator) {
  const int signo = GetParam().signo;
  SimProcess sim({"--link", link_.string()});
  const auto slave = sim.WaitReady();
  ASSERT_TRUE(slave);
  EXPECT_EQ(LinkTarget(link_), slave);
  if (signo == 0)
    sim.Type("quit\n");
  else
    sim.Signal(signo);
  EXPECT_EQ(sim.WaitExit(), signo == 0 ? 0 : 128 + signo);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

INSTANTIATE_TEST_SUITE_P(Endings, SimEndTest,
                         ::testing::Values(EndCase{"Quit", 0}, EndCase{"Sigint", SIGINT},
                                           EndCase{"Sigterm", SIGTERM}, EndCase{"Sighup", SIGHUP}),
                         vc::testing::RowName());

TEST_F(SimProcessTest, PortNumberLinksComNBesideTheExecutable) {
  // Above the console's ports 1 to 4, and varied by process so that two runs of this binary in
  // the same build tree do not take each other's link.
  const std::string port = std::to_string(100 + getpid() % 150);
  const fs::path link = fs::path(SimPath()).parent_path() / ("com" + port);
  SimProcess sim({"--port", port});
  const auto slave = sim.WaitReady();
  ASSERT_TRUE(slave);
  EXPECT_EQ(LinkTarget(link), slave);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProcessTest, ReplacesAStaleLinkButNeverAFile) {
  fs::create_symlink(dir_ / "gone", link_);
  {
    SimProcess sim({"--link", link_.string()});
    const auto slave = sim.WaitReady();
    ASSERT_TRUE(slave);
    EXPECT_EQ(LinkTarget(link_), slave);
  }

  const fs::path file = dir_ / "com2";
  std::ofstream(file) << "keep me";
  SimProcess sim({"--link", file.string()});
  EXPECT_EQ(sim.WaitExit(), 2);
  EXPECT_NE(sim.Stderr().find("is not a symbolic link"), std::string::npos);
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(SimProcessTest, ScriptWithAnErrorDoesNotStart) {
  SimProcess sim({"--link", link_.string(), "--script", WriteScript("vend 3\nvend 33\nquit\n")});
  EXPECT_EQ(sim.WaitExit(), 2);
  EXPECT_NE(sim.Stderr().find("script.txt:2: vend: channel must be 1 to 16"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

// The script is read as the console reads its own (host/text_file.h): a file, or a pipe once its
// writer comes; anything else is refused before the port is linked.
struct RefusedScript {
  const char* name;
  // The path the simulator is given, made in the test's folder.
  std::string (*make)(const fs::path& dir);
  const char* reason;
};

class SimScriptRefusalTest : public SimProcessTest,
                             public ::testing::WithParamInterface<RefusedScript> {};

TEST_P(SimScriptRefusalTest, IsRefusedWithItsReasonBeforeTheLinkIsMade) {
  const std::string path = GetParam().make(dir_);
  SimProcess sim({"--link", link_.string(), "--script", path});
  // A pipe nobody writes is given up only after kPipeWait.
  EXPECT_EQ(sim.WaitExit(kPipeWait + kTimeout), 2);
  EXPECT_EQ(sim.Stderr(),
            "validator-sim: cannot read the script " + path + ": " + GetParam().reason + "\n");
  EXPECT_EQ(sim.AllOutput(), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

INSTANTIATE_TEST_SUITE_P(
    ScriptFiles, SimScriptRefusalTest,
    ::testing::Values(
        RefusedScript{"PipeNobodyWrites",
                      [](const fs::path& dir) {
                        const std::string fifo = (dir / "unwritten.fifo").string();
                        if (::mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << fifo;
                        return fifo;
                      },
                      "nothing came from the pipe within 10 s"},
        RefusedScript{"Directory",
                      [](const fs::path& dir) {
                        fs::create_directory(dir / "folder.sim");
                        return (dir / "folder.sim").string();
                      },
                      "it is a directory"},
        // Had it been read, /dev/zero would have been refused as longer than a script may be.
        RefusedScript{"DeviceUnread", [](const fs::path&) { return std::string("/dev/zero"); },
                      "it is a device or a socket, not a file"},
        RefusedScript{"Missing", [](const fs::path& dir) { return (dir / "missing.sim").string(); },
                      "No such file or directory"},
        RefusedScript{"LongerThanAScript",
                      [](const fs::path& dir) {
                        const fs::path path = dir / "long.sim";
                        std::ofstream(path) << std::string((1 << 20) + 1, '\n');
                        return path.string();
                      },
                      "longer than 1024 KiB"}),
    vc::testing::RowName());

TEST_F(SimProcessTest, ScriptFromAPipeIsReadOnceItsWriterComes) {
  const std::string fifo = (dir_ / "script.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string script = WriteScript("vend 3\nquit\n");
  ChildProcess writer({.argv = {"/bin/sh", "-c", "sleep 1; cat \"$0\" > \"$1\"", script, fifo}});
  SimProcess sim({"--link", link_.string(), "--script", fifo});
  ASSERT_TRUE(sim.WaitReady());
  EXPECT_EQ(sim.WaitExit(), 0);
  EXPECT_EQ(sim.Stderr(), "");
  EXPECT_NE(sim.AllOutput().find("-> 3  Vend Channel 3 (port closed, dropped)"), std::string::npos);
}

// A held command can only come later than asked; the bounds below hold however slow the machine,
// and a wait read as far longer runs past the port's read.
TEST_F(SimProcessTest, ScriptWaitsForDurationsInSecondsAndTheirFractions) {
  SimProcess sim({"--link", link_.string(), "--script",
                  WriteScript("wait open\nvend 1\nwait 1.5s\nvend 2\nwait 2s\nvend 3\nquit\n")});
  ASSERT_TRUE(sim.WaitReady());
  const auto opened = Clock::now();
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.Read(1), Bytes{1});
  EXPECT_EQ(port.Read(1), Bytes{2});
  EXPECT_GE(Clock::now() - opened, std::chrono::milliseconds(1500));
  EXPECT_EQ(port.Read(1), Bytes{3});
  EXPECT_GE(Clock::now() - opened, std::chrono::milliseconds(3500));
  EXPECT_EQ(sim.WaitExit(), 0);
}

TEST_F(SimProcessTest, HelpOptionAndHelpCommandPrintTheCommandTable) {
  const harness::Finished help = harness::RunToEnd({.argv = {SimPath(), "--help"}});
  EXPECT_EQ(help.status, 0) << help.err;
  const std::string list(CommandHelp());
  ASSERT_GT(help.out.size(), list.size()) << help.out;
  EXPECT_EQ(help.out.substr(help.out.size() - list.size()), list);

  SimProcess sim({"--link", link_.string(), "--script", WriteScript("help\nquit\n")});
  EXPECT_EQ(sim.WaitExit(), 0);
  EXPECT_NE(sim.AllOutput().find(list), std::string::npos);
}

// A record the replays below play: a tap's, of Inhibit Channel 3 echoed, a status query answered
// and special code 42 refused.
constexpr const char* kTapRecord =
    "2026-12-16 10:00:00.000  # validator-tap 1.4.0 started: your software's line /dev/pts/9\n"
    "2026-12-16 10:00:00.100  # your software opened its line\n"
    "2026-12-16 10:00:01.000  Send 133  - Inhibit Channel 3\n"
    "2026-12-16 10:00:01.004  Receive 133  - Inhibit Channel 3\n"
    "2026-12-16 10:00:01.500  Send 182  - Get Status\n"
    "2026-12-16 10:00:01.510  Receive Get Status 182\n"
    "2026-12-16 10:00:01.510  High Inhibit 00000000\n"
    "2026-12-16 10:00:01.510  Low Inhibit  00000100\n"
    "2026-12-16 10:00:01.510  Escrow Status 0\n"
    "2026-12-16 10:00:02.000  Send 42\n"
    "2026-12-16 10:00:02.003  Receive 255  - Command Error \n";

// A record that cannot be played is refused with one line on standard error, naming its line,
// before the port is offered; so is a command line that asks for a replay wrongly.
struct RefusedReplay {
  const char* name;
  std::string record;  // written to session.log; empty: no file there
  std::vector<std::string> options;
  std::string firstErrorLine;  // with "PATH" for the record's path
};

class SimReplayRefusalTest : public SimProcessTest,
                             public ::testing::WithParamInterface<RefusedReplay> {};

TEST_P(SimReplayRefusalTest, IsRefusedBeforeTheLinkIsMade) {
  const RefusedReplay& c = GetParam();
  const std::string path = (dir_ / "session.log").string();
  if (!c.record.empty()) std::ofstream(path) << c.record;
  std::vector<std::string> args{"--link", link_.string(), "--replay", path};
  args.insert(args.end(), c.options.begin(), c.options.end());
  SimProcess sim(args);
  EXPECT_EQ(sim.WaitExit(), 2);
  std::string expected = c.firstErrorLine;
  if (const auto at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
  const std::string errors = sim.Stderr();
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1), expected + "\n") << errors;
  if (c.options.empty()) {
    EXPECT_EQ(errors, expected + "\n");
  }
  EXPECT_EQ(sim.AllOutput(), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

INSTANTIATE_TEST_SUITE_P(
    Records, SimReplayRefusalTest,
    ::testing::Values(
        RefusedReplay{"LineThatIsNoRecordLine",
                      std::string(kTapRecord) + "Receive 5  - Vend Channel 5\n",
                      {},
                      "validator-sim: cannot play back the record PATH: line 12: no time stamp "
                      "where a record's line begins: 'Receive 5  - Vend Channel 5'"},
        RefusedReplay{"Missing",
                      "",
                      {},
                      "validator-sim: cannot read the record PATH: No such file or directory"},
        RefusedReplay{"NoByte",
                      "2026-12-16 10:00:00.000  # validator-tap 1.4.0 started\n",
                      {},
                      "validator-sim: cannot play back the record PATH: it has no line of a byte "
                      "the software or the validator sent"},
        RefusedReplay{"NegativeSpeed",
                      kTapRecord,
                      {"--speed", "-1"},
                      "validator-sim: --speed must be a number from 0 to 1000 (2: twice as fast, "
                      "0: at once), not '-1'"},
        RefusedReplay{"ScriptToo",
                      kTapRecord,
                      {"--script", "x.sim"},
                      "validator-sim: give --script or --replay, not both"}),
    vc::testing::RowName());

// Through the real executable: the recorded answers, a departure told with its line and answered
// as a validator would, and the verdict and exit status once the software closes the port.
struct PlayedReplay {
  const char* name;
  std::vector<Bytes> sent;  // by the software, one write each, its answer read after it
  std::vector<Bytes> answers;
  int status;
  std::vector<std::string> output;  // lines the output holds, in order, with PATH for the record
};

class SimReplayTest : public SimProcessTest, public ::testing::WithParamInterface<PlayedReplay> {};

TEST_P(SimReplayTest, AnswersAsRecordedAndEndsWithTheVerdict) {
  const PlayedReplay& c = GetParam();
  const std::string path = (dir_ / "session.log").string();
  std::ofstream(path) << kTapRecord;
  SimProcess sim({"--link", link_.string(), "--replay", path, "--speed", "0"});
  ASSERT_TRUE(sim.WaitReady());
  {
    LineEnd port(link_.string());
    ASSERT_TRUE(port.isOpen());
    for (std::size_t i = 0; i < c.sent.size(); ++i)
      EXPECT_EQ(port.Exchange(c.sent[i], c.answers[i].size()), c.answers[i]) << i;
  }
  EXPECT_EQ(sim.WaitExit(), c.status);
  const std::string output = sim.AllOutput();
  std::size_t at = 0;
  for (std::string line : c.output) {
    if (const auto p = line.find("PATH"); p != std::string::npos) line.replace(p, 4, path);
    at = output.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\nnot (in order) in:\n" << output;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

INSTANTIATE_TEST_SUITE_P(
    Replays, SimReplayTest,
    ::testing::Values(
        PlayedReplay{"Matched",
                     {{133}, {182}, {42}},
                     {{133}, {182, 0, 4, 0}, {255}},
                     0,
                     {"validator-sim: replaying PATH: 3 bytes from the software, 6 from the "
                      "validator, at speed 0",
                      "<- 133  Inhibit Channel 3 (as line 3)",
                      "-> 133  line 4: Receive 133  - Inhibit Channel 3", "port closed",
                      "replay over: the software closed the port",
                      "validator-sim: replay matched PATH: its 3 bytes from the software came in "
                      "order and were answered as recorded\n"}},
        // 134 and the 182 after the record's end are answered as the validator would: channels
        // 3 and 4 inhibited.
        PlayedReplay{"OtherByteThenOneMore",
                     {{133}, {134}, {42}, {182}},
                     {{133}, {134}, {255}, {182, 0, 12, 0}},
                     1,
                     {"departure: line 5: the software sent 134 (Inhibit Channel 4) where the "
                      "record has 182 (Get Status); answered as a validator would",
                      "validator-sim: replay departed from PATH in 2 places:\n"
                      "  line 5: the software sent 134 (Inhibit Channel 4) where the record has "
                      "182 (Get Status)\n"
                      "  after line 11: the software sent 182 (Get Status) after the record's last "
                      "line, one more than it has\n"}}),
    vc::testing::RowName());

TEST_F(SimProcessTest, AReplayPlayedOutEndsOnceTheLineIsQuiet) {
  const std::string path = (dir_ / "session.log").string();
  std::ofstream(path) << kTapRecord;
  SimProcess sim({"--link", link_.string(), "--replay", path, "--speed", "2"});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.Exchange({133}, 1), Bytes{133});
  EXPECT_EQ(port.Exchange({182}, 4), (Bytes{182, 0, 4, 0}));
  EXPECT_EQ(port.Exchange({42}, 1), Bytes{255});
  // The port stays open; the replay ends by itself, matched.
  EXPECT_EQ(sim.WaitExit(), 0);
  EXPECT_NE(sim.AllOutput().find("replay over: the record is played out and nothing has come "
                                 "for 5 s\nvalidator-sim: replay matched "),
            std::string::npos)
      << sim.AllOutput();
}

// A signal ends a replay with its verdict: what has not come yet is missing.
TEST_F(SimProcessTest, ASignalEndsAReplayWithItsVerdict) {
  const std::string path = (dir_ / "session.log").string();
  std::ofstream(path) << kTapRecord;
  SimProcess sim({"--link", link_.string(), "--replay", path});
  ASSERT_TRUE(sim.WaitReady());
  LineEnd port(link_.string());
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.Exchange({133}, 1), Bytes{133});
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(), 1);
  const std::string output = sim.AllOutput();
  EXPECT_NE(output.find("replay over: signal 15\n"), std::string::npos) << output;
  EXPECT_NE(output.find("validator-sim: replay departed from " + path +
                        " in 1 place:\n  line 5: the software never sent 182 (Get Status) nor "
                        "the 1 byte of the software's after it, to line 10\n"),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

}  // namespace
}  // namespace vc::sim
