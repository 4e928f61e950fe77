#include "protocol/printable.h"

#include <cstddef>
#include <cstdint>

namespace vc {
namespace {

void AppendHex(std::string& out, std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two to four bytes at `at`, or 0. The ranges
// of the second byte are those of the Unicode standard's table of well-formed sequences, which
// leave out overlong forms, surrogates and anything beyond U+10FFFF.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!IsContinuation(byte(i))) return 0;
  return length;
}

// The code point of a well-formed sequence.
char32_t CodePoint(std::string_view sequence) {
  static constexpr std::uint8_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t point = static_cast<std::uint8_t>(sequence[0]) & kLeadBits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i)
    point = (point << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3F);
  return point;
}

// Characters that a terminal acts on or shows as nothing at all: the C1 controls, and the
// invisible marks that hide or reorder text (zero-width ones, bidirectional overrides, the
// byte-order mark), which would make a message read other than what it says.
bool Unseen(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || (point >= 0x200B && point <= 0x200F) ||
         (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x2069) ||
         point == 0xFEFF;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '\\') out += '\\';
      out += static_cast<char>(byte);
      ++i;
    } else if (byte == '\n') {
      out += "\\n";
      ++i;
    } else if (byte == '\r') {
      out += "\\r";
      ++i;
    } else if (byte == '\t') {
      out += "\\t";
      ++i;
    } else if (const std::size_t length = byte >= 0x80 ? SequenceLength(bytes, i) : 0) {
      const std::string_view sequence = bytes.substr(i, length);
      if (Unseen(CodePoint(sequence))) {
        for (const char c : sequence) AppendHex(out, static_cast<std::uint8_t>(c));
      } else {
        out.append(sequence);
      }
      i += length;
    } else {
      AppendHex(out, byte);
      ++i;
    }
  }
  return out;
}

std::string QuotedPrintable(std::string_view bytes) { return "'" + Printable(bytes) + "'"; }

}  // namespace vc
