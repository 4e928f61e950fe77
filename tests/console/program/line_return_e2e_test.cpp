// The real validator-console losing its line (the far end of a pseudo-terminal closed, as when
// an adapter is pulled out) and finding the device again without the operator.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>

#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

using vc::testing::PrintTo;

constexpr const char* kPortEnabled = "Port 1: enabled : Baud rate = 9600";
constexpr const char* kPortDisabled = "Port 1: disabled : Baud rate = 9600";
constexpr const char* kProgCfg =
    "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";

std::string Box(int index) { return "inhibitBox_" + std::to_string(index); }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Port 1 of a copied console is `first_`, at 9600 baud, settled after its start-up query;
// `second_` is the device to come back as.
//
// Pseudo-terminal numbers are handed out again at once, to any process on the machine: a
// console watching the path of a closed one could take the next test's line. So the tests point
// the link away before they close the first line.
class E2eLineReturn : public ::testing::Test {
 protected:
  void Start(bool throughOwnLink) {
    if (throughOwnLink) {
      ASSERT_TRUE(Link("line", first_.SlavePath()));
      ASSERT_TRUE(Link("com1", dir_ / "line"));
    } else {
      ASSERT_TRUE(Link("com1", first_.SlavePath()));
    }
    WriteFile(dir_ / "prog.cfg", kProgCfg);
    console_.emplace(dir_);
    window_.emplace(console_->snapshotPath(), console_->commandPath());
    ASSERT_EQ(ReadSent(first_), "\xB6") << Diagnostics();
    ASSERT_TRUE(first_.WriteAll(std::string{char(182), char(0), char(1), char(0)}));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked(Box(0)) == 1; }))
        << Diagnostics();
    ASSERT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  }

  // Makes `name` beside the console a link to `target`, replacing what was there in one step.
  bool Link(const std::string& name, const std::string& target) {
    const std::string path = dir_ / name;
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    return ::symlink(target.c_str(), temporary.c_str()) == 0 &&
           ::rename(temporary.c_str(), path.c_str()) == 0;
  }

  // The first line goes away; returns once the console has said so.
  void LoseFirst() {
    first_.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return Output().find(LossLine()) != std::string::npos; }))
        << "no loss line \"" << LossLine() << "\"" << Diagnostics();
    ASSERT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
  }

  std::string LossLine() const {
    return "validator-console: port 1 (" + first_.SlavePath() + ", link " + (dir_ / "com1") +
           ") lost: the device disappeared\n";
  }
  std::string BackLine() const {
    return "validator-console: port 1 (" + second_.SlavePath() + ", link " + (dir_ / "com1") +
           ") back";
  }
  std::string Output() const { return console_->Output(); }

  // Quits by the menu; true when the console ended normally and wrote port 1 at 9600 back.
  ::testing::AssertionResult QuitSavesTheSettingsItHad() {
    ::unlink((dir_ / "prog.cfg").c_str());
    if (!window_->Do("click quitItem", false)) return ::testing::AssertionFailure() << "no quit";
    std::string how;
    console_->process().WaitExit(kDeadline, &how);
    if (how != "exited with 0") return ::testing::AssertionFailure() << "console " << how;
    const std::string saved = ReadFile(dir_ / "prog.cfg");
    if (saved.rfind("COMM=1\r\nSETTINGS=9600,n,8,1\r\n", 0) != 0)
      return ::testing::AssertionFailure() << "prog.cfg reads: " << saved;
    return ::testing::AssertionSuccess();
  }

  std::string Diagnostics() {
    std::string text = "\n--- last window snapshot:\n";
    text += window_ ? window_->last().Dump() : std::string("(console not started)\n");
    if (console_) text += "--- console output:\n" + Output();
    return text;
  }

  // Destroyed in reverse order: the console is killed before its lines go.
  ScratchDir dir_{"vc-e2e"};
  harness::PtyPair first_, second_;
  std::optional<Console> console_;
  std::optional<WindowDriver> window_;
};

// How the device shows up again: com1 re-pointed to another device, or the very path com1
// names (here a link of the test's own, which dangles while the device is away) coming back.
struct Return {
  const char* name;
  bool samePath;
};

class E2eDeviceReturns : public E2eLineReturn, public ::testing::WithParamInterface<Return> {};

