// The console's command line as Qt's parser reads it, and the display check made before Qt
// is asked for a window.
#include "console/cli/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/about/program_info.h"
#include "tests/support/named_rows.h"

namespace vc {
namespace {

using Action = CommandLine::Action;
using vc::testing::PrintTo;

// A row's args go through WithProgramName to ParseCommandLine, and the rest of the row is what
// must come back. An expected value is compared whether or not the parse succeeds, so refusals
// also pin what the other fields hold.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  // Empty where no --log is given, and also where the line is refused or asks for help. In
  // UnknownAfterAGoodOne, "--log x" is read before "-q" spoils the line, and the path must still
  // come back empty.
  std::string logPath;
  // True for a line accepted with -platform or -display. -style and -reverse leave it false, since
  // they say nothing of where the window goes, and so does the refused PlatformTwice.
  bool displayNamed;
  // A piece of the message, not the whole, so the wording around it may change without touching
  // the row. Rows with another action put "" here.
  const char* errorPart;  // in the error text, for Refuse
};

// Gives the comparisons below readable names, so a failure prints "Run" against "Refuse" and not
// two numbers. A new Action needs a case of its own here: two values without one would both give
// "?" and compare equal.
const char* ActionName(Action action) {
  switch (action) {
    case Action::Run:
      return "Run";
    case Action::Help:
      return "Help";
    case Action::Version:
      return "Version";
    case Action::ListPorts:
      return "ListPorts";
    case Action::MakeScript:
      return "MakeScript";
    case Action::Refuse:
      return "Refuse";
  }
  return "?";
}

// Holds no state and only ties the row type to the tests. The four option tables each have a
// fixture of their own because a TEST_P runs on all rows instantiated for its fixture, and because
// the prefix "Cases" may be used once per fixture.
class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

// Takes the vector by value, so the insertion changes a copy and the row, which GetParam() hands
// out as const, stays as written. {"--log", "x"} becomes a list of three with the program's path
// at index 0, where argv has it.
std::vector<std::string> WithProgramName(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/vc/validator-console");
  return args;
}

TEST_P(ParseCommandLineTest, ReadsWhatIsAsked) {
  const CommandLine command = ParseCommandLine(WithProgramName(GetParam().args));
  // EXPECT_STREQ compares the characters of the names, not their addresses. The parser's own error
  // text is added to a failure, so an unexpected Refuse tells its reason at once.
  EXPECT_STREQ(ActionName(command.action), ActionName(GetParam().action)) << command.error;
  EXPECT_EQ(command.logPath, GetParam().logPath);
  EXPECT_EQ(command.displayNamed, GetParam().displayNamed);
  // Error text and action must agree in both directions: a refusal has to name its cause, and an
  // accepted line has to leave the error empty.
  if (GetParam().action == Action::Refuse)
    EXPECT_NE(command.error.find(GetParam().errorPart), std::string::npos) << command.error;
  else
    EXPECT_TRUE(command.error.empty()) << command.error;
}

// The hex escapes need care when adding rows: C++ lets \x take as many hex digits as follow it.
// "\xe9t" works because t is no hex digit; an a to f or a digit in that place would be swallowed,
// so the literal would have to be split in two. StrayNotUtf8 expects the byte 0xff and the line
// end back as the visible characters \xff and \n, which its doubled backslashes spell.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, Action::Run, "", false, ""},
        ParseCase{"Log", {"--log", "run 1.log"}, Action::Run, "run 1.log", false, ""},
        ParseCase{"LogWithEquals", {"--log=/tmp/a.log"}, Action::Run, "/tmp/a.log", false, ""},
        // A name is its bytes, text in no locale or not.
        ParseCase{
            "LogNotUtf8", {"--log", "rec\xff\xfe.log"}, Action::Run, "rec\xff\xfe.log", false, ""},
        ParseCase{"LogWithEqualsNotUtf8",
                  {"--log=\xe9t\xe9.log"},
                  Action::Run,
                  "\xe9t\xe9.log",
                  false,
                  ""},
        ParseCase{"LogUtf8",
                  {"--log", "\xc3\xa9t\xc3\xa9.log"},
                  Action::Run,
                  "\xc3\xa9t\xc3\xa9.log",
                  false,
                  ""},
        // Which of two was meant cannot be told.
        ParseCase{"LogTwice",
                  {"--log", "a", "--log", "b"},
                  Action::Refuse,
                  "",
                  false,
                  "--log is given more than once"},
        ParseCase{"LogTwiceSpelledTwoWays",
                  {"--log=a", "--log", "a"},
                  Action::Refuse,
                  "",
                  false,
                  "--log is given more than once"},
        ParseCase{"PlatformTwice",
                  {"-platform", "xcb", "-platform", "offscreen"},
                  Action::Refuse,
                  "",
                  false,
                  "-platform is given more than once"},
        ParseCase{"Help", {"--help"}, Action::Help, "", false, ""},
        ParseCase{"ShortHelp", {"-h"}, Action::Help, "", false, ""},
        ParseCase{
            "HelpBeforeEverythingElse", {"--list-ports", "-v", "-h"}, Action::Help, "", false, ""},
        ParseCase{"Version", {"--version"}, Action::Version, "", false, ""},
        ParseCase{"ShortVersion", {"-v"}, Action::Version, "", false, ""},
        ParseCase{"ListPorts", {"--list-ports"}, Action::ListPorts, "", false, ""},
        // Qt's own options are the application object's to take.
        ParseCase{
            "QtPlatform", {"-platform", "offscreen", "--log", "x"}, Action::Run, "x", true, ""},
        ParseCase{"QtDisplay", {"-display", ":1"}, Action::Run, "", true, ""},
        ParseCase{"QtStyle", {"-style", "fusion", "-reverse"}, Action::Run, "", false, ""},
        ParseCase{"Unknown", {"--frobnicate"}, Action::Refuse, "", false, "frobnicate"},
        ParseCase{"UnknownAfterAGoodOne", {"--log", "x", "-q"}, Action::Refuse, "", false, "'-q'"},
        ParseCase{"LogWithoutValue", {"--log"}, Action::Refuse, "", false, "log"},
        ParseCase{"LogEmpty", {"--log="}, Action::Refuse, "", false, "--log needs a file name"},
        ParseCase{"Stray", {"prog.cfg"}, Action::Refuse, "", false, "'prog.cfg'"},
        ParseCase{"StrayNotUtf8", {"a\xff\n"}, Action::Refuse, "", false, "'a\\xff\\n'"},
        ParseCase{"ValueOnAFlag", {"--list-ports=3"}, Action::Refuse, "", false, "list-ports"}),
    vc::testing::RowName());

