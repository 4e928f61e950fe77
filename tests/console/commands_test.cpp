/*
 * Exercises the main window over fake I/O and checks what each action leaves behind: bytes in
 * port.written, log lines and control states. A test clicks a control as the operator, sets a
 * value as the program, or delivers a received byte, then compares the results. Bytes are listed
 * in sending order, while Lines() gives the log newest first, so the two expectations run in
 * opposite directions. Two tables cover the fixed commands and the typed codes; the remaining
 * tests cover a closed port, a running status query, and the busy, ready and vend events.
 */
#include <cstdint>

#include "link/message_set.h"
#include "tests/console/frm_main_fixture.h"

namespace vc::testing {
namespace {

using Strings = std::vector<std::string>;

class Commands : public MainFixture {
 protected:
  // The base fixture's members are already built here, so port and main both exist. Without an
  // open port the window still logs but writes no bytes, and the byte checks below would fail.
  Commands() { port.OpenForTest(); }
};

// One action and everything it may send or log. Empty bytes and lines mean the action must leave
// no trace at all.
struct CommandCase {
  const char* name;
  std::function<void(frmMain&)> act;
  std::vector<uint8_t> bytes;
  Strings lines;  // newest first
};

// All rows act on the same window, so control values carry over and row order matters. "escrow
// grey" sends 171 because the row before left the box ticked, making grey a change. Channel codes
// follow the index: box 0 ticked sends 131 and box 15 sends 146, while unticking box 15 sends 166.
// A grey channel box sends nothing, whereas the other three boxes treat grey like unticked and
// send their second code.
TEST_F(Commands, EveryControlSendsItsCodeAndLogsItsLine) {
  const CommandCase cases[] = {
      {"tick Channel 1",
       [](frmMain& m) { m.Check1[0].OperatorClick(); },
       {131},
       {"Send 131  - Inhibit Channel 1"}},
      {"tick then untick Channel 16",
       [](frmMain& m) {
         m.Check1[15].OperatorClick();
         m.Check1[15].OperatorClick();
       },
       {146, 166},
       {"Send 166  - Enable Channel 16", "Send 146  - Inhibit Channel 16"}},
      {"tick Channel 3",
       [](frmMain& m) { m.Check1[2].OperatorClick(); },
       {133},
       {"Send 133  - Inhibit Channel 3"}},
      {"program greys a channel box", [](frmMain& m) { m.Check1[4].SetValue(2); }, {}, {}},
      {"escrow on",
       [](frmMain& m) { m.Check2.OperatorClick(); },
       {170},
       {"Send 170  - Enable Escrow"}},
      {"escrow grey",
       [](frmMain& m) { m.Check2.SetValue(2); },
       {171},
       {"Send 171  - Disable Escrow"}},
      {"escrow timeout off",
       [](frmMain& m) { m.chkDisableEscrowTime.OperatorClick(); },
       {190},
       {"Send 190  - Disable Escrow timeout"}},
      {"escrow timeout grey",
       [](frmMain& m) { m.chkDisableEscrowTime.SetValue(2); },
       {191},
       {"Send 191  - Enable Escrow timeout"}},
      {"validator off",
       [](frmMain& m) { m.chkEnable.OperatorClick(); },
       {185},
       {"Send 185  - Disable Validator"}},
      {"validator grey",
       [](frmMain& m) { m.chkEnable.SetValue(2); },
       {184},
       {"Send 184  - Enable Validator"}},
      {"accept",
       [](frmMain& m) {
         // A disabled button ignores the operator. Enabling it here keeps the row independent of
         // the state in which the escrow rows left the button.
         m.cmdaccept.SetEnabled(true);
         m.cmdaccept.OperatorClick();
       },
       {172},
       {"Send 172  - Accept Escrow"}},
      {"reject",
       [](frmMain& m) {
         m.cmdreject.SetEnabled(true);
         m.cmdreject.OperatorClick();
       },
       {173},
       {"Send 173  - Reject Escrow"}},
      {"accept while disabled",
       [](frmMain& m) {
         m.cmdaccept.SetEnabled(false);
         m.cmdaccept.OperatorClick();
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is shared but the records are not: clearing both before acting means each row is
    // compared with its own output only.
    MainFixture::port.written.clear();
    main.txtLog.Log.Clear();
    c.act(main);
    EXPECT_EQ(port.written, c.bytes);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(Commands, ClosedPortStillLogsEverySendLine) {
  (void)port.SetPortOpen(false);
  main.Check1[0].OperatorClick();
  // Ticking the escrow box also enables the accept button, so the click on the next line is sure
  // to count.
  main.Check2.OperatorClick();
  main.cmdaccept.OperatorClick();
  main.txtSpecial.SetText("7");
  // A typed code is logged as the bare number, without the description that the fixed commands
  // carry.
  main.cmdSendSpecial.OperatorClick();
  EXPECT_TRUE(port.written.empty());
  EXPECT_EQ(Lines(), (Strings{"Send 7", "Send 172  - Accept Escrow", "Send 170  - Enable Escrow",
                              "Send 131  - Inhibit Channel 1"}));
}

TEST_F(Commands, EscrowBoxDrivesAcceptAndReject) {
  main.Check2.OperatorClick();
  EXPECT_TRUE(main.cmdaccept.Enabled());
  EXPECT_TRUE(main.cmdreject.Enabled());
  main.Check2.OperatorClick();
  EXPECT_FALSE(main.cmdaccept.Enabled());
  EXPECT_FALSE(main.cmdreject.Enabled());
}

TEST_F(Commands, ValidatorBoxDisablesChannelsKeepingTheirValues) {
  main.Check1[3].OperatorClick();
  main.chkEnable.OperatorClick();
  // The click on channel 4 went out as 134 before the boxes were disabled. Disabling them must not
  // untick that box, which would fire its handler and add a byte.
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(main.Check1[i].Enabled()) << i;
  EXPECT_EQ(main.Check1[3].Value(), 1);
  main.Check1[5].OperatorClick();  // ignored while disabled
  EXPECT_EQ(main.Check1[5].Value(), 0);
  main.chkEnable.OperatorClick();
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(main.Check1[i].Enabled()) << i;
  // The ignored click on channel 6 adds no byte between 185 and 184, and enabling the channels
  // again does not resend the tick of channel 4.
  EXPECT_EQ(port.written, (std::vector<uint8_t>{134, 185, 184}));
}

TEST_F(Commands, QuietBoxesDuringAStatusQuery) {
  // Setting the flag by hand stands for a query in progress. The boxes still take their new
  // values, but their handlers neither send nor log.
  main.Core().InStatusQuery = true;
  main.Check1[0].OperatorClick();
  main.chkDisableEscrowTime.OperatorClick();
  main.Check2.OperatorClick();
  EXPECT_TRUE(port.written.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(main.Check1[0].Value(), 1);
  EXPECT_TRUE(main.cmdaccept.Enabled());  // Check2 still drives the buttons
  // The validator box and the buttons do not look at the flag.
  main.chkEnable.OperatorClick();
  main.cmdaccept.OperatorClick();
  EXPECT_EQ(port.written, (std::vector<uint8_t>{185, 172}));
}

TEST_F(Commands, ClearEmptiesTheLog) {
  main.Check1[0].OperatorClick();
  main.cmdclear.OperatorClick();
  EXPECT_TRUE(main.txtLog.Log.Empty());
  main.cmdaccept.SetEnabled(true);
  main.cmdaccept.OperatorClick();
  // Comparing the whole text proves that nothing older survived the clear. It also shows that each
  // entry ends in CR LF, which is why Lines() drops the last, empty part.
  EXPECT_EQ(main.txtLog.Log.Text(), "Send 172  - Accept Escrow\r\n");
}

// Expected outcome of one typed text. The message is null for accepted codes and is read only in
// the refused branch.
struct SpecialCase {
  const char* text;
  int code;  // -1: refused
  const char* message;
};

// The text is read as a number, rounded, and accepted from 0 to 255. Halves go to the even
// neighbour, so "254.5" sends 254, but "255.5" becomes 256 and is refused under that number.
// "-0.4" rounds to 0 and is accepted, and text without a leading number also sends 0.
TEST_F(Commands, SpecialCodeTable) {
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
    main.txtLog.Log.Clear();
    main.txtSpecial.SetText(c.text);
    main.cmdSendSpecial.OperatorClick();
    if (c.code >= 0) {
      EXPECT_EQ(port.written, std::vector<uint8_t>{static_cast<uint8_t>(c.code)});
      EXPECT_EQ(Lines(), Strings{"Send " + std::to_string(c.code)});
      EXPECT_TRUE(boxes.shown.empty());
      // Accepted rows all precede the refused ones, so this sees only a background that was never
      // changed. Going back from yellow is checked in the next test.
      EXPECT_EQ(main.txtSpecial.Background(), std::nullopt);
    } else {
      EXPECT_TRUE(port.written.empty());
      EXPECT_TRUE(Lines().empty());
      // The checks below index the first box, so a wrong count has to end the test here.
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, c.message);
      EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
      EXPECT_EQ(boxes.shown[0].caption, "Velmora");
      EXPECT_EQ(main.txtSpecial.Background(), kYellow);
    }
    EXPECT_EQ(main.txtSpecial.Text(), c.text);  // left as typed
  }
}

TEST_F(Commands, RefusedCodeTurnsYellowBeforeTheMessageAndBackOnTheNextGoodOne) {
  std::optional<Colour> backgroundDuringMessage;
  // The hook runs while the message is being shown, so it captures the colour at that moment.
  // Reading the background after the click could not tell which came first.
  boxes.onShow = [&] { backgroundDuringMessage = main.txtSpecial.Background(); };
  main.txtSpecial.SetText("999");
  main.cmdSendSpecial.OperatorClick();
  EXPECT_EQ(backgroundDuringMessage, kYellow);
  main.txtSpecial.SetText("0");
  main.cmdSendSpecial.OperatorClick();
  EXPECT_EQ(main.txtSpecial.Background(), std::nullopt);
  main.cmdSendSpecial.OperatorClick();  // the same code again
  // The refused 999 sent nothing, and repeating an unchanged 0 sends it again.
  EXPECT_EQ(port.written, (std::vector<uint8_t>{0, 0}));
}

TEST_F(Commands, StatusReplyCheckStatusTicksChannelsEightAndNine) {
  // The echo 182 comes first, then the high inhibit byte, the low one and the escrow state. High 1
  // has bit 0 set, which is channel 9 at index 8; low 128 has bit 7 set, which is channel 8 at
  // index 7.
  ReplyWith({182, 1, 128, 0});
  main.cmdStatus.OperatorClick();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(main.Check1[i].Value(), (i == 7 || i == 8) ? 1 : 0) << i;
  EXPECT_EQ(Lines(), (Strings{"Escrow Status 0", "Low Inhibit  10000000", "High Inhibit 00000001",
                              "Receive Get Status 182", "Send 182  - Get Status"}));
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});  // the boxes' handlers stayed quiet
}

TEST_F(Commands, EscrowStatusEnablesAcceptAndRejectEvenOverABusyLockOut) {
  port.Deliver(120);
  EXPECT_FALSE(main.cmdStatus.Enabled());
  ReplyWith({182, 0, 0, 2});
  // Busy has disabled the status button, so the query is called directly. The escrow value 2 ticks
  // Check2, and that in turn enables both buttons despite the lock-out.
  main.GET_STATUS(false);
  EXPECT_EQ(main.Check2.Value(), 1);
  EXPECT_TRUE(main.cmdaccept.Enabled());
  EXPECT_TRUE(main.cmdreject.Enabled());
  EXPECT_EQ(main.txtLog.Log.Part(0), "Escrow Status 2");
}

TEST_F(Commands, ReadyAfterBusyEnablesAllWhateverTheirStateBefore) {
  main.chkEnable.OperatorClick();  // channels disabled, escrow off
  port.Deliver(120);
  EXPECT_TRUE(main.Label3.Visible());
  // The busy lock-out leaves these three controls usable.
  EXPECT_TRUE(main.chkDisableEscrowTime.Enabled());
  EXPECT_TRUE(main.cmdSendSpecial.Enabled());
  EXPECT_TRUE(main.txtSpecial.Enabled());
  port.Deliver(121);
  EXPECT_FALSE(main.Label3.Visible());
  EXPECT_TRUE(main.cmdaccept.Enabled());
  EXPECT_TRUE(main.cmdreject.Enabled());
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(main.Check1[i].Enabled()) << i;
}

TEST_F(Commands, CommandDuringAVendFlashGoesOutAtOnce) {
  // Scripted steps run one per dispatch while the vend flash waits. The first clicks a box in
  // mid-flash; the second finds the byte already written, so sending does not wait for the lamp.
  dispatch.Then([&] { main.Check1[1].OperatorClick(); });
  dispatch.Then([&] { EXPECT_EQ(port.written, std::vector<uint8_t>{132}); });
  port.Deliver(6);
  EXPECT_EQ(main.Shape1[5].FillColour(), kLampBlack);
  EXPECT_EQ(Lines(), (Strings{"Send 132  - Inhibit Channel 2", "Receive 6  - Vend Channel 6"}));
}

}  // namespace
}  // namespace vc::testing
