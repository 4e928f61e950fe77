// The real validator-console, copied beside its own prog.cfg and started headless, driven and
// read through the preloaded window inspector, with the real virtual validator or a
// pseudo-terminal peer of the test's own on the far side of port 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "console/script/captions.h"
#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

constexpr const char* kRed = "#ff0000";
constexpr const char* kBlack = "#000000";
constexpr const char* kGrey = "#c0c0c0";

std::string Box(int index) { return "inhibitBox_" + std::to_string(index); }
std::string Lamp(int index) { return "vendLamp_" + std::to_string(index); }

std::string ProgCfg(int port, const std::string& settings) {
  return "COMM=" + std::to_string(port) + "\r\nSETTINGS=" + settings +
         "\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";
}

// Five CR LF lines; the edges are wherever the window system put the window.
::testing::AssertionResult IsSavedSettings(const std::string& file, int port,
                                           const std::string& settings) {
  const std::regex shape("COMM=" + std::to_string(port) + "\r\nSETTINGS=" + settings +
                         "\r\nINIT_STATE=0\r\nLEFT =-?[0-9]+(\\.[0-9]+)?\r\n"
                         "TOP =-?[0-9]+(\\.[0-9]+)?\r\n");
  if (std::regex_match(file, shape)) return ::testing::AssertionSuccess();
  std::string shown;
  for (const char c : file)
    shown += c == '\r' ? std::string("\\r") : c == '\n' ? "\\n\n" : std::string(1, c);
  return ::testing::AssertionFailure() << "prog.cfg reads:\n" << shown;
}

// Reads what the console has sent to the peer until `count` bytes are in, or the deadline.
std::string ReadFromConsole(harness::PtyPair& peer, std::size_t count) {
  std::string bytes;
  WaitFor([&] {
    bytes += peer.ReadAvailable();
    return bytes.size() >= count;
  });
  return bytes;
}

class E2eConsole : public ::testing::Test {
 protected:
  void WriteProgCfg(const std::string& contents) { WriteFile(dir_ / "prog.cfg", contents); }

  void StartConsole() {
    console_.emplace(dir_);
    window_.emplace(console_->snapshotPath(), console_->commandPath());
  }

  // The simulator on port 1 at 9600 baud. `preset` commands are played to it first, so that it
  // holds a state the console does not start with and the end of the console's start-up query
  // shows in the boxes.
  void StartWithSimulator(const std::vector<uint8_t>& preset) {
    sim_.emplace(dir_ / "com1", dir_ / "sim.out");
    ASSERT_TRUE(sim_->WaitReady()) << Diagnostics();
    std::string error;
    ASSERT_TRUE(sim_->Preset(preset, error)) << error << Diagnostics();
    WriteProgCfg(ProgCfg(1, "9600,n,8,1"));
    StartConsole();
  }

  // Channel 9 inhibited: once its box is ticked, the start-up query is over and a byte the
  // simulator sends next is an event, not part of the reply.
  void StartWithSimulatorAndSettle() {
    ASSERT_NO_FATAL_FAILURE(StartWithSimulator({139}));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked(Box(8)) == 1; }))
        << Diagnostics();
  }

  // A pseudo-terminal of the test's own as port 1 at 9600 baud. The start-up query is answered
  // with channel 1 inhibited; once its box is ticked, the next byte the console sends is the
  // next thing it has to say.
  void StartWithPeerAndSettle() {
    peer_.emplace();
    ASSERT_TRUE(peer_->LinkSlaveAs(dir_ / "com1"));
    WriteProgCfg(ProgCfg(1, "9600,n,8,1"));
    StartConsole();
    ASSERT_EQ(ReadFromConsole(*peer_, 1), "\xB6") << Diagnostics();
    ASSERT_TRUE(peer_->WriteAll(std::string{char(182), char(0), char(1), char(0)}));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked(Box(0)) == 1; }))
        << Diagnostics();
  }

  bool WaitTopLogLine(const std::string& line) {
    return window_->WaitUntil([&](const Snapshot& s) { return s.TopLogLine() == line; });
  }

  // Ends the console by `signo` and returns how it ended.
  std::string EndBySignal(int signo) {
    console_->process().Signal(signo);
    std::string how;
    console_->process().WaitExit(kDeadline, &how);
    return how;
  }

  std::string Diagnostics() {
    std::string text = "\n--- last window snapshot:\n";
    text += window_ ? window_->last().Dump() : std::string("(console not started)\n");
    if (console_) text += "--- console output:\n" + console_->Output();
    if (sim_) text += "--- simulator output:\n" + sim_->Output();
    return text;
  }

  // Destroyed in reverse order: the console is killed before its far side goes.
  ScratchDir dir_{"vc-e2e"};
  std::optional<harness::PtyPair> peer_;
  std::optional<SimulatorProcess> sim_;
  std::optional<Console> console_;
  std::optional<WindowDriver> window_;
};

