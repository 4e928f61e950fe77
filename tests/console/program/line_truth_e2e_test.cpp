// The real validator-console shows and sends what is so: bytes left after a status query reach
// the monitor and the lamps, the screen (read back from the display server) follows busy, ready
// and vend codes, a command sent just before the end is on the line, and the port that comes back
// after a loss is the one that was lost, never somebody's terminal.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/pty_pair.h"
#include "host/socket_buffer.h"
#include "protocol/record_line.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"
#include "tests/support/session_on_terminal.h"
#include "tests/support/x_display.h"

namespace vc::e2e {
namespace {

using harness::PtyPair;
using testing::SessionOnTerminal;
using vc::testing::PrintTo;

constexpr const char* kPortEnabled = "Port 1: enabled : Baud rate = 9600";
constexpr const char* kPortDisabled = "Port 1: disabled : Baud rate = 9600";
constexpr const char* kProgCfg =
    "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";
const std::string kEmptyReply{char(182), char(0), char(0), char(0)};

std::string Lamp(int channel) { return "vendLamp_" + std::to_string(channel - 1); }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The texts of a session record's lines, oldest first, without their time stamps.
std::vector<std::string> RecordTexts(const std::string& record) {
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < record.size()) {
    const auto end = record.find('\n', start);
    if (const auto read = ReadRecordLine(std::string_view(record).substr(start, end - start)))
      texts.emplace_back(read->text);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return texts;
}

// A console copied beside its prog.cfg (port 1 at 9600 baud) whose com1 leads to `line_`.
class E2eTruth : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> arguments = {},
             std::map<std::string, std::string> environment = {}) {
    ASSERT_TRUE(line_.LinkSlaveAs(dir_ / "com1"));
    WriteFile(dir_ / "prog.cfg", kProgCfg);
    console_.emplace(dir_, std::move(arguments), std::move(environment));
    window_.emplace(console_->snapshotPath(), console_->commandPath());
  }

  // Answers the start-up query and waits until the console has settled with the port open.
  void Settle() {
    ASSERT_EQ(ReadSent(line_), "\xB6") << Diagnostics();
    ASSERT_TRUE(line_.WriteAll(kEmptyReply));
    ASSERT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  }

  std::string Output() const { return console_ ? console_->Output() : std::string(); }

  std::string Diagnostics() {
    std::string text = "\n--- last window snapshot:\n";
    text += window_ ? window_->last().Dump() : std::string("(console not started)\n");
    text += "--- console output:\n" + Output();
    return text;
  }

  // Destroyed in reverse order: the console is killed before its line goes.
  ScratchDir dir_{"vc-e2e-truth"};
  PtyPair line_;
  std::optional<Console> console_;
  std::optional<WindowDriver> window_;
};

// What the validator sends after the console's 182, short of (or beyond) a four-byte reply.
struct Leftover {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // oldest first
  int lamp;                        // the channel whose lamp ends black, 0 for none
  bool record;
};

class E2eQueryLeftovers : public E2eTruth, public ::testing::WithParamInterface<Leftover> {};

// The query times out, and every byte it left goes to the decoder at once, in order: logged in
// words, a vend lighting its lamp. With a session record and without: the port the program
// builds is the same either way.
TEST_P(E2eQueryLeftovers, ReachTheMonitorAndTheLampsAsTheQueryEnds) {
  const Leftover& c = GetParam();
  std::vector<std::string> arguments;
  if (c.record) arguments = {"--log", dir_ / "session.log"};
  ASSERT_NO_FATAL_FAILURE(Start(arguments));
  ASSERT_NO_FATAL_FAILURE(Settle());

  ASSERT_TRUE(window_->Do("click checkStatusButton")) << Diagnostics();
  ASSERT_EQ(ReadSent(line_), "\xB6") << Diagnostics();
  ASSERT_TRUE(line_.WriteAll(c.bytes));

  std::vector<std::string> expected = {"Send 182  - Get Status", "Timeout - no reply "};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  std::vector<std::string> newestFirst(expected.rbegin(), expected.rend());
  EXPECT_TRUE(window_->WaitUntil([&](const Snapshot& s) {
    const auto lines = s.LogLines();
    return lines.size() >= newestFirst.size() &&
           std::equal(newestFirst.begin(), newestFirst.end(), lines.begin());
  })) << "expected the bytes after the timeout in the monitor"
      << Diagnostics();
  if (c.lamp != 0) {
    EXPECT_TRUE(window_->WaitUntil([&](const Snapshot& s) {
      return s.Pixel(Lamp(c.lamp)) == "#000000";
    })) << "the vend's lamp should have flashed and ended black"
        << Diagnostics();
  }
  if (c.record) {
    ASSERT_TRUE(window_->Do("click quitItem", false));
    ASSERT_EQ(console_->process().WaitExit(kDeadline), 0) << Diagnostics();
    const auto texts = RecordTexts(ReadFile(dir_ / "session.log"));
    const auto at = std::search(texts.begin(), texts.end(), expected.begin(), expected.end());
    EXPECT_NE(at, texts.end()) << "record:\n" << ReadFile(dir_ / "session.log");
  }
}

