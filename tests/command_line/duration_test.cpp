// Durations as the three programs read them from a user: one grammar for the console's scripts
// and the simulator's commands.
#include "command_line/duration.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

struct DurationCase {
  const char* name;
  const char* word;
  // Keeps a refusal apart from a zero that was read: 0ms gives 0, an empty word gives nullopt.
  std::optional<long long> milliseconds;  // nullopt: refused
};

class DurationGrammar : public ::testing::TestWithParam<DurationCase> {};

// What a row says of its word: read as so many milliseconds, or refused.
void ExpectRead(const std::optional<Duration>& read, const DurationCase& row) {
  // A refused row has no count to compare, so it ends here.
  if (!row.milliseconds) {
    EXPECT_EQ(read, std::nullopt);
    return;
  }
  // ASSERT leaves the function on failure, before an empty optional is dereferenced below.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->count(), *row.milliseconds);
}

TEST_P(DurationGrammar, ReadsTheWord) { ExpectRead(ParseDuration(GetParam().word), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Words, DurationGrammar,
    ::testing::Values(
        DurationCase{"Milliseconds", "500ms", 500}, DurationCase{"ZeroMilliseconds", "0ms", 0},
        DurationCase{"Seconds", "2s", 2000}, DurationCase{"OneDecimal", "1.5s", 1500},
        DurationCase{"ThreeDecimals", "0.125s", 125}, DurationCase{"AnHour", "3600s", 3'600'000},
        DurationCase{"AnHourInMilliseconds", "3600000ms", 3'600'000},
        DurationCase{"PastAnHour", "3600001ms", std::nullopt},
        DurationCase{"PastAnHourByAFraction", "3600.001s", std::nullopt},
        DurationCase{"FinerThanAMillisecond", "1.2345s", std::nullopt},
        DurationCase{"FractionOfMilliseconds", "1.5ms", std::nullopt},
        DurationCase{"NoDigitsAfterThePoint", "1.s", std::nullopt},
        DurationCase{"NoDigitsBeforeThePoint", ".5s", std::nullopt},
        DurationCase{"TooManyDigits", "99999999999s", std::nullopt},
        DurationCase{"UnitAlone", "s", std::nullopt}, DurationCase{"NoUnit", "5", std::nullopt},
        DurationCase{"BlankBeforeTheUnit", "2 s", std::nullopt},
        DurationCase{"UnitInCapitals", "2S", std::nullopt},
        DurationCase{"Negative", "-1s", std::nullopt}, DurationCase{"Empty", "", std::nullopt}),
    vc::testing::RowName());

// A fixture of its own, so that these rows run against ParseMillisecondsOrDuration and not against
// ParseDuration, which refuses a bare 5.
class BareMillisecondsOrDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(BareMillisecondsOrDuration, ReadsTheWord) {
  ExpectRead(ParseMillisecondsOrDuration(GetParam().word), GetParam());
}

// A bare number counts milliseconds under the same one-hour limit: 3600000 is read and 3600001 is
// not. Bare means plain digits, so a sign, a blank or an exponent is refused, and 1e3 is not taken
// as 1000.
INSTANTIATE_TEST_SUITE_P(
    Words, BareMillisecondsOrDuration,
    ::testing::Values(DurationCase{"BareNumber", "1500", 1500}, DurationCase{"BareZero", "0", 0},
                      DurationCase{"BareHour", "3600000", 3'600'000},
                      DurationCase{"BarePastAnHour", "3600001", std::nullopt},
                      DurationCase{"BareTooManyDigits", "9999999999", std::nullopt},
                      DurationCase{"Duration", "1.5s", 1500},
                      DurationCase{"DurationInMilliseconds", "500ms", 500},
                      DurationCase{"Exponent", "1e3", std::nullopt},
                      DurationCase{"Signed", "+500", std::nullopt},
                      DurationCase{"BlankBefore", " 500", std::nullopt},
                      DurationCase{"BlankAfter", "500 ", std::nullopt},
                      DurationCase{"Empty", "", std::nullopt}),
    vc::testing::RowName());

// Divisibility by 1000 decides the unit: 2000 becomes 2s, 1500 stays 1500ms, and 0 divides evenly
// too, so it is 0s.
TEST(DurationText, WholeSecondsInSecondsElseMilliseconds) {
  EXPECT_EQ(DurationText(Duration(2000)), "2s");
  EXPECT_EQ(DurationText(Duration(1500)), "1500ms");
  EXPECT_EQ(DurationText(Duration(0)), "0s");
}

}  // namespace
}  // namespace vc
