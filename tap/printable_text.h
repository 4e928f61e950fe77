#pragma once

#include <string>
#include <string_view>

namespace vc::tap {

// Text from outside (a path from the command line, a device's name) made safe to print on a
// terminal: control bytes, DEL, the C1 controls and bytes that are no UTF-8 become "\xNN", so a
// file name cannot move the cursor, change colours or retitle the window. A backslash becomes
// "\\", so what is printed reads back to the same bytes. Anything else is kept as it is.
[[nodiscard]] std::string PrintableText(std::string_view text);

}  // namespace vc::tap
