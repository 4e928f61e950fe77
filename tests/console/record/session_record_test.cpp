// validator-console --log FILE, run for real: copied beside its own prog.cfg, started headless
// with the window inspector preloaded, a pseudo-terminal of the test's own on the far side of
// the port. What the record holds is read back once the console has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "harness/pty_pair.h"
#include "protocol/record_line.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

constexpr const char* kStart = "# validator-console " VC_PROJECT_VERSION " started: ";

std::string ProgCfg(int port, const std::string& settings) {
  return "COMM=" + std::to_string(port) + "\r\nSETTINGS=" + settings +
         "\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";
}

// "2026-12-16 05:51:03.123" in UTC, as the console writes it when TZ=UTC.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms));
  return text;
}

// The record after the test's own first line: each line's time and text, split at LF.
struct Record {
  std::string before;  // what was in the file before the run
  std::vector<std::string> times, texts;
  std::vector<std::string> malformed;
};

Record ReadRecord(const std::string& file, const std::string& earlier) {
  Record record;
  std::string text = ReadFile(file);
  if (text.rfind(earlier, 0) == 0) {
    record.before = earlier;
    text.erase(0, earlier.size());
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string one = text.substr(start, end - start);
    const std::optional<RecordLine> read = ReadRecordLine(one);
    if (end != std::string::npos && read) {
      record.times.emplace_back(read->stamp);
      record.texts.emplace_back(read->text);
    } else {
      record.malformed.push_back(one);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return record;
}

class SessionRecordE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::canonical(dir_.path()).string();
    logFile = dir + "/session.log";
  }

  void StartConsole(const std::vector<std::string>& args) {
    const std::string executable = dir + "/validator-console";
    fs::copy_file(ConsoleExecutable(), executable, fs::copy_options::overwrite_existing);
    fs::create_directories(dir + "/elsewhere");
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string preload = VC_INSPECTOR_LIB;
    if (const char* inherited = getenv("LD_PRELOAD"); inherited && *inherited)
      preload += std::string(":") + inherited;
    console_.emplace(ChildProcess::Launch{.argv = argv,
                                          .env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                  {"TZ", "UTC"},
                                                  {"LD_PRELOAD", preload},
                                                  {"VC_INSPECT_FILE", dir + "/window.json"},
                                                  {"VC_INSPECT_CMD", dir + "/window.cmd"}},
                                          .cwd = dir + "/elsewhere",
                                          .outputPath = dir + "/console.out"});
    window_.emplace(dir + "/window.json", dir + "/window.cmd");
  }

  // A pseudo-terminal of the test's own as port `port` at 9600 baud; the console's start-up
  // query is answered with channel 1 inhibited, and once its box shows that the console is
  // settled.
  void StartOnPeer(std::vector<std::string> args, int port = 1) {
    peer_.emplace();
    ASSERT_TRUE(peer_->LinkSlaveAs(dir + "/com" + std::to_string(port)));
    WriteFile(dir + "/prog.cfg", ProgCfg(port, "9600,n,8,1"));
    StartConsole(args);
    ASSERT_EQ(ReadFromConsole(*peer_, 1), "\xB6") << Diagnostics();
    ASSERT_TRUE(peer_->WriteAll(std::string{char(182), char(0), char(1), char(0)}));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      return s.Checked("inhibitBox_0") == 1;
    })) << Diagnostics();
  }

  static std::string ReadFromConsole(harness::PtyPair& line, std::size_t count) {
    std::string bytes;
    WaitFor([&] {
      bytes += line.ReadAvailable();
      return bytes.size() >= count;
    });
    return bytes;
  }

  bool WaitTopLogLine(const std::string& line) {
    return window_->WaitUntil([&](const Snapshot& s) { return s.TopLogLine() == line; });
  }

  std::string End(int signo) {
    console_->Signal(signo);
    std::string how;
    console_->WaitExit(kDeadline, &how);
    return how;
  }

  std::string Diagnostics() {
    std::string text = "\n--- last window snapshot:\n";
    text += window_ ? window_->last().Dump() : std::string("(console not started)\n");
    text += "--- console output:\n" + ReadFile(dir + "/console.out");
    text += "--- record:\n" + ReadFile(logFile);
    return text;
  }

  ScratchDir dir_{"vc-e2e"};
  std::string dir;
  std::string logFile;
  std::optional<harness::PtyPair> peer_;
  std::optional<ChildProcess> console_;
  std::optional<WindowDriver> window_;
};

