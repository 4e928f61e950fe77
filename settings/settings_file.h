#pragma once

#include <string>

#include "link/platform.h"
#include "link/serial_port.h"
#include "settings/settings_window.h"

namespace vc {

// Reads prog.cfg at `path`, applies the window state, then gives the port its number and
// settings and opens it. Reports its own failure in a message box and returns normally.
void LoadSettings(const std::string& path, SerialPort& port, SettingsWindow& window,
                  MessageBoxes& boxes);

// Writes prog.cfg afresh from the port and the window. Reports its own failure and returns.
void SaveSettings(const std::string& path, const SerialPort& port, const SettingsWindow& window,
                  MessageBoxes& boxes);

}  // namespace vc
