#pragma once

#include <QString>
#include <functional>

#include "console/line/serial_port.h"
#include "console/platform/platform.h"

class QWidget;

namespace vc {

// Setup > Options: shows the options dialog modally, 600 twips below and 300 to the right of the
// main window's outer top-left corner, working directly on `port`; returns once it has closed.
// `deviceForPort`, when given, names the device behind port numbers 1 to 4 for the tooltips.
void RunOptionsDialog(QWidget* mainWindow, SerialPort& port, MessageBoxes& boxes,
                      std::function<QString(int)> deviceForPort = {});

}  // namespace vc
