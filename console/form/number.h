#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/line/error.h"

namespace vc {

// Reads the numeric prefix of a text as a signed 16-bit integer. Blanks, tabs and line feeds are
// skipped anywhere; then an optional sign, decimal digits with at most one ".", an optional E or
// D exponent; or "&H" / "&O" at the very start. Rounds half to even. A text without a number at
// its start reads 0. A result outside -32768..32767 is an overflow error.
Expected<int16_t> NumberFromText(std::string_view text);

// The same reading without the range check: the rounded value, possibly far outside 16 bits
// (or infinite), for messages that name a refused number.
double RoundedNumberFromText(std::string_view text);

// The rounded value of a text as a refusal names it: whole digits below 1E+15 ("40000",
// "10000000000"), above that fifteen significant digits and an exponent ("1E+20"), also for
// numbers beyond a double's range ("1E+400").
std::string RefusedNumberText(std::string_view text);

}  // namespace vc
