// Outside bytes as the programs show them: nothing that moves the cursor, colours the terminal,
// ends a line or turns the text around gets through; plain text and valid UTF-8 read as before.
#include "host/control_escape.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vc {
namespace {

// Passes byte strings through EscapeControlBytes and compares the whole result with the expected
// text, one row of the table per run of the single test body. A hidden byte comes back as \x and
// two upper-case hex digits, byte by byte, so a three-byte sequence turns into three such groups.
// Rows whose text must pass unchanged hold the same bytes on both sides.
struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class ControlEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ControlEscape, ShowsOutsideBytesSafely) {
  EXPECT_EQ(EscapeControlBytes(GetParam().bytes), GetParam().shown);
}

// The length 8 in the NUL row keeps what follows the \0, which a plain literal would lose. Two
// literals are split because a hex escape swallows every hex digit after it: \x9b would take the
// 31 along, \xae the fed.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ControlEscape,
    ::testing::Values(EscapeCase{"PlainPath", "/dev/ttyUSB0 (a b)\\c", "/dev/ttyUSB0 (a b)\\c"},
                      EscapeCase{"LineEndForgingALine", "/dev/x\n  port 99  /dev/y  present",
                                 "/dev/x\\x0A  port 99  /dev/y  present"},
                      EscapeCase{"ColourEscape", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
                      EscapeCase{"CarriageReturnTabNulDel", std::string("a\rb\tc\0d\x7f", 8),
                                 "a\\x0Db\\x09c\\x00d\\x7F"},
                      EscapeCase{"ValidUtf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c",
                                 "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c"},
                      EscapeCase{"C1ControlAsUtf8",
                                 "a\xc2\x9b"
                                 "31m",
                                 "a\\xC2\\x9B31m"},
                      EscapeCase{"BidiOverride",
                                 "abc\xe2\x80\xae"
                                 "fed",
                                 "abc\\xE2\\x80\\xAEfed"},
                      EscapeCase{"InvalidBytes", "rec\xff\xfe.log", "rec\\xFF\\xFE.log"},
                      EscapeCase{"TruncatedSequence", "a\xe2\x82", "a\\xE2\\x82"},
                      EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xC0\\xAF"},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vc
