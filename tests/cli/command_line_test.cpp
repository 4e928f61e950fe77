// The console's command line as Qt's parser reads it, and the display check made before Qt
// is asked for a window.
#include "ui/cli/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "about/program_info.h"

namespace vc {
namespace {

using Action = CommandLine::Action;

// One command line and what ParseCommandLine must make of it. logPath and displayNamed are
// compared in every row, refused ones too: UnknownAfterAGoodOne gives --log x before the bad -q
// and still expects an empty path.
struct ParseCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  Action action;
  const char* logPath;
  bool displayNamed;
  const char* errorPart;  // in the error text, for Refuse
};

// GoogleTest finds this overload through the argument's namespace and prints the case by its name;
// without it, a failure would show the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The tests compare these names rather than the enumerators, so that a failure reads Run against
// Refuse instead of two numbers. An action needs a name of its own here, or two different ones
// would compare equal.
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
    case Action::Refuse:
      return "Refuse";
  }
  return "?";
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsWhatIsAsked) {
  // The program's path comes first because Qt's parser counts the first entry as the program;
  // without it the first real argument would be skipped.
  QStringList arguments{QStringLiteral("/opt/vc/validator-console")};
  for (const char* arg : GetParam().args) arguments << QString::fromUtf8(arg);
  const CommandLine command = ParseCommandLine(arguments);
  EXPECT_STREQ(ActionName(command.action), ActionName(GetParam().action))
      << command.error.toStdString();
  EXPECT_EQ(command.logPath.toStdString(), GetParam().logPath);
  EXPECT_EQ(command.displayNamed, GetParam().displayNamed);
  // An empty errorPart would be found at position 0 of any text, so the search is kept for
  // refusals; the other rows must leave the error empty instead.
  if (GetParam().action == Action::Refuse)
    EXPECT_NE(command.error.toStdString().find(GetParam().errorPart), std::string::npos)
        << command.error.toStdString();
  else
    EXPECT_TRUE(command.error.isEmpty()) << command.error.toStdString();
}

// The rows fix precedence as well as spelling: -h wins over --list-ports and -v though it comes
// last, and of two --log values the later, b, holds. -platform and -display set displayNamed,
// -style does not. The lambda names each test after its row, as in
// Cases/ParseCommandLineTest.ReadsWhatIsAsked/LastLogWins, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, Action::Run, "", false, ""},
        ParseCase{"Log", {"--log", "run 1.log"}, Action::Run, "run 1.log", false, ""},
        ParseCase{"LogWithEquals", {"--log=/tmp/a.log"}, Action::Run, "/tmp/a.log", false, ""},
        ParseCase{"LastLogWins", {"--log", "a", "--log", "b"}, Action::Run, "b", false, ""},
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
        ParseCase{"UnknownAfterAGoodOne", {"--log", "x", "-q"}, Action::Refuse, "", false, "'q'"},
        ParseCase{"LogWithoutValue", {"--log"}, Action::Refuse, "", false, "log"},
        ParseCase{"LogEmpty", {"--log="}, Action::Refuse, "", false, "--log needs a file name"},
        ParseCase{"Stray", {"prog.cfg"}, Action::Refuse, "", false, "'prog.cfg'"},
        ParseCase{"ValueOnAFlag", {"--list-ports=3"}, Action::Refuse, "", false, "list-ports"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScriptCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  Action action;
  const char* scriptPath;
  bool stopOnFailure;
  const char* errorPart;  // in the error text, for Refuse
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ScriptOptionsTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptOptionsTest, NameTheScriptAndHowItEnds) {
  QStringList arguments{QStringLiteral("/opt/vc/validator-console")};
  for (const char* arg : GetParam().args) arguments << QString::fromUtf8(arg);
  const CommandLine command = ParseCommandLine(arguments);
  EXPECT_STREQ(ActionName(command.action), ActionName(GetParam().action))
      << command.error.toStdString();
  EXPECT_EQ(command.scriptPath.toStdString(), GetParam().scriptPath);
  EXPECT_EQ(command.stopOnFailure, GetParam().stopOnFailure);
  // Runs for every row, but says something about the message only where errorPart is not empty.
  EXPECT_NE(command.error.toStdString().find(GetParam().errorPart), std::string::npos)
      << command.error.toStdString();
}

// What was given does not survive a line that is not run: HelpWins expects no script path despite
// --script a.script, and StopOnFailureAlone expects false although the flag is there. The
// StopOnFailure row puts the flag before --script, so the pairing must not depend on their order.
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
    [](const auto& info) { return std::string(info.param.name); });

// The two inputs of the display check: the environment, where a variable missing from env counts
// as unset, and displayNamed, set here directly instead of by parsing arguments.
struct DisplayCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool displayNamed;
  bool refused;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class NoDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(NoDisplayTest, RefusesOnlyWhenQtHasNowhereToShowTheWindow) {
  CommandLine command;
  command.displayNamed = GetParam().displayNamed;
  // Answers as getenv does: null for a variable that is not set, otherwise its text. The map is
  // taken by reference because the pointer returned goes into its strings; those of a copy would
  // be gone once the lambda returns.
  const auto message = NoDisplayMessage(command, [](const char* name) -> const char* {
    const auto& env = GetParam().env;
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(message.has_value(), GetParam().refused);
  if (message) {
    // The message has to name a command that gets round the missing display, and stay on a single
    // line.
    EXPECT_NE(message->find("xvfb-run -a validator-console"), std::string::npos) << *message;
    EXPECT_EQ(message->find('\n'), std::string::npos) << "one line";
  }
}

// One of the three variables is enough if it has text; set but empty counts as not set, so
// AllEmpty is refused like Nothing. PlatformOption has no environment at all and passes on
// displayNamed alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplayTest,
    ::testing::Values(DisplayCase{"Nothing", {}, false, true},
                      DisplayCase{
                          "AllEmpty",
                          {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                          false,
                          true},
                      DisplayCase{"X11", {{"DISPLAY", ":0"}}, false, false},
                      DisplayCase{"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, false},
                      DisplayCase{"Offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, false, false},
                      DisplayCase{"PlatformOption", {}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --version tells the project's version; the About box has its own copy of the numbers.
TEST(Version, IsTheOneTheAboutBoxShows) {
  // Joins the three numbers with dots, so 1, 4 and 2 would give 1.4.2. The project's version and
  // these numbers have to change together, or the comparison fails.
  const std::string about = std::to_string(kProgramVersion.major) + "." +
                            std::to_string(kProgramVersion.minor) + "." +
                            std::to_string(kProgramVersion.revision);
  EXPECT_EQ(NameAndVersion(), "validator-console " + about);
}

}  // namespace
}  // namespace vc
