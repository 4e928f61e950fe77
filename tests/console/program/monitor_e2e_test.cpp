// The real console's Serial I/O Monitor as the operator meets it, clicked and typed at through
// the window system: the find bar keeps the keys meant for it, a pasted line of a megabyte
// leaves the window answering, and the count of matches in a full log never runs past its total.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

using harness::PtyPair;
using vc::testing::PrintTo;

constexpr const char* kPortEnabled = "Port 1: enabled : Baud rate = 9600";
constexpr const char* kProgCfg =
    "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";
const std::string kEmptyReply{char(182), char(0), char(0), char(0)};

constexpr char kNoteCode = 20;
constexpr const char* kNoteLine = "Receive 20  - Note not Recognised";
constexpr char kSlowCode = 30;  // "Mechanism running slow", no note in it
constexpr char kStrimmingCode = 40;
constexpr const char* kStrimmingLine = "Receive 40  - Strimming attempted";

// The console on port 1 at 9600 baud, its start-up query answered, the window settled.
class E2eMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line_.LinkSlaveAs(dir_ / "com1"));
    WriteFile(dir_ / "prog.cfg", kProgCfg);
    console_.emplace(dir_);
    window_.emplace(console_->snapshotPath(), console_->commandPath());
    ASSERT_EQ(ReadSent(line_), "\xB6") << Diagnostics();
    ASSERT_TRUE(line_.WriteAll(kEmptyReply));
    ASSERT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  }

  // The operator clicks into the monitor, goes to its top, opens Find with Ctrl+F there and types
  // `text` into the bar.
  void FindFromTheTop(const std::string& text) {
    ASSERT_TRUE(window_->Do("mouse monitor")) << Diagnostics();
    ASSERT_TRUE(window_->Do("key Ctrl+Home")) << Diagnostics();
    ASSERT_TRUE(window_->Do("key Ctrl+F")) << Diagnostics();
    ASSERT_EQ(window_->last().Focus(), "findText") << Diagnostics();
    ASSERT_TRUE(window_->Do("type findText " + text)) << Diagnostics();
  }

  bool WaitCount(const std::string& count, Clock::duration timeout = kDeadline) {
    return window_->WaitUntil([&](const Snapshot& s) { return s.Text("findCount") == count; },
                              timeout);
  }

  // The last snapshot, cut short: a line of a megabyte says nothing in a failure.
  std::string Diagnostics() {
    constexpr std::size_t kShown = 20'000;
    std::string snapshot = window_ ? window_->last().Dump() : std::string("(no window)\n");
    if (snapshot.size() > kShown) snapshot = snapshot.substr(0, kShown) + "...\n";
    return "\n--- last window snapshot:\n" + snapshot + "--- console output:\n" +
           (console_ ? console_->Output() : std::string());
  }

  // Destroyed in reverse order: the console is killed before its line goes.
  ScratchDir dir_{"vc-e2e-monitor"};
  PtyPair line_;
  std::optional<Console> console_;
  std::optional<WindowDriver> window_;
};

struct BarButton {
  const char* name;
  const char* button;
};

class E2eFindBarButton : public E2eMonitor, public ::testing::WithParamInterface<BarButton> {};

// A click on one of the bar's buttons leaves the keyboard in the bar: Enter goes on to the next
// match and a letter goes into the box. The log is editable, and the match is selected there,
// so keys that went to the log would break a line at the match or type over it.
TEST_P(E2eFindBarButton, LeavesTheKeysInTheBar) {
  ASSERT_TRUE(line_.WriteAll(std::string(3, kNoteCode)));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    const auto lines = s.LogLines();
    return lines.size() >= 3 &&
           std::all_of(lines.begin(), lines.begin() + 3, [](auto& l) { return l == kNoteLine; });
  })) << Diagnostics();
  const std::vector<std::string> shown = window_->last().LogLines();
  ASSERT_NO_FATAL_FAILURE(FindFromTheTop("Note"));
  ASSERT_TRUE(WaitCount("1/3")) << Diagnostics();

  ASSERT_TRUE(window_->Do(std::string("mouse ") + GetParam().button)) << Diagnostics();
  EXPECT_EQ(window_->last().Focus(), "findText") << Diagnostics();
  ASSERT_TRUE(window_->Do("key Return")) << Diagnostics();
  ASSERT_TRUE(window_->Do("key x")) << Diagnostics();
  EXPECT_EQ(window_->last().Text("findText"), "Notex") << Diagnostics();
  EXPECT_EQ(window_->last().LogLines(), shown) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Buttons, E2eFindBarButton,
                         ::testing::Values(BarButton{"Next", "findNext"},
                                           BarButton{"Previous", "findPrevious"},
                                           BarButton{"Pattern", "findPattern"}),
                         vc::testing::RowName());