const std::vector<std::string> kThreeInhibits = {"Receive 133  - Inhibit Channel 3",
                                                 "Receive 134  - Inhibit Channel 4",
                                                 "Receive 135  - Inhibit Channel 5"};
const std::vector<std::string> kVendInTheMiddle = {"Receive 133  - Inhibit Channel 3",
                                                   "Receive 5  - Vend Channel 5",
                                                   "Receive 134  - Inhibit Channel 4"};
const std::vector<std::string> kFive = {
    "Receive 131  - Inhibit Channel 1", "Receive 132  - Inhibit Channel 2",
    "Receive 133  - Inhibit Channel 3", "Receive 134  - Inhibit Channel 4",
    "Receive 135  - Inhibit Channel 5"};

INSTANTIATE_TEST_SUITE_P(
    Replies, E2eQueryLeftovers,
    ::testing::Values(Leftover{"ThreeBytes", "\x85\x86\x87", kThreeInhibits, 0, false},
                      Leftover{"ThreeBytesRecorded", "\x85\x86\x87", kThreeInhibits, 0, true},
                      Leftover{"FiveBytes", "\x83\x84\x85\x86\x87", kFive, 0, false},
                      Leftover{"FiveBytesRecorded", "\x83\x84\x85\x86\x87", kFive, 0, true},
                      Leftover{"VendInTheMiddle", "\x85\x05\x86", kVendInTheMiddle, 5, false},
                      Leftover{"VendInTheMiddleRecorded", "\x85\x05\x86", kVendInTheMiddle, 5,
                               true}),
    vc::testing::RowName());

// The silent query at start-up leaves its bytes the same way; they are the first lines shown.
TEST_F(E2eTruth, BytesLeftByTheStartUpQueryAreShown) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(ReadSent(line_), "\xB6") << Diagnostics();
  ASSERT_TRUE(line_.WriteAll("\x85\x05\x86"));
  const std::vector<std::string> newestFirst(kVendInTheMiddle.rbegin(), kVendInTheMiddle.rend());
  EXPECT_TRUE(window_->WaitUntil([&](const Snapshot& s) { return s.LogLines() == newestFirst; }))
      << Diagnostics();
  EXPECT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Pixel(Lamp(5)) == "#000000"; }))
      << Diagnostics();
}

// A command sent just before the end is on the line when the console has ended.
TEST_F(E2eTruth, ACommandSentByTheLastStepOfAScriptReachesTheLine) {
  WriteFile(dir_ / "s.script", "tick Channel 5\n");
  ASSERT_NO_FATAL_FAILURE(Start({"--script", dir_ / "s.script"}));
  ASSERT_EQ(ReadSent(line_), "\xB6") << Diagnostics();
  ASSERT_TRUE(line_.WriteAll(kEmptyReply));
  std::string how;
  EXPECT_EQ(console_->process().WaitExit(kDeadline, &how), 0) << how << Diagnostics();
  EXPECT_EQ(line_.ReadAvailable(), "\x87") << Diagnostics();
}

// The screen as the display server holds it.
class E2eScreen : public E2eTruth {
 protected:
  void SetUp() override { StartOnTheDisplay({}); }

  void StartOnTheDisplay(std::map<std::string, std::string> environment) {
    if (!display_.Running()) GTEST_SKIP() << "no Xvfb to read a screen from";
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["DISPLAY"] = display_.Name();
    ASSERT_NO_FATAL_FAILURE(Start({}, std::move(environment)));
    ASSERT_NO_FATAL_FAILURE(Settle());
  }

