// Hostile inputs given to the real validator-console, one row each: a record aimed at a device,
// at a FIFO nobody reads or at a socket, names that are no text, an option given twice, a display
// that is not there, limits on file sizes, a reader of standard output that goes away, link
// targets that would forge lines. Each run ends within a bounded time with the documented status
// and message, sends nothing down the line (a pseudo-terminal of the test's own as port 1) but the
// start-up query of a console that runs, and leaves no file behind that it should not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "harness/child_process.h"
#include "harness/pty_pair.h"
#include "protocol/record_line.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"
#include "tests/support/scratch_dir.h"

namespace vc::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::kDeadline;
using e2e::ReadFile;
using e2e::WaitFor;
using e2e::WriteFile;
using harness::ChildProcess;
using harness::Clock;
using vc::testing::PrintTo;

// Three lines, where the console writes five: a saved prog.cfg differs from it.
constexpr const char* kProgCfg = "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n";
const std::string kStatusQuery = "\xB6";
// The validator's answer to it: nothing inhibited, no escrow.
const std::string kStatusReply{char(182), char(0), char(0), char(0)};
const std::string kCommandError = "\xFF";

enum class Display { Offscreen, None, Stale };
// How a run ends: before any window (nothing may reach the line), by SIGTERM once the console has
// sent its start-up query and had its answer, or by itself (a script).
enum class Ending { NoWindow, BySignal, ByItself };

class HostileRun;

struct HostileCase {
  const char* name;
  // After the program's name. In every text of a row "{dir}" stands for the scratch directory
  // and "{line}" for the port's pseudo-terminal.
  std::vector<std::string> args;
  Ending ending;
  int status;  // as a shell tells it
  // The whole of standard error, a regular expression.
  std::string stderrPattern;
  // What the scratch directory holds afterwards besides the program, prog.cfg and com1.
  std::set<std::string> left = {};
  std::function<void(HostileRun&)> prepare = nullptr;
  Display display = Display::Offscreen;
  // Runs the console: its arguments come before the program's path.
  std::vector<std::string> wrapper = {};
  std::map<std::string, std::string> env = {};
  // Standard output loses its reader as soon as the console starts.
  bool readerGoes = false;
  // prog.cfg cannot be saved at the end.
  bool saveFails = false;
  // While the console runs, after its start-up query was answered.
  std::function<void(HostileRun&)> during = nullptr;
  // After the end.
  std::function<void(HostileRun&)> check = nullptr;
};

std::string RegexEscaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// An X display number no server listens on, on the file system or in the abstract namespace.
int UnusedXDisplay() {
  const std::string sockets = ReadFile("/proc/net/unix");
  for (int number = 6000 + ::getpid() % 1000;; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!fs::exists(socket) && sockets.find(socket + "\n") == std::string::npos) return number;
  }
}

