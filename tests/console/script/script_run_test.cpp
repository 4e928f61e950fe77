// A script played on the main window model over scripted I/O and a clock of the test's own:
// actions go through the operator's handlers, expectations wait until their time is up, a
// nested wait never runs the next step, and every failure is told with what was seen.
#include "console/script/script_run.h"

#include <gtest/gtest.h>

#include <optional>

#include "protocol/message_set.h"
#include "tests/console/main_window/main_window_model_fixture.h"
#include "tests/support/named_rows.h"

namespace vc::script {
namespace {

using namespace std::chrono_literals;
using vc::testing::MainFixture;

// The run, its clock and its list of failures live here, on top of the window, port, message box
// and dispatch fakes the tests reach through MainFixture. A test calls Start once, then drives the
// run by hand: Advance to look in at the same instant, After to move the clock first. Nothing else
// moves time, so limits can be tested to the millisecond.
class RunFixture : public MainFixture {
 protected:
  // The port is opened before any script starts, so that ticks and clicks have somewhere to write.
  RunFixture() { port.OpenForTest(); }
  // The log belongs to the base fixture and outlives `run`, a member of this class. Without this
  // the log would keep a pointer to a destroyed listener while the base is torn down.
  ~RunFixture() override { main.monitor.Log.SetLineListener(nullptr); }

  // A run of `text` on the window, begun.
  void Start(const std::string& text, bool stopOnFailure = false) {
    const Script script = ParseScript(text);
    const auto bad = BadLines(script);
    // The streamed reason is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(bad.empty()) << bad.front().reason;
    // The clock is handed over as a lambda that reads `now` at each call, so a later After is seen
    // by a run already built.
    run.emplace(script.steps, main,
                ScriptRun::Options{.file = "t.script",
                                   .stopOnFailure = stopOnFailure,
                                   .now = [this] { return now; },
                                   .failed = [this](const Failure& f) { told.push_back(f); }});
    // The listener points into the optional, so it is set only once the run has been emplaced, and
    // before Begin, so that lines logged from the start on are counted.
    main.monitor.Log.SetLineListener(&*run);
    run->Begin();
  }

  // Time passes, then the driver looks in.
  void After(Duration elapsed) {
    now += elapsed;
    run->Advance();
  }

  // The validator echoes each byte it is sent; the echo is read when the test says.
  void EchoEveryByte() {
    // The echo only lands in the buffer here. It reaches the window when a test calls port.Notify,
    // which lets a test look at the state between the send and its echo.
    port.onWrite = [this](uint8_t code) { port.buffer.push_back(code); };
  }