// The whole round trip on a line the test holds: prog.cfg names a pseudo-terminal as port 1,
// the console opens it at the stored speed, asks for the status without a word in the log,
// shows the answer in the boxes, and writes its settings back when it is told to end.
TEST_F(E2eConsole, StartsOnStoredPortQueriesStatusSilentlyAndSavesOnSigterm) {
  peer_.emplace();
  ASSERT_TRUE(peer_->LinkSlaveAs(dir_ / "com1"));
  WriteProgCfg(ProgCfg(1, "9600,n,8,1"));
  StartConsole();

  EXPECT_EQ(ReadFromConsole(*peer_, 1), "\xB6")
      << "expected the status command 182 alone" << Diagnostics();
  const termios line = peer_->SlaveTermios();
  EXPECT_EQ(cfgetospeed(&line), speed_t(B9600)) << "line not at the stored speed";
  ASSERT_TRUE(peer_->WriteAll(std::string{char(182), char(1), char(128), char(0)}));

  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Checked(Box(7)) == 1 && s.Checked(Box(8)) == 1;
  })) << Diagnostics();
  const Snapshot shown = window_->last();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(shown.Checked(Box(i)), i == 7 || i == 8) << Box(i);
  EXPECT_EQ(shown.Checked("escrowBox"), 0);
  EXPECT_FALSE(shown.Enabled("acceptButton"));
  EXPECT_TRUE(shown.LogLines().empty()) << "a silent query wrote to the log";
  ASSERT_TRUE(window_->WaitPortLine("Port 1: enabled : Baud rate = 9600")) << Diagnostics();

  fs::remove(dir_ / "prog.cfg");
  EXPECT_EQ(EndBySignal(SIGTERM), "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 1, "9600,n,8,1"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/prog.cfg")) << "written to the working directory";
}