TEST_F(SessionRecordE2e, HoldsTheMonitorsLinesOldestFirstWithNotesAndKeepsAnEarlierRecord) {
  const std::string earlier = "2020-01-01 00:00:00.000  # an earlier run\n";
  WriteFile(logFile, earlier);
  const std::string from = UtcNow();
  ASSERT_NO_FATAL_FAILURE(StartOnPeer({"--log", logFile}));

  ASSERT_TRUE(peer_->WriteAll("\x05"));
  ASSERT_TRUE(WaitTopLogLine("Receive 5  - Vend Channel 5")) << Diagnostics();
  // The flash waits inside the handler; the status button is pressed once it is over.
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Pixel("vendLamp_4") == "#000000";
  })) << Diagnostics();
  ASSERT_TRUE(window_->Do("click checkStatusButton", false)) << Diagnostics();
  ASSERT_EQ(ReadFromConsole(*peer_, 1), "\xB6") << Diagnostics();
  ASSERT_TRUE(peer_->WriteAll(std::string{char(182), char(0), char(1), char(0)}));
  ASSERT_TRUE(WaitTopLogLine("Escrow Status 0")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click clearLogButton")) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.LogLines().empty(); }));
  ASSERT_TRUE(peer_->WriteAll("\xFF"));
  ASSERT_TRUE(WaitTopLogLine("Receive 255  - Command Error ")) << Diagnostics();
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();
  const std::string to = UtcNow();

  const Record record = ReadRecord(logFile, earlier);
  EXPECT_EQ(record.before, earlier) << "the earlier record was not kept" << Diagnostics();
  EXPECT_TRUE(record.malformed.empty()) << record.malformed.front() << Diagnostics();
  const std::vector<std::string> expected = {
      kStart + std::string("settings ") + dir + "/prog.cfg; " + std::string("port 1 = ") +
          peer_->SlavePath() + " (link " + dir + "/com1), 9600,n,8,1, open",
      "Receive 5  - Vend Channel 5",
      "Send 182  - Get Status",
      "Receive Get Status 182",
      "High Inhibit 00000000",
      "Low Inhibit  00000001",
      "Escrow Status 0",
      "# Clear Log",
      "Receive 255  - Command Error ",
      "# port 1 closed",
      "# end: SIGTERM",
  };
  EXPECT_EQ(record.texts, expected) << Diagnostics();
  // In the order written, and within the run.
  for (std::size_t i = 0; i < record.times.size(); ++i) {
    EXPECT_LE(i == 0 ? from : record.times[i - 1], record.times[i]) << i << Diagnostics();
    EXPECT_LE(record.times[i], to) << i;
  }
}

// Setup > Options moving the console to another port: each closing, opening and new speed is a
// note, and so is what is in force when the dialog has closed.
TEST_F(SessionRecordE2e, NotesTheClosingOpeningAndSettingsOfAPortChange) {
  harness::PtyPair second;
  ASSERT_TRUE(second.LinkSlaveAs(dir + "/com2"));
  ASSERT_NO_FATAL_FAILURE(StartOnPeer({"--log=" + logFile}));

  ASSERT_TRUE(window_->Do("click optionsItem", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.DialogTitle().has_value(); }))
      << Diagnostics();
  ASSERT_TRUE(window_->Do("click portButton1")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click speed19200Button")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click okButton")) << Diagnostics();
  ASSERT_EQ(ReadFromConsole(second, 1), "\xB6") << "no activation on port 2" << Diagnostics();
  ASSERT_TRUE(second.WriteAll(std::string{char(182), char(0), char(0), char(0)}));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked("inhibitBox_0") == 0; }))
      << Diagnostics();
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();

  const Record record = ReadRecord(logFile, "");
  const std::string device2 = second.SlavePath() + " (link " + dir + "/com2)";
  const std::vector<std::string> expected = {
      kStart + std::string("settings ") + dir + "/prog.cfg; " + std::string("port 1 = ") +
          peer_->SlavePath() + " (link " + dir + "/com1), 9600,n,8,1, open",
      "# port 1 closed",
      "# port 2 opened: " + device2 + ", 9600,n,8,1",
      "# port 2 settings now 19200,n,8,1",
      "# Setup > Options closed: Port 2: enabled : Baud rate = 19200; port 2 = " + device2 +
          ", 19200,n,8,1, open",
      "# port 2 closed",
      "# end: SIGTERM",
  };
  EXPECT_EQ(record.texts, expected) << Diagnostics();
}

TEST_F(SessionRecordE2e, StartNotesAPortThatCouldNotBeOpenedWithTheReason) {
  WriteFile(dir + "/com7", "not a serial device");
  WriteFile(dir + "/prog.cfg", ProgCfg(7, "19200,n,8,1"));
  StartConsole({"--log", logFile});
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MainWindowVisible(); }));
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();

  const Record record = ReadRecord(logFile, "");
  ASSERT_EQ(record.texts.size(), 2u) << Diagnostics();
  const std::string start = kStart + std::string("settings ") + dir + "/prog.cfg; " +
                            std::string("port 7 = ") + dir +
                            "/com7, 19200,n,8,1, not open (Serial port " + dir + "/com7 ";
  EXPECT_EQ(record.texts[0].rfind(start, 0), 0u) << record.texts[0];
  EXPECT_EQ(record.texts[1], "# end: SIGTERM");
}

// A bench's own settings file and device: the console opens the device given, whatever comN
// says, and the start note and the port panel's tooltip name both; the file is the one saved.
TEST_F(SessionRecordE2e, ABenchsSettingsFileAndDeviceAreNamedInTheRecordAndTheTooltip) {
  harness::PtyPair bench, comLine;
  ASSERT_TRUE(comLine.LinkSlaveAs(dir + "/com3"));
  ASSERT_TRUE(bench.LinkSlaveAs(dir + "/bench-line"));
  const std::string cfg = dir + "/bench.cfg";
  WriteFile(cfg, ProgCfg(3, "9600,n,8,1"));
  StartConsole({"--config", cfg, "--device", dir + "/bench-line", "--log", logFile});
  ASSERT_EQ(ReadFromConsole(bench, 1), "\xB6") << Diagnostics();
  ASSERT_TRUE(bench.WriteAll(std::string{char(182), char(0), char(1), char(0)}));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked("inhibitBox_0") == 1; }))
      << Diagnostics();
  const std::string device = bench.SlavePath() + " (link " + dir + "/bench-line) (--device)";
  const std::string tip = "Settings file: " + cfg + "\nPort 3 device: " + device;
  EXPECT_TRUE(window_->WaitUntil([&](const Snapshot& s) {
    return !s.StatusBarTips().empty() && s.StatusBarTips().front() == tip;
  })) << Diagnostics();
  EXPECT_EQ(comLine.ReadAvailable(), "") << "com3 was opened as well";
  fs::remove(cfg);
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();

  const Record record = ReadRecord(logFile, "");
  ASSERT_FALSE(record.texts.empty()) << Diagnostics();
  EXPECT_EQ(record.texts.front(), kStart + std::string("settings ") + cfg + "; port 3 = " + device +
                                      ", 9600,n,8,1, open");
  EXPECT_EQ(ReadFile(cfg).rfind("COMM=3\r\nSETTINGS=9600,n,8,1\r\n", 0), 0u) << ReadFile(cfg);
  EXPECT_FALSE(fs::exists(dir + "/prog.cfg"));
}