  std::optional<testing::ScreenArea> Area(const Snapshot& s, const std::string& name) {
    const auto rect = s.ScreenRect(name);
    if (rect.size() != 4) return std::nullopt;
    return display_.Read(rect[0], rect[1], rect[2], rect[3]);
  }

  // Pixels of the BUSY label's rectangle that are painted red.
  int RedPixels(const Snapshot& s) {
    const auto area = Area(s, "busyLabel");
    if (!area) return -1;
    return static_cast<int>(std::count_if(area->pixels.begin(), area->pixels.end(), [](auto rgb) {
      return (rgb >> 16 & 0xff) > 150 && (rgb >> 8 & 0xff) < 100 && (rgb & 0xff) < 100;
    }));
  }

  std::string CentreOnScreen(const Snapshot& s, const std::string& name) {
    const auto area = Area(s, name);
    if (!area) return "(not on screen)";
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", area->At(area->width / 2, area->height / 2));
    return text;
  }

  // Once the console has painted its batch, the screen shows BUSY and each lamp as the window's
  // own state says.
  ::testing::AssertionResult ScreenFollowsTheWindow(Clock::duration timeout = 3s) {
    std::string seen;
    const bool same = WaitFor(
        [&] {
          const Snapshot s = window_->Read();
          if (!s.valid()) return false;
          seen.clear();
          const int red = RedPixels(s);
          if (s.Visible("busyLabel") != (red > 0))
            seen += "BUSY " + std::string(s.Visible("busyLabel") ? "shown" : "hidden") +
                    ", red pixels on screen: " + std::to_string(red) + "\n";
          for (int channel = 1; channel <= 16; ++channel) {
            const std::string screen = CentreOnScreen(s, Lamp(channel));
            if (screen != s.Pixel(Lamp(channel)))
              seen += "lamp " + std::to_string(channel) + ": " + s.Pixel(Lamp(channel)) +
                      ", on screen " + screen + "\n";
          }
          return seen.empty();
        },
        timeout);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen;
  }

  testing::XDisplay display_;
};

TEST_F(E2eScreen, BusyLeavesTheScreenWithReady) {
  ASSERT_TRUE(line_.WriteAll("\x78"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Visible("busyLabel"); }))
      << Diagnostics();
  EXPECT_TRUE(ScreenFollowsTheWindow()) << Diagnostics();
  std::this_thread::sleep_for(1500ms);  // seconds apart, nothing else on the line
  ASSERT_TRUE(line_.WriteAll("\x79"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return !s.Visible("busyLabel") && s.Enabled("checkStatusButton");
  })) << Diagnostics();
  EXPECT_TRUE(ScreenFollowsTheWindow()) << Diagnostics();
}

// The console sends its paints to the display over the connection, as images: through shared
// memory each paint would first wait for the server to be done with the last one and be woken
// again by its answer. VC_X_SHARED_MEMORY=1 keeps shared memory. Either way the screen is the
// window's state.
struct DrawingPath {
  const char* name;
  std::map<std::string, std::string> environment;
  bool sharedMemory;
};

class E2eDrawingPath : public E2eScreen, public ::testing::WithParamInterface<DrawingPath> {
 protected:
  void SetUp() override { StartOnTheDisplay(GetParam().environment); }

  // Whether the process maps memory it shares with the display server.
  bool MapsSharedMemory() {
    std::ifstream maps("/proc/" + std::to_string(console_->process().pid()) + "/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("/memfd:") != std::string::npos || line.find("/SYSV") != std::string::npos)
        return true;
    return false;
  }
};

TEST_P(E2eDrawingPath, TheScreenFollowsBusyAndReady) {
  ASSERT_TRUE(line_.WriteAll("\x78\x03"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Visible("busyLabel") && s.Pixel(Lamp(3)) == "#ff0000";
  })) << Diagnostics();
  EXPECT_TRUE(ScreenFollowsTheWindow()) << Diagnostics();
  ASSERT_TRUE(line_.WriteAll("\x79"));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return !s.Visible("busyLabel") && s.Enabled("checkStatusButton") &&
           s.Pixel(Lamp(3)) != "#ff0000";
  })) << Diagnostics();
  EXPECT_TRUE(ScreenFollowsTheWindow()) << Diagnostics();
  EXPECT_EQ(MapsSharedMemory(), GetParam().sharedMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, E2eDrawingPath,
    ::testing::Values(DrawingPath{"OverTheConnection", {}, false},
                      DrawingPath{"ThroughSharedMemory", {{"VC_X_SHARED_MEMORY", "1"}}, true}),
    vc::testing::RowName());

