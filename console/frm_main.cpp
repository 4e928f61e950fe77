/*
 * Builds the main window and connects its controls to the validator core. Operator clicks become
 * command codes sent through core_, with a line added to the log; in the other direction MSComm1's
 * OnComm runs decoder_, which, like the status query, is handed this window to update. Load
 * applies the settings once, Activate runs a silent status query, and Unload saves, ends the
 * waits, closes the port and ends the program.
 */
#include "console/frm_main.h"

#include <utility>

#include "link/message_set.h"
#include "link/number.h"
#include "link/status_query.h"

namespace vc {
namespace {

// Element deletes its copy operations and the element types take constructor arguments, so an
// array cannot be filled afterwards. Each make(I) result is constructed directly in its slot, in
// index order.
template <class T, std::size_t... I, class Make>
std::array<T, sizeof...(I)> MakeArray(std::index_sequence<I...>, Make make) {
  return {{make(static_cast<int>(I))...}};
}

template <class T, std::size_t N, class Make>
std::array<T, N> MakeArray(Make make) {
  return MakeArray<T>(std::make_index_sequence<N>(), make);
}

}  // namespace

// The index counts from 0: 0 gives "Channel  1" with two spaces, 15 gives "Channel 16".
std::string MainWindowCaptions::Channel(int index) {
  return index == 0 ? "Channel  1" : "Channel " + std::to_string(index + 1);
}

// Members are initialised in the order the class declares them, not the order listed here.
// MSComm1, Timer1 and SysInfo1 read platform before it is moved into platform_, and core_ needs
// platform_ and txtLog to exist already.
frmMain::frmMain(MainPlatform platform)
    : window("frmMain", {0, 0, kClientWidth, kClientHeight}, kCaption),
      Frame1("Frame1", {120, 0, 1695, 6615}, "Inhibits"),
      Frame2("Frame2", {1920, 0, 1695, 6615}, "Vends"),
      Frame3("Frame3", {3720, 0, 3855, 1095}, "Escrow"),
      fraSpecial("fraSpecial", {3720, 1200, 3855, 855}, "Special Codes"),
      Frame4("Frame4", {3720, 2160, 3855, 4695}),
      Check1(MakeArray<CheckBox, 16>([](int i) {
        // Rows are 360 twips (24 pixels) apart; the last box starts at 240 + 360 * 15 = 5640.
        return CheckBox("Check1", {120, 240 + 360 * i, i == 15 ? 1335 : 1215, 495},
                        MainWindowCaptions::Channel(i));
      })),
      chkEnable("chkEnable", {120, 6240, 1455, 255}, MainWindowCaptions::kEnableValidator, 1),
      Check2("Check2", {240, 240, 1815, 255}, MainWindowCaptions::kEnableEscrow),
      chkDisableEscrowTime("chkDisableEscrowTime", {240, 720, 2055, 255},
                           MainWindowCaptions::kDisableEscrowTimeout),
      cmdaccept("cmdaccept", {2520, 240, 1215, 375}, MainWindowCaptions::kAccept),
      cmdreject("cmdreject", {2520, 600, 1215, 375}, MainWindowCaptions::kReject),
      lblSpecial("lblSpecial", {120, 240, 1455, 495}, "Enter s&pecial code to send (0 to 255):"),
      txtSpecial("txtSpecial", {1680, 360, 495, 285}),
      cmdSendSpecial("cmdSendSpecial", {2520, 240, 1215, 495}, MainWindowCaptions::kSendCode),
      Label2("Label2", {720, 120, 2535, 375}, "Serial I/O Monitor"),
      txtLog("txtLog", {240, 480, 3375, 3015}),
      cmdclear("cmdclear", {240, 3600, 1455, 495}, MainWindowCaptions::kClearLog),
      cmdStatus("cmdStatus", {1920, 3600, 1335, 495}, MainWindowCaptions::kCheckStatus),
      Label3("Label3", {240, 4080, 1455, 495}, "BUSY"),
      Shape1(MakeArray<Lamp, 16>([](int i) {
        // The same tops as Label1, so each lamp stands on its label's row.
        return Lamp("Shape1", {960, 360 + 360 * i, 495, 255});
      })),
      Label1(MakeArray<Label, 16>([](int i) {
        return Label("Label1", {120, 360 + 360 * i, i == 0 ? 735 : 1095, 255},
                     "Vend " + std::to_string(i + 1));
      })),
      stamain("stamain", {0, 6960, kClientWidth, 255}),
      mnuQuit("mnuQuit", "Quit"),
      mnuSetupOptions("mnuSetupOptions", "&Options"),
      mnuHelpAbout("mnuHelpAbout", "Help &About"),
      MSComm1(platform.port),
      Timer1(platform.timer),
      SysInfo1(platform.sysInfo),
      platform_(std::move(platform)),
      core_(platform_.port, platform_.timer, platform_.dispatch, txtLog.Log),
      decoder_(core_, *this) {
  // Matches Check2, which starts unticked; its Click handler enables both buttons once it is
  // ticked.
  cmdaccept.SetEnabled(false);
  cmdreject.SetEnabled(false);
  Label3.SetVisible(false);
  AttachHandlers();
}

void frmMain::SendWithLine(uint8_t code, std::string line) {
  core_.SendCode(code);
  txtLog.Log.Prepend(std::move(line));
}

// The status query sets the inhibit and escrow boxes from the validator's reply; their Click
// handlers must not send those values back, so while a query runs these boxes send nothing.
void frmMain::SendUnlessQuerying(uint8_t code) {
  if (core_.InStatusQuery) return;
  SendWithLine(code, SendLine(code));
}

void frmMain::AttachHandlers() {
  for (int i = 0; i < kChannels; ++i) {
    Check1[i].Click = [this, i] {
      // A tick means inhibited. Grey (2) matches neither branch and sends nothing.
      const int value = Check1[i].Value();
      if (value == 1)
        SendUnlessQuerying(InhibitCode(i));
      else if (value == 0)
        SendUnlessQuerying(EnableCode(i));
    };
  }
  Check2.Click = [this] {
    const bool ticked = Check2.Value() == 1;
    SendUnlessQuerying(ticked ? cmd::kEnableEscrow : cmd::kDisableEscrow);
    // Also runs during a status query: the send is held back then, but the buttons still follow
    // the box.
    cmdaccept.SetEnabled(ticked);
    cmdreject.SetEnabled(ticked);
  };
  chkDisableEscrowTime.Click = [this] {
    SendUnlessQuerying(chkDisableEscrowTime.Value() == 1 ? cmd::kDisableEscrowTimeout
                                                         : cmd::kEnableEscrowTimeout);
  };
  chkEnable.Click = [this] {
    // Grey counts as enabled here, while Check2 treats only 1 as ticked.
    const bool enable = chkEnable.Value() != 0;
    const uint8_t code = enable ? cmd::kEnableValidator : cmd::kDisableValidator;
    SendWithLine(code, SendLine(code));
    // SetEnabled raises no Click, so the channel boxes keep their values and send nothing.
    for (auto& box : Check1) box.SetEnabled(enable);
  };
  cmdaccept.Click = [this] { SendWithLine(cmd::kAcceptEscrow, SendLine(cmd::kAcceptEscrow)); };
  cmdreject.Click = [this] { SendWithLine(cmd::kRejectEscrow, SendLine(cmd::kRejectEscrow)); };
  cmdclear.Click = [this] {
    // Raised while the log still holds its lines.
    Raise(OperatorEvent::ClearLog);
    txtLog.Log.Clear();
  };
  cmdStatus.Click = [this] { GET_STATUS(false); };
  cmdSendSpecial.Click = [this] { SendSpecial(); };

  mnuQuit.Click = [this] {
    // Must come before Unload, which finishes by ending the program.
    Raise(OperatorEvent::Quit);
    Unload();
  };
  mnuSetupOptions.Click = [this] {
    platform_.dialogs.ShowOptions();
    // The program may have begun to end while the dialog was open; no new query may start then.
    if (core_.Ending()) return;
    ShowPortStatus();
    Raise(OperatorEvent::OptionsClosed);
    Activate();
  };
  mnuHelpAbout.Click = [this] {
    platform_.dialogs.ShowAbout();
    if (core_.Ending()) return;
    Activate();
  };

  MSComm1.SetOnComm([this] { decoder_.OnComm(); });
}

// Two refusals share one message: "300" reads as 300 and fails the range test, while "40000"
// overflows 16 bits, leaves n without a value and is named by RefusedNumberText. "2.5" rounds to
// even and sends 2.
void frmMain::SendSpecial() {
  const auto n = NumberFromText(txtSpecial.Text());
  if (!n || n.value() < 0 || n.value() > 255) {
    const std::string shown = n ? std::to_string(n.value()) : RefusedNumberText(txtSpecial.Text());
    // The field stays yellow until a later valid code resets it.
    txtSpecial.SetBackground(kYellow);
    platform_.boxes.Show("Command " + shown + "is NOT a valid value", MessageIcon::Exclamation,
                         kAppTitle);
    return;
  }
  const auto code = static_cast<uint8_t>(n.value());
  SendWithLine(code, "Send " + std::to_string(code));
  txtSpecial.SetBackground(std::nullopt);
}

void frmMain::GET_STATUS(bool bSilent) { GetStatus(core_, *this, bSilent); }

void frmMain::Load() {
  if (loaded_) return;
  loaded_ = true;
  OsPlatform = SysInfo1.OSPlatform();
  txtLog.Log.Clear();
  // Cleared before the settings are applied, because a box value changed there raises Click, and
  // those handlers test this flag.
  core_.InStatusQuery = false;
  platform_.settings.Load(MSComm1, *this);
  ShowPortStatus();
}

void frmMain::Activate() {
  if (core_.Ending()) return;
  GET_STATUS(true);
}

void frmMain::Unload(UnloadCause cause) {
  if (unloaded_) {
    // The box ends with the program; the rest of the unload runs when the box's loop returns.
    if (cause == UnloadCause::System && saving_) platform_.end.EndProgram();
    return;
  }
  // Set before Save, whose failure box can let a second Unload in; that call then stops at the
  // check above instead of saving again.
  unloaded_ = true;
  saving_ = true;
  platform_.settings.Save(MSComm1, *this,
                          cause == UnloadCause::System ? SaveFailureReport::StandardError
                                                       : SaveFailureReport::MessageBox);
  saving_ = false;
  // Whatever waits further down ends now; the port goes with the window.
  core_.EndWaits();
  (void)MSComm1.SetPortOpen(false);
  platform_.end.EndProgram();
}

// Shows the settings up to the first comma as the baud rate: "9600,n,8,1" gives "9600". Without a
// comma the whole string is shown.
void frmMain::ShowPortStatus() {
  const std::string settings = MSComm1.Settings();
  stamain.SetPanel1("Port " + std::to_string(MSComm1.CommPort()) + ": " +
                    (MSComm1.PortOpen() ? "enabled" : "disabled") +
                    " : Baud rate = " + settings.substr(0, settings.find(',')));
}

// The index must be 0 to 15; the array access is not checked.
void frmMain::SetLamp(int index, LampState state) {
  Shape1[index].SetFillColour(LampColour(state));
}

void frmMain::SetBusyLabelVisible(bool visible) { Label3.SetVisible(visible); }

// Overwrites the enabled states the Check2 and chkEnable handlers set earlier; they are not
// remembered.
void frmMain::SetLockoutEnabled(bool enabled) {
  for (auto& box : Check1) box.SetEnabled(enabled);
  chkEnable.SetEnabled(enabled);
  cmdaccept.SetEnabled(enabled);
  cmdreject.SetEnabled(enabled);
  cmdStatus.SetEnabled(enabled);
  Check2.SetEnabled(enabled);
}

// A changed value raises Click even on a disabled box, so InStatusQuery must be set if the value
// is not to be sent back.
void frmMain::SetChannelBox(int index, int value) { Check1[index].SetValue(value); }

// A change also switches the accept and reject buttons, through Check2's Click handler.
void frmMain::SetEscrowBox(int value) { Check2.SetValue(value); }

}  // namespace vc