TEST_F(E2eConsole, StartWithoutProgCfgReportsItKeepsPortClosedAndWritesTheFileAtExit) {
  StartConsole();

  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  const Snapshot atMessage = window_->last();
  EXPECT_EQ(atMessage.MessageBoxText()->rfind("Unable to load prog.cfg file", 0), 0u)
      << *atMessage.MessageBoxText();
  EXPECT_NE(atMessage.MessageBoxText()->find("Error No.: "), std::string::npos);
  EXPECT_EQ(atMessage.MessageBoxTitle(), "Velmora");
  EXPECT_FALSE(atMessage.MainWindowVisible()) << "the message must come before the window";

  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  ASSERT_TRUE(window_->WaitPortLine("Port 1: disabled : Baud rate = 300")) << Diagnostics();
  EXPECT_TRUE(window_->last().MainWindowVisible());

  EXPECT_EQ(EndBySignal(SIGTERM), "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 1, "300,n,8,2"));
}

// comN beside the program that is no serial device: the port is refused, the stored port and
// speed stay in force and are written back.
TEST_F(E2eConsole, PortThatCannotBeOpenedIsReportedAndShownDisabled) {
  WriteFile(dir_ / "com7", "not a serial device");
  WriteProgCfg(ProgCfg(7, "19200,n,8,1"));
  StartConsole();

  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  EXPECT_EQ(window_->last().MessageBoxText()->rfind("Unable to open serial comms port.", 0), 0u)
      << *window_->last().MessageBoxText();
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  ASSERT_TRUE(window_->WaitPortLine("Port 7: disabled : Baud rate = 19200")) << Diagnostics();

  ASSERT_TRUE(window_->Do("click quitItem")) << Diagnostics();
  std::string how;
  console_->process().WaitExit(kDeadline, &how);
  EXPECT_EQ(how, "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 7, "19200,n,8,1"));
}

// Every way the console can be ended writes prog.cfg once and exits normally.
struct Ending {
  const char* name;
  int signo;  // 0: an operator command instead
  const char* command;
};

class E2eEnding : public E2eConsole, public ::testing::WithParamInterface<Ending> {};

TEST_P(E2eEnding, WritesSettingsInForceAndExitsZero) {
  peer_.emplace();
  ASSERT_TRUE(peer_->LinkSlaveAs(dir_ / "com2"));
  WriteProgCfg(ProgCfg(2, "19200,n,8,1"));
  StartConsole();
  ASSERT_TRUE(window_->WaitPortLine("Port 2: enabled : Baud rate = 19200")) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MainWindowVisible(); }));
  fs::remove(dir_ / "prog.cfg");

  std::string how;
  if (GetParam().signo != 0) {
    how = EndBySignal(GetParam().signo);
  } else {
    ASSERT_TRUE(window_->Do(GetParam().command, false)) << Diagnostics();
    console_->process().WaitExit(kDeadline, &how);
  }
  EXPECT_EQ(how, "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 2, "19200,n,8,1"));
}

INSTANTIATE_TEST_SUITE_P(Endings, E2eEnding,
                         ::testing::Values(Ending{"Sigterm", SIGTERM, ""},
                                           Ending{"Sighup", SIGHUP, ""},
                                           Ending{"Sigint", SIGINT, ""},
                                           Ending{"QuitMenu", 0, "click quitItem"},
                                           Ending{"CloseBox", 0, "close mainWindow"}),
                         vc::testing::RowName());

// Ending the program from inside one of its wait loops: nothing that was under way holds it up.
TEST_F(E2eConsole, QuitDuringAVendFlashEndsTheProgramAndSaves) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());
  fs::remove(dir_ / "prog.cfg");
  ASSERT_TRUE(sim_->Type("vend 3"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Pixel(Lamp(2)) == kRed; }))
      << Diagnostics();

  ASSERT_TRUE(window_->Do("click quitItem", false)) << Diagnostics();
  std::string how;
  console_->process().WaitExit(kDeadline, &how);
  EXPECT_EQ(how, "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 1, "9600,n,8,1"));
}

TEST_F(E2eConsole, SigtermWhileTheStatusQueryWaitsForItsReplyEndsTheProgramAndSaves) {
  peer_.emplace();
  ASSERT_TRUE(peer_->LinkSlaveAs(dir_ / "com1"));
  WriteProgCfg(ProgCfg(1, "9600,n,8,1"));
  StartConsole();
  ASSERT_EQ(ReadFromConsole(*peer_, 1), "\xB6") << Diagnostics();
  fs::remove(dir_ / "prog.cfg");

  // Never answered: the query is waiting when the signal comes.
  EXPECT_EQ(EndBySignal(SIGTERM), "exited with 0") << Diagnostics();
  EXPECT_TRUE(IsSavedSettings(ReadFile(dir_ / "prog.cfg"), 1, "9600,n,8,1"));
}