  ScriptRun::Clock::time_point now{};
  std::optional<ScriptRun> run;
  // Failures in the order the run reported them, filled by the `failed` callback.
  std::vector<Failure> told;
};

TEST_F(RunFixture, TickSendsAndItsEchoIsAwaitedThroughTheOperatorsHandlers) {
  EchoEveryByte();
  Start(
      "tick Channel 1\n"
      "expect line Send 131  - Inhibit Channel 1\n"
      "expect line Receive 131  - Inhibit Channel 1\n"
      "expect box Channel 1 ticked\n");
  run->Advance();
  // Channel n is sent as 130 + n, so Channel 1 gives 131, while its box has index 0.
  EXPECT_EQ(port.written, std::vector<uint8_t>{131});
  EXPECT_EQ(main.inhibitBoxes[0].Value(), CheckState::Ticked);
  After(100ms);
  // The echo is already in the port's buffer, but nobody has read it, so the Receive line is not
  // in the log and the second expectation still waits.
  EXPECT_FALSE(run->Finished()) << "the echo has not come yet";
  port.Notify();
  After(100ms);
  EXPECT_TRUE(run->Finished());
  EXPECT_TRUE(run->Report().Passed()) << (told.empty() ? "" : told.front().seen);
  // Only expectations count as held: the script has four steps, and the tick is not among the
  // three.
  EXPECT_EQ(run->Report().held, 3);
}

TEST_F(RunFixture, TickOfATickedBoxAndUntickOfAClearOneSendNothing) {
  main.inhibitBoxes[2].SetValue(CheckState::Ticked);
  // Drops whatever the setup itself may have sent, so the check for an empty list speaks of the
  // two steps alone.
  port.written.clear();
  Start("tick Channel 3\nuntick Channel 4\n");
  run->Advance();
  run->Advance();
  EXPECT_TRUE(run->Report().Passed());
  EXPECT_TRUE(port.written.empty());
}

TEST_F(RunFixture, ExpectationFailsOnlyWhenItsTimeIsUpAndTheRunGoesOn) {
  Start(
      "tick Channel 3\n"
      "expect line Receive 134  - Inhibit Channel 4 within 500ms\n"
      "expect box Channel 3 ticked\n");
  run->Advance();
  // Looks in again with the clock still at 0, so the 500ms are counted from there. At 499ms the
  // step is still pending, and at exactly 500ms it fails.
  After(0ms);
  After(499ms);
  EXPECT_TRUE(told.empty());
  After(1ms);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].line, 2);
  EXPECT_TRUE(told[0].expectation);
  EXPECT_EQ(told[0].expected, "the line 'Receive 134  - Inhibit Channel 4' within 500ms");
  EXPECT_EQ(told[0].seen, "1 monitor line since line 1: 'Send 133  - Inhibit Channel 3'");
  EXPECT_TRUE(run->Finished());
  EXPECT_EQ(run->Report().held, 1);
  EXPECT_FALSE(run->Report().Passed());
}

TEST_F(RunFixture, LinesFromBeforeTheLastActionAreNotLookedAt) {
  Start(
      "tick Channel 1\n"
      "tick Channel 2\n"
      "expect line Send 131  - Inhibit Channel 1 within 0ms\n");
  for (int i = 0; i < 3; ++i) run->Advance();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].seen, "1 monitor line since line 2: 'Send 132  - Inhibit Channel 2'");
}

TEST_F(RunFixture, LinesBeforeTheFirstActionCountFromTheStart) {
  Start("expect line Receive 255  - Command Error\nexpect line Nothing within 0ms\n");
  // Delivered after Start but before the first Advance: the listener is already in place, so the
  // line counts although no step has begun.
  port.Deliver(255);
  run->Advance();
  ASSERT_EQ(told.size(), 1u);
  // The logged line ends in a blank which the script's line lacks, and the first expectation holds
  // all the same; only the second one fails.
  EXPECT_EQ(told[0].seen,
            "1 monitor line since the console started: 'Receive 255  - Command Error '");
}

struct StateCase {
  const char* name;
  // Run on the window before the script starts, to bring it into the state the step looks at.
  std::function<void(MainWindowModel&)> set;
  const char* step;
  const char* seen;  // empty: the expectation holds
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name and step when it
// fails.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name << ": " << c.step; }

class StateExpectation : public RunFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateExpectation, HoldsOrTellsWhatTheWindowShows) {
  GetParam().set(main);
  // With no time to wait, a single Advance settles the step either way. The table's steps
  // therefore carry no limit of their own.
  Start(std::string(GetParam().step) + " within 0ms\n");
  run->Advance();
  const std::string seen = GetParam().seen;
  EXPECT_EQ(run->Report().Passed(), seen.empty());
  if (!seen.empty()) {
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].seen, seen);
  }
}

// For the cases that check the window as it is first built.
const auto kNothing = [](MainWindowModel&) {};

