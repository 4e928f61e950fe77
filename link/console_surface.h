#pragma once

#include <cstdint>

namespace vc {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kLampGrey{192, 192, 192};
inline constexpr Colour kLampRed{255, 0, 0};
inline constexpr Colour kLampBlack{0, 0, 0};
inline constexpr Colour kYellow{255, 255, 0};
inline constexpr Colour kBusyRed{255, 0, 0};

// The few elements of the main window that the decoder and the status query touch.
class ConsoleSurface {
 public:
  virtual ~ConsoleSurface() = default;
  // Lamp of channel index + 1.
  virtual void SetLampColour(int index, Colour colour) = 0;
  virtual void SetBusyLabelVisible(bool visible) = 0;
  // The lock-out set in its order: Check1 0..15, chkEnable, cmdaccept, cmdreject, cmdStatus,
  // Check2.
  virtual void SetLockoutEnabled(bool enabled) = 0;
  // Check box values set by the program (raising Click when the value changes).
  virtual void SetChannelBox(int index, int value) = 0;
  virtual void SetEscrowBox(int value) = 0;
};

}  // namespace vc
