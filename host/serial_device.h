#pragma once

#include <string>

#include "protocol/line_settings.h"

namespace vc {

// The validator's end of the line, opened at its line settings in raw mode, non-blocking, and
// held exclusively, as a serial program holds its port.
struct OpenedDevice {
  int fd = -1;
  std::string error;  // why not, in words, when fd is -1; the path shown printable
};
[[nodiscard]] OpenedDevice OpenSerialDevice(const std::string& path, const LineSettings& settings);

}  // namespace vc