// The setters count from 0 and the captions from 1: SetChannelBox(4) is Channel 5 and SetLamp(2)
// is lamp 3. A flashing lamp reads as red and a vended one as black, and a grey box counts neither
// as ticked nor as clear.
INSTANTIATE_TEST_SUITE_P(
    Window, StateExpectation,
    ::testing::Values(
        StateCase{"BoxTicked", [](MainWindowModel& m) { m.SetChannelBox(4, CheckState::Ticked); },
                  "expect box Channel 5 ticked", ""},
        StateCase{"BoxClear", kNothing, "expect box Channel 5 ticked", "Channel 5 clear"},
        StateCase{"BoxGreyIsNeither", [](MainWindowModel& m) { m.SetEscrowBox(CheckState::Grey); },
                  "expect box Enable Escrow clear", "Enable Escrow grey"},
        StateCase{"DoubleBlankCaption",
                  [](MainWindowModel& m) { m.SetChannelBox(0, CheckState::Ticked); },
                  "expect box Channel 1 ticked", ""},
        StateCase{"LampGreyAtFirst", kNothing, "expect lamp 16 grey", ""},
        StateCase{"LampRed", [](MainWindowModel& m) { m.SetLamp(2, LampState::Flashing); },
                  "expect lamp 3 red", ""},
        StateCase{"LampBlackIsNotRed", [](MainWindowModel& m) { m.SetLamp(2, LampState::Vended); },
                  "expect lamp 3 red", "lamp 3 black"},
        StateCase{"BusyHiddenAtFirst", kNothing, "expect busy hidden", ""},
        StateCase{"BusyShown", [](MainWindowModel& m) { m.SetBusyLabelVisible(true); },
                  "expect busy hidden", "BUSY shown"},
        StateCase{"PortEnabled", [](MainWindowModel& m) { m.ShowPortStatus(); },
                  "expect port enabled", ""},
        StateCase{"PortDisabled",
                  [](MainWindowModel& m) {
                    (void)m.port.SetPortOpen(false);
                    // The expectation quotes the port line's text, so the line is written anew
                    // once the port is closed.
                    m.ShowPortStatus();
                  },
                  "expect port enabled", "the port line says 'Port 1: disabled : Baud rate = 300'"},
        StateCase{"ControlLockedOut", [](MainWindowModel& m) { m.SetLockoutEnabled(false); },
                  "expect control Check Status disabled", ""},
        StateCase{"AcceptDisabledAtFirst", kNothing, "expect control Accept enabled",
                  "Accept disabled"}),
    vc::testing::RowName());

TEST_F(RunFixture, DisabledControlFailsItsStepAndSendsNothing) {
  // The busy event disables the controls, so both actions fail, while the expectation that busy is
  // shown holds.
  port.Deliver(evt::kBusy);
  Start("tick Channel 3\nclick Check Status\nexpect busy shown\n");
  for (int i = 0; i < 3; ++i) run->Advance();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].line, 1);
  EXPECT_EQ(told[0].seen, "Channel 3 is disabled");
  // Tells a failed action from an expectation that ran out of time.
  EXPECT_FALSE(told[0].expectation);
  EXPECT_EQ(told[1].seen, "Check Status is disabled");
  EXPECT_TRUE(port.written.empty());
  EXPECT_EQ(main.inhibitBoxes[2].Value(), CheckState::Unticked);
  EXPECT_EQ(run->Report().held, 1);
  EXPECT_TRUE(run->Finished());
}

// The driver closes the box and says what it said; here the box itself tells the run.
TEST_F(RunFixture, RefusedSpecialCodeFailsItsStepWithTheBoxesTextAndTheNextOneIsSent) {
  // The box is reported while the special step is still running, which is why the failure carries
  // that step's line number, 1.
  boxes.onShow = [this] { run->MessageBoxClosed(boxes.shown.back().text); };
  Start("special 300\nspecial 7\nexpect line Send 7\n");
  for (int i = 0; i < 3; ++i) run->Advance();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].line, 1);
  EXPECT_EQ(told[0].seen, "a message box said 'Command 300is NOT a valid value'");
  // 300 does not fit in a byte and would wrap to 44; nothing at all was sent for it.
  EXPECT_EQ(port.written, std::vector<uint8_t>{7});
  EXPECT_EQ(main.specialCodeText.Text(), "7");
  EXPECT_EQ(run->Report().held, 1);
}

