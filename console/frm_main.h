#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/elements.h"
#include "link/console_surface.h"
#include "link/event_decoder.h"
#include "link/link_core.h"
#include "link/monitor_log.h"
#include "link/platform.h"
#include "link/serial_port.h"
#include "settings/settings_window.h"

namespace vc {

// Opens the program's own modal dialogs; each call returns when its dialog has closed.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowOptions() = 0;
  virtual void ShowAbout() = 0;
};

// Ends the process's event loop once the main window has unloaded.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  virtual void EndProgram() = 0;
};

struct MainPlatform {
  SerialPort& port;
  OneShotTimer& timer;
  EventDispatch& dispatch;
  MessageBoxes& boxes;
  SystemInfo& sysInfo;
  Dialogs& dialogs;
  ProgramEnd& end;
  std::string settingsPath;  // prog.cfg beside the executable
};

// The Serial I/O Monitor as a window element: a multi-line text box over the log.
class LogBox : public Element {
 public:
  LogBox(std::string name, Twips geometry) : Element(std::move(name), geometry) {}
  MonitorLog Log;
};

class StatusBar : public Element {
 public:
  using Element::Element;
  const std::string& Panel1() const { return panel1_; }
  void SetPanel1(std::string text) {
    if (panel1_ == text) return;
    panel1_ = std::move(text);
    Changed();
  }

 private:
  std::string panel1_;
};

// The main window: its state (left, top in twips; 0 normal, 1 minimized, 2 maximized). The
// binding reports the operator's moves and state changes; the program sets the state.
class MainWindowState : public Element {
 public:
  using Element::Element;
  int16_t State() const { return state_; }
  float Left() const { return left_; }
  float Top() const { return top_; }
  [[nodiscard]] Status SetState(int16_t state);
  // From the binding: what the window system did.
  void OperatorMoved(float left, float top) {
    left_ = left;
    top_ = top;
  }
  void OperatorStateChanged(int16_t state) { state_ = state; }

 private:
  int16_t state_ = 0;
  float left_ = 0, top_ = 0;
};

// Who closes the main window: the operator (Quit, the close box), or the system (a request to
// end from outside, such as a shutdown) that cannot wait for anyone to close a message box.
enum class UnloadCause { Operator, System };

class frmMain : public ConsoleSurface, public SettingsWindow {
 public:
  static constexpr int kClientWidth = 7635;
  static constexpr int kClientHeight = 7215;
  static constexpr const char* kCaption = "ZRV Validator Serial Mode Demo";

  explicit frmMain(MainPlatform platform);

  // Window notifications, raised by the binding.
  void Load();
  void Activate();
  // Saves prog.cfg, closes the port and ends the program, once. A failed save is shown in a box
  // to the operator and written to standard error for the system. The system's unload while the
  // operator's failure box is up ends the program at once.
  void Unload(UnloadCause cause = UnloadCause::Operator);

  void GET_STATUS(bool bSilent);
  void ShowPortStatus();

  // What the operator did that the Serial I/O Monitor does not show, for a record of the
  // session: raised before the log is cleared, before Quit unloads, and once the port line
  // shows what Setup > Options left in force.
  enum class OperatorEvent { ClearLog, OptionsClosed, Quit };
  std::function<void(OperatorEvent)> OnOperatorEvent;

  LinkCore& Core() { return core_; }
  const EventDecoder& Decoder() const { return decoder_; }
  bool Unloaded() const { return unloaded_; }

  // ConsoleSurface
  void SetLampColour(int index, Colour colour) override;
  void SetBusyLabelVisible(bool visible) override;
  void SetLockoutEnabled(bool enabled) override;
  void SetChannelBox(int index, int value) override;
  void SetEscrowBox(int value) override;

  // SettingsWindow
  int16_t WindowState() const override { return window.State(); }
  Status SetWindowState(int16_t state) override { return window.SetState(state); }
  float LeftTwips() const override { return window.Left(); }
  float TopTwips() const override { return window.Top(); }

  MainWindowState window;
  Frame Frame1, Frame2, Frame3, fraSpecial, Frame4;
  std::array<CheckBox, 16> Check1;
  CheckBox chkEnable, Check2, chkDisableEscrowTime;
  CommandButton cmdaccept, cmdreject;
  Label lblSpecial;
  TextBox txtSpecial;
  CommandButton cmdSendSpecial;
  Label Label2;
  LogBox txtLog;
  CommandButton cmdclear, cmdStatus;
  Label Label3;
  std::array<Lamp, 16> Shape1;
  std::array<Label, 16> Label1;
  StatusBar stamain;
  MenuItem mnuQuit, mnuSetupOptions, mnuHelpAbout;
  int32_t OsPlatform = 0;

  SerialPort& MSComm1;
  OneShotTimer& Timer1;
  SystemInfo& SysInfo1;

 private:
  void AttachHandlers();
  void Quit();
  void SendWithLine(uint8_t code, std::string line);
  void SendSpecial();
  void Raise(OperatorEvent event) {
    if (OnOperatorEvent) OnOperatorEvent(event);
  }

  MainPlatform platform_;
  LinkCore core_;
  EventDecoder decoder_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool saving_ = false;
};

}  // namespace vc
