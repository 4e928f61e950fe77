/*
 * Checks how typed text becomes a number and how a refused number is named. NumberFromText reads
 * the leading number, rounds it, and fails with an overflow error outside -32768 to 32767.
 * RoundedNumberFromText gives the rounded value without that limit, and RefusedNumberText writes
 * the number out for a message even when it is too big for a double.
 */
#include "console/form/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace vc {
namespace {

struct NumberCase {
  const char* text;
  std::optional<int> expected;  // nullopt: overflow
};

// Spaces, tabs and line feeds are skipped even between digits, so "1 2" is 12, but a carriage
// return ends the number. Halves round to even: 2.5 gives 2 and 3.5 gives 4. The range is tested
// after rounding, so "32767.5" overflows as 32768 while "-32768.5" still fits as -32768.
TEST(NumberFromText, Table) {
  const NumberCase cases[] = {
      {"", 0},           {"abc", 0},
      {",5", 0},         {"12abc", 12},
      {" 2 5 5", 255},   {"1E2", 100},
      {"&H41", 65},      {"7,9", 7},
      {"255.5", 256},    {"254.5", 254},
      {"-1", -1},        {"-0.4", 0},
      {"2.5", 2},        {"3.5", 4},
      {"-0.5", 0},       {"-1.5", -2},
      {"40000", {}},     {"1E10", {}},
      {"&H8000", {}},    {" 3", 3},
      {"1 2", 12},       {"3 word", 3},
      {"\t\n4\n2", 42},  {"+7", 7},
      {"1d2", 100},      {"1e+2", 100},
      {"150e-2", 2},     {"1E", 1},
      {"1E+", 1},        {"..5", 0},
      {".5", 0},         {".51", 1},
      {"5.", 5},         {"1.2.3", 1},
      {"&h7fff", 32767}, {"&o17", 15},
      {"&O8", 0},        {"&Hg", 0},
      {"&", 0},          {"&X12", 0},
      {"32767", 32767},  {"-32768", -32768},
      {"32767.5", {}},   {"-32768.5", -32768},
      {"32768", {}},     {"-32769", {}},
      {"1E400", {}},     {"1E-400", 0},
      {"0E99999", 0},    {"-", 0},
      {"+-1", 0},        {"00012", 12},
      {"1\r2", 1},       {"9999999999999999999999", {}},
      {"&H", 0},         {"0.49999999999999999", 0},
      {"1E-1", 0},       {"6E-1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = NumberFromText(c.text);
    if (c.expected) {
      ASSERT_TRUE(result.ok()) << result.error().description;
      EXPECT_EQ(result.value(), *c.expected);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().number, errc::kOverflow);
    }
  }
}

TEST(NumberFromText, DigitsBeyondWhatADoubleHolds) {
  // The size of the value decides, not the sign of the exponent.
  EXPECT_EQ(NumberFromText("." + std::string(324, '0') + "4").value(), 0);
  // The digit stands at 10 to the -404, and e5 lifts it only to 10 to the -399, which still reads
  // as 0. The next case is the reverse: e-1 leaves 10 to the 399, an overflow.
  EXPECT_EQ(NumberFromText("0.000" + std::string(400, '0') + "1e5").value(), 0);
  const auto huge = NumberFromText("1" + std::string(400, '0') + "e-1");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().number, errc::kOverflow);
  EXPECT_FALSE(NumberFromText("-1" + std::string(400, '0')).ok());
  // The exponent itself is too long for a 64-bit integer, yet it must still count as hugely
  // negative or hugely positive.
  EXPECT_EQ(NumberFromText("1e-99999999999999999999").value(), 0);
  EXPECT_FALSE(NumberFromText("1e99999999999999999999").ok());
}

TEST(NumberFromText, PointIsThePointWhateverTheLocale) {
  // A locale whose decimal separator is a comma must not change how "2.5" reads.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the returned string, so a copy is kept for restoring the
  // locale.
  const std::string saved = previous ? previous : "C";
  // Where the German locale is not installed, the test falls back to "C" and still runs, but then
  // exercises no comma separator.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(NumberFromText("2.5").value(), 2);
  EXPECT_EQ(NumberFromText("7,9").value(), 7);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RoundedNumberFromText, KeepsValuesOutsideSixteenBits) {
  EXPECT_EQ(RoundedNumberFromText("40000"), 40000.0);
  EXPECT_EQ(RoundedNumberFromText("1E10"), 1e10);
  EXPECT_EQ(RoundedNumberFromText("&H8000"), 32768.0);
}

// From 1E+15 on the text switches to exponent form with at most 15 significant digits. Values past
// the range of a double are normalised too: "-25E999" becomes "-2.5E+1000".
TEST(RefusedNumberText, NamesTheNumberAtEverySize) {
  const std::pair<const char*, const char*> cases[] = {
      {"40000", "40000"},        {"-1", "-1"},
      {"1E10", "10000000000"},   {"999999999999999", "999999999999999"},
      {"1E15", "1E+15"},         {"1E20", "1E+20"},
      {"-1.5E20", "-1.5E+20"},   {"123456789012345678", "1.23456789012346E+17"},
      {"1.7E308", "1.7E+308"},   {"1E400", "1E+400"},
      {"-25E999", "-2.5E+1000"}, {"0.5E400", "5E+399"},
      {"&HFFFF", "65535"},
  };
  for (auto [text, shown] : cases) EXPECT_EQ(RefusedNumberText(text), shown) << text;
}

}  // namespace
}  // namespace vc
