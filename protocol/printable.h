#pragma once

#include <string>
#include <string_view>

namespace vc {

// Bytes from outside the program (a script's words, a device's name, a path) made safe to put
// into a message on a terminal: printable ASCII and valid UTF-8 stay as they are, a backslash
// is doubled, and everything else is written as an escape, so that no byte can move the cursor,
// recolour the terminal or garble the line, and the escapes cannot be confused with the text.
//   LF, CR, TAB: \n \r \t
//   other control bytes (0x00-0x1F, 0x7F): \xHH, hex in lower case (ESC is \x1b)
//   bytes that are not valid UTF-8 (overlong forms and surrogates included): \xHH each
//   characters a terminal acts on or shows as nothing, the C1 controls (U+0080-U+009F) and the
//   marks that hide or reorder text (U+200B-U+200F, U+2028-U+202E, U+2060-U+2069, U+FEFF):
//   \xHH for each of their bytes (the byte-order mark is \xef\xbb\xbf)
[[nodiscard]] std::string Printable(std::string_view bytes);

// The same, in single quotes, as every message names a word it could not take: 'vned'.
[[nodiscard]] std::string QuotedPrintable(std::string_view bytes);

}  // namespace vc