TEST_F(RunFixture, StopOnFailureEndsTheRunAtTheFirstFailure) {
  Start("expect busy shown within 0ms\ntick Channel 1\n", true);
  run->Advance();
  run->Advance();
  EXPECT_TRUE(run->Finished());
  EXPECT_TRUE(run->Report().stoppedOnFailure);
  // The failed step itself counts as run. The tick after it never starts, even though Advance is
  // called again.
  EXPECT_EQ(run->Report().run, 1);
  EXPECT_TRUE(port.written.empty());
}

// Check Status waits inside its handler for the reply; the driver's timer fires in that wait.
TEST_F(RunFixture, ACallFromInsideAnActionsWaitDoesNotRunTheNextStep) {
  bool calledInside = false;
  // Queued before the click, so it is the first thing to run inside the handler's wait. The reply
  // is queued only when 182 is written, and so comes after it.
  dispatch.Then([this, &calledInside] {
    // Records that the query was really in progress; otherwise the test could pass with a call
    // that came too early or too late.
    calledInside = main.Core().InStatusQuery;
    run->Advance();
  });
  // The reply comes at the dispatch after that call.
  port.onWrite = [this](uint8_t code) {
    if (code != 182) return;
    dispatch.Then([this] {
      // In 4 only bit 2 is set, which stands for the third channel, the one the script then
      // expects to be ticked.
      for (int b : {182, 0, 4, 0}) port.buffer.push_back(static_cast<uint8_t>(b));
    });
  };
  Start("click Check Status\ntick Channel 1\nexpect box Channel 3 ticked within 0ms\n");
  run->Advance();
  EXPECT_TRUE(calledInside);
  EXPECT_EQ(port.written, std::vector<uint8_t>{182}) << "Channel 1 was ticked inside the query";
  EXPECT_EQ(run->Report().run, 1);
  // From outside the handler the run moves on again: this call ticks Channel 1 and the next checks
  // Channel 3.
  run->Advance();
  run->Advance();
  EXPECT_EQ(port.written, (std::vector<uint8_t>{182, 131}));
  EXPECT_TRUE(run->Report().Passed());
}

// A vend flash waits inside the decoder for a second; the lamp is red only in that wait.
TEST_F(RunFixture, LampIsSeenRedFromInsideTheVendFlashAndBlackAfterIt) {
  Start(
      "expect line Receive 3  - Vend Channel 3\n"
      "expect lamp 3 red\n"
      "expect lamp 3 black within 2s\n");
  run->Advance();
  // Must be queued before Deliver, which returns only when the flash is over. The look from inside
  // finds both the line and the red lamp, and leaves the expectation of black waiting.
  dispatch.Then([this] { After(10ms); });
  port.Deliver(3);
  EXPECT_EQ(run->Report().held, 2) << "line and red, inside the flash";
  After(10ms);
  EXPECT_TRUE(run->Report().Passed());
}

TEST_F(RunFixture, WaitHoldsTheNextStepUntilItsTimeIsUp) {
  Start("wait 500ms\ntick Channel 1\n");
  // The wait begins at this call, with the clock at 0. The look at 500ms both ends it and runs the
  // tick.
  run->Advance();
  After(499ms);
  EXPECT_TRUE(port.written.empty());
  After(1ms);
  EXPECT_EQ(port.written, std::vector<uint8_t>{131});
}

TEST_F(RunFixture, MessageBoxesOutsideTheStepsFailTheRunBeforeOrAfterTheScript) {
  Start("expect busy hidden\n");
  // Begun, but no step has started yet: the start-up's box.
  run->MessageBoxClosed("Unable to load prog.cfg file");
  run->Advance();
  run->MessageBoxClosed("Unable to save to prog.cfg file");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].beforeScript);
  EXPECT_EQ(told[1].line, 0);
  EXPECT_FALSE(told[1].beforeScript);
  EXPECT_EQ(run->Report().held, 1);
  EXPECT_FALSE(run->Report().Passed());
}

