/*
 * Checks that LineSearch finds a text or a pattern in one line, and that the two UTF-16 helpers
 * turn columns into UTF-8 bytes. Tables of cases feed parameterised tests, so a new case is
 * usually one more row. The search cases walk a line through Next and hold Count and Contains to
 * the same matches, while Previous and queries that can't be searched have tests of their own.
 * Matches are half-open ranges of bytes, not of characters.
 */
#include "console/monitor/log_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc {

// Stays in vc beside LineSearch, because GoogleTest finds it by argument-dependent lookup, which
// would not see it inside the unnamed namespace below.
void PrintTo(const LineSearch::Match& m, std::ostream* out) {
  *out << "[" << m.begin << ", " << m.end << ")";
}

namespace {

using Kind = LineSearch::Kind;
using vc::testing::PrintTo;

// Every match in a line, left to right, as Find highlights them.
std::vector<LineSearch::Match> All(const LineSearch& search, std::string_view line) {
  std::vector<LineSearch::Match> all;
  // Each search starts where the last match ended, so the loop relies on Next never returning an
  // empty match: one would give the same offset again and again.
  for (auto m = search.Next(line); m; m = search.Next(line, m->end)) all.push_back(*m);
  return all;
}

struct SearchCase {
  const char* name;
  const char* query;
  Kind kind;
  const char* line;
  std::vector<LineSearch::Match> matches;
};

// The leading :: is needed: inside vc, a plain testing would name vc::testing.
class LineSearchCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LineSearchCases, FindsEveryMatchLeftToRight) {
  const SearchCase& c = GetParam();
  const LineSearch search(c.query, c.kind);
  ASSERT_TRUE(search.Valid()) << search.Error();
  EXPECT_EQ(All(search, c.line), c.matches);
  EXPECT_EQ(search.Count(c.line), c.matches.size());
  EXPECT_EQ(search.Contains(c.line), !c.matches.empty());
}

// An empty match must move the search on by a whole character, not a byte. In "a€é" the pattern é*
// matches nothing at 0 and at 1; € fills bytes 1 to 3, so the first real match is {4, 6}.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSearchCases,
    ::testing::Values(
        SearchCase{
            "TextWhateverItsCase", "vend", Kind::Text, "Receive 5  - Vend Channel 5", {{13, 17}}},
        SearchCase{
            "TextIsNoPattern", "Channel (5)", Kind::Text, "Channel (5) Channel 5", {{0, 11}}},
        SearchCase{"TextTwiceInALine", "an", Kind::Text, "Channel Banner", {{2, 4}, {9, 11}}},
        SearchCase{"TextFoldsAccentedLetters",
                   "\xC3\xA9t\xC3\xA9",
                   Kind::Text,
                   "L'\xC3\x89T\xC3\x89",
                   {{2, 7}}},
        SearchCase{"PatternAsWritten",
                   "Vend Channel [0-9]+$",
                   Kind::Pattern,
                   "Receive 12  - Vend Channel 12",
                   {{14, 29}}},
        SearchCase{"PatternCaseMatters", "vend", Kind::Pattern, "Receive 5  - Vend Channel 5", {}},
        SearchCase{"PatternMayAskForNoCase",
                   "(?i)vend",
                   Kind::Pattern,
                   "Receive 5  - Vend Channel 5",
                   {{13, 17}}},
        SearchCase{"EmptyMatchesAreSkipped", "x*", Kind::Pattern, "axxb x", {{1, 3}, {5, 6}}},
        SearchCase{"OnlyEmptyMatchesIsNone", "^", Kind::Pattern, "anything", {}},
        SearchCase{"EmptyMatchesStepOverWholeCharacters",
                   "\xC3\xA9*",
                   Kind::Pattern,
                   "a\xE2\x82\xAC\xC3\xA9",
                   {{4, 6}}}),
    vc::testing::RowName());

TEST(LineSearch, PreviousIsTheLastMatchBeforeAnOffset) {
  const LineSearch search("an", Kind::Text);
  const std::string line = "Channel Banner an";
  EXPECT_EQ(search.Previous(line, 9), (LineSearch::Match{2, 4}));
  // The match at 9 counts although it ends at 11, past the offset: what matters is where a match
  // begins, and that must be strictly before the offset, as the call with 2 shows.
  EXPECT_EQ(search.Previous(line, 10), (LineSearch::Match{9, 11}));
  EXPECT_EQ(search.Previous(line, 2), std::nullopt);
  EXPECT_EQ(search.Previous(line, line.size() + 1), (LineSearch::Match{15, 17}));
  EXPECT_EQ(search.Next(line, 3), (LineSearch::Match{9, 11}));
}

TEST(LineSearch, NothingToFindOrABadPatternIsToldNotSearched) {
  const LineSearch empty("", Kind::Text);
  EXPECT_FALSE(empty.Valid());
  EXPECT_EQ(empty.Next("anything"), std::nullopt);
  const LineSearch bad("Channel (", Kind::Pattern);
  EXPECT_FALSE(bad.Valid());
  EXPECT_NE(bad.Error().find("missing )"), std::string::npos) << bad.Error();
  EXPECT_EQ(bad.Count("Channel ("), 0u);
  EXPECT_TRUE(LineSearch("Channel (", Kind::Text).Valid()) << "plain text is never a pattern";
}

struct Utf16Case {
  const char* name;
  const char* utf8;
  int length;
  int column;  // a column, and the byte it starts at
  std::size_t byte;
};

class Utf16Columns : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Columns, MapToBytes) {
  EXPECT_EQ(Utf16Length(GetParam().utf8), GetParam().length);
  EXPECT_EQ(Utf8Offset(GetParam().utf8, GetParam().column), GetParam().byte);
}

// In "😀x" the first character takes two units but four bytes, so column 2 is byte 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Columns,
    ::testing::Values(Utf16Case{"Ascii", "Send 7", 6, 5, 5},
                      Utf16Case{"TwoByteLetters", "\xC3\xA9t\xC3\xA9", 3, 2, 3},
                      Utf16Case{"ThreeByteSign",
                                "\xE2\x82\xAC"
                                "5",
                                2, 1, 3},
                      Utf16Case{"BeyondTheBasicPlaneTakesTwoUnits", "\xF0\x9F\x98\x80x", 3, 2, 4},
                      Utf16Case{"PastTheEndIsTheEnd", "ab", 2, 9, 2}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc
