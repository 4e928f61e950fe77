#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/form/elements.h"
#include "console/line/console_surface.h"
#include "console/line/event_decoder.h"
#include "console/line/line_core.h"
#include "console/line/serial_port.h"
#include "console/line/timing.h"
#include "console/monitor/monitor_log.h"
#include "console/platform/platform.h"
#include "console/platform/settings_store.h"

namespace vc {

// What the main window's check boxes and buttons say, written once: the model builds them from
// these, and a script's names for them are checked here before any model is built.
struct MainWindowCaptions {
  // "Channel  1" (two blanks, as designed), "Channel 2", ... for index 0 to 15.
  static std::string Channel(int index);
  static constexpr const char* kEnableValidator = "Enable &Validator";
  static constexpr const char* kEnableEscrow = "&Enable Escrow";
  static constexpr const char* kDisableEscrowTimeout = "Disable Escrow Timeout";
  static constexpr const char* kAccept = "&Accept";
  static constexpr const char* kReject = "&Reject";
  static constexpr const char* kSendCode = "Send Co&de";
  static constexpr const char* kClearLog = "&Clear Log";
  static constexpr const char* kCheckStatus = "Check &Status";
};

struct MainPlatform {
  SerialPort& port;
  OneShotTimer& timer;
  EventDispatch& dispatch;
  MessageBoxes& boxes;
  SystemInfo& sysInfo;
  Dialogs& dialogs;
  ProgramEnd& end;
  SettingsStore& settings;  // prog.cfg, where host/files_folder.h says
};

class MainWindowModel : public ConsoleSurface, public SettingsWindow {
 public:
  static constexpr int kClientWidth = 7635;
  static constexpr int kClientHeight = 7215;
  static constexpr const char* kCaption = "ZRV Validator Serial Mode Demo";

  explicit MainWindowModel(MainPlatform platform);

  // Window notifications, raised by the binding.
  void Load();
  void Activate();
  // Saves prog.cfg, closes the port and ends the program, once. A failed save is shown in a box
  // to the operator and written to standard error for the system. The system's unload while the
  // operator's failure box is up ends the program at once.
  void Unload(UnloadCause cause = UnloadCause::Operator);

  void QueryStatus(bool silent);
  void ShowPortStatus();

  // What the operator did that the Serial I/O Monitor does not show, for a record of the
  // session: raised before the log is cleared, before Quit unloads, and once the port line
  // shows what Setup > Options left in force.
  enum class OperatorEvent { ClearLog, OptionsClosed, Quit };
  std::function<void(OperatorEvent)> OnOperatorEvent;

  LineCore& Core() { return core_; }
  const EventDecoder& Decoder() const { return decoder_; }
  bool Unloaded() const { return unloaded_; }

  // ConsoleSurface
  void SetLamp(int index, LampState state) override;
  void SetBusyLabelVisible(bool visible) override;
  void SetLockoutEnabled(bool enabled) override;
  void SetChannelBox(int index, CheckState value) override;
  void SetEscrowBox(CheckState value) override;

  // SettingsWindow
  int16_t WindowState() const override { return window.State(); }
  Status SetWindowState(int16_t state) override { return window.SetState(state); }
  float LeftTwips() const override { return window.Left(); }
  float TopTwips() const override { return window.Top(); }

  MainWindowState window;
  Frame inhibitsFrame, vendsFrame, escrowFrame, specialCodesFrame, monitorFrame;
  std::array<CheckBox, 16> inhibitBoxes;
  CheckBox enableValidatorBox, escrowBox, disableEscrowTimeoutBox;
  CommandButton acceptButton, rejectButton;
  Label specialCodeLabel;
  TextBox specialCodeText;
  CommandButton sendCodeButton;
  Label monitorTitle;
  LogBox monitor;
  CommandButton clearLogButton, checkStatusButton;
  Label busyLabel;
  std::array<Lamp, 16> vendLamps;
  std::array<Label, 16> vendLabels;
  StatusBar statusBar;
  MenuItem quitItem, optionsItem, aboutItem;
  int32_t osPlatform = 0;

  SerialPort& port;
  OneShotTimer& timer;
  SystemInfo& systemInfo;

 private:
  void AttachHandlers();
  void Quit();
  void SendWithLine(uint8_t code, std::string line);
  void SendUnlessQuerying(uint8_t code);
  void SendSpecial();
  void Raise(OperatorEvent event) {
    if (OnOperatorEvent) OnOperatorEvent(event);
  }

  MainPlatform platform_;
  LineCore core_;
  EventDecoder decoder_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool saving_ = false;
};

}  // namespace vc