// The same scheme as ParseCase for --script and --stop-on-failure, with the log path left
// unchecked even where a row gives --log.
struct ScriptCase {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  // Expected byte for byte, spaces and non-UTF-8 bytes included. HelpWins expects it empty
  // although a script was named: help drops what else the line asked for.
  std::string scriptPath;
  // True only in the row that also names a script. StopOnFailureAlone is refused and must leave it
  // false.
  bool stopOnFailure;
  const char* errorPart;  // in the error text, for Refuse
};

// Separate from ParseCommandLineTest so that these rows run against the script checks alone.
class ScriptOptionsTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptOptionsTest, NameTheScriptAndHowItEnds) {
  const CommandLine command = ParseCommandLine(WithProgramName(GetParam().args));
  EXPECT_STREQ(ActionName(command.action), ActionName(GetParam().action)) << command.error;
  EXPECT_EQ(command.scriptPath, GetParam().scriptPath);
  EXPECT_EQ(command.stopOnFailure, GetParam().stopOnFailure);
  // An empty errorPart is found at position 0, so this line constrains only the rows that name a
  // part. For the others the action comparison above has to tell acceptance from refusal.
  EXPECT_NE(command.error.find(GetParam().errorPart), std::string::npos) << command.error;
}

// StopOnFailure puts --stop-on-failure ahead of --script, so whether the two go together can be
// judged only after the whole line is read. ScriptTwice mixes the two spellings, "--script
// a.script" and "--script=b.script", which must count as the same option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptOptionsTest,
    ::testing::Values(
        ScriptCase{
            "Script", {"--script", "bench 1.script"}, Action::Run, "bench 1.script", false, ""},
        ScriptCase{"StopOnFailure",
                   {"--stop-on-failure", "--script=a.script", "--log", "a.log"},
                   Action::Run,
                   "a.script",
                   true,
                   ""},
        ScriptCase{
            "ScriptNotUtf8", {"--script", "w\xff.script"}, Action::Run, "w\xff.script", false, ""},
        ScriptCase{"ScriptTwice",
                   {"--script", "a.script", "--script=b.script"},
                   Action::Refuse,
                   "",
                   false,
                   "--script is given more than once"},
        ScriptCase{"HelpWins", {"--script", "a.script", "-h"}, Action::Help, "", false, ""},
        ScriptCase{"ScriptWithoutValue", {"--script"}, Action::Refuse, "", false, "script"},
        ScriptCase{
            "ScriptEmpty", {"--script="}, Action::Refuse, "", false, "--script needs a file name"},
        ScriptCase{"StopOnFailureAlone",
                   {"--stop-on-failure"},
                   Action::Refuse,
                   "",
                   false,
                   "--stop-on-failure goes with --script FILE"}),
    vc::testing::RowName());