TEST_F(RunFixture, RunThatTheConsoleEndedSaysWhere) {
  Start("tick Channel 1\nwait 2s\ntick Channel 2\n");
  run->Advance();
  run->Advance();
  main.Unload();
  // Longer than the 2s wait, so the second tick would be due, but after Unload the run goes no
  // further. The wait counts as run and is where the run ended.
  After(3s);
  run->ConsoleEnded();
  EXPECT_FALSE(run->Finished());
  EXPECT_EQ(run->Report().endedAt, 2);
  EXPECT_EQ(run->Report().run, 2);
  EXPECT_EQ(port.written, std::vector<uint8_t>{131});
}

TEST_F(RunFixture, EveryCheckBoxAndButtonOfTheWindowCanBeNamedAsShown) {
  // The script is only parsed, never played, so it does not matter that some controls, such as
  // Accept, start out disabled.
  std::string text;
  for (int channel = 1; channel <= 16; ++channel)
    text += "expect control Channel " + std::to_string(channel) + " enabled\n";
  for (const char* caption : {"Enable Validator", "Enable Escrow", "Disable Escrow Timeout",
                              "Accept", "Reject", "Send Code", "Clear Log", "Check Status"})
    text += "expect control " + std::string(caption) + " enabled\n";
  const auto bad = BadLines(ParseScript(text));
  EXPECT_TRUE(bad.empty()) << bad.front().reason;
  // Both lines are refused: Vend 3 names nothing that can be clicked, and Clear Log is a button,
  // not a box to tick.
  EXPECT_EQ(BadLines(ParseScript("click Vend 3\ntick Clear Log\n")).size(), 2u);
}

// The script is checked before the window is built, against the captions the window is built
// from: the controls it reads must be those of the window the run plays on, in its order.
TEST_F(RunFixture, ControlsCheckedBeforeTheWindowAreThoseOfTheWindow) {
  std::vector<Control> played;
  for (const NamedControl& named : NamedControls(main)) played.push_back(named.control);
  const std::vector<Control> checked = MainWindowControls();
  // 16 channel boxes plus the 8 other boxes and buttons.
  ASSERT_EQ(checked.size(), 24u);
  // Stops the test on a difference in length, since the loop uses one index for both lists.
  ASSERT_EQ(played.size(), checked.size());
  for (std::size_t i = 0; i < checked.size(); ++i) {
    EXPECT_EQ(checked[i].caption, played[i].caption);
    EXPECT_EQ(checked[i].kind, played[i].kind) << checked[i].caption;
  }
}

// A line is matched as it comes, so a step's check does not grow with the lines that came
// before it began, and a line that has dropped out of those kept still counts.
TEST_F(RunFixture, LineIsMatchedAsItComesAndCountsAfterAFloodHasPushedItOut) {
  Start(
      "tick Channel 1\n"
      "wait 1s\n"
      "expect line /^Marker [0-9]+$/ within 0ms\n"
      "expect line Never within 0ms\n");
  run->Advance();
  run->Advance();
  // Comes during the wait, before the step that looks for it has begun.
  run->LineLogged("Marker 42");
  // One line more than is kept, so the marker is pushed out.
  for (std::size_t i = 0; i <= ScriptRun::kLinesKept; ++i) run->LineLogged("flood");
  After(1s);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].line, 4);
  // The tick's Send line, the marker and 100001 flood lines make 100003: lines no longer kept are
  // still in the count.
  EXPECT_NE(told[0].seen.find("100003 monitor lines since line 1: "), std::string::npos)
      << told[0].seen.substr(0, 80);
  // The marker's expectation held, so the one failure is the line that never came.
  EXPECT_EQ(run->Report().held, 1);
}

}  // namespace
}  // namespace vc::script
