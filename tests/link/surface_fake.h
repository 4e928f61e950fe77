#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "form/colour.h"
#include "link/console_surface.h"

namespace vc::testing {

// Records what the decoder and the status query do to the window.
class RecordingSurface : public ConsoleSurface {
 public:
  RecordingSurface() { lamps.fill(kLampGrey); }
  void SetLamp(int index, LampState state) override {
    const Colour colour = LampColour(state);
    lamps[index] = colour;
    // Only red and black reach the history, numbered from 1: index 4 in red gives "red 5". Box
    // entries keep the index from 0.
    if (colour == kLampRed) history.push_back("red " + std::to_string(index + 1));
    if (colour == kLampBlack) history.push_back("black " + std::to_string(index + 1));
  }
  void SetBusyLabelVisible(bool visible) override { busyVisible = visible; }
  void SetLockoutEnabled(bool enabled) override {
    lockoutEnabled = enabled;
    history.push_back(enabled ? "unlock" : "lock");
  }
  void SetChannelBox(int index, int value) override {
    boxes[index] = value;
    history.push_back("box " + std::to_string(index) + "=" + std::to_string(value));
    // Runs after the value and its history entry are stored, so a callback already sees the new
    // box.
    if (onBoxSet) onBoxSet();
  }
  void SetEscrowBox(int value) override {
    escrow = value;
    history.push_back("escrow=" + std::to_string(value));
  }

  std::array<Colour, 16> lamps{};
  std::array<int, 16> boxes{};
  int escrow = 0;
  bool busyVisible = false;
  bool lockoutEnabled = true;
  std::vector<std::string> history;
  std::function<void()> onBoxSet;
};

}  // namespace vc::testing