// The options that set a bench apart: its settings file, its device, and a script told step by
// step. Paths keep their bytes; each is given once; --verbose only means something with a script.
struct BenchCase {
  // Must differ from the other names in its table, because GoogleTest refuses two parameterized
  // tests of one name.
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  // The value of --config. It stays empty when the option is absent, and also in a refused line
  // such as ConfigTwice, where neither a.cfg nor b.cfg may be picked.
  std::string configPath;
  // The value of --device, passed on as text: the rows name devices that need not exist, since
  // only the command line is looked at.
  std::string devicePath;
  bool verbose;
  const char* errorPart;  // in the error text, for Refuse
};

class BenchOptionsTest : public ::testing::TestWithParam<BenchCase> {};

// The reference c is good for the whole test, as GoogleTest keeps the parameter alive while the
// test runs.
TEST_P(BenchOptionsTest, NameTheBenchsFilesAndDevice) {
  const BenchCase& c = GetParam();
  const CommandLine command = ParseCommandLine(WithProgramName(c.args));
  EXPECT_STREQ(ActionName(command.action), ActionName(c.action)) << command.error;
  EXPECT_EQ(command.configPath, c.configPath);
  EXPECT_EQ(command.devicePath, c.devicePath);
  EXPECT_EQ(command.verbose, c.verbose);
  EXPECT_NE(command.error.find(c.errorPart), std::string::npos) << command.error;
}

// WithListPorts shows that both paths survive an action other than Run, unlike Help, which empties
// the paths checked in this file. DeviceTwice repeats the very same device and is still refused:
// it is the repetition that counts, not a conflict of values.
INSTANTIATE_TEST_SUITE_P(
    Cases, BenchOptionsTest,
    ::testing::Values(
        BenchCase{"Both",
                  {"--config", "bench 2.cfg", "--device=/dev/serial/by-id/usb-X-if00"},
                  Action::Run,
                  "bench 2.cfg",
                  "/dev/serial/by-id/usb-X-if00",
                  false,
                  ""},
        BenchCase{"NotUtf8",
                  {"--config", "b\xff.cfg", "--device", "/dev/tty\xfe"},
                  Action::Run,
                  "b\xff.cfg",
                  "/dev/tty\xfe",
                  false,
                  ""},
        BenchCase{"WithListPorts",
                  {"--list-ports", "--config", "a.cfg", "--device", "/dev/ttyUSB3"},
                  Action::ListPorts,
                  "a.cfg",
                  "/dev/ttyUSB3",
                  false,
                  ""},
        BenchCase{
            "VerboseScript", {"--script", "a.script", "--verbose"}, Action::Run, "", "", true, ""},
        BenchCase{"ConfigTwice",
                  {"--config", "a.cfg", "--config=b.cfg"},
                  Action::Refuse,
                  "",
                  "",
                  false,
                  "--config is given more than once"},
        BenchCase{"DeviceTwice",
                  {"--device=/dev/a", "--device", "/dev/a"},
                  Action::Refuse,
                  "",
                  "",
                  false,
                  "--device is given more than once"},
        BenchCase{
            "ConfigEmpty", {"--config="}, Action::Refuse, "", "", false, "--config needs a file"},
        BenchCase{"DeviceEmpty", {"--device="}, Action::Refuse, "", "", false, "--device needs"},
        BenchCase{"DeviceWithoutValue", {"--device"}, Action::Refuse, "", "", false, "device"},
        BenchCase{"VerboseAlone",
                  {"--verbose"},
                  Action::Refuse,
                  "",
                  "",
                  false,
                  "--verbose goes with --script FILE"}),
    vc::testing::RowName());

// A record turned into a script, and a script's run reported as JUnit XML: each names its file,
// --make-script runs nothing else, --junit only means something with a script.
struct RecordCase {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  Action action;
  // The value of --make-script, filled only when the action is MakeScript. Help and refusals leave
  // it empty.
  std::string recordPath;
  // The value of --junit, expected only from a line that also has --script. The path may contain a
  // folder, as in "out/a.xml".
  std::string junitPath;
  const char* errorPart;  // in the error text, for Refuse
};

class RecordOptionsTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordOptionsTest, NameTheRecordAndTheReport) {
  const RecordCase& c = GetParam();
  const CommandLine command = ParseCommandLine(WithProgramName(c.args));
  EXPECT_STREQ(ActionName(command.action), ActionName(c.action)) << command.error;
  EXPECT_EQ(command.recordPath, c.recordPath);
  EXPECT_EQ(command.junitPath, c.junitPath);
  EXPECT_NE(command.error.find(c.errorPart), std::string::npos) << command.error;
}

// MakeScriptWithItsBench is accepted while --script or --log beside --make-script is refused:
// settings may go with a conversion, the options of a run may not. MakeScriptWithALog puts --log
// first, so the clash must be found in either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordOptionsTest,
    ::testing::Values(
        RecordCase{"MakeScript",
                   {"--make-script", "bench 1.log"},
                   Action::MakeScript,
                   "bench 1.log",
                   "",
                   ""},
        RecordCase{"MakeScriptWithItsBench",
                   {"--config", "a.cfg", "--make-script=b\xff.log"},
                   Action::MakeScript,
                   "b\xff.log",
                   "",
                   ""},
        RecordCase{"HelpWins", {"--make-script", "a.log", "--help"}, Action::Help, "", "", ""},
        RecordCase{"MakeScriptEmpty",
                   {"--make-script="},
                   Action::Refuse,
                   "",
                   "",
                   "--make-script needs a record's file name"},
        RecordCase{"MakeScriptTwice",
                   {"--make-script", "a.log", "--make-script", "b.log"},
                   Action::Refuse,
                   "",
                   "",
                   "--make-script is given more than once"},
        RecordCase{"MakeScriptWithAScript",
                   {"--make-script", "a.log", "--script", "a.script"},
                   Action::Refuse,
                   "",
                   "",
                   "--make-script RECORD only prints a script; --script goes with a run"},
        RecordCase{"MakeScriptWithALog",
                   {"--log", "b.log", "--make-script", "a.log"},
                   Action::Refuse,
                   "",
                   "",
                   "--log goes with a run of the console"},
        RecordCase{"Junit",
                   {"--script", "a.script", "--junit", "out/a.xml"},
                   Action::Run,
                   "",
                   "out/a.xml",
                   ""},
        RecordCase{"JunitAlone",
                   {"--junit", "a.xml"},
                   Action::Refuse,
                   "",
                   "",
                   "--junit goes with --script FILE"},
        RecordCase{"JunitEmpty",
                   {"--script", "a.script", "--junit="},
                   Action::Refuse,
                   "",
                   "",
                   "--junit needs a file name"},
        RecordCase{"JunitTwice",
                   {"--script", "a.script", "--junit=a.xml", "--junit", "b.xml"},
                   Action::Refuse,
                   "",
                   "",
                   "--junit is given more than once"}),
    vc::testing::RowName());

// The last two members have defaults, so a row in which no display is asked about stops after
// refused. The values are positional: a row that expects only a Wayland question must still write
// "" for asked.
struct DisplayCase {
  const char* name;
  // The whole environment the check gets to see. A variable left out reads as unset, while one
  // mapped to "" reads as set but empty; Nothing and AllEmpty expect the same refusal from both.
  std::map<std::string, std::string> env;
  std::vector<std::string> args;  // after the program's name
  bool refused;
  // The X display asked about, if one is; its server answers unless it is ":9".
  const char* asked = "";
  // The Wayland display asked about, if one is; a compositor answers unless it is "wayland-9".
  const char* waylandAsked = "";
};

class NoDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// The three callbacks stand in for the environment lookup and the two display probes, so the
// result depends on neither the variables nor the servers of the machine running the test.
TEST_P(NoDisplayTest, RefusesOnlyWhenQtHasNowhereToShowTheWindow) {
  const CommandLine command = ParseCommandLine(WithProgramName(GetParam().args));
  // Both start empty, so an empty string afterwards means that no display was named to that probe.
  // Each keeps just the last name it was given.
  std::string asked, waylandAsked;
  const auto message = NoDisplayMessage(
      command,
      [](const char* name) -> const char* {
        // Has to be a reference: the pointer returned below points into the row's own map. With a
        // copy, it would dangle as soon as the lambda returned.
        const auto& env = GetParam().env;
        const auto found = env.find(name);
        // A null pointer for a missing name, as getenv gives.
        return found == env.end() ? nullptr : found->second.c_str();
      },
      [&asked](const std::string& display) {
        // The name is noted before the answer is given, so a display that does not answer is
        // recorded too. StaleX11 relies on this: it expects a refusal and ":9" as the display
        // asked about.
        asked = display;
        return display != ":9";
      },
      [&waylandAsked](const std::string& display) {
        waylandAsked = display;
        return display != "wayland-9";
      });
  // A message means refusal and no message means go ahead. value_or prints the unexpected message
  // on failure, or nothing when one was wanted and is missing.
  EXPECT_EQ(message.has_value(), GetParam().refused) << message.value_or("");
  EXPECT_EQ(asked, GetParam().asked);
  // Checked for accepted rows too, which catches a right verdict reached by the wrong way.
  // WaylandSessionOnGnomeIsX expects "" here although WAYLAND_DISPLAY is set.
  EXPECT_EQ(waylandAsked, GetParam().waylandAsked);
  // Guards the dereferences below. A refusal must offer the command that gets round the missing
  // display.
  if (message) {
    EXPECT_NE(message->find("xvfb-run -a validator-console"), std::string::npos) << *message;
    EXPECT_EQ(message->find('\n'), std::string::npos) << "one line";
  }
}

