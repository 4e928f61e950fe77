#pragma once

#include <string>
#include <string_view>

namespace vc {

// `bytes` from outside the program (a path, a link's target, a device's description, an
// environment variable) made safe to write to a terminal or into a line of text: every byte of
// a control character (C0, DEL, C1 as UTF-8), of a bidirectional-text control (which can reorder
// what a line shows), or of no valid UTF-8 sequence becomes \xHH; everything else, the
// backslash included, stays as it is. A line end or an escape sequence in a name can then
// neither start a forged line nor reach the terminal.
[[nodiscard]] std::string EscapeControlBytes(std::string_view bytes);

}  // namespace vc