// The console's connection to the display has room for a batch's pixels and more: with the
// system's default room the writes of a batch at line rate filled it and waited for the server.
// Looked at from outside, on a copy of the console's own socket.
TEST_F(E2eScreen, TheConnectionToTheDisplayHasRoomForBatches) {
  int plain[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plain), 0);
  const int defaultRoom = vc::SendBufferSize(plain[0]);
  ::close(plain[0]);
  ::close(plain[1]);

  const pid_t pid = console_->process().pid();
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(process, 0) << std::strerror(errno);
  int room = -1;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int copy = static_cast<int>(
        ::syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename()), 0));
    if (copy < 0 && errno == EPERM) {
      ::close(process);
      GTEST_SKIP() << "the system lets no one look at the console's sockets";
    }
    if (copy < 0) continue;
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sun_family == AF_UNIX) {
      // The server's name, in the abstract namespace (a leading zero byte) or as a path.
      const std::string name(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
      if (name.find(".X11-unix/X") != std::string::npos) room = vc::SendBufferSize(copy);
    }
    ::close(copy);
  }
  ::close(process);
  ASSERT_GT(room, 0) << "no connection to the display found" << Diagnostics();
  EXPECT_GT(room, defaultRoom);
  EXPECT_GE(room, 400 * 1024);
}

// A flood of busy, ready and vend codes, in any order: once it is over and painted, the screen
// is the window's state.
TEST_F(E2eScreen, AfterAFloodOfBusyReadyAndVendsTheScreenIsTheWindow) {
  std::mt19937 random(20261216);
  const std::vector<char> codes = {char(120), char(121), char(3), char(7), char(16), char(121)};
  for (int round = 0; round < 3; ++round) {
    std::string flood;
    for (int i = 0; i < 400; ++i) flood.push_back(codes[random() % codes.size()]);
    ASSERT_TRUE(line_.WriteAll(flood));
    // Every vend's flash over: nothing red left on the lamps.
    ASSERT_TRUE(window_->WaitUntil(
        [&](const Snapshot& s) {
          for (int channel = 1; channel <= 16; ++channel)
            if (s.Pixel(Lamp(channel)) == "#ff0000") return false;
          return s.LogLines().size() > 0;
        },
        30s))
        << Diagnostics();
    EXPECT_TRUE(ScreenFollowsTheWindow()) << "round " << round << Diagnostics();
  }
}

// The batches paint only what changed, a box here, a lamp there, some parts of a panel not at
// all: what they leave on the screen is what the whole window shows when it is painted afresh.
TEST_F(E2eScreen, WhatTheBatchesLeftIsTheWindowPaintedWhole) {
  std::mt19937 random(20261220);
  const std::vector<char> codes = {char(120), char(121), char(5), char(11), char(121)};
  std::string flood;
  for (int i = 0; i < 300; ++i) flood.push_back(codes[random() % codes.size()]);
  flood.push_back(char(120));  // ends busy: the controls locked, as a batch left them
  ASSERT_TRUE(line_.WriteAll(flood));
  ASSERT_TRUE(window_->WaitUntil(
      [&](const Snapshot& s) {
        for (int channel = 1; channel <= 16; ++channel)
          if (s.Pixel(Lamp(channel)) == "#ff0000") return false;
        return s.Visible("busyLabel") && !s.Enabled("checkStatusButton");
      },
      30s))
      << Diagnostics();
  ASSERT_TRUE(ScreenFollowsTheWindow()) << Diagnostics();
  const Snapshot s = window_->Read();
  const std::vector<int> rect = s.ScreenRect("clientArea");
  ASSERT_EQ(rect.size(), 4u) << Diagnostics();
  const auto read = [&] { return display_.Read(rect[0], rect[1], rect[2], rect[3]); };
  const std::optional<testing::ScreenArea> left = read();
  ASSERT_TRUE(left);

  ASSERT_TRUE(window_->Do("repaint clientArea")) << Diagnostics();
  std::this_thread::sleep_for(300ms);  // for the display server to take in what it was sent
  const std::optional<testing::ScreenArea> whole = read();
  ASSERT_TRUE(whole);
  int differing = 0;
  std::string first;
  for (int y = 0; y < left->height; ++y)
    for (int x = 0; x < left->width; ++x)
      if (left->At(x, y) != whole->At(x, y) && differing++ == 0)
        first = "first at " + std::to_string(x) + "," + std::to_string(y);
  EXPECT_EQ(differing, 0) << first << Diagnostics();
}

