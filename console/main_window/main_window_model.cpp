/*
 * Builds the main window's elements with their positions and captions, and turns the operator's
 * clicks into one-byte codes sent to the validator through the line core. Received bytes travel
 * the other way: the decoder and the status query call back into the model, which changes lamps,
 * check boxes and locked controls. Both directions share the query flag in the line core, so that
 * a box set from a reply does not send its value out again. Loading comes first and reads the
 * settings; activation then queries the validator; unloading saves the settings, ends the waits
 * and closes the port.
 */
#include "console/main_window/main_window_model.h"

#include <utility>

#include "console/form/number.h"
#include "console/line/status_query.h"
#include "protocol/message_set.h"

namespace vc {
namespace {

// Calls make once per index, in order from 0, and constructs the array directly from the results,
// so T needs no default constructor.
template <class T, std::size_t... I, class Make>
std::array<T, sizeof...(I)> MakeArray(std::index_sequence<I...>, Make make) {
  return {{make(static_cast<int>(I))...}};
}

template <class T, std::size_t N, class Make>
std::array<T, N> MakeArray(Make make) {
  return MakeArray<T>(std::make_index_sequence<N>(), make);
}

}  // namespace

std::string MainWindowCaptions::Channel(int index) {
  return index == 0 ? "Channel  1" : "Channel " + std::to_string(index + 1);
}

// Members are built in the order the header declares them, and the last three depend on it: core_
// takes its references from platform_ and the log from monitor, and decoder_ takes core_. They
// read platform_ because the parameter has been moved from by then.
MainWindowModel::MainWindowModel(MainPlatform platform)
    : window("mainWindow", {0, 0, kClientWidth, kClientHeight}, kCaption),
      inhibitsFrame("inhibitsFrame", {120, 0, 1695, 6615}, "Inhibits"),
      vendsFrame("vendsFrame", {1920, 0, 1695, 6615}, "Vends"),
      escrowFrame("escrowFrame", {3720, 0, 3855, 1095}, "Escrow"),
      specialCodesFrame("specialCodesFrame", {3720, 1200, 3855, 855}, "Special Codes"),
      monitorFrame("monitorFrame", {3720, 2160, 3855, 4695}),
      inhibitBoxes(MakeArray<CheckBox, 16>([](int i) {
        // The boxes stand 360 twips apart: index 15 starts at 240 + 5400 = 5640 and ends at 6135,
        // just above the enable box at 6240.
        return CheckBox("inhibitBox", {120, 240 + 360 * i, i == 15 ? 1335 : 1215, 495},
                        MainWindowCaptions::Channel(i));
      })),
      enableValidatorBox("enableValidatorBox", {120, 6240, 1455, 255},
                         MainWindowCaptions::kEnableValidator, CheckState::Ticked),
      escrowBox("escrowBox", {240, 240, 1815, 255}, MainWindowCaptions::kEnableEscrow),
      disableEscrowTimeoutBox("disableEscrowTimeoutBox", {240, 720, 2055, 255},
                              MainWindowCaptions::kDisableEscrowTimeout),
      acceptButton("acceptButton", {2520, 240, 1215, 375}, MainWindowCaptions::kAccept),
      rejectButton("rejectButton", {2520, 600, 1215, 375}, MainWindowCaptions::kReject),
      specialCodeLabel("specialCodeLabel", {120, 240, 1455, 495},
                       "Enter s&pecial code to send (0 to 255):"),
      specialCodeText("specialCodeText", {1680, 360, 495, 285}),
      sendCodeButton("sendCodeButton", {2520, 240, 1215, 495}, MainWindowCaptions::kSendCode),
      monitorTitle("monitorTitle", {720, 120, 2535, 375}, "Serial I/O Monitor"),
      monitor("monitor", {240, 480, 3375, 3015}),
      clearLogButton("clearLogButton", {240, 3600, 1455, 495}, MainWindowCaptions::kClearLog),
      checkStatusButton("checkStatusButton", {1920, 3600, 1335, 495},
                        MainWindowCaptions::kCheckStatus),
      busyLabel("busyLabel", {240, 4080, 1455, 495}, "BUSY"),
      vendLamps(MakeArray<Lamp, 16>([](int i) {
        return Lamp("vendLamp", {960, 360 + 360 * i, 495, 255});
      })),
      vendLabels(MakeArray<Label, 16>([](int i) {
        return Label("vendLabel", {120, 360 + 360 * i, i == 0 ? 735 : 1095, 255},
                     "Vend " + std::to_string(i + 1));
      })),
      statusBar("statusBar", {0, 6960, kClientWidth, 255}),
      quitItem("quitItem", "Quit"),
      optionsItem("optionsItem", "&Options"),
      aboutItem("aboutItem", "Help &About"),
      port(platform.port),
      timer(platform.timer),
      systemInfo(platform.sysInfo),
      platform_(std::move(platform)),
      core_(platform_.port, platform_.timer, platform_.dispatch, monitor.Log),
      decoder_(core_, *this) {
  // Both buttons stay off until the escrow box is ticked or a Ready event lifts the lock-out.
  acceptButton.SetEnabled(false);
  rejectButton.SetEnabled(false);
  busyLabel.SetVisible(false);
  AttachHandlers();
}

void MainWindowModel::SendWithLine(uint8_t code, std::string line) {
  core_.SendCode(code);
  monitor.Log.Prepend(std::move(line));
}

// The status query sets the inhibit and escrow boxes from the validator's reply; their Click
// handlers must not send those values back, so while a query runs these boxes send nothing.
void MainWindowModel::SendUnlessQuerying(uint8_t code) {
  if (core_.InStatusQuery) return;
  SendWithLine(code, SendLine(code));
}

// The handlers capture this model's address, so it must stay where it was built for as long as
// they can be called.
void MainWindowModel::AttachHandlers() {
  for (int i = 0; i < kChannels; ++i) {
    inhibitBoxes[i].Click = [this, i] {
      const CheckState value = inhibitBoxes[i].Value();
      // A grey box matches neither branch and sends nothing.
      if (value == CheckState::Ticked)
        SendUnlessQuerying(InhibitCode(i));
      else if (value == CheckState::Unticked)
        SendUnlessQuerying(EnableCode(i));
    };
  }
  escrowBox.Click = [this] {
    const bool ticked = escrowBox.Value() == CheckState::Ticked;
    SendUnlessQuerying(ticked ? cmd::kEnableEscrow : cmd::kDisableEscrow);
    // The buttons follow the tick even during a query, when the code itself is held back.
    acceptButton.SetEnabled(ticked);
    rejectButton.SetEnabled(ticked);
  };
  disableEscrowTimeoutBox.Click = [this] {
    SendUnlessQuerying(disableEscrowTimeoutBox.Value() == CheckState::Ticked
                           ? cmd::kDisableEscrowTimeout
                           : cmd::kEnableEscrowTimeout);
  };
  enableValidatorBox.Click = [this] {
    // Grey counts as enabled here; only an unticked box sends the disable code.
    const bool enable = enableValidatorBox.Value() != CheckState::Unticked;
    const uint8_t code = enable ? cmd::kEnableValidator : cmd::kDisableValidator;
    // Sent without the query check, because a status reply never sets this box.
    SendWithLine(code, SendLine(code));
    for (auto& box : inhibitBoxes) box.SetEnabled(enable);
  };
  acceptButton.Click = [this] { SendWithLine(cmd::kAcceptEscrow, SendLine(cmd::kAcceptEscrow)); };
  rejectButton.Click = [this] { SendWithLine(cmd::kRejectEscrow, SendLine(cmd::kRejectEscrow)); };
  clearLogButton.Click = [this] {
    // Raised first so that a listener can still read the log.
    Raise(OperatorEvent::ClearLog);
    monitor.Log.Clear();
  };
  checkStatusButton.Click = [this] { QueryStatus(false); };
  sendCodeButton.Click = [this] { SendSpecial(); };

  quitItem.Click = [this] {
    Raise(OperatorEvent::Quit);
    Unload();
  };
  optionsItem.Click = [this] {
    platform_.dialogs.ShowOptions();
    // The program may have ended while the dialog was open; nothing more should then touch the
    // port or the window.
    if (core_.Ending()) return;
    ShowPortStatus();
    Raise(OperatorEvent::OptionsClosed);
    Activate();
  };
  aboutItem.Click = [this] {
    platform_.dialogs.ShowAbout();
    if (core_.Ending()) return;
    Activate();
  };

  // While a status query runs, the decoder returns without reading, which leaves the reply bytes
  // for the query.
  port.SetOnComm([this] { decoder_.OnComm(); });
}

void MainWindowModel::SendSpecial() {
  const auto n = NumberFromText(specialCodeText.Text());
  // The failed conversion is tested first because value() throws on an error. The range test must
  // precede the cast, where 256 would wrap to 0.
  if (!n || n.value() < 0 || n.value() > 255) {
    const std::string shown =
        n ? std::to_string(n.value()) : RefusedNumberText(specialCodeText.Text());
    specialCodeText.SetBackground(kYellow);
    platform_.boxes.Show("Command " + shown + "is NOT a valid value", MessageIcon::Exclamation,
                         kAppTitle);
    return;
  }
  const auto code = static_cast<uint8_t>(n.value());
  SendWithLine(code, "Send " + std::to_string(code));
  // The yellow of an earlier refusal lasts until a valid code has been sent.
  specialCodeText.SetBackground(std::nullopt);
}

// Blocks for up to about a second while dispatching events, so other handlers can run inside this
// call. Silent drops the log lines only; the boxes are still updated.
void MainWindowModel::QueryStatus(bool silent) { GetStatus(core_, *this, silent); }

void MainWindowModel::Load() {
  if (loaded_) return;
  loaded_ = true;
  osPlatform = systemInfo.OSPlatform();
  monitor.Log.Clear();
  core_.InStatusQuery = false;
  // The settings are loaded before the status line is written, so that it shows the port they
  // leave in force.
  platform_.settings.Load(port, *this);
  ShowPortStatus();
}

void MainWindowModel::Activate() {
  // The query sends its code before its first look at the ending flag, so the check has to be made
  // here.
  if (core_.Ending()) return;
  QueryStatus(true);
}

void MainWindowModel::Unload(UnloadCause cause) {
  if (unloaded_) {
    // The box ends with the program; the rest of the unload runs when the box's loop returns.
    if (cause == UnloadCause::System && saving_) platform_.end.EndProgram();
    return;
  }
  // Set before saving, because the failure box can let a second unload in; that call must not save
  // again.
  unloaded_ = true;
  saving_ = true;
  platform_.settings.Save(port, *this,
                          cause == UnloadCause::System ? SaveFailureReport::StandardError
                                                       : SaveFailureReport::MessageBox);
  saving_ = false;
  // Whatever waits further down ends now; the port goes with the window.
  core_.EndWaits();
  (void)port.SetPortOpen(false);
  // Reached a second time if the system already ended the program during the box, so EndProgram
  // must accept repeated calls.
  platform_.end.EndProgram();
}

void MainWindowModel::ShowPortStatus() {
  const std::string settings = port.Settings();
  // Settings of "300,n,8,2" on closed port 1 give "Port 1: disabled : Baud rate = 300". Without a
  // comma the whole text would be shown.
  statusBar.SetPanel1("Port " + std::to_string(port.CommPort()) + ": " +
                      (port.PortOpen() ? "enabled" : "disabled") +
                      " : Baud rate = " + settings.substr(0, settings.find(',')));
}

void MainWindowModel::SetLamp(int index, LampState state) {
  vendLamps[index].SetFillColour(LampColour(state));
}

void MainWindowModel::SetBusyLabelVisible(bool visible) { busyLabel.SetVisible(visible); }

// The special code controls, the escrow timeout box and the clear button are outside this set and
// keep working while the validator is busy.
void MainWindowModel::SetLockoutEnabled(bool enabled) {
  for (auto& box : inhibitBoxes) box.SetEnabled(enabled);
  enableValidatorBox.SetEnabled(enabled);
  acceptButton.SetEnabled(enabled);
  rejectButton.SetEnabled(enabled);
  checkStatusButton.SetEnabled(enabled);
  escrowBox.SetEnabled(enabled);
}

void MainWindowModel::SetChannelBox(int index, CheckState value) {
  inhibitBoxes[index].SetValue(value);
}

// A changed value raises Click, which also switches the accept and reject buttons to match the
// reply.
void MainWindowModel::SetEscrowBox(CheckState value) { escrowBox.SetValue(value); }

}  // namespace vc
