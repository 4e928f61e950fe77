#pragma once

#include <cstdint>

#include "link/error.h"

namespace vc {

inline constexpr int16_t kWindowNormal = 0;
inline constexpr int16_t kWindowMinimized = 1;
inline constexpr int16_t kWindowMaximized = 2;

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

}  // namespace vc