// The line lost: the watch looks only where the line was found.
class E2eWatch : public E2eTruth {
 protected:
  void LoseLine() {
    line_.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return Output().find(") lost: ") != std::string::npos; }))
        << Diagnostics();
    ASSERT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
  }
};

// com1 gone with its device: port 1 would now mean /dev/ttyS0, which is another line.
TEST_F(E2eWatch, ALinkRemovedWithItsDeviceIsNeverReplacedByTheSystemPort) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Settle());
  ASSERT_EQ(::unlink((dir_ / "com1").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(LoseLine());
  const std::string lost = "port 1 (" + line_.SlavePath() + ", link " + (dir_ / "com1") +
                           ") lost: the device disappeared";
  EXPECT_EQ(Occurrences(Output(), lost), 1u) << Output();
  // Several looks' worth of time.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Output().find(") back"), std::string::npos) << Output();
  EXPECT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
}

// The number of a closed pseudo-terminal goes to the next one made, here a shell's terminal,
// which com1 (left dangling) now leads to.
TEST_F(E2eWatch, TheTerminalOfASessionThatTakesTheLostNumberIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Settle());
  const std::string number = line_.SlavePath();
  ASSERT_NO_FATAL_FAILURE(LoseLine());
  std::vector<std::unique_ptr<PtyPair>> made;
  while (made.size() < 64 && (made.empty() || made.back()->SlavePath() != number))
    made.push_back(std::make_unique<PtyPair>());
  if (made.back()->SlavePath() != number) GTEST_SKIP() << "another program took " << number;
  PtyPair& terminal = *made.back();
  termios before = terminal.SlaveTermios();
  cfsetspeed(&before, B38400);
  ASSERT_EQ(::tcsetattr(terminal.Master(), TCSANOW, &before), 0);
  const SessionOnTerminal shell(number);
  ASSERT_TRUE(shell.Started());

  const std::string refusal =
      "port 1 not reopened: Serial port " + number + " is the terminal of a running session";
  ASSERT_TRUE(WaitFor([&] { return Output().find(refusal) != std::string::npos; }))
      << Diagnostics();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Occurrences(Output(), refusal), 1u) << Output();
  EXPECT_EQ(terminal.ReadAvailable(), "") << "the console wrote into the shell's terminal";
  const termios after = terminal.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), B38400) << "the console changed the shell's terminal";
  EXPECT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
}

// Asked for outright, the console refuses such a terminal too, and says why.
TEST_F(E2eTruth, PortOneLeadingToASessionsTerminalIsNotOpened) {
  const SessionOnTerminal shell(line_.SlavePath());
  ASSERT_TRUE(shell.Started());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  const std::string text = *window_->last().MessageBoxText();
  EXPECT_NE(text.find(line_.SlavePath() + " is the terminal of a running session"),
            std::string::npos)
      << text;
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  EXPECT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
  EXPECT_EQ(ReadSent(line_, 1s), "") << "the console wrote into the shell's terminal";
}

// /dev/tty is whatever terminal the console runs in: never its validator's line, whichever way
// the port is told to open it.
TEST_F(E2eTruth, ItsOwnTerminalAsTheDeviceIsRefusedUntouched) {
  WriteFile(dir_ / "prog.cfg", kProgCfg);
  const termios before = line_.SlaveTermios();
  console_.emplace(dir_, std::vector<std::string>{"--device", "/dev/tty"},
                   std::map<std::string, std::string>{}, line_.SlavePath());
  window_.emplace(console_->snapshotPath(), console_->commandPath());
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  const std::string text = *window_->last().MessageBoxText();
  EXPECT_NE(text.find("Serial port /dev/tty is the terminal the program runs in, not a serial "
                      "line; it was left untouched"),
            std::string::npos)
      << text;
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  EXPECT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
  EXPECT_EQ(ReadSent(line_, 1s), "") << "the console wrote into its own terminal";
  const termios after = line_.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "the console set its terminal's speed";
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "the console changed its terminal's mode";
}

}  // namespace
}  // namespace vc::e2e
