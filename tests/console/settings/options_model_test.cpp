/*
 * Tests the dialog in which a comms port and a speed are picked, using a fake port that logs the
 * calls made on it and a fake message box that keeps what it was shown. A test presets the port,
 * activates the form so that it reads the port's state, selects buttons and then clicks OK or
 * Cancel. It then compares the call log as well as the end state, because closing, renumbering,
 * reopening and setting the speed must come in a fixed order. Tests that need several starting
 * states build a new port and form for each run.
 */
#include "console/settings/options_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace vc {
namespace {

using testing::FakePort;
using testing::RecordingBoxes;
using Calls = std::vector<std::string>;

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    form_.OnClose = [this] { ++closes_; };
  }

  // Which port button is selected (1..4), or 0 for none; fails on two at once.
  int SelectedPort() const {
    // The loop goes on after the first hit, so a second selected button meets a nonzero value and
    // fails the check. That check is not fatal, and the higher number is then returned.
    int selected = 0;
    for (int i = 0; i < 4; ++i) {
      if (!form_.portButtons[i].Selected()) continue;
      EXPECT_EQ(selected, 0) << "two port buttons selected";
      selected = i + 1;
    }
    return selected;
  }
  std::string SelectedSpeed() const {
    std::string selected;
    // Pointers, so that the loop reads the form's own buttons and not copies. With none selected
    // the result stays empty.
    const std::pair<const OptionButton*, const char*> speeds[] = {
        {&form_.speed300Button, "300"},
        {&form_.speed9600Button, "9600"},
        {&form_.speed19200Button, "19200"}};
    for (const auto& [button, name] : speeds) {
      if (!button->Selected()) continue;
      EXPECT_TRUE(selected.empty()) << "two speed buttons selected";
      selected = name;
    }
    return selected;
  }
  // Opens the dialog on a port in this state; the calls made so far are forgotten.
  void Show(int16_t port, std::string settings, bool open) {
    // The port must be preset before Activate, which takes the selected buttons and previousPort
    // from it.
    port_.Preset(port, std::move(settings), open);
    form_.Activate();
    port_.calls.clear();
  }

  FakePort port_;
  RecordingBoxes boxes_;
  // Must be declared after port_ and boxes_: members are built in the order of declaration, and
  // the form is constructed from both.
  OptionsModel form_{port_, boxes_};
  int closes_ = 0;
};

TEST_F(OptionsTest, FreshDialogHas300BaudAndNoPort) {
  EXPECT_EQ(SelectedPort(), 0);
  EXPECT_EQ(SelectedSpeed(), "300");
}

