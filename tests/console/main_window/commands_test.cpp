/*
 * Drives the window model's controls as an operator would and compares the bytes written to the
 * port, the log lines and the state of the other controls. A click that changes a box or presses
 * an enabled button runs a handler that sends a code and logs it, though the channel and escrow
 * boxes stay quiet while a status query is in progress. Bytes coming the other way, through
 * Deliver or a scripted reply, change the same controls. The port is opened before each test, and
 * the test of a closed port shuts it again.
 */
#include <cstdint>

#include "protocol/message_set.h"
#include "tests/console/main_window/main_window_model_fixture.h"

namespace vc::testing {
namespace {

using Strings = std::vector<std::string>;

class Commands : public MainFixture {
 protected:
  Commands() { port.OpenForTest(); }
};

// One row of the table: act works the controls, and afterwards exactly these bytes and lines must
// be there; empty lists mean that nothing was sent or logged.
struct CommandCase {
  const char* name;
  std::function<void(MainWindowModel&)> act;
  std::vector<uint8_t> bytes;
  Strings lines;  // newest first
};

TEST_F(Commands, EveryControlSendsItsCodeAndLogsItsLine) {
  // The rows share one window, so each starts from the state the row before left. Channel box i
  // sends 131 + i when ticked, and box 15 sends 166 when unticked. Grey sends 171 and 191 for the
  // two escrow boxes, the opposite of ticking them, but 184 for the validator, the same as ticking
  // it, and nothing for a channel box.
  const CommandCase cases[] = {
      {"tick Channel 1",
       [](MainWindowModel& m) { m.inhibitBoxes[0].OperatorClick(); },
       {131},
       {"Send 131  - Inhibit Channel 1"}},
      {"tick then untick Channel 16",
       [](MainWindowModel& m) {
         m.inhibitBoxes[15].OperatorClick();
         m.inhibitBoxes[15].OperatorClick();
       },
       {146, 166},
       {"Send 166  - Enable Channel 16", "Send 146  - Inhibit Channel 16"}},
      {"tick Channel 3",
       [](MainWindowModel& m) { m.inhibitBoxes[2].OperatorClick(); },
       {133},
       {"Send 133  - Inhibit Channel 3"}},
      {"program greys a channel box",
       [](MainWindowModel& m) { m.inhibitBoxes[4].SetValue(CheckState::Grey); },
       {},
       {}},
      {"escrow on",
       [](MainWindowModel& m) { m.escrowBox.OperatorClick(); },
       {170},
       {"Send 170  - Enable Escrow"}},
      {"escrow grey",
       [](MainWindowModel& m) { m.escrowBox.SetValue(CheckState::Grey); },
       {171},
       {"Send 171  - Disable Escrow"}},
      {"escrow timeout off",
       [](MainWindowModel& m) { m.disableEscrowTimeoutBox.OperatorClick(); },
       {190},
       {"Send 190  - Disable Escrow timeout"}},
      {"escrow timeout grey",
       [](MainWindowModel& m) { m.disableEscrowTimeoutBox.SetValue(CheckState::Grey); },
       {191},
       {"Send 191  - Enable Escrow timeout"}},
      {"validator off",
       [](MainWindowModel& m) { m.enableValidatorBox.OperatorClick(); },
       {185},
       {"Send 185  - Disable Validator"}},
      {"validator grey",
       [](MainWindowModel& m) { m.enableValidatorBox.SetValue(CheckState::Grey); },
       {184},
       {"Send 184  - Enable Validator"}},
      {"accept",
       [](MainWindowModel& m) {
         // A disabled button ignores clicks, so the row enables it first and does not rely on what
         // the escrow rows above left behind.
         m.acceptButton.SetEnabled(true);
         m.acceptButton.OperatorClick();
       },
       {172},
       {"Send 172  - Accept Escrow"}},
      {"reject",
       [](MainWindowModel& m) {
         m.rejectButton.SetEnabled(true);
         m.rejectButton.OperatorClick();
       },
       {173},
       {"Send 173  - Reject Escrow"}},
      {"accept while disabled",
       [](MainWindowModel& m) {
         m.acceptButton.SetEnabled(false);
         m.acceptButton.OperatorClick();
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier rows sent and logged, so the comparison sees this row alone.
    MainFixture::port.written.clear();
    main.monitor.Log.Clear();
    c.act(main);
    EXPECT_EQ(port.written, c.bytes);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(Commands, ClosedPortStillLogsEverySendLine) {
  (void)port.SetPortOpen(false);
  main.inhibitBoxes[0].OperatorClick();
  main.escrowBox.OperatorClick();
  // Clickable only because the escrow box was ticked just before, which enables accept and reject
  // even with the port closed.
  main.acceptButton.OperatorClick();
  main.specialCodeText.SetText("7");
  main.sendCodeButton.OperatorClick();
  EXPECT_TRUE(port.written.empty());
  EXPECT_EQ(Lines(), (Strings{"Send 7", "Send 172  - Accept Escrow", "Send 170  - Enable Escrow",
                              "Send 131  - Inhibit Channel 1"}));
}

TEST_F(Commands, EscrowBoxDrivesAcceptAndReject) {
  main.escrowBox.OperatorClick();
  EXPECT_TRUE(main.acceptButton.Enabled());
  EXPECT_TRUE(main.rejectButton.Enabled());
  main.escrowBox.OperatorClick();
  EXPECT_FALSE(main.acceptButton.Enabled());
  EXPECT_FALSE(main.rejectButton.Enabled());
}

TEST_F(Commands, ValidatorBoxDisablesChannelsKeepingTheirValues) {
  main.inhibitBoxes[3].OperatorClick();
  main.enableValidatorBox.OperatorClick();
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(main.inhibitBoxes[i].Enabled()) << i;
  EXPECT_EQ(main.inhibitBoxes[3].Value(), CheckState::Ticked);
  main.inhibitBoxes[5].OperatorClick();  // ignored while disabled
  EXPECT_EQ(main.inhibitBoxes[5].Value(), CheckState::Unticked);
  main.enableValidatorBox.OperatorClick();
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(main.inhibitBoxes[i].Enabled()) << i;
  // 134 is channel 4, then come the validator off and on; the click on the disabled box 5 added
  // nothing, and neither did disabling or enabling the channels.
  EXPECT_EQ(port.written, (std::vector<uint8_t>{134, 185, 184}));
}

TEST_F(Commands, QuietBoxesDuringAStatusQuery) {
  // Set by hand to stand for a query in progress: the channel and escrow boxes change value but
  // neither send nor log.
  main.Core().InStatusQuery = true;
  main.inhibitBoxes[0].OperatorClick();
  main.disableEscrowTimeoutBox.OperatorClick();
  main.escrowBox.OperatorClick();
  EXPECT_TRUE(port.written.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(main.inhibitBoxes[0].Value(), CheckState::Ticked);
  EXPECT_TRUE(main.acceptButton.Enabled());  // escrowBox still drives the buttons
  // The validator box and the buttons do not look at the flag.
  main.enableValidatorBox.OperatorClick();
  main.acceptButton.OperatorClick();
  EXPECT_EQ(port.written, (std::vector<uint8_t>{185, 172}));
}

TEST_F(Commands, ClearEmptiesTheLog) {
  main.inhibitBoxes[0].OperatorClick();
  main.clearLogButton.OperatorClick();
  EXPECT_TRUE(main.monitor.Log.Empty());
  main.acceptButton.SetEnabled(true);
  main.acceptButton.OperatorClick();
  EXPECT_EQ(main.monitor.Log.Text(), "Send 172  - Accept Escrow\r\n");
}

// One typed text and its outcome: the code that must go out, or the refusal text for the message
// box; message is null in accepted rows and not read there.
struct SpecialCase {
  const char* text;
  int code;  // -1: refused
  const char* message;
};

TEST_F(Commands, SpecialCodeTable) {
  // The number at the start of the text counts, with blanks skipped and &H marking hex; text
  // without one is 0. It is rounded before the range check, halves to the even neighbour: 254.5
  // becomes 254 and is sent, 255.5 becomes 256 and is refused. The message shows the rounded
  // value.
  const SpecialCase cases[] = {
      {"", 0, nullptr},
      {"abc", 0, nullptr},
      {"12abc", 12, nullptr},
      {" 2 5 5", 255, nullptr},
      {"1E2", 100, nullptr},
      {"&H41", 65, nullptr},
      {"7,9", 7, nullptr},
      {"-0.4", 0, nullptr},
      {"254.5", 254, nullptr},
      {"255.5", -1, "Command 256is NOT a valid value"},
      {"-1", -1, "Command -1is NOT a valid value"},
      {"300", -1, "Command 300is NOT a valid value"},
      {"40000", -1, "Command 40000is NOT a valid value"},
      {"1E10", -1, "Command 10000000000is NOT a valid value"},
      {"&H8000", -1, "Command 32768is NOT a valid value"},
      {"1E20", -1, "Command 1E+20is NOT a valid value"},
      {"-1.5E20", -1, "Command -1.5E+20is NOT a valid value"},
      {"1E400", -1, "Command 1E+400is NOT a valid value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    port.written.clear();
    boxes.shown.clear();
    main.monitor.Log.Clear();
    main.specialCodeText.SetText(c.text);
    main.sendCodeButton.OperatorClick();
    if (c.code >= 0) {
      EXPECT_EQ(port.written, std::vector<uint8_t>{static_cast<uint8_t>(c.code)});
      EXPECT_EQ(Lines(), Strings{"Send " + std::to_string(c.code)});
      EXPECT_TRUE(boxes.shown.empty());
      // The accepted rows come before the refused ones, so the field has not been yellow yet; the
      // next test covers the way back from yellow.
      EXPECT_EQ(main.specialCodeText.Background(), std::nullopt);
    } else {
      EXPECT_TRUE(port.written.empty());
      EXPECT_TRUE(Lines().empty());
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, c.message);
      EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
      EXPECT_EQ(boxes.shown[0].caption, "Velmora");
      EXPECT_EQ(main.specialCodeText.Background(), kYellow);
    }
    EXPECT_EQ(main.specialCodeText.Text(), c.text);  // left as typed
  }
}

TEST_F(Commands, RefusedCodeTurnsYellowBeforeTheMessageAndBackOnTheNextGoodOne) {
  std::optional<Colour> backgroundDuringMessage;
  // Runs while the box is up, which is how the test sees that the yellow came first.
  boxes.onShow = [&] { backgroundDuringMessage = main.specialCodeText.Background(); };
  main.specialCodeText.SetText("999");
  main.sendCodeButton.OperatorClick();
  EXPECT_EQ(backgroundDuringMessage, kYellow);
  main.specialCodeText.SetText("0");
  main.sendCodeButton.OperatorClick();
  EXPECT_EQ(main.specialCodeText.Background(), std::nullopt);
  main.sendCodeButton.OperatorClick();  // the same code again
  // Both 0 codes went out: repeating a code is not suppressed, and 999 sent nothing.
  EXPECT_EQ(port.written, (std::vector<uint8_t>{0, 0}));
}

TEST_F(Commands, StatusReplyCheckStatusTicksChannelsEightAndNine) {
  ReplyWith({182, 1, 128, 0});
  main.checkStatusButton.OperatorClick();
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(main.inhibitBoxes[i].Value(),
              (i == 7 || i == 8) ? CheckState::Ticked : CheckState::Unticked)
        << i;
  EXPECT_EQ(Lines(), (Strings{"Escrow Status 0", "Low Inhibit  10000000", "High Inhibit 00000001",
                              "Receive Get Status 182", "Send 182  - Get Status"}));
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});  // the boxes' handlers stayed quiet
}

TEST_F(Commands, EscrowStatusEnablesAcceptAndRejectEvenOverABusyLockOut) {
  // 120 reports busy and disables the check button, so the query below is called directly instead
  // of clicked.
  port.Deliver(120);
  EXPECT_FALSE(main.checkStatusButton.Enabled());
  ReplyWith({182, 0, 0, 2});
  main.QueryStatus(false);
  EXPECT_EQ(main.escrowBox.Value(), CheckState::Ticked);
  EXPECT_TRUE(main.acceptButton.Enabled());
  EXPECT_TRUE(main.rejectButton.Enabled());
  EXPECT_EQ(main.monitor.Log.Part(0), "Escrow Status 2");
}

TEST_F(Commands, ReadyAfterBusyEnablesAllWhateverTheirStateBefore) {
  main.enableValidatorBox.OperatorClick();  // channels disabled, escrow off
  port.Deliver(120);
  EXPECT_TRUE(main.busyLabel.Visible());
  EXPECT_TRUE(main.disableEscrowTimeoutBox.Enabled());
  EXPECT_TRUE(main.sendCodeButton.Enabled());
  EXPECT_TRUE(main.specialCodeText.Enabled());
  // 121 enables the lot without consulting the other boxes: accept and reject come on with escrow
  // unticked, the channels with the validator unticked.
  port.Deliver(121);
  EXPECT_FALSE(main.busyLabel.Visible());
  EXPECT_TRUE(main.acceptButton.Enabled());
  EXPECT_TRUE(main.rejectButton.Enabled());
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(main.inhibitBoxes[i].Enabled()) << i;
}

TEST_F(Commands, CommandDuringAVendFlashGoesOutAtOnce) {
  dispatch.Then([&] { main.inhibitBoxes[1].OperatorClick(); });
  // Checked in a later dispatch, not after Deliver returns, so a code held back until the flash
  // ended would fail here.
  dispatch.Then([&] { EXPECT_EQ(port.written, std::vector<uint8_t>{132}); });
  port.Deliver(6);
  EXPECT_EQ(main.vendLamps[5].FillColour(), kLampBlack);
  EXPECT_EQ(Lines(), (Strings{"Send 132  - Inhibit Channel 2", "Receive 6  - Vend Channel 6"}));
}

}  // namespace
}  // namespace vc::testing
