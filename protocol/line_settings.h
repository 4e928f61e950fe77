#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vc {

enum class LineParity { None, Even, Odd, Mark, Space };
enum class LineStopBits { One, OneAndHalf, Two };

// A line settings text taken apart: "baud,parity,databits,stopbits", e.g. "9600,n,8,1".
struct LineSettings {
  int baud = 0;
  LineParity parity = LineParity::None;
  int dataBits = 8;
  LineStopBits stopBits = LineStopBits::One;
};

// Accepts only the forms a UART can be set to without surprises: a standard rate from 110 to
// 115200 baud, parity n/e/o/m/s in either case, 5 to 8 data bits, and 1 or 2 stop bits (1.5
// with 5 data bits only, the one word length where UARTs offer it). No blanks anywhere.
std::optional<LineSettings> ParseLineSettings(std::string_view text);

// The text again, as ParseLineSettings reads it: "9600,n,8,1".
[[nodiscard]] std::string LineSettingsText(const LineSettings& settings);

}  // namespace vc
