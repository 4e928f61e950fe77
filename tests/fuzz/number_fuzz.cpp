// NumberFromText against a slow reading of its own that works on the digit string exactly: no
// floating point, so rounding half to even and the 16-bit range are decided on the decimal digits
// themselves. The product reads the decimal value through a double, as the operator's console
// has always done; beyond fifteen significant digits a double cannot tell every value from the
// half next to it, so there the two readings may differ by one (and so may disagree about an
// overflow at the very edge of the range), and no more.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/form/number.h"

namespace {

// Digits a double holds without loss in any decimal value.
constexpr std::size_t kExactDigits = 15;

struct Reading {
  bool overflow = false;
  int value = 0;
  // Significant digits of the decimal value (first to last non-zero digit); 0 for "&H"/"&O".
  std::size_t significant = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int RadixDigit(char c, int radix) {
  int digit = 99;
  if (IsDigit(c))
    digit = c - '0';
  else if (c >= 'a' && c <= 'f')
    digit = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    digit = c - 'A' + 10;
  return digit < radix ? digit : -1;
}

// Magnitude n with its sign, or an overflow outside -32768..32767.
Reading Signed(bool negative, long n, std::size_t significant) {
  Reading r;
  r.significant = significant;
  if (negative ? n > 32768 : n > 32767)
    r.overflow = true;
  else
    r.value = negative ? static_cast<int>(-n) : static_cast<int>(n);
  return r;
}

Reading ReadReference(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);

  if (s.size() >= 2 && s[0] == '&') {
    int radix = 0;
    if (s[1] == 'H' || s[1] == 'h') radix = 16;
    if (s[1] == 'O' || s[1] == 'o') radix = 8;
    if (radix == 0) return {};
    long n = 0;
    for (std::size_t i = 2; i < s.size() && RadixDigit(s[i], radix) >= 0; ++i) {
      n = n * radix + RadixDigit(s[i], radix);
      if (n > 32767) return {.overflow = true};  // only grows from here
    }
    return Signed(false, n, 0);
  }

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;   // the mantissa's digits, point removed
  long pointShift = 0;  // digits after the point
  for (; i < s.size() && IsDigit(s[i]); ++i) digits.push_back(s[i]);
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i, ++pointShift) digits.push_back(s[i]);
  }
  if (digits.empty()) return {};

  // An exponent counts only with at least one digit; its size is capped far beyond anything
  // that could bring a value of this many digits back into range.
  long exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
    for (; j < s.size() && IsDigit(s[j]); ++j) {
      exponent = exponent * 10 + (s[j] - '0');
      if (exponent > 1'000'000'000) exponent = 1'000'000'000;
    }
    if (negativeExponent) exponent = -exponent;
  }

  // value = digits * 10^scale, with neither leading nor trailing zeros in digits.
  long scale = exponent - pointShift;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {};
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  const std::size_t significant = digits.size();
  const long length = static_cast<long>(digits.size());

  if (scale >= 0) {
    if (length + scale > 5) return {.overflow = true, .significant = significant};
    long n = std::stol(digits);
    for (long k = 0; k < scale; ++k) n *= 10;
    return Signed(negative, n, significant);
  }
  const long fractionLength = -scale;
  if (fractionLength > length) return {.significant = significant};  // below one tenth
  const std::string whole = digits.substr(0, length - fractionLength);
  const std::string fraction = digits.substr(length - fractionLength);
  if (whole.size() > 5) return {.overflow = true, .significant = significant};
  long n = whole.empty() ? 0 : std::stol(whole);
  // The fraction ends in a non-zero digit: it is exactly one half only when it is "5".
  if (fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1))
    ++n;
  else if (fraction == "5" && n % 2 == 1)
    ++n;
  return Signed(negative, n, significant);
}

[[noreturn]] void Mismatch(std::string_view text, const char* what, const Reading& expected,
                           const vc::Expected<int16_t>& got) {
  std::fprintf(stderr, "number_fuzz: %s\n  input (%zu bytes): \"", what, text.size());
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\"\n  reference: %s%d (%zu significant digits)\n  product: %s%d\n",
               expected.overflow ? "overflow " : "", expected.overflow ? 0 : expected.value,
               expected.significant, got ? "" : "overflow ", got ? got.value() : 0);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading expected = ReadReference(text);
  const vc::Expected<int16_t> got = vc::NumberFromText(text);

  if (!got && got.error().number != vc::errc::kOverflow)
    Mismatch(text, "a failure other than overflow", expected, got);
  // The unchecked reading agrees with the checked one about the range.
  const double rounded = vc::RoundedNumberFromText(text);
  if (got ? rounded != got.value() : (rounded >= -32768.0 && rounded <= 32767.0))
    Mismatch(text, "RoundedNumberFromText disagrees with NumberFromText", expected, got);

  if (expected.significant <= kExactDigits) {
    if (expected.overflow != !got || (got && got.value() != expected.value))
      Mismatch(text, "value differs from the exact reading", expected, got);
    return 0;
  }
  // Too many digits for a double: within one of the exact value, or at the range's edge.
  if (got && !expected.overflow) {
    if (std::abs(got.value() - expected.value) > 1)
      Mismatch(text, "long value more than one away from the exact reading", expected, got);
  } else if (got) {
    if (got.value() != 32767 && got.value() != -32768)
      Mismatch(text, "in range, but the exact value overflows", expected, got);
  } else if (!expected.overflow) {
    if (expected.value != 32767 && expected.value != -32768)
      Mismatch(text, "overflow, but the exact value is in range", expected, got);
  }
  return 0;
}
