#include "console/form/single_text.h"

#include <cstdio>

namespace vc {

std::string SingleText(float value) {
  if (value == 0.0f) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(value));
  std::string text = buffer;
  std::string exponent;
  if (const auto e = text.find('E'); e != std::string::npos) {
    // printf's exponent has two digits at least ("E+08"), as shown; a single never needs three.
    exponent = text.substr(e);
    text.erase(e);
  }
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text + exponent;
}

}  // namespace vc
