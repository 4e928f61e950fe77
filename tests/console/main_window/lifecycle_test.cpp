/*
 * Follows the window model from construction through Load and Activate to the one unload that
 * saves prog.cfg, closes the port and ends the program. Load reads the settings file and opens the
 * port it names, and an activation runs a silent status query. Quit, the close box and a system
 * signal all lead to the same unload, which ends the program once even when it is called again or
 * from inside a wait or a message box. The tests script the fakes first and then compare the
 * settings file, the boxes shown and the count of program ends.
 */
#include <fstream>
#include <sstream>

#include "tests/console/main_window/main_window_model_fixture.h"
#include "tests/support/named_rows.h"
#include "tests/support/stderr_capture.h"

namespace vc::testing {
namespace {

using Strings = std::vector<std::string>;
using vc::testing::PrintTo;

// Binary mode keeps the carriage returns for exact comparison. A missing file reads as an empty
// string, so tests of absence ask the file system instead.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the test goes on.
  std::ofstream(path, std::ios::binary) << text;
}

class Lifecycle : public MainFixture {};

TEST_F(Lifecycle, InitialStateOfTheWindow) {
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(main.inhibitBoxes[i].Value(), CheckState::Unticked);
    EXPECT_TRUE(main.inhibitBoxes[i].Enabled());
    EXPECT_EQ(main.vendLamps[i].FillColour(), kLampGrey);
    EXPECT_TRUE(main.vendLabels[i].Visible());
    EXPECT_EQ(main.vendLabels[i].Text(), "Vend " + std::to_string(i + 1));
  }
  EXPECT_EQ(main.inhibitBoxes[0].Caption(), "Channel  1");
  EXPECT_EQ(main.inhibitBoxes[1].Caption(), "Channel 2");
  EXPECT_EQ(main.inhibitBoxes[15].Caption(), "Channel 16");
  EXPECT_EQ(main.inhibitBoxes[15].Geometry().width - main.inhibitBoxes[14].Geometry().width, 120);
  EXPECT_EQ(main.vendLabels[1].Geometry().width - main.vendLabels[0].Geometry().width, 360);
  EXPECT_EQ(main.enableValidatorBox.Value(), CheckState::Ticked);
  EXPECT_EQ(main.escrowBox.Value(), CheckState::Unticked);
  EXPECT_EQ(main.disableEscrowTimeoutBox.Value(), CheckState::Unticked);
  EXPECT_FALSE(main.acceptButton.Enabled());
  EXPECT_FALSE(main.rejectButton.Enabled());
  EXPECT_TRUE(main.sendCodeButton.Enabled());
  EXPECT_TRUE(main.checkStatusButton.Enabled());
  EXPECT_FALSE(main.busyLabel.Visible());
  EXPECT_TRUE(main.specialCodeText.Text().empty());
  EXPECT_EQ(main.specialCodeText.Background(), std::nullopt);
  EXPECT_TRUE(main.monitor.Log.Empty());
  EXPECT_TRUE(main.statusBar.Panel1().empty());
  EXPECT_TRUE(timer.Enabled());
  // Construction does not open the port; that is left to Load, once the settings are read.
  EXPECT_FALSE(port.PortOpen());
}

TEST_F(Lifecycle, LoadWithoutSettingsFileReportsAndShowsThePortClosed) {
  sysInfo.platform = 2;
  // A leftover line and a set flag, both of which Load must clear.
  main.monitor.Log.Prepend("left over");
  main.Core().InStatusQuery = true;
  main.Load();
  EXPECT_EQ(main.osPlatform, 2);
  EXPECT_TRUE(main.monitor.Log.Empty());
  EXPECT_FALSE(main.Core().InStatusQuery);
  ASSERT_EQ(boxes.shown.size(), 1u);
  // rfind with position 0 matches at the start only, so a result of 0 means the text begins this
  // way; the error number that follows is left open.
  EXPECT_EQ(boxes.shown[0].text.rfind("Unable to load prog.cfg file\r\nError No.: ", 0), 0u);
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Stop);
  EXPECT_EQ(main.statusBar.Panel1(), "Port 1: disabled : Baud rate = 300");
}

TEST_F(Lifecycle, LoadOpensThePortNamedInTheFile) {
  // The first field of SETTINGS, 19200, becomes the baud rate in the status bar, and INIT_STATE
  // the window state.
  WriteFile(CfgPath(), "COMM=2\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=2\r\n");
  main.Load();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(main.window.State(), 2);
  EXPECT_EQ(main.statusBar.Panel1(), "Port 2: enabled : Baud rate = 19200");
}

