// The real validator-console's command line, run to its end: what prints and exits with no
// display at all, what is refused and how, and the display check in place of Qt's abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "harness/child_process.h"
#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"
#include "tests/support/scratch_dir.h"

namespace vc::cli {
namespace {

namespace fs = std::filesystem;
using harness::Finished;
using harness::kDisplayVariables;
using harness::RunToEnd;
using testing::ScratchDir;
using vc::testing::PrintTo;

// The console copied into a scratch directory, where it looks for comN and prog.cfg.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    fs::copy_file(e2e::ConsoleExecutable(), exe_);
    e2e::WriteFile(dir_ / "prog.cfg", "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n");
  }

  Finished RunWithoutDisplay(std::vector<std::string> args) {
    args.insert(args.begin(), exe_);
    return RunToEnd({.argv = args, .unset = kDisplayVariables});
  }

  static std::string Shown(const Finished& run) {
    return "\n" + run.how + "\n--- stdout:\n" + run.out + "--- stderr:\n" + run.err;
  }

  ScratchDir dir_{"vc-cli"};
  std::string exe_ = dir_ / "validator-console";
};

struct PrintCase {
  const char* name;
  std::vector<std::string> args;
  const char* stdoutPattern;  // the whole of standard output
};

class CliPrintsAndExits : public CliTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(CliPrintsAndExits, WithNoDisplayAtAll) {
  const Finished run = RunWithoutDisplay(GetParam().args);
  EXPECT_EQ(run.status, 0) << Shown(run);
  EXPECT_TRUE(std::regex_match(run.out, std::regex(GetParam().stdoutPattern))) << Shown(run);
  EXPECT_EQ(run.err, "") << Shown(run);
}

constexpr const char* kHelp =
    "Usage: validator-console \\[--config FILE\\] \\[--device PATH\\] \\[--log FILE\\]\n"
    "[\\s\\S]*\nOptions:\n  --config FILE  [\\s\\S]*\n  --log FILE     [\\s\\S]*\n"
    "  --list-ports   [\\s\\S]*\n"
    "  --version, -v  print the version and exit.\n"
    "  --help, -h     print this text and exit.\n\n[\\s\\S]*xvfb-run -a "
    "validator-console\n[\\s\\S]*"
    "Exit status: [\\s\\S]*\n";

INSTANTIATE_TEST_SUITE_P(
    Options, CliPrintsAndExits,
    ::testing::Values(
        PrintCase{"Help", {"--help"}, kHelp}, PrintCase{"ShortHelp", {"-h"}, kHelp},
        PrintCase{"Version", {"--version"}, "validator-console " VC_PROJECT_VERSION "\n"},
        PrintCase{"ShortVersion", {"-v"}, "validator-console " VC_PROJECT_VERSION "\n"},
        PrintCase{"ListPorts",
                  {"--list-ports"},
                  "Settings file: [^\n]*/prog.cfg\nPort numbers that lead somewhere [\\s\\S]*\n"
                  "Serial devices no port number leads to:\n[\\s\\S]*"}),
    vc::testing::RowName());

