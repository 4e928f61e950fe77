#pragma once

#include <cstdint>

#include "console/line/console_surface.h"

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

// How a vend lamp shows its state: grey until its channel vends (and again, for every lamp, at
// each new vend), red while it flashes, black once the flash is over.
constexpr Colour LampColour(LampState state) {
  switch (state) {
    case LampState::Flashing:
      return kLampRed;
    case LampState::Vended:
      return kLampBlack;
    case LampState::Idle:
      break;
  }
  return kLampGrey;
}

}  // namespace vc