// The console copied into a scratch directory of its own, beside a prog.cfg for port 1, whose
// link com1 leads to a pseudo-terminal of the test's.
class HostileRun : public ::testing::Test {
 public:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Expand(const std::string& text) const {
    return Replaced(Replaced(text, "{dir}", dir_), "{line}", line_.SlavePath());
  }
  // The same in a regular expression.
  std::string ExpandPattern(const std::string& pattern) const {
    return Replaced(Replaced(pattern, "{dir}", RegexEscaped(dir_)), "{line}",
                    RegexEscaped(line_.SlavePath()));
  }
  harness::PtyPair& line() { return line_; }
  int xDisplay() const { return xDisplay_; }
  // Keeps `fd` open until the test ends.
  void Hold(int fd) { held_.push_back(fd); }
  ChildProcess& console() { return *console_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Waits until standard error holds `text`.
  bool WaitStderr(const std::string& text) {
    const auto deadline = Clock::now() + kDeadline;
    while (err_.find(text) == std::string::npos)
      if (!console_->ReadSome(ChildProcess::Stream::Err, err_, deadline)) return false;
    return true;
  }
  // Writes `bytes` down the line as the console takes them; false when it stops taking them.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      bytes.remove_prefix(line_.WriteSome(bytes));
      pollfd room{line_.Master(), POLLOUT, 0};
      if (!bytes.empty() && ::poll(&room, 1, int(kDeadline / 1ms)) <= 0) return false;
    }
    return true;
  }
  // Every byte the console has sent down the line so far.
  const std::string& LineBytes() {
    lineBytes_ += line_.ReadAvailable();
    return lineBytes_;
  }

  // Once the start-up query is over, bytes from the line are events again: a Command Error is
  // sent until `shown` says the console has taken one. A byte that comes right behind the query's
  // reply makes the query wait for its time-out, and may wait itself until another byte comes.
  void SettleWithCommandErrors(const std::function<bool()>& shown) {
    const auto deadline = Clock::now() + kDeadline;
    do {
      ASSERT_TRUE(Send(kCommandError));
      ++commandErrorsSent_;
    } while (!WaitFor(shown, 2s) && Clock::now() < deadline);
    ASSERT_TRUE(shown()) << "the console took no Command Error" << Shown();
  }
  int commandErrorsSent() const { return commandErrorsSent_; }

  std::string Shown() {
    return "\n--- status: " + how_ + "\n--- stdout:\n" + out_ + "--- stderr:\n" + err_ +
           "--- line: " + ::testing::PrintToString(LineBytes()) + "\n";
  }

 protected:
  ~HostileRun() override {
    for (const int fd : held_) ::close(fd);
  }
  HostileRun() {
    fs::copy_file(e2e::ConsoleExecutable(), Path("validator-console"));
    WriteFile(Path("prog.cfg"), kProgCfg);
    if (!line_.LinkSlaveAs(Path("com1"))) throw std::runtime_error("cannot link com1");
  }

  void Run(const HostileCase& c) {
    if (c.prepare) c.prepare(*this);
    ChildProcess::Launch launch{.cwd = dir_, .pipeOutput = true};
    for (const std::string& word : c.wrapper) launch.argv.push_back(Expand(word));
    launch.argv.push_back(Path("validator-console"));
    for (const std::string& arg : c.args) launch.argv.push_back(Expand(arg));
    launch.unset = harness::kDisplayVariables;
    // As under a service manager or su: Qt has notes to make of it, which are not the operator's.
    launch.unset.push_back("XDG_RUNTIME_DIR");
    if (c.display == Display::Offscreen) launch.env["QT_QPA_PLATFORM"] = "offscreen";
    if (c.display == Display::Stale) launch.env["DISPLAY"] = ":" + std::to_string(xDisplay_);
    for (const auto& [name, value] : c.env) launch.env[name] = Expand(value);
    Start(launch);
    if (c.readerGoes) console_->CloseOutput();

    if (c.ending != Ending::NoWindow) {
      ASSERT_NO_FATAL_FAILURE(AnswerStartUpQuery());
      if (c.during) {
        ASSERT_NO_FATAL_FAILURE(c.during(*this));
      }
      if (c.ending == Ending::BySignal) console_->Signal(SIGTERM);
    }
    const std::optional<int> status = console_->WaitShellStatus(kDeadline);
    how_ = status ? std::to_string(*status) : "still running";
    const auto deadline = Clock::now() + kDeadline;
    if (!c.readerGoes)
      while (console_->ReadSome(ChildProcess::Stream::Out, out_, deadline)) {
      }
    while (console_->ReadSome(ChildProcess::Stream::Err, err_, deadline)) {
    }
    EXPECT_EQ(status, std::optional<int>(c.status)) << Shown();
  }

  void Start(const ChildProcess::Launch& launch) { console_.emplace(launch); }

  void AnswerStartUpQuery() {
    ASSERT_TRUE(WaitFor([&] { return LineBytes().size() >= kStatusQuery.size(); }))
        << "no start-up query" << Shown();
    ASSERT_TRUE(line_.WriteAll(kStatusReply));
  }

  // The scratch directory's names besides the program, prog.cfg and com1.
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    for (const char* own : {"validator-console", "prog.cfg", "com1"}) names.erase(own);
    return names;
  }

  testing::ScratchDir scratch_{"vc-hostile"};
  std::string dir_ = fs::canonical(scratch_.path()).string();
  harness::PtyPair line_;
  std::optional<ChildProcess> console_;
  std::string out_, err_, lineBytes_, how_;
  int commandErrorsSent_ = 0;
  int xDisplay_ = UnusedXDisplay();
  std::vector<int> held_;
};

