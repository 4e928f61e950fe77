#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/form/elements.h"
#include "console/line/serial_port.h"
#include "console/platform/platform.h"

namespace vc {

inline constexpr const char* kSettings300 = "300,n,8,2";
inline constexpr const char* kSettings9600 = "9600,n,8,1";
inline constexpr const char* kSettings19200 = "19200,n,8,1";

inline constexpr const char* kChangePortFailureText = "Error occurred when changing comms port.";

// The message of a failed port change; "Error No. " has no colon here, unlike the settings file.
std::string ChangePortFailureText(const Error& error);

// Outer top-left corner of the options dialog for a main window whose outer top-left corner is
// at mainLeft, mainTop (twips): 300 to the right, 600 down.
struct TwipsPoint {
  int left = 0, top = 0;
  friend bool operator==(const TwipsPoint&, const TwipsPoint&) = default;
};
TwipsPoint PlaceOptionsDialog(TwipsPoint mainTopLeft);

// The options dialog: port 1 to 4 and one of three line speeds, applied to the main window's
// serial port on OK. Created for one showing.
class OptionsModel {
 public:
  OptionsModel(SerialPort& port, MessageBoxes& boxes);
  OptionsModel(const OptionsModel&) = delete;
  OptionsModel& operator=(const OptionsModel&) = delete;

  static constexpr const char* kCaption = "Tessary Options";
  static constexpr int kClientWidth = 3690;
  static constexpr int kClientHeight = 2820;

  Frame portFrame;
  std::array<OptionButton, 4> portButtons;  // element i is port i + 1
  Frame speedFrame;
  OptionButton speed300Button, speed9600Button, speed19200Button;
  CommandButton okButton, cancelButton;

  // The port number when the dialog was last activated; the failure path of OK goes back to it.
  int16_t previousPort = 0;

  // The dialog has been shown (or has come back to the front).
  void Activate();
  // Selecting a button clears the others of its frame, for the operator and the program alike;
  // nothing here clears a selection, so the operator cannot leave a group empty.
  void Select(OptionButton& button);
  // The window's close box: no handler of its own, it closes like Cancel.
  void CloseBox() { Close(); }

  bool Closed() const { return closed_; }
  // Called once, when the dialog closes, for the binding to take its window down.
  std::function<void()> OnClose;

 private:
  void OkClick();
  void Close();
  // The speed buttons in the order OK looks at them, with the settings each stands for.
  std::array<std::pair<OptionButton*, const char*>, 3> Speeds();

  OptionGroup portGroup_{{&portButtons[0], &portButtons[1], &portButtons[2], &portButtons[3]}};
  OptionGroup speedGroup_{{&speed300Button, &speed9600Button, &speed19200Button}};
  SerialPort& port_;
  MessageBoxes& boxes_;
  bool closed_ = false;
};

}  // namespace vc