TEST_F(Lifecycle, PortThatWillNotOpenIsShownDisabledWithItsSpeed) {
  WriteFile(CfgPath(), "COMM=3\r\nSETTINGS=9600,n,8,1\r\n");
  // Makes opening port 3 fail; the status bar must still take port and speed from the file.
  port.heldPorts = {3};
  main.Load();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text.rfind("Unable to open serial comms port.\r\nError No.: ", 0), 0u);
  EXPECT_EQ(main.statusBar.Panel1(), "Port 3: disabled : Baud rate = 9600");
}

TEST_F(Lifecycle, ActivateRunsASilentStatusQuery) {
  port.OpenForTest();
  // 4 is bit 2 of the lower byte, so box 2; an escrow byte of 1 ticks the escrow box, and through
  // it enables accept.
  ReplyWith({182, 0, 4, 1});
  main.Activate();
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});
  EXPECT_TRUE(main.monitor.Log.Empty());
  EXPECT_EQ(main.inhibitBoxes[2].Value(), CheckState::Ticked);
  EXPECT_EQ(main.escrowBox.Value(), CheckState::Ticked);
  EXPECT_TRUE(main.acceptButton.Enabled());
}

TEST_F(Lifecycle, ReturnFromEachDialogIsOneActivation) {
  port.OpenForTest();
  main.aboutItem.OperatorClick();
  EXPECT_EQ(dialogs.about, 1);
  // One byte per dialog: the single 182 of the query run on return. No reply is scripted, so each
  // query times out.
  EXPECT_EQ(port.written.size(), 1u);
  main.optionsItem.OperatorClick();
  EXPECT_EQ(dialogs.options, 1);
  EXPECT_EQ(port.written.size(), 2u);
  // A message box is no activation.
  main.specialCodeText.SetText("-5");
  main.sendCodeButton.OperatorClick();
  EXPECT_EQ(port.written.size(), 2u);
  EXPECT_TRUE(main.monitor.Log.Empty());  // silent queries, timeouts included
}

TEST_F(Lifecycle, OptionsDialogIsFollowedByThePortLine) {
  // Plays the operator changing the port while the dialog is open; the panel has to be written
  // after it closes to show this.
  dialogs.onOptions = [&] {
    (void)port.SetCommPort(2);
    (void)port.SetSettings("19200,n,8,1");
    (void)port.SetPortOpen(true);
  };
  main.optionsItem.OperatorClick();
  EXPECT_EQ(main.statusBar.Panel1(), "Port 2: enabled : Baud rate = 19200");
}

TEST_F(Lifecycle, QuitSavesOnceClosesThePortAndEnds) {
  port.OpenForTest();
  main.window.OperatorMoved(1200, 900);
  main.quitItem.OperatorClick();
  main.Unload();  // the window's own unload after Quit must not save again
  EXPECT_EQ(end.ends, 1);
  EXPECT_FALSE(port.PortOpen());
  EXPECT_EQ(ReadFile(CfgPath()),
            "COMM=1\r\nSETTINGS=300,n,8,2\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n");
}

TEST_F(Lifecycle, QuitDuringAVendFlashEndsAtOnce) {
  port.OpenForTest();
  dispatch.Then([&] { main.quitItem.OperatorClick(); });
  port.Deliver(2);
  EXPECT_EQ(end.ends, 1);
  // One dispatch only: the flash wait ends in the pass in which the window unloaded.
  EXPECT_EQ(dispatch.dispatches, 1);
  EXPECT_EQ(main.vendLamps[1].FillColour(), kLampRed);  // nothing after the wait ran
  EXPECT_FALSE(ReadFile(CfgPath()).empty());
}

