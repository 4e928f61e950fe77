#include "settings/frm_options.h"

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

frmOptions::frmOptions(SerialPort& port, MessageBoxes& boxes)
    : fraCommPOrt("fraCommPOrt", {0, 0, 1335, 2295}, "Serial Comms"),
      optComm{OptionButton("optComm", {120, 240, 855, 375}, "Port 1"),
              OptionButton("optComm", {120, 540, 855, 375}, "Port 2"),
              OptionButton("optComm", {120, 840, 855, 375}, "Port 3"),
              OptionButton("optComm", {120, 1140, 855, 375}, "Port 4")},
      fraTransmission("fraTransmission", {1440, 0, 2175, 2295}, "Transmission Mode"),
      opt300baud("opt300baud", {120, 240, 1815, 375}, "300 baud (no parity, 8 bits, 2 stop bits)"),
      opt9600baud("opt9600baud", {120, 720, 1815, 375},
                  "9600 baud (no parity, 8 bits, 1 stop bit)"),
      opt19200baud("opt19200baud", {120, 1320, 1815, 615},
                   "19200 baud (no parity, 8 bits, 1 stop bit)"),
      cmdOK("cmdOK", {960, 2400, 1215, 375}, "OK"),
      cmdCancel("cmdCancel", {2400, 2400, 1215, 375}, "Cancel"),
      port_(port),
      boxes_(boxes) {
  speedGroup_.Select(opt300baud);
  cmdOK.Click = [this] { OkClick(); };
  cmdCancel.Click = [this] { Close(); };
}

void frmOptions::Activate() {
  PreviousPort = port_.CommPort();
  // Only ports 1 to 4 have a button; for any other number no port button is selected, and OK
  // then keeps the port number as it is.
  if (PreviousPort >= 1 && PreviousPort <= static_cast<int>(optComm.size()))
    Select(optComm[PreviousPort - 1]);
  const std::string settings = port_.Settings();
  for (const auto& [button, text] : Speeds()) {
    if (settings == text) {
      Select(*button);
      break;
    }
  }
}

void frmOptions::Select(OptionButton& button) {
  (portGroup_.Contains(button) ? portGroup_ : speedGroup_).Select(button);
}

void frmOptions::OkClick() {
  if (closed_) return;
  const auto apply = [this]() -> Status {
    if (port_.PortOpen())
      if (Status failed = port_.SetPortOpen(false)) return failed;
    for (std::size_t i = 0; i < optComm.size(); ++i) {
      if (!optComm[i].Selected()) continue;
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
  (void)port_.SetCommPort(PreviousPort);
  (void)port_.SetPortOpen(true);
}

void frmOptions::Close() {
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose();
}

std::array<std::pair<OptionButton*, const char*>, 3> frmOptions::Speeds() {
  return {{{&opt300baud, kSettings300},
           {&opt9600baud, kSettings9600},
           {&opt19200baud, kSettings19200}}};
}

}  // namespace vc
