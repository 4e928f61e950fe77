#pragma once

#include <cstdint>

#include "console/form/elements.h"
#include "console/line/error.h"
#include "console/line/serial_port.h"

namespace vc {

// The main window as the settings file sees it.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual int16_t WindowState() const = 0;
  // 0 normal, 1 minimized, 2 maximized; any other value is refused.
  [[nodiscard]] virtual Status SetWindowState(int16_t state) = 0;
  // Outer left and top edges on the screen, in twips.
  virtual float LeftTwips() const = 0;
  virtual float TopTwips() const = 0;
};

// Where a failed save is told: in a message box when the operator closes the window, as one line
// on standard error when the system ends the program and nobody may be there to press OK.
enum class SaveFailureReport { MessageBox, StandardError };

// Where the port and the window state are kept between runs. Each call reports its own failure
// and returns normally.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Applies the window state, then gives the port its number and settings and opens it.
  virtual void Load(SerialPort& port, SettingsWindow& window) = 0;
  virtual void Save(const SerialPort& port, const SettingsWindow& window,
                    SaveFailureReport report) = 0;
};

}  // namespace vc
