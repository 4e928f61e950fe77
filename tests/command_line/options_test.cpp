// How the three programs read their options: one set of conventions, one set of words for each
// mistake.
#include "command_line/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

// A row gives a name, then an alias, then a word for the value. Without that third word it is a
// switch, so --quiet takes no value and --port needs one.
constexpr OptionSpec kOptions[] = {
    {"--port", {}, "N"},
    {"--quiet", "-q"},
    {"--help", "-h"},
    {"-platform", {}, "NAME"},
};

struct ReadCase {
  const char* name;
  std::vector<std::string> args;
  // Whether a word with a single dash may name a long option: -port 1 is refused when false and
  // read as --port=1 when true.
  bool singleDashWords;
  // What was read, "NAME=VALUE" or "NAME" a switch, in order; or the refusal.
  std::vector<std::string> read;
  // The whole sentence expected, or an empty text when the row must be accepted.
  const char* error;
};

class ReadOptionsTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadOptionsTable, ReadsOrRefusesInOneSentence) {
  const ReadCase& row = GetParam();
  const GivenOptions given = ReadOptions(row.args, kOptions, row.singleDashWords);
  EXPECT_EQ(given.error, row.error);
  std::vector<std::string> read;
  for (const auto& option : given.given)
    read.push_back(std::string(option.name) +
                   (option.value.empty() ? std::string() : "=" + option.value));
  // On a refusal the list must be empty, even of options read before the mistake: --port 1
  // --frobnicate leaves nothing.
  EXPECT_EQ(read, row.read);
}

// An option that needs a value takes the next word whatever it looks like, so --port --quiet gives
// --port the value --quiet. A switch may be repeated but a value may not, even when one is given
// after a blank and the other after an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Conventions, ReadOptionsTable,
    ::testing::Values(
        ReadCase{"Nothing", {}, false, {}, ""},
        ReadCase{"ValueAfter", {"--port", "3"}, false, {"--port=3"}, ""},
        ReadCase{"ValueWithEquals", {"--port=3"}, false, {"--port=3"}, ""},
        ReadCase{
            "ValueThatLooksLikeAnOption", {"--port", "--quiet"}, false, {"--port=--quiet"}, ""},
        ReadCase{"EmptyValueIsTheProgramsToJudge", {"--port="}, false, {"--port"}, ""},
        ReadCase{"ValueKeepsItsBytes", {"--port", "\xff\n"}, false, {"--port=\xff\n"}, ""},
        ReadCase{"Alias", {"-q", "--help"}, false, {"--quiet", "--help"}, ""},
        ReadCase{"SwitchRepeated", {"-q", "--quiet"}, false, {"--quiet", "--quiet"}, ""},
        ReadCase{"ValueTwice",
                 {"--port", "1", "--port=1"},
                 false,
                 {},
                 "--port is given more than once; give it once"},
        ReadCase{"MissingValue", {"--port"}, false, {}, "--port needs a value"},
        ReadCase{"ValueOnASwitch", {"--quiet=yes"}, false, {}, "--quiet takes no value"},
        ReadCase{"Unknown",
                 {"--port", "1", "--frobnicate"},
                 false,
                 {},
                 "unknown option '--frobnicate' (--help lists the options)"},
        ReadCase{
            "UnknownShort", {"-x"}, false, {}, "unknown option '-x' (--help lists the options)"},
        ReadCase{
            "Stray", {"com1"}, false, {}, "unexpected argument 'com1' (--help lists the options)"},
        ReadCase{
            "StrayDash", {"-"}, false, {}, "unexpected argument '-' (--help lists the options)"},
        ReadCase{"StrayEscaped",
                 {"a\x1b[2J"},
                 false,
                 {},
                 "unexpected argument 'a\\x1b[2J' (--help lists the options)"},
        ReadCase{"SingleDashWordRefused",
                 {"-port", "1"},
                 false,
                 {},
                 "unknown option '-port' (--help lists the options)"},
        // As Qt reads its own command line, where -platform is one option and not -p -l -a ...
        ReadCase{"SingleDashWord", {"-port", "1"}, true, {"--port=1"}, ""},
        ReadCase{"QtsSpelling", {"-platform", "offscreen"}, true, {"-platform=offscreen"}, ""},
        ReadCase{"QtsOptionWithTwoDashes", {"--platform=xcb"}, true, {"-platform=xcb"}, ""},
        ReadCase{"QtsOptionTwice",
                 {"-platform", "xcb", "-platform", "offscreen"},
                 true,
                 {},
                 "-platform is given more than once; give it once"}),
    vc::testing::RowName());

TEST(GivenOptions, TellsWhatWasGiven) {
  const GivenOptions given = ReadOptions({"--port", "7", "-q"}, kOptions);
  ASSERT_TRUE(given.ok()) << given.error;
  // Asked by the full name, though the alias -q was given.
  EXPECT_TRUE(given.Has("--quiet"));
  EXPECT_FALSE(given.Has("--help"));
  EXPECT_EQ(given.Value("--port"), "7");
  // nullopt tells an option that was not given from one given with an empty value.
  EXPECT_EQ(given.Value("-platform"), std::nullopt);
}

// Where the simulator and the tap offer their pseudo-terminal.
struct PortOrLinkCase {
  const char* name;
  std::vector<std::string> args;
  // Checked only when the row has no error, so the 0 in the refused rows plays no part.
  int port;
  const char* link;
  const char* error;
};

class PortOrLinkTable : public ::testing::TestWithParam<PortOrLinkCase> {};

TEST_P(PortOrLinkTable, TakesOneOrTheOtherInTheirRange) {
  const PortOrLinkCase& row = GetParam();
  constexpr OptionSpec kPlaces[] = {kPortOption, kLinkOption};
  const GivenOptions given = ReadOptions(row.args, kPlaces);
  // The refusals in this table come from ReadPortOrLink, so the reading before it must succeed:
  // --link= is well formed as an option and is refused later for its empty path.
  ASSERT_TRUE(given.ok()) << given.error;
  // The value that must remain when no port is given: the rows Neither and Link both expect 1.
  int port = 1;
  std::string link;
  EXPECT_EQ(ReadPortOrLink(given, port, link), row.error);
  if (!*row.error) {
    EXPECT_EQ(port, row.port);
    EXPECT_EQ(link, row.link);
  }
}

// The range is tried just outside each end, with 0 and 256, and at its top, 255. The last row is
// refused although 2 and /tmp/x would each do alone.
INSTANTIATE_TEST_SUITE_P(
    Places, PortOrLinkTable,
    ::testing::Values(
        PortOrLinkCase{"Neither", {}, 1, "", ""},
        PortOrLinkCase{"HighestPort", {"--port", "255"}, 255, "", ""},
        PortOrLinkCase{"Link", {"--link=/tmp/x"}, 1, "/tmp/x", ""},
        PortOrLinkCase{"PortZero", {"--port", "0"}, 0, "", "--port must be 1 to 255, not '0'"},
        PortOrLinkCase{
            "PortPastTheRange", {"--port", "256"}, 0, "", "--port must be 1 to 255, not '256'"},
        PortOrLinkCase{"EmptyLink", {"--link="}, 0, "", "--link needs a path"},
        PortOrLinkCase{
            "Both", {"--port", "2", "--link", "/tmp/x"}, 0, "", "give --port or --link, not both"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc
