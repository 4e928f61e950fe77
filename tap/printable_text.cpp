#include "tap/printable_text.h"

#include <cstdint>

namespace vc::tap {
namespace {

void Escape(std::string& out, uint8_t byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence that starts `text`, 0 when it is none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(std::string_view text) {
  const auto lead = uint8_t(text[0]);
  std::size_t length = 0;
  uint32_t low = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    low = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = uint8_t(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // U+0080 to U+009F are the C1 controls: some terminals obey them as escapes.
  if (code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = uint8_t(text[0]);
    if (byte == '\\') {
      out += "\\\\";
      text.remove_prefix(1);
    } else if (byte < 0x20 || byte == 0x7F) {
      Escape(out, byte);
      text.remove_prefix(1);
    } else if (byte < 0x80) {
      out += char(byte);
      text.remove_prefix(1);
    } else if (const std::size_t length = Utf8Length(text); length > 0) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    } else {
      Escape(out, byte);
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace vc::tap