// ListTriesEachInTurn in steps: "wayland;xcb" first asks for wayland-9, which does not answer,
// then for :0, which does, so nothing is refused and both names are noted. With DISPLAY=:9 the
// second question fails as well, and ListOfWhichNoneAnswers is refused. Offscreen needs no server,
// so its rows ask nothing even beside a stale :9. In StaleX11DisplayOption, -display wins over
// DISPLAY.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplayTest,
    ::testing::Values(
        DisplayCase{"Nothing", {}, {}, true},
        DisplayCase{"AllEmpty",
                    {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                    {},
                    true},
        DisplayCase{"X11", {{"DISPLAY", ":0"}}, {}, false, ":0"},
        // Set, but nothing is there any more: Qt would abort.
        DisplayCase{"StaleX11", {{"DISPLAY", ":9"}}, {}, true, ":9"},
        DisplayCase{"StaleX11NamedPlatform",
                    {{"DISPLAY", ":9"}, {"QT_QPA_PLATFORM", "xcb"}},
                    {},
                    true,
                    ":9"},
        DisplayCase{"StaleX11DisplayOption", {{"DISPLAY", ":0"}}, {"-display", ":9"}, true, ":9"},
        DisplayCase{"XcbWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        DisplayCase{"Wayland",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
                    {},
                    false,
                    "",
                    "wayland-0"},
        DisplayCase{
            "WaylandBesideStaleX11",
            {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":9"}, {"XDG_SESSION_TYPE", "wayland"}},
            {},
            false,
            "",
            "wayland-0"},
        DisplayCase{"StaleWayland",
                    {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_SESSION_TYPE", "wayland"}},
                    {},
                    true,
                    "",
                    "wayland-9"},
        // Qt's own choice outside a Wayland session is X, whatever WAYLAND_DISPLAY says.
        DisplayCase{
            "WaylandDisplayOutsideAWaylandSession", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        DisplayCase{"WaylandSessionOnGnomeIsX",
                    {{"WAYLAND_DISPLAY", "wayland-0"},
                     {"XDG_SESSION_TYPE", "wayland"},
                     {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                     {"DISPLAY", ":0"}},
                    {},
                    false,
                    ":0"},
        DisplayCase{"ListTriesEachInTurn",
                    {{"QT_QPA_PLATFORM", "wayland;xcb"},
                     {"WAYLAND_DISPLAY", "wayland-9"},
                     {"DISPLAY", ":0"}},
                    {},
                    false,
                    ":0",
                    "wayland-9"},
        DisplayCase{"ListOfWhichNoneAnswers",
                    {{"QT_QPA_PLATFORM", "wayland;xcb"},
                     {"WAYLAND_DISPLAY", "wayland-9"},
                     {"DISPLAY", ":9"}},
                    {},
                    true,
                    ":9",
                    "wayland-9"},
        DisplayCase{"Offscreen", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":9"}}, {}, false},
        DisplayCase{"PlatformOption", {}, {"-platform", "offscreen"}, false},
        DisplayCase{
            "PlatformOptionOverStaleX11", {{"DISPLAY", ":9"}}, {"-platform", "offscreen"}, false}),
    vc::testing::RowName());

// --version tells the project's version; the About box has its own copy of the numbers.
TEST(Version, IsTheOneTheAboutBoxShows) {
  // Joins the three numbers with dots and no padding: 2, 0 and 13 would give "2.0.13".
  const std::string about = std::to_string(kProgramVersion.major) + "." +
                            std::to_string(kProgramVersion.minor) + "." +
                            std::to_string(kProgramVersion.revision);
  // The literal also pins the program's name and the single space before the version. Raising the
  // version in one place and not the other makes this fail.
  EXPECT_EQ(NameAndVersion(kConsoleName), "validator-console " + about);
}

}  // namespace
}  // namespace vc
