#include "host/control_escape.h"

#include <cstdint>

namespace vc {
namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// How long the UTF-8 sequence at the start of `bytes` is and the character it stands for; 0
// when no valid sequence starts there (a stray byte, an overlong form, a surrogate).
std::size_t Utf8Sequence(std::string_view bytes, char32_t& character) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  character = value;
  return length;
}

bool Control(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F) ||
         // Embeddings, overrides and isolates: they turn the text after them around.
         (character >= 0x202A && character <= 0x202E) ||
         (character >= 0x2066 && character <= 0x2069) || character == 0x061C ||
         character == 0x200E || character == 0x200F;
}

}  // namespace

std::string EscapeControlBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    char32_t character = lead;
    std::size_t length = lead < 0x80 ? 1 : Utf8Sequence(bytes, character);
    if (length == 0) {
      AppendEscaped(out, bytes.substr(0, 1));
      length = 1;
    } else if (Control(character)) {
      AppendEscaped(out, bytes.substr(0, length));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace vc