class HostileInput : public HostileRun, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInput, EndsInTimeWithItsStatusAndMessageSendingNothingUnasked) {
  const HostileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Run(c));
  EXPECT_TRUE(std::regex_match(err_, std::regex(ExpandPattern(c.stderrPattern)))) << Shown();
  // What a console that runs says to the validator unasked is its start-up query; before a
  // window, nothing at all.
  EXPECT_EQ(LineBytes(), c.ending == Ending::NoWindow ? "" : kStatusQuery) << Shown();
  EXPECT_EQ(Left(), c.left) << Shown();
  const std::string cfg = ReadFile(Path("prog.cfg"));
  if (c.ending == Ending::NoWindow || c.saveFails)
    EXPECT_EQ(cfg, kProgCfg) << "prog.cfg was touched" << Shown();
  else
    EXPECT_NE(cfg.find("\r\nLEFT ="), std::string::npos) << "prog.cfg was not saved" << Shown();
  if (c.check) c.check(*this);
}

void MakeFifo(HostileRun& run, const std::string& name) {
  ASSERT_EQ(::mkfifo(run.Path(name).c_str(), 0600), 0);
}

// An X server's socket that takes connections and never answers them: where X looks first for
// the display `number`, in the abstract namespace.
void MakeSilentXServer(HostileRun& run, int number) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
  std::copy(name.begin(), name.end(), address.sun_path);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  run.Hold(fd);
}