// Each help line stays within a terminal's width.
TEST_F(CliTest, HelpFitsAHundredColumns) {
  const Finished run = RunWithoutDisplay({"--help"});
  std::size_t start = 0;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    const std::string line = run.out.substr(start, end - start);
    EXPECT_LE(line.size(), 100u) << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

TEST_F(CliTest, ListPortsShowsLinksWithTheirTargetsAndWhetherTheDeviceIsThere) {
  harness::PtyPair line;
  ASSERT_TRUE(line.LinkSlaveAs(dir_ / "com1"));
  fs::create_symlink("/nonexistent-vc-test/ttyUSB9", dir_ / "com2");
  const std::string dir = fs::canonical(dir_.path()).string();

  const Finished run = RunWithoutDisplay({"--list-ports"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_NE(run.out.find("  port 1  " + dir + "/com1 -> " + line.SlavePath() + "  present\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.out.find("  port 2  " + dir + "/com2 -> /nonexistent-vc-test/ttyUSB9  missing\n"),
            std::string::npos)
      << Shown(run);
  // Port 3 has no link here; it leads somewhere only if this system has /dev/ttyS2.
  const bool ttyS2 = fs::exists("/dev/ttyS2");
  EXPECT_EQ(run.out.find("  port 3  /dev/ttyS2  ") != std::string::npos, ttyS2) << Shown(run);
}

// --list-ports first says which settings file and device a console started with the same options
// would use, where the device leads and whether it is there; outside bytes are shown escaped.
TEST_F(CliTest, ListPortsNamesTheSettingsFileAndDeviceInUse) {
  const Finished usual = RunWithoutDisplay({"--list-ports"});
  ASSERT_EQ(usual.status, 0) << Shown(usual);
  EXPECT_EQ(usual.out.rfind("Settings file: " + dir_ / "prog.cfg" + "\nPort numbers", 0), 0u)
      << Shown(usual);

  fs::create_symlink("/dev/null", dir_ / "bench-line");
  const Finished linked = RunWithoutDisplay(
      {"--list-ports", "--device", dir_ / "bench-line", "--config", "bench 2.cfg"});
  ASSERT_EQ(linked.status, 0) << Shown(linked);
  EXPECT_EQ(
      linked.out.rfind("Settings file: bench 2.cfg (--config)\nDevice: every port number "
                       "opens " +
                           dir_ / "bench-line" + " -> /dev/null  present (--device)\nPort numbers",
                       0),
      0u)
      << Shown(linked);

  const Finished hostile =
      RunWithoutDisplay({"--list-ports", "--device", "/dev/serial/by-id/usb-\x1b[2J"});
  ASSERT_EQ(hostile.status, 0) << Shown(hostile);
  EXPECT_NE(hostile.out.find("\nDevice: every port number opens /dev/serial/by-id/usb-\\x1b[2J  "
                             "missing (--device)\nPort numbers"),
            std::string::npos)
      << Shown(hostile);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;  // on the first line of standard error
};

class CliRefuses : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CliRefuses, WithTheReasonAndTheUsageOnStandardErrorAndStatusTwo) {
  const Finished run = RunWithoutDisplay(GetParam().args);
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.out, "") << Shown(run);
  const std::string first = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(first.rfind("validator-console: ", 0), 0u) << Shown(run);
  EXPECT_NE(first.find(GetParam().reason), std::string::npos) << Shown(run);
  // Then the usage lines and where the rest is: not the whole help, which buries the reason.
  EXPECT_NE(
      run.err.find("\nUsage: validator-console [--config FILE] [--device PATH] [--log FILE]\n"),
      std::string::npos)
      << Shown(run);
  EXPECT_EQ(run.err.find("Options:"), std::string::npos) << Shown(run);
  const std::string seeHelp = "\nSee validator-console --help for the options.\n";
  EXPECT_TRUE(run.err.size() > seeHelp.size() &&
              run.err.compare(run.err.size() - seeHelp.size(), seeHelp.size(), seeHelp) == 0)
      << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliRefuses,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--frobnicate"}, "'--frobnicate'"},
        RefusalCase{"UnknownShortOption", {"-x", "--log", "a.log"}, "'-x'"},
        RefusalCase{"LogWithoutFile", {"--log"}, "--log needs a value"},
        RefusalCase{"LogEmpty", {"--log="}, "--log needs a file name"},
        RefusalCase{"StrayArgument", {"com1"}, "'com1'"},
        RefusalCase{"JunitWithoutAScript", {"--junit", "a.xml"}, "--junit goes with --script FILE"},
        RefusalCase{"MakeScriptWithAScript",
                    {"--make-script", "a.log", "--script", "a.script"},
                    "--make-script RECORD only prints a script"}),
    vc::testing::RowName());

// Nowhere for Qt to show the window: nothing named, or only a Wayland display that no compositor
// serves, inside a Wayland session or outside one (where Qt would try X).
struct NoDisplayCase {
  const char* name;
  std::map<std::string, std::string> env;
};

class CliWithoutADisplay : public CliTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(CliWithoutADisplay, SaysHowToRunUnderXvfbInsteadOfAborting) {
  const Finished run =
      RunToEnd({.argv = {exe_},
                .env = GetParam().env,
                .unset = {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"}});
  EXPECT_EQ(run.status, 1) << Shown(run);
  EXPECT_EQ(run.out, "") << Shown(run);
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("validator-console: no display[^\n]*xvfb-run -a validator-console\n")))
      << Shown(run);
  EXPECT_EQ(e2e::ReadFile(dir_ / "prog.cfg"), "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n")
      << "the console got as far as its end";
}

INSTANTIATE_TEST_SUITE_P(Environments, CliWithoutADisplay,
                         ::testing::Values(NoDisplayCase{"NothingNamed", {}},
                                           NoDisplayCase{"WaylandDisplayOutsideAWaylandSession",
                                                         {{"WAYLAND_DISPLAY", "wayland-vc-none"}}},
                                           NoDisplayCase{"WaylandSessionWithoutACompositor",
                                                         {{"WAYLAND_DISPLAY", "wayland-vc-none"},
                                                          {"XDG_SESSION_TYPE", "wayland"},
                                                          {"XDG_RUNTIME_DIR", "/tmp"}}}),
                         vc::testing::RowName());

// A record that cannot be kept stops the program before Qt is even asked for a window: the
// preloaded inspector, which starts with the application object, never writes a snapshot.
struct UnopenableCase {
  const char* name;
  const char* file;  // in the scratch directory
  const char* reason;
};

class CliUnopenableLog : public CliTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(CliUnopenableLog, EndsWithTheReasonBeforeAnyWindowAndStatusTwo) {
  fs::create_directories(dir_ / "records");
  const std::string file = dir_ / GetParam().file;
  const std::string snapshot = dir_ / "window.json";
  const Finished run = RunToEnd({.argv = {exe_, "--log", file},
                                 .env = {{"QT_QPA_PLATFORM", "offscreen"},
                                         {"LD_PRELOAD", VC_INSPECTOR_LIB},
                                         {"VC_INSPECT_FILE", snapshot}}});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.err, "validator-console: cannot open the session record " + file + ": " +
                         GetParam().reason + "\n")
      << Shown(run);
  EXPECT_FALSE(fs::exists(snapshot)) << "the application object was built" << Shown(run);
  EXPECT_FALSE(fs::exists(dir_ / "missing")) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(Files, CliUnopenableLog,
                         ::testing::Values(UnopenableCase{"Directory", "records", "Is a directory"},
                                           UnopenableCase{"MissingDirectory", "missing/run.log",
                                                          "No such file or directory"}),
                         vc::testing::RowName());

// A --config FILE that can be no settings file stops the program before Qt is asked for a window,
// and leaves the usual prog.cfg alone.
struct ConfigCase {
  const char* name;
  const char* file;  // absolute, or in the scratch directory
  const char* reason;
};

class CliUnusableConfig : public CliTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(CliUnusableConfig, EndsWithTheReasonBeforeAnyWindowAndStatusTwo) {
  fs::create_directories(dir_ / "benches");
  fs::create_symlink("benches", dir_ / "folder-link");
  const std::string file = GetParam().file[0] == '/' ? GetParam().file : dir_ / GetParam().file;
  const std::string snapshot = dir_ / "window.json";
  const std::string before = e2e::ReadFile(dir_ / "prog.cfg");
  const Finished run = RunToEnd({.argv = {exe_, "--config", file},
                                 .env = {{"QT_QPA_PLATFORM", "offscreen"},
                                         {"LD_PRELOAD", VC_INSPECTOR_LIB},
                                         {"VC_INSPECT_FILE", snapshot}}});
  EXPECT_EQ(run.status, 2) << Shown(run);
  EXPECT_EQ(run.err, "validator-console: cannot use " + file +
                         " as the settings file: " + GetParam().reason + "\n")
      << Shown(run);
  EXPECT_FALSE(fs::exists(snapshot)) << "the application object was built" << Shown(run);
  EXPECT_EQ(e2e::ReadFile(dir_ / "prog.cfg"), before);
}

INSTANTIATE_TEST_SUITE_P(Files, CliUnusableConfig,
                         ::testing::Values(ConfigCase{"Folder", "benches", "it is a folder"},
                                           ConfigCase{"LinkToAFolder", "folder-link",
                                                      "it is a folder"},
                                           ConfigCase{"Device", "/dev/null", "it is a device"}),
                         vc::testing::RowName());

// A --config FILE not there yet is the first run: the usual box, and on standard error the file
// looked for and what follows; the file is written at the end, the usual prog.cfg left alone.
TEST_F(CliTest, ConfigFileNotThereYetIsTheFirstRunAndIsWrittenAtTheEnd) {
  const std::string file = dir_ / "bench 3.cfg";
  const std::string before = e2e::ReadFile(dir_ / "prog.cfg");
  e2e::WriteFile(dir_ / "quit.script", "wait 100ms\n");
  const Finished run = RunToEnd({.argv = {exe_, "--config", file, "--script", dir_ / "quit.script"},
                                 .env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  EXPECT_NE(run.err.find("validator-console: no settings file " + file +
                         " yet; the console starts with the defaults and writes it at the end\n"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.out.find("a message box said 'Unable to load prog.cfg file"), std::string::npos)
      << Shown(run);
  EXPECT_EQ(e2e::ReadFile(file).rfind("COMM=1\r\nSETTINGS=", 0), 0u) << Shown(run);
  EXPECT_EQ(e2e::ReadFile(dir_ / "prog.cfg"), before);
}

}  // namespace
}  // namespace vc::cli
