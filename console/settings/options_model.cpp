#include "console/settings/options_model.h"

#include <algorithm>
#include <optional>

namespace vc {

std::string ChangePortFailureText(const Error& error) {
  return std::string(kChangePortFailureText) + "\r\nError No. " + std::to_string(error.number) +
         " : " + error.description;
}

TwipsPoint PlaceOptionsDialog(TwipsPoint mainTopLeft) {
  return {mainTopLeft.left + 300, mainTopLeft.top + 600};
}

OptionsModel::OptionsModel(SerialPort& port, MessageBoxes& boxes)
    : portFrame("portFrame", {0, 0, 1335, 2295}, "Serial Comms"),
      portButtons{OptionButton("portButton", {120, 240, 855, 375}, "Port 1"),
                  OptionButton("portButton", {120, 540, 855, 375}, "Port 2"),
                  OptionButton("portButton", {120, 840, 855, 375}, "Port 3"),
                  OptionButton("portButton", {120, 1140, 855, 375}, "Port 4")},
      speedFrame("speedFrame", {1440, 0, 2175, 2295}, "Transmission Mode"),
      speed300Button("speed300Button", {120, 240, 1815, 375},
                     "300 baud (no parity, 8 bits, 2 stop bits)"),
      speed9600Button("speed9600Button", {120, 720, 1815, 375},
                      "9600 baud (no parity, 8 bits, 1 stop bit)"),
      speed19200Button("speed19200Button", {120, 1320, 1815, 615},
                       "19200 baud (no parity, 8 bits, 1 stop bit)"),
      okButton("okButton", {960, 2400, 1215, 375}, "OK"),
      cancelButton("cancelButton", {2400, 2400, 1215, 375}, "Cancel"),
      port_(port),
      boxes_(boxes) {
  speedGroup_.Select(speed300Button);
  okButton.Click = [this] { OkClick(); };
  cancelButton.Click = [this] { Close(); };
}

void OptionsModel::Activate() {
  previousPort = port_.CommPort();
  // Only ports 1 to 4 have a button; for any other number no port button is selected, and OK
  // then keeps the port number as it is.
  if (previousPort >= 1 && previousPort <= static_cast<int>(portButtons.size()))
    Select(portButtons[previousPort - 1]);
  const std::string settings = port_.Settings();
  for (const auto& [button, text] : Speeds()) {
    if (settings == text) {
      Select(*button);
      break;
    }
  }
}

void OptionsModel::Select(OptionButton& button) {
  (portGroup_.Contains(button) ? portGroup_ : speedGroup_).Select(button);
}

void OptionsModel::OkClick() {
  if (closed_) return;
  const auto apply = [this]() -> Status {
    if (port_.PortOpen())
      if (Status failed = port_.SetPortOpen(false)) return failed;
    for (std::size_t i = 0; i < portButtons.size(); ++i) {
      if (!portButtons[i].Selected()) continue;
      if (Status failed = port_.SetCommPort(static_cast<int16_t>(i + 1))) return failed;
      break;
    }
    // The port opens with the settings it had; the new speed is set on the open port.
    if (Status failed = port_.SetPortOpen(true)) return failed;
    for (const auto& [button, text] : Speeds())
      if (button->Selected()) return port_.SetSettings(text);
    return std::nullopt;
  };
  const Status failed = apply();
  if (!failed) return Close();

  boxes_.Show(ChangePortFailureText(*failed), MessageIcon::None, kAppTitle);
  // The way back can fail as well: the previous port may be gone, or the failure came after the
  // new port had opened, and an open port refuses a new number. The operator has had the one
  // message and the dialog stays open to choose again, so these are left unreported.
  (void)port_.SetCommPort(previousPort);
  (void)port_.SetPortOpen(true);
}

void OptionsModel::Close() {
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose();
}

std::array<std::pair<OptionButton*, const char*>, 3> OptionsModel::Speeds() {
  return {{{&speed300Button, kSettings300},
           {&speed9600Button, kSettings9600},
           {&speed19200Button, kSettings19200}}};
}

}  // namespace vc
