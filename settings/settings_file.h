#pragma once

#include <string>

#include "link/platform.h"
#include "link/serial_port.h"
#include "settings/file_layer.h"
#include "settings/settings_window.h"

namespace vc {

// Reads prog.cfg at `path`, applies the window state, then gives the port its number and
// settings and opens it. Reports its own failure in a message box and returns normally.
void LoadSettings(const std::string& path, SerialPort& port, SettingsWindow& window,
                  MessageBoxes& boxes);

// Where a failed save is told: in a message box when the operator closes the window, as one line
// on standard error when the system ends the program and nobody may be there to press OK.
enum class SaveFailureReport { MessageBox, StandardError };

// Writes prog.cfg afresh from the port and the window: the whole new file goes beside the old
// one and takes its place in one step, so a failure at any point leaves the old file as it was.
// A symbolic link stays a link and the file it leads to is replaced; anything but a regular
// file is refused unopened. Reports its own failure and returns.
void SaveSettings(const std::string& path, const SerialPort& port, const SettingsWindow& window,
                  MessageBoxes& boxes, SaveFailureReport report = SaveFailureReport::MessageBox);
// The same over the given file system.
void SaveSettings(const std::string& path, const SerialPort& port, const SettingsWindow& window,
                  MessageBoxes& boxes, SaveFailureReport report, FileLayer& files);

}  // namespace vc
