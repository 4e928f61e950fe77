#pragma once

#include <cstdint>
#include <string_view>

#include "link/error.h"

namespace vc {

// Reads the numeric prefix of a text as a signed 16-bit integer. Blanks, tabs and line feeds are
// skipped anywhere; then an optional sign, decimal digits with at most one ".", an optional E or
// D exponent; or "&H" / "&O" at the very start. Rounds half to even. A text without a number at
// its start reads 0. A result outside -32768..32767 is an overflow error.
Expected<int16_t> NumberFromText(std::string_view text);

// The same reading without the range check: the rounded value, possibly far outside 16 bits
// (or infinite), for messages that name a refused number.
double RoundedNumberFromText(std::string_view text);

}  // namespace vc

#include <string>

namespace vc {

// A single-precision value in its shortest decimal form: at most seven significant digits, no
// trailing zeros, no decimal point when whole, "-" when negative ("1200", "5.1", "-7.5").
std::string SingleText(float value);

}  // namespace vc
