/*
 * Pins down how the tap's command line is read: ParseOptions takes the arguments without the
 * program's name and returns a ParsedOptions holding the options or one error sentence. The first
 * test covers accepted spellings and defaults; the second runs a table of BadCase rows, each
 * pairing a command line with the exact sentence that must refuse it.
 */
#include "tap/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc::tap {
namespace {

using vc::testing::PrintTo;

TEST(TapOptionsTest, ReadsEveryOption) {
  // Both spellings are mixed, "--name value" and "--name=value". Each part of 19200,e,7,2 differs
  // from the usual 9600,n,8,1, so a part that was never parsed cannot pass by keeping its default.
  const ParsedOptions parsed =
      ParseOptions({"--device", "/dev/ttyUSB0", "--port=7", "--settings", "19200,e,7,2", "--log",
                    "tap.log", "--timeout", "1.5s"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const Options& o = parsed.options;
  EXPECT_EQ(o.devicePath, "/dev/ttyUSB0");
  EXPECT_EQ(o.port, 7);
  // Giving --port leaves the link path empty; the parser derives no comN path from the number.
  EXPECT_EQ(o.linkPath, "");
  EXPECT_EQ(o.settings.baud, 19200);
  EXPECT_EQ(o.settings.parity, LineParity::Even);
  EXPECT_EQ(o.settings.dataBits, 7);
  EXPECT_EQ(o.settings.stopBits, LineStopBits::Two);
  EXPECT_EQ(o.logPath, "tap.log");
  // The count is in milliseconds: 1.5 s becomes 1500.
  EXPECT_EQ(o.timeout.count(), 1500);

  // A path is taken byte for byte: blanks, a leading dash after "=", an escape.
  const ParsedOptions odd =
      ParseOptions({"--device= dev/tty\x1b[2J ", "--link", "-com 1", "--log=--help"});
  ASSERT_TRUE(odd.ok()) << odd.error;
  EXPECT_EQ(odd.options.devicePath, " dev/tty\x1b[2J ");
  EXPECT_EQ(odd.options.linkPath, "-com 1");
  // What follows "=" is a value even when it spells an option, so this must name a log file and
  // not ask for help.
  EXPECT_EQ(odd.options.logPath, "--help");
  EXPECT_EQ(odd.options.settings.baud, 9600);
  // The default port stays at 1 although --link was given, so only an explicit --port can clash
  // with --link.
  EXPECT_EQ(odd.options.port, 1);
  EXPECT_EQ(odd.options.timeout, kAnswerTimeout);

  // A bare number is milliseconds, as the simulator's wait reads it.
  const ParsedOptions bare = ParseOptions({"--device", "/dev/a", "--timeout=2500"});
  ASSERT_TRUE(bare.ok()) << bare.error;
  EXPECT_EQ(bare.options.timeout.count(), 2500);

  // Neither command line names a device, yet the flag must still be set.
  EXPECT_TRUE(ParseOptions({"-h"}).options.help);
  EXPECT_TRUE(ParseOptions({"--version"}).options.version);
}

// Rows fill the fields by position, and name and error are both strings: swapping those two would
// still compile.
struct BadCase {
  std::string name;
  std::vector<std::string> args;
  std::string error;
};

class TapBadOptionsTest : public ::testing::TestWithParam<BadCase> {};

// The whole sentence is compared, so rewording a message in the parser means changing its row
// here.
TEST_P(TapBadOptionsTest, RefusedInOneSentence) {
  const ParsedOptions parsed = ParseOptions(GetParam().args);
  EXPECT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error, GetParam().error);
}

// Several rows sit at a limit: port 0 is just below 1, and 3601s is one second past the hour.
// LogTwice repeats the same value, showing that repetition itself is refused. ControlBytesEscaped
// expects the escape byte as the four visible characters \x1b, and, having no --device, also shows
// that a bad port is reported ahead of the missing device.
INSTANTIATE_TEST_SUITE_P(
    Options, TapBadOptionsTest,
    ::testing::Values(
        BadCase{"NoDevice", {}, "--device PATH is needed: the validator's serial device"},
        BadCase{"DeviceTwice",
                {"--device", "/dev/a", "--device=/dev/b"},
                "--device is given more than once; give it once"},
        BadCase{"LogTwice",
                {"--device", "/dev/a", "--log", "x", "--log", "x"},
                "--log is given more than once; give it once"},
        BadCase{"PortAndLink",
                {"--device", "/dev/a", "--port", "2", "--link", "/tmp/com2"},
                "give --port or --link, not both"},
        BadCase{
            "PortZero", {"--device", "/dev/a", "--port", "0"}, "--port must be 1 to 255, not '0'"},
        BadCase{"PortWord",
                {"--device", "/dev/a", "--port", "com1"},
                "--port must be 1 to 255, not 'com1'"},
        BadCase{"BadSettings",
                {"--device", "/dev/a", "--settings", "9600,n,9,1"},
                "--settings '9600,n,9,1' is no line setting; write it as "
                "baud,parity,databits,stopbits, e.g. 9600,n,8,1"},
        BadCase{"EmptyDevice", {"--device="}, "--device needs a path"},
        BadCase{"MissingValue", {"--device"}, "--device needs a value"},
        BadCase{"EmptyLog", {"--device", "/dev/a", "--log", ""}, "--log needs a file name"},
        BadCase{"ValueOnAFlag", {"--help=yes"}, "--help takes no value"},
        BadCase{"UnknownOption",
                {"--baud", "9600"},
                "unknown option '--baud' (--help lists the options)"},
        BadCase{"StrayArgument",
                {"--device", "/dev/a", "/dev/b"},
                "unexpected argument '/dev/b' (--help lists the options)"},
        BadCase{"TimeoutZero",
                {"--device", "/dev/a", "--timeout", "0"},
                "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
                "hour, not '0'"},
        BadCase{"TimeoutPastAnHour",
                {"--device", "/dev/a", "--timeout", "3601s"},
                "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
                "hour, not '3601s'"},
        BadCase{"TimeoutInMinutes",
                {"--device", "/dev/a", "--timeout", "2min"},
                "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
                "hour, not '2min'"},
        BadCase{"TimeoutNegative",
                {"--device", "/dev/a", "--timeout=-500"},
                "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
                "hour, not '-500'"},
        BadCase{"TimeoutEmpty",
                {"--device", "/dev/a", "--timeout="},
                "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
                "hour, not ''"},
        BadCase{"ControlBytesEscaped",
                {"--port", "1\x1b[31m"},
                "--port must be 1 to 255, not '1\\x1b[31m'"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::tap