// The far end of the line goes away (an adapter pulled out): the port line says so.
TEST_F(E2eConsole, LineThatGoesAwayShowsAsDisabled) {
  ASSERT_NO_FATAL_FAILURE(StartWithPeerAndSettle());
  ASSERT_TRUE(window_->WaitPortLine("Port 1: enabled : Baud rate = 9600")) << Diagnostics();

  // The link goes first: the freed pseudo-terminal number may be another test's next line.
  std::filesystem::remove(dir_ / "com1");
  peer_->CloseMaster();
  EXPECT_TRUE(window_->WaitPortLine("Port 1: disabled : Baud rate = 9600")) << Diagnostics();
  EXPECT_TRUE(window_->last().MainWindowVisible());
}

// Each return from one of the program's dialogs is an activation: a silent query on the line,
// whose answer shows in the boxes and nowhere in the log.
struct Dialog {
  const char* name;
  const char* open;
  const char* close;
};

class E2eDialog : public E2eConsole, public ::testing::WithParamInterface<Dialog> {};

TEST_P(E2eDialog, ClosingItRunsASilentStatusQuery) {
  ASSERT_NO_FATAL_FAILURE(StartWithPeerAndSettle());

  ASSERT_TRUE(window_->Do(GetParam().open, false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.DialogTitle().has_value(); }))
      << Diagnostics();
  ASSERT_TRUE(window_->Do(GetParam().close)) << Diagnostics();

  EXPECT_EQ(ReadFromConsole(*peer_, 1), "\xB6") << Diagnostics();
  ASSERT_TRUE(peer_->WriteAll(std::string{char(182), char(0), char(4), char(0)}));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Checked(Box(2)) == 1 && s.Checked(Box(0)) == 0;
  })) << Diagnostics();
  EXPECT_TRUE(window_->last().LogLines().empty()) << "a silent query wrote to the log";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, E2eDialog,
                         ::testing::Values(Dialog{"Options", "click optionsItem",
                                                  "click cancelButton"},
                                           Dialog{"About", "click aboutItem", "click okButton"}),
                         vc::testing::RowName());

// A refused special code: the box turns yellow and a message comes up, and closing that message
// is no activation, so the next byte on the line is the next accepted code, not a status query.
TEST_F(E2eConsole, RefusedSpecialCodeWarnsAndTheNextAcceptedOneIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartWithPeerAndSettle());
  const std::string normal = window_->last().Base("specialCodeText");

  ASSERT_TRUE(window_->Do("type specialCodeText 300")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click sendCodeButton", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  EXPECT_EQ(window_->last().MessageBoxText(), "Command 300is NOT a valid value");
  EXPECT_EQ(window_->last().MessageBoxTitle(), "Velmora");
  EXPECT_EQ(window_->last().Base("specialCodeText"), "#ffff00");
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();

  ASSERT_TRUE(window_->Do("type specialCodeText 7")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click sendCodeButton")) << Diagnostics();
  EXPECT_EQ(ReadFromConsole(*peer_, 1), "\x07") << Diagnostics();
  ASSERT_TRUE(WaitTopLogLine("Send 7")) << Diagnostics();
  EXPECT_EQ(window_->last().LogLines(), std::vector<std::string>{"Send 7"});
  EXPECT_EQ(window_->last().Base("specialCodeText"), normal);
}

// The simulator's own state, set before the console starts, reaches the boxes by the silent
// query; the operator's query then logs the same reply in words.
TEST_F(E2eConsole, SimulatorStateReachesTheBoxesAndTheStatusButtonLogsIt) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulator({138, 139, 170}));  // inhibit 8 and 9, escrow on

  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Checked(Box(7)) == 1 && s.Checked(Box(8)) == 1 && s.Checked("escrowBox") == 1;
  })) << Diagnostics();
  Snapshot shown = window_->last();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(shown.Checked(Box(i)), i == 7 || i == 8) << Box(i);
  EXPECT_TRUE(shown.Enabled("acceptButton"));
  EXPECT_TRUE(shown.Enabled("rejectButton"));
  EXPECT_TRUE(shown.LogLines().empty()) << "a silent query wrote to the log";

  ASSERT_TRUE(window_->Do("click checkStatusButton")) << Diagnostics();
  ASSERT_TRUE(WaitTopLogLine("Escrow Status 1")) << Diagnostics();
  const std::vector<std::string> expected = {"Escrow Status 1", "Low Inhibit  10000000",
                                             "High Inhibit 00000001", "Receive Get Status 182",
                                             "Send 182  - Get Status"};
  EXPECT_EQ(window_->last().LogLines(), expected);
}

TEST_F(E2eConsole, TickedChannelIsSentToTheSimulatorAndItsEchoLogged) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());

  ASSERT_TRUE(window_->Do("click " + Box(2))) << Diagnostics();
  ASSERT_TRUE(WaitTopLogLine("Receive 133  - Inhibit Channel 3")) << Diagnostics();
  const auto lines = window_->last().LogLines();
  ASSERT_EQ(lines.size(), 2u) << Diagnostics();
  EXPECT_EQ(lines[1], "Send 133  - Inhibit Channel 3");
  EXPECT_EQ(window_->last().Checked(Box(2)), 1);

  ASSERT_TRUE(sim_->Type("status"));
  EXPECT_TRUE(sim_->WaitOutput("inhibited:      3 9")) << Diagnostics();
}

TEST_F(E2eConsole, VendFromTheSimulatorFlashesItsLampRedThenBlack) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());
  const Snapshot before = window_->Read();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(before.Pixel(Lamp(i)), kGrey) << Lamp(i);

  ASSERT_TRUE(sim_->Type("vend 3"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Pixel(Lamp(2)) == kRed; }))
      << Diagnostics();
  // The log shows new lines in batches a few tens of milliseconds apart.
  EXPECT_TRUE(WaitTopLogLine("Receive 3  - Vend Channel 3")) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Pixel(Lamp(2)) == kBlack; }))
      << Diagnostics();
  const Snapshot after = window_->last();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(after.Pixel(Lamp(i)), i == 2 ? kBlack : kGrey) << Lamp(i);
}

TEST_F(E2eConsole, BusyFromTheSimulatorLocksTheControlsAndReadyUnlocksThem) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());
  std::vector<std::string> lockout;
  for (int i = 0; i < 16; ++i) lockout.push_back(Box(i));
  for (const char* name :
       {"enableValidatorBox", "acceptButton", "rejectButton", "checkStatusButton", "escrowBox"})
    lockout.push_back(name);
  const std::vector<std::string> stayUsable = {"disableEscrowTimeoutBox", "clearLogButton",
                                               "sendCodeButton", "specialCodeText"};
  EXPECT_FALSE(window_->last().Visible("busyLabel"));

  ASSERT_TRUE(sim_->Type("busy"));
  ASSERT_TRUE(WaitTopLogLine("Receive 120  - Validator Busy ")) << Diagnostics();
  Snapshot busy = window_->last();
  EXPECT_TRUE(busy.Visible("busyLabel"));
  for (const auto& name : lockout) EXPECT_FALSE(busy.Enabled(name)) << name;
  for (const auto& name : stayUsable) EXPECT_TRUE(busy.Enabled(name)) << name;

  // Escrow is off, yet ready makes Accept and Reject usable as well.
  ASSERT_TRUE(sim_->Type("ready"));
  ASSERT_TRUE(WaitTopLogLine("Receive 121  - Validator Ready ")) << Diagnostics();
  Snapshot ready = window_->last();
  EXPECT_FALSE(ready.Visible("busyLabel"));
  for (const auto& name : lockout) EXPECT_TRUE(ready.Enabled(name)) << name;
}

// The captions in bold of `text` (a README), each as a script names it; "**Channel 1** to
// **Channel 16**" names the channels between as well.
std::set<std::string> BoldCaptions(const std::string& text) {
  std::set<std::string> captions;
  const std::regex bold(R"(\*\*([^*]+)\*\*)");
  const std::regex numbered(R"((.*[^0-9])([0-9]+))");
  std::smatch from, to;
  std::string previous;
  for (std::sregex_iterator it(text.begin(), text.end(), bold), end; it != end; ++it) {
    const std::string caption = script::CaptionKey((*it)[1].str());
    const std::string between = it->prefix().str();
    if (between == " to " && std::regex_match(previous, from, numbered) &&
        std::regex_match(caption, to, numbered) && from[1] == to[1])
      for (int n = std::stoi(from[2]) + 1; n < std::stoi(to[2]); ++n)
        captions.insert(from[1].str() + std::to_string(n));
    captions.insert(caption);
    previous = caption;
  }
  return captions;
}

// What a README says BUSY does: the controls it greys and those it leaves usable, from the
// sentence "BUSY appears and ... are greyed until `ready`, while ... stay usable".
struct BusySentence {
  std::set<std::string> greyed, usable;
};

std::optional<BusySentence> ReadBusySentence(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::size_t start = text.find("BUSY appears and ");
  const std::size_t greyed = text.find(" are greyed", start);
  const std::size_t usable = text.find(" stay usable", greyed);
  if (start == std::string::npos || greyed == std::string::npos || usable == std::string::npos)
    return std::nullopt;
  return BusySentence{BoldCaptions(text.substr(start, greyed - start)),
                      BoldCaptions(text.substr(greyed, usable - greyed))};
}

// Each README tells what BUSY greys as the window does it: with escrow enabled, so that Accept
// and Reject are usable until BUSY, every check box and button of the main window is either
// named among those greyed or among those that stay usable, and is there as BUSY leaves it.
TEST_F(E2eConsole, ReadmesNameTheControlsBusyGreysAndThoseItLeavesUsable) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());
  ASSERT_TRUE(window_->Do("click escrowBox")) << Diagnostics();
  ASSERT_TRUE(WaitTopLogLine("Receive 170  - Enable Escrow ")) << Diagnostics();
  ASSERT_TRUE(sim_->Type("busy"));
  ASSERT_TRUE(WaitTopLogLine("Receive 120  - Validator Busy ")) << Diagnostics();
  const Snapshot busy = window_->last();
  ASSERT_TRUE(busy.Visible("busyLabel")) << Diagnostics();

  BusySentence shown;
  for (const std::string& name : busy.Names()) {
    const std::string kind = busy.Class(name);
    if (busy.WindowOf(name) != "mainWindow" || !busy.Visible(name) ||
        (kind != "QCheckBox" && kind != "QPushButton"))
      continue;
    (busy.Enabled(name) ? shown.usable : shown.greyed).insert(script::CaptionKey(busy.Text(name)));
  }
  ASSERT_GE(shown.greyed.size(), 16u) << Diagnostics();
  ASSERT_FALSE(shown.usable.empty()) << Diagnostics();

  for (const char* readme : {"README.md", "dist/README.installed.md"}) {
    SCOPED_TRACE(readme);
    const std::optional<BusySentence> told =
        ReadBusySentence(ReadFile(std::string(VC_SOURCE_ROOT) + "/" + readme));
    ASSERT_TRUE(told) << "no sentence \"BUSY appears and ... are greyed ... stay usable\"";
    EXPECT_EQ(told->greyed, shown.greyed);
    EXPECT_EQ(told->usable, shown.usable);
  }
}

TEST_F(E2eConsole, EventsFromTheSimulatorAreLoggedInWordsOnTop) {
  ASSERT_NO_FATAL_FAILURE(StartWithSimulatorAndSettle());
  struct Case {
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"event 255", "Receive 255  - Command Error "},
      {"event 20", "Receive 20  - Note not Recognised"},
      {"event 70", "Receive 70  - Abort Escrow "},
      {"event 0", "Receive 0  - unknown"},
      {"event 182", "Receive 182  - unknown"},
      {"event 191", "Receive 191  - Enable escrow timeout"},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(sim_->Type(c.typed));
    ASSERT_TRUE(WaitTopLogLine(c.line)) << Diagnostics();
    EXPECT_EQ(window_->last().LogLines().size(), ++count) << "one line per event";
  }
}

}  // namespace
}  // namespace vc::e2e