TEST_P(E2eDeviceReturns, ConsoleReopensItAndQueriesTheStatusWithoutAClick) {
  const bool samePath = GetParam().samePath;
  ASSERT_NO_FATAL_FAILURE(Start(samePath));

  if (samePath)
    ASSERT_EQ(::unlink((dir_ / "line").c_str()), 0);
  else
    ASSERT_TRUE(Link("com1", dir_ / "unplugged"));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());
  EXPECT_EQ(Output().find(BackLine()), std::string::npos) << Diagnostics();

  ASSERT_TRUE(samePath ? Link("line", second_.SlavePath()) : Link("com1", second_.SlavePath()));
  EXPECT_EQ(ReadSent(second_), "\xB6")
      << "expected a status query on the device that came back" << Diagnostics();
  ASSERT_TRUE(second_.WriteAll(std::string{char(182), char(0), char(4), char(0)}));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.Checked(Box(2)) == 1 && s.Checked(Box(0)) == 0;
  })) << "the boxes should follow the validator's reply"
      << Diagnostics();
  EXPECT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  EXPECT_TRUE(window_->last().LogLines().empty()) << "a silent query wrote to the log";

  const std::string output = Output();
  EXPECT_EQ(Occurrences(output, LossLine()), 1u) << output;
  EXPECT_EQ(Occurrences(output, BackLine()), 1u) << output;
  EXPECT_LT(output.find(LossLine()), output.find(BackLine())) << output;

  // The line works as before: a command reaches the device.
  ASSERT_TRUE(window_->Do("click " + Box(5))) << Diagnostics();
  EXPECT_EQ(ReadSent(second_), "\x88") << Diagnostics();
  EXPECT_TRUE(QuitSavesTheSettingsItHad()) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eDeviceReturns,
                         ::testing::Values(Return{"RePointedComLink", false},
                                           Return{"SamePathComesBack", true}),
                         vc::testing::RowName());

// While the device is away the console is a console with a closed port: commands are logged and
// go nowhere, and Quit writes the port and speed it had.
TEST_F(E2eLineReturn, WhileAwayCommandsAreLoggedAndQuitSavesThePortItHad) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_TRUE(Link("com1", dir_ / "unplugged"));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());

  ASSERT_TRUE(window_->Do("click " + Box(5))) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.TopLogLine() == "Send 136  - Inhibit Channel 6";
  })) << Diagnostics();
  EXPECT_EQ(Occurrences(Output(), LossLine()), 1u) << Output();
  EXPECT_TRUE(QuitSavesTheSettingsItHad()) << Diagnostics();
}

// The device comes back while the About box is up: the port opens at once, but the status is
// asked for once, by the About box's own closing, not inside its loop nor a second time.
TEST_F(E2eLineReturn, AReturnDuringTheAboutBoxIsQueriedOnceWhenItCloses) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_TRUE(Link("com1", dir_ / "unplugged"));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());
  ASSERT_TRUE(window_->Do("click aboutItem", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.DialogTitle().has_value(); }))
      << Diagnostics();

  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  ASSERT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  EXPECT_EQ(ReadSent(second_, 2s), "") << "queried while the About box was up" << Diagnostics();
  ASSERT_TRUE(window_->last().DialogTitle().has_value());

  ASSERT_TRUE(window_->Do("click okButton")) << Diagnostics();
  EXPECT_EQ(ReadSent(second_), "\xB6") << Diagnostics();
  ASSERT_TRUE(second_.WriteAll(std::string{char(182), char(0), char(4), char(0)}));
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.Checked(Box(2)) == 1; }))
      << Diagnostics();
  EXPECT_EQ(ReadSent(second_, 2s), "") << "the status was asked for twice" << Diagnostics();
  EXPECT_EQ(Occurrences(Output(), BackLine()), 1u) << Output();
}

// Choosing the port in Options is the operator's decision: the watch ends there. Here the
// device is still away, so OK fails as it always has, and a device that turns up afterwards is
// left alone until the operator chooses it again.
TEST_F(E2eLineReturn, OptionsOkWhileAwayEndsTheWatch) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_TRUE(Link("com1", dir_ / "unplugged"));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());

  ASSERT_TRUE(window_->Do("click optionsItem", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.DialogTitle().has_value(); }))
      << Diagnostics();
  ASSERT_TRUE(window_->Do("click okButton", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MessageBoxText().has_value(); }))
      << Diagnostics();
  EXPECT_EQ(window_->last().MessageBoxText()->rfind("Error occurred when changing comms port.", 0),
            0u)
      << *window_->last().MessageBoxText();
  ASSERT_TRUE(window_->Do("press-ok")) << Diagnostics();
  ASSERT_TRUE(window_->Do("click cancelButton")) << Diagnostics();

  // Several looks' worth of time with the device there: nothing is sent to it.
  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  EXPECT_EQ(ReadSent(second_, 3s), "") << Diagnostics();
  EXPECT_TRUE(window_->WaitPortLine(kPortDisabled)) << Diagnostics();
  EXPECT_EQ(Output().find(BackLine()), std::string::npos) << Diagnostics();

  // Chosen again, it opens as it always has, with the query of the dialog's closing.
  ASSERT_TRUE(window_->Do("click optionsItem", false)) << Diagnostics();
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.DialogTitle().has_value(); }))
      << Diagnostics();
  ASSERT_TRUE(window_->Do("click okButton")) << Diagnostics();
  EXPECT_EQ(ReadSent(second_), "\xB6") << Diagnostics();
  EXPECT_TRUE(window_->WaitPortLine(kPortEnabled)) << Diagnostics();
  EXPECT_EQ(Output().find(BackLine()), std::string::npos) << "that was no return of the line";
}

}  // namespace
}  // namespace vc::e2e