void MakeSocket(HostileRun& run, const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = run.Path(name);
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// The record as a list of whole lines, or a failure naming what is not one.
void ExpectWholeRecordLines(const std::string& record) {
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), '\n') << "the record ends inside a line:\n" << record;
  std::size_t start = 0;
  for (std::size_t end; (end = record.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_TRUE(ReadRecordLine(std::string_view(record).substr(start, end - start)).has_value())
        << record.substr(start, end - start);
}

void ExpectStartAndEnd(const std::string& record, const std::string& end) {
  EXPECT_TRUE(std::regex_search(record, std::regex("  # validator-console " VC_PROJECT_VERSION
                                                   " started: settings [^\n]*/prog\\.cfg; "
                                                   "port 1 = ")))
      << record;
  EXPECT_TRUE(record.size() >= end.size() &&
              record.compare(record.size() - end.size(), end.size(), end) == 0)
      << record;
}

// A bench's own settings file, which the console must leave as it was.
const std::string kBenchCfg = "COMM=2\r\nSETTINGS=19200,n,8,1\r\n";

void ExpectBenchCfgAsItWas(HostileRun& run) {
  EXPECT_EQ(ReadFile(run.Path("b.cfg")), kBenchCfg) << run.Shown();
}

// The refusal of a record that is the settings file, both named as patterns.
std::string SettingsFileAsRecord(const std::string& record, const std::string& settings) {
  return "validator-console: cannot keep the session record in " + record +
         ": it is the settings file " + settings +
         ", which the console replaces when it ends; give --log a file of its own\n";
}

const std::string kNotAFileForARecord =
    "not a file; a record goes to a regular file, /dev/null or a pipe\n";
const std::string kNoDevice = "it is a device \\(a terminal or a serial line, say\\), ";
constexpr const char* kUsage = "Usage: validator-console [\\s\\S]*";

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileInput,
    ::testing::Values(
        // The port's own link: a record there would be commands to the validator.
        HostileCase{"LogIntoThePortsOwnLink",
                    {"--log", "{dir}/com1"},
                    Ending::NoWindow,
                    2,
                    "validator-console: cannot open the session record {dir}/com1: " + kNoDevice +
                        kNotAFileForARecord},
        HostileCase{.name = "LogToStandardOutputOnATerminal",
                    .args = {"--log", "/dev/stdout"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = "validator-console: cannot open the session record "
                                     "/dev/stdout: " +
                                     kNoDevice + kNotAFileForARecord,
                    .wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >{line}"}},
        HostileCase{.name = "LogIntoAFifoNobodyReads",
                    .args = {"--log", "{dir}/rec.fifo"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = "validator-console: cannot open the session record "
                                     "{dir}/rec.fifo: it is a FIFO nobody reads yet; start its "
                                     "reader first\n",
                    .left = {"rec.fifo"},
                    .prepare = [](HostileRun& run) { MakeFifo(run, "rec.fifo"); }},
        HostileCase{.name = "LogIntoASocket",
                    .args = {"--log", "{dir}/rec.sock"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = "validator-console: cannot open the session record "
                                     "{dir}/rec.sock: it is a socket; a record goes to a regular "
                                     "file, /dev/null or a pipe\n",
                    .left = {"rec.sock"},
                    .prepare = [](HostileRun& run) { MakeSocket(run, "rec.sock"); }},
        HostileCase{.name = "LogGivenTwice",
                    .args = {"--log", "{dir}/a.log", "--log", "{dir}/b.log"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = "validator-console: --log is given more than once; give it "
                                     "once\n" +
                                     std::string(kUsage)},
        // A record kept in the settings file would be replaced by the settings at the end,
        // whichever names lead to that file: refused before either is opened.
        HostileCase{.name = "LogIntoTheConfigFile",
                    .args = {"--config", "{dir}/b.cfg", "--log", "{dir}/b.cfg"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = SettingsFileAsRecord("{dir}/b\\.cfg", "{dir}/b\\.cfg"),
                    .left = {"b.cfg"},
                    .prepare = [](HostileRun& run) { WriteFile(run.Path("b.cfg"), kBenchCfg); },
                    .check = ExpectBenchCfgAsItWas},
        HostileCase{
            .name = "LogIntoTheConfigFileByARelativePath",
            .args = {"--config", "{dir}/b.cfg", "--log", "./elsewhere/../b.cfg"},
            .ending = Ending::NoWindow,
            .status = 2,
            .stderrPattern = SettingsFileAsRecord("\\./elsewhere/\\.\\./b\\.cfg", "{dir}/b\\.cfg"),
            .left = {"b.cfg", "elsewhere"},
            .prepare =
                [](HostileRun& run) {
                  WriteFile(run.Path("b.cfg"), kBenchCfg);
                  fs::create_directory(run.Path("elsewhere"));
                },
            .check = ExpectBenchCfgAsItWas},
        HostileCase{.name = "LogIntoTheConfigFileThroughALink",
                    .args = {"--config", "{dir}/b.cfg", "--log", "{dir}/rec.log"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = SettingsFileAsRecord("{dir}/rec\\.log", "{dir}/b\\.cfg"),
                    .left = {"b.cfg", "rec.log"},
                    .prepare =
                        [](HostileRun& run) {
                          WriteFile(run.Path("b.cfg"), kBenchCfg);
                          fs::create_symlink("b.cfg", run.Path("rec.log"));
                        },
                    .check = ExpectBenchCfgAsItWas},
        HostileCase{.name = "LogIntoTheConfigFileThroughAHardLink",
                    .args = {"--config", "{dir}/b.cfg", "--log", "{dir}/rec.log"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = SettingsFileAsRecord("{dir}/rec\\.log", "{dir}/b\\.cfg"),
                    .left = {"b.cfg", "rec.log"},
                    .prepare =
                        [](HostileRun& run) {
                          WriteFile(run.Path("b.cfg"), kBenchCfg);
                          fs::create_hard_link(run.Path("b.cfg"), run.Path("rec.log"));
                        },
                    .check = ExpectBenchCfgAsItWas},
        // Neither is there yet: the link leads to where the settings would be made.
        HostileCase{
            .name = "LogIntoTheConfigFileNotThereYet",
            .args = {"--config", "{dir}/new.cfg", "--log", "{dir}/rec.log"},
            .ending = Ending::NoWindow,
            .status = 2,
            .stderrPattern = SettingsFileAsRecord("{dir}/rec\\.log", "{dir}/new\\.cfg"),
            .left = {"rec.log"},
            .prepare = [](HostileRun& run) { fs::create_symlink("new.cfg", run.Path("rec.log")); }},
        // prog.cfg beside the program is as much the settings file as one named by --config.
        HostileCase{.name = "LogIntoTheFilesFoldersProgCfg",
                    .args = {"--log", "{dir}/prog.cfg"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = SettingsFileAsRecord("{dir}/prog\\.cfg", "{dir}/prog\\.cfg")},
        // A stray argument's bytes, line end and escape included, come back escaped.
        HostileCase{.name = "StrayArgumentWithControlBytes",
                    .args = {"a\n\x1b[31mred\xff"},
                    .ending = Ending::NoWindow,
                    .status = 2,
                    .stderrPattern = "validator-console: unexpected argument "
                                     "'a\\\\n\\\\x1b\\[31mred\\\\xff' \\(--help lists "
                                     "the options\\)\n" +
                                     std::string(kUsage)},
        HostileCase{.name = "LogNamedInNoEncodingUnderC",
                    .args = {"--log", "{dir}/rec\xff\xfe.log"},
                    .ending = Ending::BySignal,
                    .status = 0,
                    .stderrPattern = "",
                    .left = {"rec\xff\xfe.log"},
                    .env = {{"LC_ALL", "C"}},
                    .check =
                        [](HostileRun& run) {
                          const std::string record = ReadFile(run.Path("rec\xff\xfe.log"));
                          ExpectWholeRecordLines(record);
                          ExpectStartAndEnd(record, "  # end: SIGTERM\n");
                        }},
        HostileCase{.name = "LogNamedInNoEncodingUnderUtf8",
                    .args = {"--log", "{dir}/rec\xff\xfe.log"},
                    .ending = Ending::BySignal,
                    .status = 0,
                    .stderrPattern = "",
                    .left = {"rec\xff\xfe.log"},
                    .env = {{"LC_ALL", "C.UTF-8"}}},
        HostileCase{.name = "ScriptNamedInNoEncoding",
                    .args = {"--script", "{dir}/w\xff.script"},
                    .ending = Ending::ByItself,
                    .status = 0,
                    .stderrPattern = "",
                    .left = {"w\xff.script"},
                    .prepare =
                        [](HostileRun& run) {
                          WriteFile(run.Path("w\xff.script"), "expect port enabled\n");
                        },
                    .env = {{"LC_ALL", "C"}},
                    .check =
                        [](HostileRun& run) {
                          EXPECT_NE(run.out().find("result: passed\n"), std::string::npos)
                              << run.Shown();
                        }},
        // DISPLAY is set, but no X server is there any more: Qt would abort.
        HostileCase{.name = "StaleDisplay",
                    .args = {"--log", "{dir}/rec.log"},
                    .ending = Ending::NoWindow,
                    .status = 1,
                    .stderrPattern = "validator-console: no display answers at DISPLAY=:\\d+; run "
                                     "it under Xvfb: xvfb-run -a validator-console\n",
                    .display = Display::Stale},
        // A server that takes the connection and never answers would hang Qt for good.
        HostileCase{.name = "DisplayThatNeverAnswers",
                    .args = {"--log", "{dir}/rec.log"},
                    .ending = Ending::NoWindow,
                    .status = 1,
                    .stderrPattern = "validator-console: no display answers at DISPLAY=:\\d+; run "
                                     "it under Xvfb: xvfb-run -a validator-console\n",
                    .prepare = [](HostileRun& run) { MakeSilentXServer(run, run.xDisplay()); },
                    .display = Display::Stale},
        HostileCase{.name = "RecordPastAFileSizeLimit",
                    .args = {"--log", "{dir}/rec.log"},
                    .ending = Ending::BySignal,
                    .status = 0,
                    .stderrPattern = "validator-console: writing the session record "
                                     "{dir}/rec.log failed \\(File too large\\); the console goes "
                                     "on without it\n",
                    .left = {"rec.log"},
                    .wrapper = {"/usr/bin/prlimit", "--fsize=4096", "--"},
                    .during =
                        [](HostileRun& run) {
                          ASSERT_NO_FATAL_FAILURE(run.SettleWithCommandErrors([&] {
                            return ReadFile(run.Path("rec.log")).find("  Receive 255  - ") !=
                                   std::string::npos;
                          }));
                          // About 55 bytes of record each: far past the limit.
                          ASSERT_TRUE(run.Send(std::string(200, kCommandError[0])));
                          ASSERT_TRUE(run.WaitStderr("writing the session record")) << run.Shown();
                        },
                    .check =
                        [](HostileRun& run) {
                          const std::string record = ReadFile(run.Path("rec.log"));
                          EXPECT_LE(record.size(), 4096u);
                          ExpectWholeRecordLines(record);
                        }},
        // Set once the console runs: from the start, the port's own lock file could not be made.
        HostileCase{.name = "SaveUnderAZeroFileSizeLimit",
                    .args = {},
                    .ending = Ending::BySignal,
                    .status = 3,
                    .stderrPattern = "validator-console: cannot save the settings file "
                                     "{dir}/prog\\.cfg: File too large\n"
                                     "Unable to save to prog\\.cfg file\n",
                    .saveFails = true,
                    .during =
                        [](HostileRun& run) {
                          const rlimit none{0, 0};
                          ASSERT_EQ(::prlimit(run.console().pid(), RLIMIT_FSIZE, &none, nullptr),
                                    0);
                        }},
        HostileCase{
            .name = "ScriptWhoseReaderGoes",
            .args = {"--script", "{dir}/f.script", "--log", "{dir}/rec.log"},
            .ending = Ending::ByItself,
            .status = 0,
            .stderrPattern = "",
            .left = {"f.script", "rec.log"},
            .prepare =
                [](HostileRun& run) { WriteFile(run.Path("f.script"), "expect port enabled\n"); },
            .readerGoes = true,
            .check =
                [](HostileRun& run) {
                  ExpectStartAndEnd(ReadFile(run.Path("rec.log")), "  # end: script\n");
                }},
        HostileCase{.name = "HelpWhoseReaderGoes",
                    .args = {"--help"},
                    .ending = Ending::NoWindow,
                    .status = 0,
                    .stderrPattern = "",
                    .display = Display::None,
                    .readerGoes = true},
        HostileCase{.name = "ListPortsWithForgingLinkTargets",
                    .args = {"--list-ports"},
                    .ending = Ending::NoWindow,
                    .status = 0,
                    .stderrPattern = "",
                    .left = {"com2", "com3"},
                    .prepare =
                        [](HostileRun& run) {
                          fs::create_symlink("/nonexistent\n  port 99  /dev/null  present",
                                             run.Path("com2"));
                          fs::create_symlink("/dev/\x1b[31mred", run.Path("com3"));
                        },
                    .display = Display::None,
                    .check =
                        [](HostileRun& run) {
                          const std::string& out = run.out();
                          EXPECT_EQ(out.find("\n  port 99"), std::string::npos) << out;
                          EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
                          EXPECT_NE(out.find("  port 2  " + run.Path("com2") +
                                             " -> /nonexistent\\n  port 99  /dev/null  "
                                             "present  missing\n"),
                                    std::string::npos)
                              << out;
                          EXPECT_NE(out.find(" -> /dev/\\x1b[31mred  missing\n"), std::string::npos)
                              << out;
                        }},
        HostileCase{.name = "LogIntoDevNull",
                    .args = {"--log", "/dev/null"},
                    .ending = Ending::BySignal,
                    .status = 0,
                    .stderrPattern = ""},
        HostileCase{.name = "LogToStandardOutputOnAPipe",
                    .args = {"--log", "/dev/stdout"},
                    .ending = Ending::BySignal,
                    .status = 0,
                    .stderrPattern = "",
                    .check =
                        [](HostileRun& run) {
                          ExpectWholeRecordLines(run.out());
                          ExpectStartAndEnd(run.out(), "  # end: SIGTERM\n");
                        }}),
    vc::testing::RowName());

// A record into a FIFO whose reader stops reading, under a flood on the line: the console never
// waits for the reader, so it goes on taking the line and ends on SIGTERM at once. Past its queue
// lines are left out, which standard error says once, and when the reader catches up a note in
// the record counts them.
class StalledReader : public HostileRun {
 protected:
  // Record lines of about 55 bytes: well past the queue and the pipe's own buffer.
  static constexpr int kFlood = 40000;

  ~StalledReader() override {
    if (reader_ >= 0) ::close(reader_);
  }

  void StartFlooded() {
    ASSERT_NO_FATAL_FAILURE(MakeFifo(*this, "rec.fifo"));
    reader_ = ::open(Path("rec.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    Start({.argv = {Path("validator-console"), "--log", Path("rec.fifo")},
           .env = {{"QT_QPA_PLATFORM", "offscreen"}},
           .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
           .cwd = dir_,
           .pipeOutput = true});
    ASSERT_NO_FATAL_FAILURE(AnswerStartUpQuery());
    ASSERT_NO_FATAL_FAILURE(SettleWithCommandErrors([&] {
      Read();
      return record_.find("  Receive 255  - ") != std::string::npos;
    }));
    ASSERT_TRUE(Send(std::string(kFlood, kCommandError[0])))
        << "the console stopped taking the line" << Shown();
    ASSERT_TRUE(WaitStderr("falls behind")) << Shown();
  }

  // Takes what the FIFO holds now into record_; false once every writer has closed it.
  bool Read() {
    char chunk[65536];
    for (;;) {
      const ssize_t count = ::read(reader_, chunk, sizeof chunk);
      if (count > 0) {
        record_.append(chunk, static_cast<std::size_t>(count));
        continue;
      }
      return count < 0;  // EAGAIN: the writer is still there
    }
  }

  // Ends the console by SIGTERM; `reading` keeps taking the FIFO meanwhile.
  void End(bool reading) {
    ASSERT_TRUE(console_->Signal(SIGTERM));
    if (reading) {
      ASSERT_TRUE(WaitFor([&] { return !Read(); })) << Shown();
    }
    const std::optional<int> status = console_->WaitShellStatus(kDeadline);
    how_ = status ? std::to_string(*status) : "still running";
    const auto deadline = Clock::now() + kDeadline;
    while (console_->ReadSome(ChildProcess::Stream::Err, err_, deadline)) {
    }
    EXPECT_EQ(status, std::optional<int>(0)) << Shown();
    EXPECT_EQ(LineBytes(), kStatusQuery) << Shown();
    EXPECT_NE(ReadFile(Path("prog.cfg")).find("\r\nLEFT ="), std::string::npos)
        << "prog.cfg was not saved" << Shown();
  }

  int reader_ = -1;
  std::string record_;
};

const std::string kFallsBehind =
    "validator-console: the reader of the session record {dir}/rec.fifo falls behind; lines are "
    "left out of it until it catches up\n";

TEST_F(StalledReader, ThatCatchesUpGetsTheLinesLeftOutCounted) {
  ASSERT_NO_FATAL_FAILURE(StartFlooded());
  const std::regex leftOut("  # (\\d+) lines? left out: the reader of the record fell behind\n");
  ASSERT_TRUE(WaitFor([&] {
    Read();
    return record_.find(" left out: the reader of the record fell behind\n") != std::string::npos;
  })) << Shown();
  ASSERT_NO_FATAL_FAILURE(End(true));

  EXPECT_TRUE(std::regex_match(err_, std::regex(ExpandPattern(kFallsBehind)))) << Shown();
  ExpectWholeRecordLines(record_);
  ExpectStartAndEnd(record_, "  # end: SIGTERM\n");
  // Every byte of the flood is either a line of the record or counted as left out.
  long counted = 0;
  for (auto note = std::sregex_iterator(record_.begin(), record_.end(), leftOut);
       note != std::sregex_iterator(); ++note)
    counted += std::stol((*note)[1]);
  long recorded = 0;
  for (std::size_t at = 0;
       (at = record_.find("  Receive 255  - Command Error \n", at)) != std::string::npos; ++at)
    ++recorded;
  EXPECT_GT(counted, 0);
  EXPECT_EQ(recorded + counted, kFlood + commandErrorsSent_);
}

TEST_F(StalledReader, ThatNeverReadsLetsSigtermEndTheConsole) {
  ASSERT_NO_FATAL_FAILURE(StartFlooded());
  ASSERT_NO_FATAL_FAILURE(End(false));
  EXPECT_TRUE(std::regex_match(
      err_, std::regex(ExpandPattern(kFallsBehind +
                                     "validator-console: the reader of the session record "
                                     "{dir}/rec.fifo did not take its last \\d+ lines\n"))))
      << Shown();
}

}  // namespace
}  // namespace vc::cli