TEST_F(SessionRecordE2e, NotesALostLineAndItsReturn) {
  ASSERT_NO_FATAL_FAILURE(StartOnPeer({"--log", logFile}));
  const std::string device = peer_->SlavePath();
  // The link goes first: the freed pseudo-terminal number may be another test's next line.
  std::filesystem::remove(dir + "/com1");
  peer_->CloseMaster();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    const auto panels = s.StatusBar();
    return !panels.empty() && panels.front() == "Port 1: disabled : Baud rate = 9600";
  })) << Diagnostics();
  // A new line where the old one was: the console takes it up and asks for the status.
  harness::PtyPair back;
  ASSERT_TRUE(back.LinkSlaveAs(dir + "/com1"));
  ASSERT_EQ(ReadFromConsole(back, 1), "\xB6") << Diagnostics();
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();

  const Record record = ReadRecord(logFile, "");
  ASSERT_EQ(record.texts.size(), 5u) << ::testing::PrintToString(record.texts) << Diagnostics();
  const std::string link = ", link " + dir + "/com1)";
  EXPECT_EQ(record.texts[1].rfind("# port 1 (" + device + link + " lost: ", 0), 0u)
      << record.texts[1];
  EXPECT_EQ(record.texts[2],
            "# port 1 (" + back.SlavePath() + link + " back: reopened at 9600,n,8,1");
  // Only the ending closes the port: the loss and the return are no closing and opening of it.
  EXPECT_EQ(record.texts[3], "# port 1 closed");
  EXPECT_EQ(record.texts[4], "# end: SIGTERM");
}

// Each way of ending says which it was, after the port has closed, as the last line.
struct Ending {
  const char* name;
  int signo;            // 0: an operator command instead
  const char* command;  // for the inspector
  const char* cause;
};

class SessionRecordEnding : public SessionRecordE2e,
                            public ::testing::WithParamInterface<Ending> {};

TEST_P(SessionRecordEnding, IsTheLastLineAndSaysWhichItWas) {
  ASSERT_NO_FATAL_FAILURE(StartOnPeer({"--log", logFile}, 2));
  std::string how;
  if (GetParam().signo != 0) {
    how = End(GetParam().signo);
  } else {
    ASSERT_TRUE(window_->Do(GetParam().command, false)) << Diagnostics();
    console_->WaitExit(kDeadline, &how);
  }
  ASSERT_EQ(how, "exited with 0") << Diagnostics();

  const Record record = ReadRecord(logFile, "");
  ASSERT_GE(record.texts.size(), 2u) << Diagnostics();
  EXPECT_EQ(record.texts[record.texts.size() - 2], "# port 2 closed") << Diagnostics();
  EXPECT_EQ(record.texts.back(), std::string("# end: ") + GetParam().cause) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionRecordEnding,
                         ::testing::Values(Ending{"Sigterm", SIGTERM, "", "SIGTERM"},
                                           Ending{"Sighup", SIGHUP, "", "SIGHUP"},
                                           Ending{"Sigint", SIGINT, "", "SIGINT"},
                                           Ending{"QuitMenu", 0, "click quitItem", "Quit"},
                                           Ending{"CloseBox", 0, "close mainWindow", "close box"}),
                         vc::testing::RowName());

// A record that stops taking lines (here a pipe whose reader went away; a file size limit is a
// row of hostile_input_test.cpp) is reported once, on standard error, and the console goes on as
// it would without one.
TEST_F(SessionRecordE2e, WriteThatFailsIsReportedOnceAndTheConsoleGoesOn) {
  const std::string fifo = dir + "/rec.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_NO_FATAL_FAILURE(StartOnPeer({"--log", fifo}));
  ::close(reader);
  ASSERT_TRUE(peer_->WriteAll("\x05"));
  ASSERT_TRUE(WaitTopLogLine("Receive 5  - Vend Channel 5")) << Diagnostics();
  ASSERT_TRUE(peer_->WriteAll("\xFF"));
  ASSERT_TRUE(WaitTopLogLine("Receive 255  - Command Error ")) << Diagnostics();
  EXPECT_EQ(window_->last().StatusBar().front(), "Port 1: enabled : Baud rate = 9600");
  ASSERT_EQ(End(SIGTERM), "exited with 0") << Diagnostics();

  const std::string output = ReadFile(dir + "/console.out");
  const std::string report = "validator-console: writing the session record " + fifo +
                             " failed (Broken pipe); the console goes on without it\n";
  const std::size_t at = output.find(report);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(report, at + 1), std::string::npos) << "reported more than once\n"
                                                            << output;
}

}  // namespace
}  // namespace vc::e2e
