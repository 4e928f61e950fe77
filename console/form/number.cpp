#include "console/form/number.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace vc {
namespace {

bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Error Overflow() { return {errc::kOverflow, "Overflow"}; }

// Round half to even, independent of the current rounding mode.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) return floor + 1.0;
  return floor;
}

// "&H" / "&O" integers, read as unsigned values: 8000 hexadecimal or more does not fit.
double ReadRadix(const std::string& s, int radix) {
  double value = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    int digit = -1;
    if (IsDigit(c))
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0 || digit >= radix) break;
    value = value * radix + digit;
  }
  return value;
}

}  // namespace

Expected<int16_t> NumberFromText(std::string_view text) {
  const double value = RoundedNumberFromText(text);
  if (!(value >= -32768.0 && value <= 32767.0)) return Overflow();
  return static_cast<int16_t>(value);
}

namespace {

// The numeric prefix of a text as read, before any rounding.
struct ReadNumber {
  double value = 0;  // infinite when the digits lie beyond a double's range
  bool negative = false;
  std::string significand;  // the digits from the first non-zero one, no point ("15" for 0.015)
  long long magnitude = 0;  // the decimal place of the first significant digit, plus one
};

// "E" or "D" in either case, an optional sign and digits, from s[i]: the exponent as from_chars
// reads it ("e-12") and its value, held at a billion (beyond any double). No digits, no exponent.
struct Exponent {
  std::string text;
  long long value = 0;
};

std::optional<Exponent> ReadExponent(const std::string& s, std::size_t i) {
  if (i >= s.size() || !(s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) return {};
  std::size_t j = i + 1;
  Exponent exponent{"e", 0};
  bool negative = false;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
    negative = s[j] == '-';
    exponent.text.push_back(s[j++]);
  }
  const std::size_t firstDigit = j;
  for (; j < s.size() && IsDigit(s[j]); ++j) {
    exponent.text.push_back(s[j]);
    exponent.value = std::min(exponent.value * 10 + (s[j] - '0'), 1'000'000'000LL);
  }
  if (j == firstDigit) return {};
  if (negative) exponent.value = -exponent.value;
  return exponent;
}

ReadNumber ReadPrefix(std::string_view text) {
  ReadNumber read;
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!Skipped(c)) s.push_back(c);

  if (s.size() >= 2 && s[0] == '&') {
    if (s[1] == 'H' || s[1] == 'h') read.value = ReadRadix(s, 16);
    if (s[1] == 'O' || s[1] == 'o') read.value = ReadRadix(s, 8);
    return read;
  }

  // Collect the longest prefix that forms a number: sign, digits, one point, exponent.
  std::string number;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) read.negative = s[i++] == '-';
  long long& magnitude = read.magnitude;
  bool mantissaDigits = false, nonZero = false;
  long long place = 0;  // digits read before the point, or minus those after it
  auto takeDigit = [&](char c, bool afterPoint) {
    number.push_back(c);
    mantissaDigits = true;
    if (afterPoint) --place;
    if (c != '0' && !nonZero) {
      nonZero = true;
      magnitude = afterPoint ? place + 1 : 0;
    }
    if (nonZero) read.significand.push_back(c);
    if (!afterPoint && nonZero) ++magnitude;
  };
  for (; i < s.size() && IsDigit(s[i]); ++i) takeDigit(s[i], false);
  if (i < s.size() && s[i] == '.') {
    number.push_back('.');
    for (++i; i < s.size() && IsDigit(s[i]); ++i) takeDigit(s[i], true);
  }
  if (!mantissaDigits || !nonZero) {
    read.negative = false;
    return read;
  }

  if (const auto exponent = ReadExponent(s, i)) {
    number += exponent->text;
    magnitude += exponent->value;
  }

  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), read.value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond what a double holds: far below one half, or far beyond any 16-bit value.
    read.value = magnitude <= 0 ? 0 : HUGE_VAL;
  } else if (ec != std::errc() || end != number.data() + number.size()) {
    read.value = 0;
  }
  return read;
}

// "1E+20", "-1.5E+300": significant digits without trailing zeros, then the exponent.
std::string ScientificText(bool negative, std::string digits, long long exponent) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text = negative ? "-" : "";
  text += digits.front();
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + (exponent < 0 ? "E-" : "E+") + std::to_string(exponent < 0 ? -exponent : exponent);
}

}  // namespace

double RoundedNumberFromText(std::string_view text) {
  const ReadNumber read = ReadPrefix(text);
  const double rounded = RoundHalfEven(read.negative ? -read.value : read.value);
  return rounded == 0 ? 0 : rounded;  // no negative zero
}

std::string RefusedNumberText(std::string_view text) {
  const double value = RoundedNumberFromText(text);
  char buffer[64];
  if (std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  if (std::isfinite(value)) {
    // Fifteen significant digits, as much as a double carries with certainty.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string mantissa(buffer, std::strchr(buffer, 'e'));
    mantissa.erase(1, 1);  // the point
    return ScientificText(value < 0, mantissa, std::atoll(std::strchr(buffer, 'e') + 1));
  }
  // Beyond a double: the digits as typed, up to fifteen of them.
  const ReadNumber read = ReadPrefix(text);
  return ScientificText(read.negative, read.significand.substr(0, 15), read.magnitude - 1);
}

}  // namespace vc
