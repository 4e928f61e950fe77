// Outside bytes made safe for a message on a terminal: what stays, what is escaped and how.
#include "protocol/printable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

// One row: the raw input and the exact text expected for it. Both are std::string so that a NUL
// inside can be held.
struct PrintableCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class PrintableBytes : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableBytes, AreShownSoThatNoByteReachesTheTerminalRaw) {
  EXPECT_EQ(Printable(GetParam().bytes), GetParam().shown);
}

using namespace std::string_literals;

// Expected texts are mostly raw strings, where \x1b means four visible characters. Some inputs are
// split in two literals because a hex escape swallows every hex digit after it: "\x9b" directly
// before "2J" would read as \x9b2. The NUL case needs the s suffix, or the string would stop at
// the NUL. Valid UTF-8 stays unless it encodes something invisible or controlling: C2 9B is the
// control U+009B and is escaped, C2 A0 is a no-break space and stays. Malformed input is escaped
// byte by byte, including C0 AF, an overlong "/".
INSTANTIATE_TEST_SUITE_P(
    Bytes, PrintableBytes,
    ::testing::Values(
        PrintableCase{"Empty", "", ""},
        PrintableCase{"PrintableAsciiUnchanged", "Check Status ~{}'\"", "Check Status ~{}'\""},
        PrintableCase{"BackslashDoubled", R"(a\x1b\)", R"(a\\x1b\\)"},
        PrintableCase{"Escape", "\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\x07)"},
        PrintableCase{"LineEndsAndTab", "a\r\nb\tc", R"(a\r\nb\tc)"},
        PrintableCase{"NulAndDelete", "a\0b\x7f"s, R"(a\x00b\x7f)"},
        PrintableCase{"Utf8Unchanged", "Kanal \xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xb6",
                      "Kanal \xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xb6"},
        PrintableCase{"C1ControlEscaped",
                      "a\xc2\x9b"
                      "2Jb\xc2\xa0",
                      "a\\xc2\\x9b2Jb\xc2\xa0"},
        PrintableCase{"ByteOrderMark", "\xef\xbb\xbftick", R"(\xef\xbb\xbftick)"},
        PrintableCase{"BidiOverrideAndZeroWidth",
                      "a\xe2\x80\xae"
                      "b\xe2\x80\x8b"
                      "c",
                      R"(a\xe2\x80\xaeb\xe2\x80\x8bc)"},
        PrintableCase{"LoneContinuationByte", "a\x80z", R"(a\x80z)"},
        PrintableCase{"LatinOneByte", "caf\xe9!", R"(caf\xe9!)"},
        PrintableCase{"CutShortAtTheEnd", "\xe2\x82", R"(\xe2\x82)"},
        PrintableCase{"CutShortBeforeAscii",
                      "\xf0\x9f"
                      "A",
                      R"(\xf0\x9fA)"},
        PrintableCase{"OverlongSlash", "\xc0\xaf", R"(\xc0\xaf)"},
        PrintableCase{"OverlongThreeBytes", "\xe0\x80\xaf", R"(\xe0\x80\xaf)"},
        PrintableCase{"Surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
        PrintableCase{"BeyondTheLastCodePoint", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
        PrintableCase{"ByteNeverInUtf8", "\xff\xfe", R"(\xff\xfe)"}),
    vc::testing::RowName());

// Every message that names a word it could not take puts it in quotes this one way.
TEST(QuotedPrintableTest, QuotesTheEscapedBytes) {
  // The quotes go around the text after escaping, so they are added even when nothing in it needed
  // an escape.
  EXPECT_EQ(QuotedPrintable("vned"), "'vned'");
  EXPECT_EQ(QuotedPrintable("\x1b[2J"), R"('\x1b[2J')");
}

}  // namespace
}  // namespace vc
