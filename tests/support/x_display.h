#pragma once

// A display server of the test's own (Xvfb), and what it shows read back from it: the pixels the
// server holds, as the operator would see them, not a widget rendered afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/child_process.h"

namespace vc::testing {

using harness::ChildProcess;
using harness::Clock;

// One pixel as 0xRRGGBB.
using Rgb = uint32_t;

// Pixels of a rectangle of the screen, row by row.
struct ScreenArea {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class XDisplay {
 public:
  // Starts Xvfb on a free display number; Running() tells whether it came up.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Running() const { return !name_.empty(); }
  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }
  // What the screen shows in the rectangle now; nullopt when it cannot be read.
  std::optional<ScreenArea> Read(int x, int y, int width, int height) const;

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
  void* display_ = nullptr;  // Display*
};

}  // namespace vc::testing
