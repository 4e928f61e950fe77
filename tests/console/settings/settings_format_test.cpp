/*
 * Checks the settings file format in both directions: a snapshot is written as five text lines,
 * raw bytes are cut back into lines, and lines are parsed into entries or an overflow error. The
 * splitter is fed piece by piece until it returns false, then finished, and only then are its
 * lines read. Most checks run over tables whose `what` text names the failing case.
 */
#include "console/settings/settings_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Adds no separator, because each formatted line already carries its own CR LF; the result is the
// complete file text.
std::string Join(const std::array<std::string, 5>& lines) {
  std::string all;
  for (const auto& line : lines) all += line;
  return all;
}

TEST(FormatSettingsLines, WritesFiveCrLfLines) {
  struct Case {
    const char* what;
    // Filled in the order port, settings, window state, left edge, top edge. State 1 is written as
    // 0 with both edges zeroed, while state 2 keeps its number and its negative edges.
    SettingsSnapshot snapshot;
    std::string expected;
  };
  const Case cases[] = {
      {"normal window",
       {2, "9600,n,8,1", 0, 1200, 900},
       "COMM=2\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n"},
      {"minimized is saved as normal at 0, 0",
       {1, "300,n,8,2", 1, 4560, -1230.5f},
       "COMM=1\r\nSETTINGS=300,n,8,2\r\nINIT_STATE=0\r\nLEFT =0\r\nTOP =0\r\n"},
      {"maximized keeps its edges beyond the screen's",
       {4, "19200,n,8,1", 2, -60, -60},
       "COMM=4\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=2\r\nLEFT =-60\r\nTOP =-60\r\n"},
      {"a fractional edge and the settings verbatim",
       {-3, "", 0, 1234.5f, 0.25f},
       "COMM=-3\r\nSETTINGS=\r\nINIT_STATE=0\r\nLEFT =1234.5\r\nTOP =0.25\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Join(FormatSettingsLines(c.snapshot)), c.expected) << c.what;

  // Line by line, ends included: 8 + 21 + 14 + 12 + 10 = 65 bytes.
  EXPECT_EQ(Join(FormatSettingsLines(cases[0].snapshot)).size(), 65u);
}

// Every case is fed whole, in three-byte chunks and byte by byte, so a CR LF split between two
// reads is still one line end.
TEST(SettingsLineSplitter, CutsLinesAtEveryKindOfLineEnd) {
  struct Case {
    const char* what;
    std::string input;
    Lines expected;
  };
  // A CR ends a line at once, and an LF directly after it belongs to the same end. So "a\r\r\nb"
  // holds two ends with an empty line between them, and "\n\r" is two ends as well. The NUL case
  // needs the `s` suffix, since a plain literal would be cut at the NUL.
  const Case cases[] = {
      {"empty input", "", {}},
      {"CR LF", "a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"last line without an end", "a=1\r\nb=2", {"a=1", "b=2"}},
      {"lone LF", "a=1\nb=2\n", {"a=1", "b=2"}},
      {"lone CR", "a=1\rb=2\r", {"a=1", "b=2"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"blank lines count", "\r\n\r\nx", {"", "", "x"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"twelve lines keep eleven",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\nCOMM=4\r\n",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"eleventh line without an end",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"bytes outside ASCII and NUL pass through", "S=\xe9\x00\xff\r\n"s, {"S=\xe9\x00\xff"s}},
  };
  for (const Case& c : cases) {
    // One more than the size passes the input in a single Feed. Empty input is never fed, so
    // Finish alone must leave no lines.
    for (std::size_t chunk : {c.input.size() + 1, std::size_t{3}, std::size_t{1}}) {
      SettingsLineSplitter splitter;
      for (std::size_t at = 0; at < c.input.size(); at += chunk)
        if (!splitter.Feed(std::string_view(c.input).substr(at, chunk))) break;
      // Finish delivers a last line that has no end, such as "b=2", but must not add an empty line
      // when the input closed with an end.
      splitter.Finish();
      EXPECT_EQ(splitter.Lines(), c.expected) << c.what << ", chunks of " << chunk;
    }
  }
}

TEST(SettingsLineSplitter, AsksForNoMoreInputAfterTheEleventhLine) {
  SettingsLineSplitter splitter;
  EXPECT_TRUE(splitter.Feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n"));
  // The CR alone completes line eleven, so the answer turns false without waiting for the LF. What
  // is fed afterwards changes nothing.
  EXPECT_FALSE(splitter.Feed("11\r"));
  EXPECT_FALSE(splitter.Feed("\nCOMM=4\r\n"));
  splitter.Finish();
  EXPECT_EQ(splitter.Lines().size(), 11u);
  EXPECT_EQ(splitter.Lines().back(), "11");
}

TEST(SettingsLineSplitter, CutsAnOverlongLineAndFindsItsEnd) {
  SettingsLineSplitter splitter;
  const std::string block(10000, 'x');
  splitter.Feed("SETTINGS=");
  // The bytes past the limit are dropped but still scanned, otherwise the line end after "tail"
  // would be missed and COMM=2 would not become the second line.
  for (int i = 0; i < 20; ++i) splitter.Feed(block);  // 200 000 bytes without a line end
  splitter.Feed("tail\r\nCOMM=2");
  splitter.Finish();
  ASSERT_EQ(splitter.Lines().size(), 2u);
  EXPECT_EQ(splitter.Lines()[0].size(), kMaxSettingsLineLength);
  EXPECT_EQ(splitter.Lines()[0].substr(0, 10), "SETTINGS=x");
  EXPECT_EQ(splitter.Lines()[1], "COMM=2");
}

TEST(ParseSettingsLines, ReadsExactKeysLaterLinesWinning) {
  struct Case {
    const char* what;
    Lines lines;
    SettingsEntries expected;
  };
  // Expected values stand in the order COMM, SETTINGS, INIT_STATE, and a key that is absent leaves
  // 0 or an empty string. A key ends at the first equals sign, so "COMM==3" has the value "=3",
  // which reads as 0. Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  const Case cases[] = {
      {"no lines", {}, {0, "", 0}},
      {"the written file",
       {"COMM=2", "SETTINGS=9600,n,8,1", "INIT_STATE=2", "LEFT =1200", "TOP =900"},
       {2, "9600,n,8,1", 2}},
      {"later line wins", {"COMM=2", "SETTINGS=x", "INIT_STATE=1", "COMM=3"}, {3, "x", 1}},
      {"keys in other cases or with blanks are not keys",
       {"comm=3", "Comm=3", "COMM =3", " COMM=3", "settings=9600,n,8,1", "INIT_STATE =2"},
       {0, "", 0}},
      {"value keeps further equals signs", {"SETTINGS=a=b=", "COMM==3"}, {0, "a=b=", 0}},
      {"empty key and no equals sign change nothing", {"=COMM=3", "COMM 3", ""}, {0, "", 0}},
      {"settings kept character for character", {"SETTINGS= 9600,N,8,1 "}, {0, " 9600,N,8,1 ", 0}},
      {"blank before the number", {"COMM= 3"}, {3, "", 0}},
      {"number then a word", {"COMM=3 ports"}, {3, "", 0}},
      {"blanks inside the number are skipped", {"COMM=1 2"}, {12, "", 0}},
      {"half to even down", {"COMM=2.5"}, {2, "", 0}},
      {"half to even up", {"COMM=3.5"}, {4, "", 0}},
      {"letters read 0", {"COMM=abc"}, {0, "", 0}},
      {"negative", {"COMM=-3", "INIT_STATE=-1"}, {-3, "", -1}},
      {"hexadecimal", {"COMM=&H2"}, {2, "", 0}},
      {"16-bit limits", {"COMM=32767", "INIT_STATE=-32768"}, {32767, "", -32768}},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseSettingsLines(c.lines);
    ASSERT_TRUE(parsed.ok()) << c.what;
    EXPECT_EQ(parsed.value(), c.expected) << c.what;
  }
}

TEST(ParseSettingsLines, NumberOutside16BitsIsAnOverflowEvenWhenALaterLineIsFine) {
  // The range is -32768 to 32767, so -32769 misses by one. 1E9 is read with its exponent, not as
  // 1. In the second case a valid later COMM=2 does not cancel the earlier overflow.
  for (const Lines& lines : {Lines{"COMM=40000"}, Lines{"COMM=40000", "COMM=2"},
                             Lines{"INIT_STATE=-32769"}, Lines{"COMM=1E9"}}) {
    const auto parsed = ParseSettingsLines(lines);
    ASSERT_FALSE(parsed.ok()) << lines.front();
    EXPECT_EQ(parsed.error().number, errc::kOverflow);
    EXPECT_EQ(parsed.error().description, "Overflow");
  }
  // Only the three keys are read as numbers.
  EXPECT_TRUE(ParseSettingsLines({"LEFT =99999999", "SETTINGS=40000"}).ok());
}

}  // namespace
}  // namespace vc