TEST_F(OptionsTest, ActivationSelectsTheCurrentPortAndAnExactlyMatchingSpeed) {
  struct Case {
    int16_t port;
    const char* settings;
    int expectedPort;
    const char* expectedSpeed;
  };
  // Only the exact text selects 9600 or 19200. A capital N or a blank at the end falls back to
  // 300, as does 4800, which has no button. Ports 7 and 0 select no port button, yet previousPort
  // still holds the number.
  const Case cases[] = {
      {2, "9600,n,8,1", 2, "9600"},   {1, "300,n,8,2", 1, "300"},   {4, "19200,n,8,1", 4, "19200"},
      {3, "9600,N,8,1", 3, "300"},    {1, "4800,n,8,1", 1, "300"},  {1, "9600,n,8,1 ", 1, "300"},
      {7, "19200,n,8,1", 0, "19200"}, {0, "9600,n,8,1", 0, "9600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " " + c.settings);
    FakePort port;
    port.Preset(c.port, c.settings, true);
    OptionsModel form(port, boxes_);
    form.Activate();
    EXPECT_EQ(form.previousPort, c.port);
    // Element i stands for port i + 1, so an expectedPort of 0 demands that all four are
    // unselected.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.portButtons[i].Selected(), i + 1 == c.expectedPort);
    EXPECT_EQ(form.speed300Button.Selected(), std::string(c.expectedSpeed) == "300");
    EXPECT_EQ(form.speed9600Button.Selected(), std::string(c.expectedSpeed) == "9600");
    EXPECT_EQ(form.speed19200Button.Selected(), std::string(c.expectedSpeed) == "19200");
    EXPECT_TRUE(port.calls.empty()) << "activation only reads the port";
  }
}

// Ports and speeds are two separate groups: choosing port 4 must leave 9600 selected, and choosing
// 19200 must leave port 4 selected.
TEST_F(OptionsTest, SelectingClearsOnlyTheOthersOfTheSameFrame) {
  Show(2, "9600,n,8,1", true);
  form_.Select(form_.portButtons[3]);
  EXPECT_EQ(SelectedPort(), 4);
  EXPECT_EQ(SelectedSpeed(), "9600");
  form_.Select(form_.speed19200Button);
  EXPECT_EQ(SelectedPort(), 4);
  EXPECT_EQ(SelectedSpeed(), "19200");
  form_.Select(form_.speed19200Button);  // selecting the selected one keeps it
  EXPECT_EQ(SelectedSpeed(), "19200");
}

// OK closes, renumbers, reopens with the old settings and then sets the new speed on the open port.
TEST_F(OptionsTest, OkAppliesTheChoiceAndCloses) {
  struct Case {
    const char* what;
    int16_t port;
    const char* settings;
    bool open;
    // Counted from 0, so 1 clicks the button of port 2.
    std::optional<int> choosePort;  // element to click, if any
    // A pointer to member, because each row's form is only built inside the loop. With nullptr the
    // speed stays as activation left it.
    OptionButton OptionsModel::*chooseSpeed;
    Calls calls;
    int16_t finalPort;
    const char* finalSettings;
  };
  // OK runs the whole sequence even when nothing was chosen. The text 9600,N,8,1 left the 300
  // button selected at activation, so OK writes 300,n,8,2 over it. On port 7 no button is
  // selected, so there is no CommPort call, but the port is still closed and reopened.
  const Case cases[] = {
      {"no change",
       2,
       "9600,n,8,1",
       true,
       {},
       nullptr,
       {"PortOpen=0", "CommPort=2", "PortOpen=1", "Settings=9600,n,8,1"},
       2,
       "9600,n,8,1"},
      {"300 to 19200 on the same port",
       1,
       "300,n,8,2",
       true,
       {},
       &OptionsModel::speed19200Button,
       {"PortOpen=0", "CommPort=1", "PortOpen=1", "Settings=19200,n,8,1"},
       1,
       "19200,n,8,1"},
      {"port 1 at 300 to port 2 at 19200",
       1,
       "300,n,8,2",
       true,
       1,
       &OptionsModel::speed19200Button,
       {"PortOpen=0", "CommPort=2", "PortOpen=1", "Settings=19200,n,8,1"},
       2,
       "19200,n,8,1"},
      {"unoffered speed becomes 300",
       3,
       "9600,N,8,1",
       true,
       {},
       nullptr,
       {"PortOpen=0", "CommPort=3", "PortOpen=1", "Settings=300,n,8,2"},
       3,
       "300,n,8,2"},
      {"closed after a failed start: no close first",
       1,
       "300,n,8,2",
       false,
       3,
       &OptionsModel::speed9600Button,
       {"CommPort=4", "PortOpen=1", "Settings=9600,n,8,1"},
       4,
       "9600,n,8,1"},
      {"port outside 1..4 without a choice keeps its number",
       7,
       "9600,n,8,1",
       true,
       {},
       nullptr,
       {"PortOpen=0", "PortOpen=1", "Settings=9600,n,8,1"},
       7,
       "9600,n,8,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePort port;
    port.Preset(c.port, c.settings, c.open);
    OptionsModel form(port, boxes_);
    int closes = 0;
    form.OnClose = [&closes] { ++closes; };
    form.Activate();
    if (c.choosePort) form.Select(form.portButtons[*c.choosePort]);
    if (c.chooseSpeed) form.Select(form.*c.chooseSpeed);
    form.okButton.OperatorClick();
    EXPECT_EQ(port.calls, c.calls);
    EXPECT_EQ(port.CommPort(), c.finalPort);
    EXPECT_EQ(port.Settings(), c.finalSettings);
    EXPECT_TRUE(port.PortOpen());
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(closes, 1);
  }
  // The rows share boxes_, so one check after the loop covers them all.
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(OptionsTest, PortHeldElsewhereReportsReturnsToThePreviousPortAndStaysOpen) {
  Show(1, "9600,n,8,1", true);
  // Port 3 takes its number but cannot be opened, so the failure comes after port 1 has already
  // been closed.
  port_.heldPorts = {3};
  form_.Select(form_.portButtons[2]);
  form_.Select(form_.speed19200Button);
  // While the message is up the port has not gone back yet.
  std::optional<int16_t> portDuringMessage;
  boxes_.onShow = [&] { portDuringMessage = port_.CommPort(); };

  form_.okButton.OperatorClick();

  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text,
            "Error occurred when changing comms port.\r\nError No. 8012 : Port already in use");
  EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::None);
  EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
  EXPECT_EQ(portDuringMessage, std::optional<int16_t>(3));
  // There is no Settings call, because the failed open ends the sequence before the speed is set.
  // Port 1 therefore reopens with its old 9600,n,8,1.
  EXPECT_EQ(port_.calls,
            (Calls{"PortOpen=0", "CommPort=3", "PortOpen=1", "CommPort=1", "PortOpen=1"}));
  EXPECT_EQ(port_.CommPort(), 1);
  EXPECT_EQ(port_.Settings(), "9600,n,8,1");
  EXPECT_TRUE(port_.PortOpen());
  EXPECT_FALSE(form_.Closed());
  EXPECT_EQ(closes_, 0);
  // The buttons keep the choice that failed, while previousPort stays 1, the port to go back to.
  EXPECT_EQ(SelectedPort(), 3);
  EXPECT_EQ(SelectedSpeed(), "19200");
  EXPECT_EQ(form_.previousPort, 1);

  // Choosing again works from the same dialog; Cancel would leave port 1 open.
  form_.Select(form_.portButtons[1]);
  // The 19200 selected before the failure still counts, so this OK sets it on port 2.
  form_.okButton.OperatorClick();
  EXPECT_EQ(port_.CommPort(), 2);
  EXPECT_EQ(port_.Settings(), "19200,n,8,1");
  EXPECT_TRUE(form_.Closed());
  EXPECT_EQ(boxes_.shown.size(), 1u);
}

TEST_F(OptionsTest, FailureOnTheWayBackIsNotReportedTwice) {
  struct Case {
    const char* what;
    bool openAtStart;
    std::set<int16_t> held;
    std::set<std::string> refusedSettings;
    Calls calls;
    bool openAfter;
    int16_t portAfter;
  };
  // In the first row the port starts closed, so the log has no PortOpen=0, and the number does go
  // back to 2 although the open fails. In the second row port 3 stays open, so CommPort=2 is
  // refused and the port ends on 3.
  const Case cases[] = {
      // The previous port is held too: it cannot be reopened.
      {"previous port unavailable",
       false,
       {2, 3},
       {},
       {"CommPort=3", "PortOpen=1", "CommPort=2", "PortOpen=1"},
       false,
       2},
      // The new port opened, then the speed was refused: an open port refuses a new number.
      {"speed refused on the open new port",
       true,
       {},
       {"19200,n,8,1"},
       {"PortOpen=0", "CommPort=3", "PortOpen=1", "Settings=19200,n,8,1", "CommPort=2",
        "PortOpen=1"},
       true,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePort port;
    port.Preset(2, "300,n,8,2", c.openAtStart);
    port.heldPorts = c.held;
    port.refusedSettings = c.refusedSettings;
    // Boxes of the row's own, so that the count of one below belongs to this row alone.
    RecordingBoxes boxes;
    OptionsModel form(port, boxes);
    form.Activate();
    form.Select(form.portButtons[2]);
    form.Select(form.speed19200Button);
    form.okButton.OperatorClick();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(port.calls, c.calls);
    EXPECT_EQ(port.PortOpen(), c.openAfter);
    EXPECT_EQ(port.CommPort(), c.portAfter);
    EXPECT_FALSE(form.Closed());
  }
}

TEST_F(OptionsTest, CancelAndCloseBoxChangeNothing) {
  for (const bool closeBox : {false, true}) {
    FakePort port;
    port.Preset(2, "9600,n,8,1", true);
    OptionsModel form(port, boxes_);
    int closes = 0;
    form.OnClose = [&closes] { ++closes; };
    form.Activate();
    form.Select(form.portButtons[3]);
    form.Select(form.speed19200Button);
    if (closeBox)
      form.CloseBox();
    else
      form.cancelButton.OperatorClick();
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(closes, 1);
    // A late OK from a queued event must not touch the port after the dialog is gone.
    form.okButton.OperatorClick();
    form.cancelButton.OperatorClick();
    EXPECT_EQ(closes, 1);
    // This covers the selections too: choosing buttons makes no call on the port until OK is
    // clicked.
    EXPECT_TRUE(port.calls.empty());
    EXPECT_TRUE(port.PortOpen());
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST(OptionsPlacement, OpensBelowAndRightOfTheMainWindowCorner) {
  // The offset is 300 to the right and 600 down: 1200 + 300 = 1500 and 900 + 600 = 1500. A corner
  // at -60 gives 240 and 540, so negative positions are added as they are.
  EXPECT_EQ(PlaceOptionsDialog({1200, 900}), (TwipsPoint{1500, 1500}));
  EXPECT_EQ(PlaceOptionsDialog({-60, -60}), (TwipsPoint{240, 540}));
}

}  // namespace
}  // namespace vc
