/*
 * Starts a private Xvfb, connects to it as a client and copies rectangles of its root window out
 * as 0xRRGGBB pixels.
 */
#include "tests/support/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

namespace vc::testing {

XDisplay::XDisplay() {
  // Xvfb writes the display number it chose to standard output once it accepts clients.
  server_.emplace(ChildProcess::Launch{.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                                "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                       .pipeOutput = true});
  std::string out;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The newline proves the number is whole: reading "1" and then "2\n" must give :12, not :1.
  while (out.find('\n') == std::string::npos &&
         server_->ReadSome(ChildProcess::Stream::Out, out, deadline)) {
  }
  const auto end = out.find('\n');
  if (end == std::string::npos || end == 0) return;
  const std::string name = ":" + out.substr(0, end);
  display_ = XOpenDisplay(name.c_str());
  // Set only once the connection is open, so Running() also means that Read() has a display to
  // ask.
  if (display_) name_ = name;
}

XDisplay::~XDisplay() {
  // The members are destroyed after this body, so the connection closes before server_ goes.
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<ScreenArea> XDisplay::Read(int x, int y, int width, int height) const {
  if (!display_ || width <= 0 || height <= 0) return std::nullopt;
  auto* display = static_cast<Display*>(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  ScreenArea area{width, height, {}};
  area.pixels.reserve(static_cast<std::size_t>(width * height));
  // Rows go outermost because ScreenArea::At indexes y * width + x: in an area 4 wide, x 1, y 2 is
  // pixel 9.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      area.pixels.push_back(static_cast<Rgb>(XGetPixel(image, column, row) & 0xffffff));
  XDestroyImage(image);
  return area;
}

}  // namespace vc::testing
