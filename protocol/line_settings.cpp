/*
 * Converts between a settings text and LineSettings. ParseLineSettings splits the text at its
 * commas, checks the four fields in order and gives up at the first bad one, so a caller gets a
 * complete result or none. LineSettingsText writes the fields back in the same order.
 */
#include "protocol/line_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vc {
namespace {

// Rates every POSIX tty and every Windows COM driver takes as they are; others would need
// driver-specific divisors that a pseudo-terminal or a cheap adapter refuses.
constexpr std::array kStandardBauds = {110,  300,   600,   1200,  2400,  4800,
                                       9600, 19200, 38400, 57600, 115200};

// Gives one field more than there are commas, empty ones included: "9600,,8,1" yields four. The
// fields are views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

// The digit test comes first because from_chars alone would accept a minus sign. A number too
// large for int comes back as none through ec. Leading zeros pass, so "09600" reads as 9600.
std::optional<int> Digits(std::string_view field) {
  if (field.empty() ||
      !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::optional<LineParity> Parity(std::string_view field) {
  // Just one letter is accepted; "even" or an empty field is refused.
  if (field.size() != 1) return std::nullopt;
  switch (field.front()) {
    case 'n':
    case 'N':
      return LineParity::None;
    case 'e':
    case 'E':
      return LineParity::Even;
    case 'o':
    case 'O':
      return LineParity::Odd;
    case 'm':
    case 'M':
      return LineParity::Mark;
    case 's':
    case 'S':
      return LineParity::Space;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(std::string_view text) {
  const auto fields = SplitFields(text);
  // A trailing comma makes a fifth, empty field and is refused here.
  if (fields.size() != 4) return std::nullopt;

  LineSettings settings;
  const auto baud = Digits(fields[0]);
  if (!baud ||
      std::find(kStandardBauds.begin(), kStandardBauds.end(), *baud) == kStandardBauds.end()) {
    return std::nullopt;
  }
  settings.baud = *baud;

  const auto parity = Parity(fields[1]);
  if (!parity) return std::nullopt;
  settings.parity = *parity;

  const auto dataBits = Digits(fields[2]);
  if (!dataBits || *dataBits < 5 || *dataBits > 8) return std::nullopt;
  settings.dataBits = *dataBits;

  // Stop bits are compared as text, so "01" or "2.0" is refused. The 1.5 case depends on
  // settings.dataBits, which must therefore be set before this point.
  if (fields[3] == "1") {
    settings.stopBits = LineStopBits::One;
  } else if (fields[3] == "2") {
    settings.stopBits = LineStopBits::Two;
  } else if (fields[3] == "1.5" && settings.dataBits == 5) {
    settings.stopBits = LineStopBits::OneAndHalf;
  } else {
    return std::nullopt;
  }
  return settings;
}

// Does no checking: a default LineSettings gives "0,n,8,1", which ParseLineSettings refuses
// because 0 is not a standard rate.
std::string LineSettingsText(const LineSettings& settings) {
  // Indexed by the enum value, so the letters must stay in the order of LineParity.
  static constexpr char kParity[] = {'n', 'e', 'o', 'm', 's'};
  const char* stop = settings.stopBits == LineStopBits::One          ? "1"
                     : settings.stopBits == LineStopBits::OneAndHalf ? "1.5"
                                                                     : "2";
  return std::to_string(settings.baud) + "," + kParity[int(settings.parity)] + "," +
         std::to_string(settings.dataBits) + "," + stop;
}

}  // namespace vc
