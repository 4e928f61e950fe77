#pragma once

#include <string>

namespace vc {

// A single-precision value in its shortest decimal form: at most seven significant digits, no
// trailing zeros, no decimal point when whole, "-" when negative ("1200", "5.1", "-7.5").
std::string SingleText(float value);

}  // namespace vc