struct PastedLine {
  const char* name;
  const char* find;  // what Find looks for while the line is in sight; empty for Find closed
};

class E2ePastedLine : public E2eMonitor, public ::testing::WithParamInterface<PastedLine> {};

// A megabyte without a blank pasted into the log, and in sight, with or without Find looking for
// a text found every ten characters of it: the window keeps answering, the line is the log's
// top line, and SIGTERM ends the program as promptly as ever.
TEST_P(E2ePastedLine, LeavesTheWindowAnsweringAndSigtermEndsIt) {
  std::string text;
  text.reserve(1'000'000);
  while (text.size() < 1'000'000) text += "0123456789";
  WriteFile(dir_ / "paste.txt", text + "\n");
  ASSERT_TRUE(window_->Do("clipboard " + (dir_ / "paste.txt"))) << Diagnostics();
  if (*GetParam().find) {
    ASSERT_NO_FATAL_FAILURE(FindFromTheTop(GetParam().find));
  }

  ASSERT_TRUE(window_->Do("mouse monitor")) << Diagnostics();
  ASSERT_TRUE(window_->Do("key Ctrl+Home")) << Diagnostics();
  // Answered once the paste has been painted, and again.
  const bool answering =
      window_->Do("key Ctrl+V") && window_->Do("key Ctrl+Home") && window_->Do("key End");
  EXPECT_TRUE(answering) << "the window stopped answering" << Diagnostics();
  if (answering) {
    EXPECT_TRUE(window_->last().TopLogLine() == text) << Diagnostics();
  }

  ASSERT_TRUE(console_->process().Signal(SIGTERM));
  std::string how;
  console_->process().WaitExit(kDeadline, &how);
  EXPECT_EQ(how, "exited with 0") << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Finds, E2ePastedLine,
                         ::testing::Values(PastedLine{"FindClosed", ""},
                                           PastedLine{"FindingAFrequentText", "5"}),
                         vc::testing::RowName());

// The log full, its oldest line a note and the current match: once a new line drops that one
// off the bottom, the match is gone, and the count says how many are left with none current
// (never "10/9"). The next match is a real one, counted among the nine.
TEST_F(E2eMonitor, AMatchThatDropsOffAFullLogIsNoLongerCurrent) {
  // Byte i is the log's line 999,999 - i: notes at the very bottom and every 100,000 lines.
  std::string bytes(1'000'000, kSlowCode);
  for (std::size_t i = 0; i < bytes.size(); i += 100'000) bytes[i] = kNoteCode;
  bytes.back() = kStrimmingCode;
  ASSERT_TRUE(line_.WriteAll(bytes));
  ASSERT_TRUE(
      window_->WaitUntil([](const Snapshot& s) { return s.TopLogLine() == kStrimmingLine; }, 60s))
      << Diagnostics();

  ASSERT_NO_FATAL_FAILURE(FindFromTheTop("Note"));
  ASSERT_TRUE(WaitCount("1/10", 30s)) << Diagnostics();
  // Back from the first match wraps round to the oldest line.
  ASSERT_TRUE(window_->Do("key Shift+F3")) << Diagnostics();
  ASSERT_TRUE(WaitCount("10/10", 30s)) << Diagnostics();

  ASSERT_TRUE(line_.WriteAll(std::string(1, kSlowCode)));
  EXPECT_TRUE(WaitCount("9 matches", 30s)) << Diagnostics();
  ASSERT_TRUE(window_->Do("key F3")) << Diagnostics();
  EXPECT_TRUE(WaitCount("1/9", 30s)) << Diagnostics();
}

}  // namespace
}  // namespace vc::e2e