TEST_F(Lifecycle, QuitDuringAStatusQueryEndsAtOnce) {
  port.OpenForTest();
  dispatch.Then([&] { main.quitItem.OperatorClick(); });
  main.checkStatusButton.OperatorClick();
  EXPECT_EQ(end.ends, 1);
  // The send line is still the newest, so the abandoned query logged no timeout.
  EXPECT_EQ(main.monitor.Log.Part(0), "Send 182  - Get Status");
  // With the file removed, a second save would bring it back.
  std::filesystem::remove(CfgPath());
  main.Unload();
  EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

TEST_F(Lifecycle, MinimizedIsSavedAsNormalAtTheOrigin) {
  // Position and state both give way on saving: -32000 becomes 0, and state 1, minimized, becomes
  // 0.
  main.window.OperatorMoved(-32000, -32000);
  main.window.OperatorStateChanged(1);
  main.Unload();
  EXPECT_EQ(ReadFile(CfgPath()),
            "COMM=1\r\nSETTINGS=300,n,8,2\r\nINIT_STATE=0\r\nLEFT =0\r\nTOP =0\r\n");
}

// How the window is closed when prog.cfg cannot be saved (the name is taken by a directory).
enum class Closing { Quit, CloseBox, Signal };

// One way of closing and where its failure is reported: in a box or on standard error, not both.
struct FailedSaveCase {
  const char* name;
  Closing closing;
  bool box;               // the stop box "Unable to save to prog.cfg file", caption "Velmora"
  std::string errorLine;  // on standard error
};

class FailedSave : public MainFixture, public ::testing::WithParamInterface<FailedSaveCase> {};

// The operator is told in a box; the system, which may be shutting down with nobody to press OK,
// gets one line on standard error. Either way the window goes on unloading once.
TEST_P(FailedSave, IsToldWhereItCanBeSeenAndTheWindowGoesOnUnloading) {
  const FailedSaveCase& c = GetParam();
  std::filesystem::create_directory(CfgPath());
  port.OpenForTest();
  bool portOpenUnderBox = false;
  // Notes the port's state at the moment the box is up; after the unload it would be closed in
  // every case.
  boxes.onShow = [&] { portOpenUnderBox = port.PortOpen(); };
  StderrCapture errors;
  switch (c.closing) {
    case Closing::Quit:
      main.quitItem.OperatorClick();
      break;
    case Closing::CloseBox:
      main.Unload();
      break;
    case Closing::Signal:
      main.Unload(UnloadCause::System);
      break;
  }
  EXPECT_EQ(errors.Text(), c.errorLine);
  if (c.box) {
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Unable to save to prog.cfg file");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Stop);
    EXPECT_EQ(boxes.shown[0].caption, "Velmora");
    EXPECT_TRUE(portOpenUnderBox) << "the box comes before the port closes";
  } else {
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
  }
  EXPECT_EQ(end.ends, 1);
  EXPECT_FALSE(port.PortOpen());
  EXPECT_TRUE(std::filesystem::is_directory(CfgPath()));
  main.Unload(UnloadCause::System);  // a later signal finds nothing left to do
  EXPECT_EQ(end.ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, FailedSave,
                         ::testing::Values(FailedSaveCase{"Quit", Closing::Quit, true, ""},
                                           FailedSaveCase{"CloseBox", Closing::CloseBox, true, ""},
                                           FailedSaveCase{"Signal", Closing::Signal, false,
                                                          "Unable to save to prog.cfg file\n"}),
                         vc::testing::RowName());

// A signal while the operator's failure box is up ends the program there and then; the rest of
// the unload follows when the box has gone, and nothing is saved or shown twice.
TEST_F(Lifecycle, SignalUnderTheQuitFailureBoxEndsTheProgramAtOnce) {
  std::filesystem::create_directory(CfgPath());
  port.OpenForTest();
  // Stays -1 if no box is shown, which no real count of ends could equal.
  int endsUnderBox = -1;
  boxes.onShow = [&] {
    main.Unload(UnloadCause::System);
    endsUnderBox = end.ends;
  };
  StderrCapture errors;
  main.quitItem.OperatorClick();
  EXPECT_EQ(endsUnderBox, 1);
  EXPECT_EQ(boxes.shown.size(), 1u);
  // The failure was already told in the box, so the signal's unload adds no line on standard
  // error.
  EXPECT_EQ(errors.Text(), "");
  EXPECT_FALSE(port.PortOpen());
}

// A signal while the start-up message about prog.cfg is up: the window unloads from inside that
// box, and a save that fails adds no second box.
TEST_F(Lifecycle, SignalDuringTheStartUpMessageEndsWithoutAnotherBox) {
  // The directory defeats both the load, which raises the first box, and the later save.
  std::filesystem::create_directory(CfgPath());
  boxes.onShow = [&] {
    // Unloads from the first box only; a second box would then be counted without unloading again.
    if (boxes.shown.size() == 1) main.Unload(UnloadCause::System);
  };
  StderrCapture errors;
  main.Load();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text.rfind("Unable to load prog.cfg file\r\n", 0), 0u);
  EXPECT_TRUE(main.Unloaded());
  EXPECT_EQ(end.ends, 1);
  EXPECT_EQ(errors.Text(), "Unable to save to prog.cfg file\n");
}

}  // namespace
}  // namespace vc::testing
