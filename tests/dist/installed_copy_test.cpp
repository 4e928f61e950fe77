// The build installed with `cmake --install` into a scratch prefix, and run from there as an
// installed copy: what lands where, whether the desktop's validators accept the menu entry and
// the metainfo, and that the programs keep prog.cfg and the comN links in the user's own
// configuration folder, never beside the installed executables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "console/script/captions.h"
#include "console/script/window_controls.h"
#include "harness/child_process.h"
#include "protocol/message_set.h"
#include "tests/dist/install_support.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::install {
namespace {

namespace fs = std::filesystem;
using e2e::kDeadline;
using e2e::ReadFile;
using e2e::Snapshot;
using e2e::WaitFor;
using e2e::WindowDriver;
using e2e::WriteFile;
using harness::ChildProcess;
using testing::ScratchDir;
using vc::testing::PrintTo;

// The desktop entry, the metainfo file and the icons are all looked up under this one name.
const std::string kAppId = VC_APP_ID;
const std::vector<int> kIconSizes = {16, 32, 48, 64, 128, 256};

// A PNG's width and height from its header; {0, 0} when the file is no PNG.
std::pair<unsigned, unsigned> PngSize(const std::string& path) {
  const std::string bytes = ReadFile(path);
  // Twenty-four bytes is the least that holds both numbers: 8 of signature, 4 of chunk length, 4
  // of chunk type, then 4 each for width and height. That puts the width at offset 16 and the
  // height at 20.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // PNG stores numbers with the high byte first, so the bytes 0, 0, 1, 0 read as 256. The cast to
  // unsigned char keeps bytes above 127 from being sign-extended.
  const auto word = [&bytes](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

// The value of `key=` in a desktop entry.
std::string EntryValue(const std::string& entry, const std::string& key) {
  std::smatch match;
  // Anchoring at a line start keeps a longer key from matching, so asking for Exec does not find
  // TryExec. The key goes into the pattern unescaped, and an absent key gives the same empty
  // string as an empty value.
  const std::regex line("(^|\n)" + key + "=([^\n]*)");
  return std::regex_search(entry, match, line) ? match[2].str() : std::string();
}

// Each test holds its own copy, so the build is installed anew for every one of them. The
// constructor only records a failure; SetUp turns it into a fatal one, and the test body is then
// skipped.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(copy_.failure(), ""); }

  std::string Desktop() const { return copy_ / ("share/applications/" + kAppId + ".desktop"); }
  std::string Metainfo() const { return copy_ / ("share/metainfo/" + kAppId + ".metainfo.xml"); }

  InstalledCopy copy_;
};

TEST_F(Installed, HoldsTheProgramsTheMenuEntryItsIconsMetainfoAndManualPages) {
  for (const char* program : {"bin/validator-console", "bin/validator-sim", "bin/validator-tap"}) {
    struct stat facts {};
    ASSERT_EQ(::stat((copy_ / program).c_str(), &facts), 0) << program;
    // Execute permission for others is required, since whoever installs the programs is usually
    // not the one who runs them.
    EXPECT_TRUE(S_ISREG(facts.st_mode) && (facts.st_mode & S_IXOTH)) << program;
  }
  for (const std::string& file : std::vector<std::string>{
           Desktop(), Metainfo(), copy_ / "share/man/man1/validator-console.1.gz",
           copy_ / "share/man/man1/validator-sim.1.gz", copy_ / "share/man/man1/validator-tap.1.gz",
           copy_ / "share/validator-console/installed",
           copy_ / "share/doc/validator-console/copyright",
           copy_ / "share/doc/validator-console/changelog.gz"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  for (const int size : kIconSizes) {
    // Each size has its own theme folder, such as hicolor/48x48/apps, and the picture inside must
    // really measure that size.
    const std::string icon = copy_ / ("share/icons/hicolor/" + std::to_string(size) + "x" +
                                      std::to_string(size) + "/apps/" + kAppId + ".png");
    EXPECT_EQ(PngSize(icon), std::make_pair(unsigned(size), unsigned(size))) << icon;
  }
}

TEST_F(Installed, MenuEntryAndMetainfoPassTheDesktopsValidators) {
  const Ran desktop = Shell("desktop-file-validate " + Quote(Desktop()));
  EXPECT_EQ(desktop.status, 0) << desktop.output
                               << "(desktop-file-utils missing? scripts/setup.sh installs it)";
  // The validator can print warnings and still exit with 0, so its text is searched as well as its
  // status.
  EXPECT_EQ(desktop.output.find("error"), std::string::npos) << desktop.output;
  EXPECT_EQ(desktop.output.find("warning"), std::string::npos) << desktop.output;

  // Without network access the result does not depend on whether web links answer, and without
  // colour the severity letter stays at the start of its line, where the pattern below looks for
  // it.
  const Ran metainfo = Shell("appstreamcli validate --no-net --no-color " + Quote(Metainfo()));
  EXPECT_EQ(metainfo.status, 0) << metainfo.output
                                << "(appstream missing? scripts/setup.sh installs it)";
  // Lines starting with E or W are errors and warnings; milder remarks are let through.
  EXPECT_FALSE(std::regex_search(metainfo.output, std::regex("(^|\n)[EW]: "))) << metainfo.output;
}

TEST_F(Installed, MenuEntryStartsTheInstalledConsoleWithItsOwnIcon) {
  const std::string entry = ReadFile(Desktop());
  const std::string metainfo = ReadFile(Metainfo());

  // The command is a bare name with no folder, so the desktop finds the program through PATH
  // wherever the prefix is.
  EXPECT_EQ(EntryValue(entry, "Exec"), "validator-console");
  EXPECT_EQ(EntryValue(entry, "Icon"), kAppId);
  EXPECT_EQ(EntryValue(entry, "Terminal"), "false");
  EXPECT_NE(metainfo.find("<id>" + kAppId + "</id>"), std::string::npos) << metainfo;
  // This line ties the metainfo to the menu entry, so the two files must agree on the entry's file
  // name.
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"),
            std::string::npos)
      << metainfo;
  // Only the start of the tag is compared, so further attributes may follow the version.
  EXPECT_NE(metainfo.find("<release version=\"" VC_PROJECT_VERSION "\""), std::string::npos)
      << metainfo;
}

// Each option --help lists, as the manual page writes it (roff escapes its dashes).
struct ManualCase {
  std::string program;
};

// GoogleTest picks this up by argument-dependent lookup and prints the program's name as the
// parameter instead of its raw bytes.
void PrintTo(const ManualCase& c, std::ostream* out) { *out << c.program; }

class ManualPage : public Installed, public ::testing::WithParamInterface<ManualCase> {};

// The options of --help: the words beginning with a dash before each option's description.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  const std::size_t start = help.find("\nOptions:\n");
  if (start == std::string::npos) return options;
  // The block ends at the first blank line. If there is none, the length computed below is huge
  // and substr stops at the end of the text.
  const std::size_t end = help.find("\n\n", start + 1);
  std::istringstream block(help.substr(start, end - start));
  const std::regex option("(^|[ ,])(--?[a-z][a-z-]*)");
  for (std::string line; std::getline(block, line);) {
    // Option lines start with two blanks and a dash; wrapped description lines do not and are
    // skipped.
    if (line.rfind("  -", 0) != 0) continue;
    // The names end at the next double blank, so "  --port N  text" is cut to "  --port N" and a
    // dash inside the description is not taken for an option.
    const std::string names = line.substr(0, line.find("  ", 2));
    // The second group is the option without the blank or comma before it, so a line listing -h,
    // --help adds both names.
    for (std::sregex_iterator it(names.begin(), names.end(), option), done; it != done; ++it)
      options.insert((*it)[2].str());
  }
  return options;
}

TEST_P(ManualPage, DescribesEveryOptionOfHelpAndTheFilesFolder) {
  const std::string program = GetParam().program;
  // The display variables are removed, so the program has to answer --help without a window
  // system.
  const harness::Finished help = harness::RunToEnd(
      {.argv = {copy_ / ("bin/" + program), "--help"}, .unset = harness::kDisplayVariables});
  ASSERT_EQ(help.status, 0) << help.err;
  const Ran page = Shell("gzip -dc " + Quote(copy_ / ("share/man/man1/" + program + ".1.gz")));
  ASSERT_EQ(page.status, 0) << page.output;
  // Roff writes a literal dash as backslash and dash, so \-\-port must become --port before
  // options can be looked up.
  const std::string text = std::regex_replace(page.output, std::regex(R"(\\-)"), "-");

  const std::set<std::string> options = HelpOptions(help.out);
  // If the parser found no options, the loops below would pass without checking anything; this
  // floor prevents that.
  EXPECT_GE(options.size(), 4u) << help.out;
  // The usage lines at the top list every option by its long name.
  const std::string usage = help.out.substr(0, help.out.find("\n\n"));
  for (const std::string& option : options)
    if (option.rfind("--", 0) == 0) {
      // The characters allowed on either side keep a longer option from standing in for a shorter
      // one: --log is not satisfied by --login.
      EXPECT_TRUE(std::regex_search(usage, std::regex("[[ ]" + option + "($|[^-a-z])")))
          << option << " is not in the usage lines:\n"
          << usage;
    }
  // Short options count here too. A dash or letter in front rules a match out, so -l is not found
  // inside --list-ports.
  for (const std::string& option : options)
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^-a-z])" + option + "($|[^-a-z])")))
        << option << " is in --help but not in the manual page";
  // ".IB $XDG_CONFIG_HOME /validator-console/": roff alternates the fonts at the blank.
  EXPECT_NE(text.find("$XDG_CONFIG_HOME /validator-console/"), std::string::npos);
  // The folder that applies when XDG_CONFIG_HOME is not set must be named as well.
  EXPECT_NE(text.find("~/.config/validator-console/"), std::string::npos);
}

// Where an installed user looks, without the source tree: the README and the examples, each
// script with the simulator file it names, the manual page's sections and both programs'
// versions.
TEST_F(Installed, HoldsTheDocumentationAnInstalledUserLooksFor) {
  const std::string doc = copy_ / "share/doc/validator-console";
  // The installed README comes from a source file of its own, and the copy must match it exactly.
  EXPECT_EQ(ReadFile(doc + "/README.md"),
            ReadFile(std::string(VC_SOURCE_ROOT) + "/dist/README.installed.md"));
  std::set<std::string> examples, installed;
  for (const auto& entry : fs::directory_iterator(std::string(VC_SOURCE_ROOT) + "/examples"))
    examples.insert(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(doc + "/examples"))
    installed.insert(entry.path().filename().string());
  // Comparing whole sets catches an example left out of the installation as well as a stray file
  // added to it.
  EXPECT_EQ(installed, examples);
  // Two equal but empty sets would pass the comparison above, so one known pair is asked for by
  // name.
  EXPECT_TRUE(installed.count("vend-lamps.script") && installed.count("vend-lamps.sim"));

  const Ran page = Shell("gzip -dc " + Quote(copy_ / "share/man/man1/validator-console.1.gz"));
  ASSERT_EQ(page.status, 0) << page.output;
  const std::string text = std::regex_replace(page.output, std::regex(R"(\\-)"), "-");
  for (const char* section : {".SH SCRIPTS", ".SH EXAMPLES", ".SH FILES", ".SH EXIT STATUS"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  for (const char* command :
       {"tick", "untick", "click", "special", "wait", "expect line", "expect box", "expect lamp",
        "expect busy", "expect port", "expect control", "within", "REGEX", "FAILED"})
    EXPECT_NE(text.find(command), std::string::npos) << command << " is not in the manual page";
  for (const char* example : {"validator-sim --port 1", "--log bench.log", "--script $ex/",
                              "--config ~/bench2.cfg --device /tmp/bench2"})
    EXPECT_NE(text.find(example), std::string::npos) << example;

  for (const char* program : {"validator-console", "validator-sim"}) {
    const harness::Finished version =
        harness::RunToEnd({.argv = {copy_ / ("bin/" + std::string(program)), "--version"},
                           .unset = harness::kDisplayVariables});
    // Only standard output is compared below, and it must hold the name, the version and a newline
    // with nothing around them.
    EXPECT_EQ(version.status, 0) << program << version.err;
    EXPECT_EQ(version.out, std::string(program) + " " VC_PROJECT_VERSION "\n");
  }
}

// The commands a Markdown text shows: its lines indented as code, without the indent.
std::vector<std::string> CodeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos)
      lines.push_back(line.substr(4));
  return lines;
}

// A command's words, each without the shell's redirection or an environment assignment before
// its value.
std::vector<std::string> ShellWords(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) {
    // A redirection written against its file, as in >out.txt, leaves the file name. An operator
    // standing alone becomes an empty word, which callers have to tolerate.
    word.erase(0, word.find_first_not_of("<>"));
    // Only the value matters to the path checks, so HOME=/tmp/x becomes /tmp/x.
    if (std::regex_match(word, std::regex("[A-Z_]+=.*"))) word.erase(0, word.find('=') + 1);
    words.push_back(word);
  }
  return words;
}

// The README an installed copy holds speaks to its user, who has no source tree: no build
// directory, no scripts of the source, every program named, and each command it shows runs
// the installed programs on installed paths (or the user's own), the example files among them.
TEST_F(Installed, ReadmeSpeaksToTheInstalledUserInInstalledPaths) {
  const std::string doc = copy_ / "share/doc/validator-console";
  const std::string readme = ReadFile(doc + "/README.md");
  // The next two checks look for text that must be absent and would pass on an empty file.
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(readme.find("build/"), std::string::npos) << "a path of the build tree";
  EXPECT_EQ(readme.find("scripts/"), std::string::npos) << "the source's scripts";
  for (const char* text :
       {"/usr/bin", "~/.config/validator-console/", "/usr/share/doc/validator-console/",
        "man validator-console", "man validator-sim", "man validator-tap"})
    EXPECT_NE(readme.find(text), std::string::npos) << text;

  std::set<std::string> run;
  const std::vector<std::string> commands = CodeLines(readme);
  // Guards the loop below against a README whose commands are no longer indented as code and so
  // would not be found.
  EXPECT_GE(commands.size(), 8u) << readme;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    for (const std::string& word : ShellWords(command)) {
      // Program names are looked up in the scratch prefix's bin folder, and those used are
      // collected for the check after the loop.
      if (word.rfind("validator-", 0) == 0) {
        EXPECT_TRUE(fs::is_regular_file(copy_ / ("bin/" + word))) << word << " is not installed";
        run.insert(word);
      }
      // Words without a slash, such as options and numbers, need no path check. This also lets
      // empty words go before front() is called on them.
      if (word.find('/') == std::string::npos) continue;
      EXPECT_TRUE(word.front() == '/' || word.rfind("~/", 0) == 0)
          << word << " is relative to a folder an installed user need not be in";
      // The README speaks of an installation under /usr, while the copy lives in a scratch prefix.
      // Dropping the 5 characters of "/usr/" turns /usr/share/doc into share/doc, which is then
      // looked up in the copy.
      if (word.rfind("/usr/", 0) == 0) {
        EXPECT_TRUE(fs::exists(copy_ / word.substr(5))) << word << " is not in the installed copy";
      }
    }
  }
  // Equality demands that each of the three programs appears in some command and that no other
  // program does.
  EXPECT_EQ(run, (std::set<std::string>{"validator-console", "validator-sim", "validator-tap"}));

  // Every example is named, and each one named is there to run.
  std::set<std::string> named, installed;
  // The word boundary at the end keeps a longer extension that merely starts with sim or script
  // from counting as an example.
  const std::regex example("[a-z-]+\\.(script|sim)\\b");
  for (std::sregex_iterator it(readme.begin(), readme.end(), example), end; it != end; ++it)
    named.insert(it->str());
  for (const auto& entry : fs::directory_iterator(doc + "/examples"))
    installed.insert(entry.path().filename().string());
  EXPECT_EQ(named, installed);
}

// What `man -l` shows of the installed page, each line without its indent.
std::set<std::string> ShownLines(const std::string& page) {
  std::set<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    // Leading blanks are only the page's indent and are dropped. Trailing ones are kept, because a
    // quoted monitor line can end in a blank.
    const std::size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos) lines.insert(line.substr(text));
  }
  return lines;
}

// A script names a control by its caption and expects a monitor line by its words, so the page
// lists both as the program has them, each on a line of its own between quotes: a caption as the
// window shows it, the monitor's lines with their double blanks and the blank some end with.
TEST_F(Installed, ManualPageListsEveryCaptionAndMonitorLineAsTheProgramWritesThem) {
  const std::string page = copy_ / "share/man/man1/validator-console.1.gz";
  // A fixed width and locale make the rendering the same on each machine, and the wide setting
  // leaves room for a long quoted line to stay on one line. The error stream is dropped inside the
  // command, so it cannot mix with the page.
  const Ran shown = Shell("MANWIDTH=100 LC_ALL=C.UTF-8 man -l " + Quote(page) + " 2>/dev/null");
  ASSERT_EQ(shown.status, 0) << shown.output << "(man-db missing? scripts/setup.sh installs it)";
  const std::set<std::string> lines = ShownLines(shown.output);
  // The quotes are part of the comparison and the whole line must match, so a caption mentioned in
  // running text does not count as listed.
  const auto listed = [&lines](const std::string& text) {
    return lines.count("'" + text + "'") == 1;
  };

  for (const script::Control& control : script::MainWindowControls())
    EXPECT_TRUE(listed(script::ShownCaption(control.caption)))
        << "caption '" << script::ShownCaption(control.caption) << "'";

  // Every code without words is written alike: the page shows the first.
  bool unknownSeen = false;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int n = 0; n < 256; ++n) {
    const auto code = uint8_t(n);
    // A code with command words must be listed twice: as the line for sending it and as the line
    // its echo produces.
    if (!vc::CommandWords(code).empty()) {
      EXPECT_TRUE(listed(vc::SendLine(code))) << "'" << vc::SendLine(code) << "'";
      // Get Status is echoed as the first line of its reply.
      const std::string echo =
          code == vc::cmd::kGetStatus ? vc::EchoLine(code) : vc::ClassifyEvent(code).line;
      EXPECT_TRUE(listed(echo)) << "'" << echo << "'";
    }
    const std::string received = vc::ClassifyEvent(code).line;
    // The same code is also checked as a received event, whose words are independent of its words
    // as a command.
    if (vc::EventWords(code) != "unknown") {
      EXPECT_TRUE(listed(received)) << "'" << received << "'";
    } else if (!unknownSeen) {
      unknownSeen = true;
      EXPECT_TRUE(listed(received)) << "'" << received << "'";
    }
  }

  // A sample reply supplies the lines for its four fields, formatted by the program's own
  // functions. A change of wording there fails here until the page follows.
  const vc::StatusReply reply = vc::EncodeStatusReply(1u << 2, false);
  for (const std::string& line :
       {vc::EchoLine(reply.echo), vc::HighInhibitLine(reply.high), vc::LowInhibitLine(reply.low),
        vc::EscrowStatusLine(reply.escrow), vc::EchoLine(0), std::string(vc::kTimeoutLine)})
    EXPECT_TRUE(listed(line)) << "'" << line << "'";

  // The order of the redirections matters: the error stream is joined to the captured output
  // first, then the page itself is thrown away. Only formatter warnings remain, and there must be
  // none.
  const Ran warnings =
      Shell("LC_ALL=C.UTF-8 man --warnings -l " + Quote(page) + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings.output, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage,
                         ::testing::Values(ManualCase{"validator-console"},
                                           ManualCase{"validator-sim"},
                                           ManualCase{"validator-tap"}),
                         [](const auto& info) {
                           std::string name = info.param.program;
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameterised test's name, so validator-sim becomes validatorsim.
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// The installed programs with a home of the test's own.
class InstalledRun : public Installed {
 protected:
  // home_ is already initialised when the body runs, and the folder has to exist before a program
  // is pointed at it.
  InstalledRun() { fs::create_directories(home_); }

  // HOME and XDG_CONFIG_HOME for the programs; an empty `config` counts as unset.
  std::map<std::string, std::string> Env(const std::string& config) const {
    // The offscreen platform lets Qt programs create their windows without a display.
    return {{"HOME", home_}, {"XDG_CONFIG_HOME", config}, {"QT_QPA_PLATFORM", "offscreen"}};
  }

  // The installed console, headless with the window inspector preloaded.
  void StartConsole(const std::string& config) {
    std::map<std::string, std::string> env = Env(config);
    // The library is preloaded into the console alone; programs started with plain Env run without
    // it.
    env["LD_PRELOAD"] = VC_INSPECTOR_LIB;
    env["VC_INSPECT_FILE"] = scratch_ / "window.json";
    env["VC_INSPECT_CMD"] = scratch_ / "window.cmd";
    // The working directory is the scratch folder, so a prog.cfg written there by mistake can be
    // noticed and never lands in the source or build tree.
    console_.emplace(ChildProcess::Launch{.argv = {copy_ / "bin/validator-console"},
                                          .env = env,
                                          .cwd = scratch_.path(),
                                          .outputPath = scratch_ / "console.out"});
    // These must be the same two paths the console received in its environment, or the driver
    // would wait on files nobody writes.
    window_.emplace(scratch_ / "window.json", scratch_ / "window.cmd");
  }

  // By default SIGTERM would kill the process, so the answer "exited with 0" shows that the
  // console caught the signal and shut down in its normal way.
  std::string EndConsoleBySigterm() {
    std::string how;
    console_->Signal(SIGTERM);
    console_->WaitExit(kDeadline, &how);
    return how;
  }

  std::string Diagnostics() const {
    // The window part is left out when StartConsole has not run and there is no driver to ask.
    return "\nconsole output:\n" + ReadFile(scratch_ / "console.out") +
           (window_ ? "\nwindow:\n" + window_->last().Dump() : std::string());
  }

  // Declared first because home_ is built from it. It is also destroyed last, after the console
  // whose files live in it.
  ScratchDir scratch_{"vc-install"};
  std::string home_ = scratch_ / "home";
  std::optional<ChildProcess> console_;
  std::optional<WindowDriver> window_;
};

// The whole file must match, with CRLF line ends and a blank before the equals sign of LEFT and
// TOP. The window position may be negative or fractional.
const std::regex kSavedShape(
    "COMM=[0-9]+\r\nSETTINGS=[0-9]+,[neoms],[5-8],(1|1.5|2)\r\nINIT_STATE=0\r\n"
    "LEFT =-?[0-9]+(\\.[0-9]+)?\r\nTOP =-?[0-9]+(\\.[0-9]+)?\r\n");

TEST_F(InstalledRun, ConsoleSavesProgCfgInTheUsersConfigFolderMadeOnTheFirstSave) {
  const std::string config = scratch_ / "config";
  const std::string folder = config + "/validator-console";
  // Taken before the console starts, for comparison afterwards: any file created beside the
  // executables would show up as a new name.
  const std::vector<std::string> installed = copy_.Files();
  StartConsole(config);

  // Without prog.cfg the console says so before the window; the signal ends it there.
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
    return s.MessageBoxText().value_or("").rfind("Unable to load prog.cfg file", 0) == 0;
  })) << Diagnostics();
  EXPECT_FALSE(fs::exists(folder)) << "made before anything was saved";
  // The signal arrives while the message box is still up, and the console must save its settings
  // all the same.
  EXPECT_EQ(EndConsoleBySigterm(), "exited with 0") << Diagnostics();

  EXPECT_TRUE(std::regex_match(ReadFile(folder + "/prog.cfg"), kSavedShape))
      << ReadFile(folder + "/prog.cfg") << Diagnostics();
  struct stat facts {};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  // The folder is the user's own: full access for the owner and none for group or others.
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(copy_.Files(), installed) << "the installed copy was written to";
  EXPECT_FALSE(fs::exists(scratch_ / "prog.cfg")) << "written to the working directory";
  // With XDG_CONFIG_HOME set, the default folder under HOME must not be used or even created.
  EXPECT_FALSE(fs::exists(home_ + "/.config")) << "XDG_CONFIG_HOME was not followed";
}

// The installed simulator links its port where the installed console looks for it, and the
// console reads the port and its settings from the prog.cfg there and writes them back.
TEST_F(InstalledRun, ConsoleAndSimulatorMeetInTheDefaultConfigFolder) {
  // Both programs get an empty XDG_CONFIG_HOME in this test, so each must work out this default
  // from HOME by itself.
  const std::string folder = home_ + "/.config/validator-console";
  ChildProcess sim(ChildProcess::Launch{.argv = {copy_ / "bin/validator-sim", "--port", "3"},
                                        .env = Env(""),
                                        .outputPath = scratch_ / "sim.out",
                                        .stdinPipe = true});
  // The simulator prints this line once its link is in place. The group captures the
  // pseudo-terminal's path, which differs from run to run.
  const std::regex ready("validator-sim: port 3 -> (/dev/pts/[0-9]+) \\(link " + folder +
                         "/com3\\)\n");
  // The match points into simOut, so that string must not change between the successful search and
  // the copy taken from the group afterwards.
  std::smatch match;
  std::string simOut;
  ASSERT_TRUE(WaitFor([&] {
    simOut = ReadFile(scratch_ / "sim.out");
    return std::regex_search(simOut, match, ready);
  })) << simOut;
  const std::string pty = match[1].str();
  EXPECT_EQ(fs::read_symlink(folder + "/com3").string(), pty);

  const harness::Finished listing =
      harness::RunToEnd({.argv = {copy_ / "bin/validator-console", "--list-ports"},
                         .env = {{"HOME", home_}, {"XDG_CONFIG_HOME", ""}},
                         .unset = harness::kDisplayVariables});
  // The listing states the rule: a comN link in the folder wins, otherwise port N falls back to
  // /dev/ttyS(N-1), which for port 3 would be /dev/ttyS2.
  EXPECT_NE(listing.out.find("(comN in " + folder + ", else /dev/ttyS(N-1))"), std::string::npos)
      << listing.out;
  EXPECT_NE(listing.out.find("  port 3  " + folder + "/com3 -> " + pty + "  present\n"),
            std::string::npos)
      << listing.out;

  // Written before the console starts, since COMM=3 is what leads it to the simulator's link.
  WriteFile(folder + "/prog.cfg",
            "COMM=3\r\nSETTINGS=4800,e,7,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n");
  StartConsole("");
  // The simulator itself reports the opening, which proves that the two programs met on the same
  // line.
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(scratch_ / "sim.out").find("port opened") != std::string::npos;
  })) << ReadFile(scratch_ / "sim.out")
      << Diagnostics();
  // The main window must be up before the signal is sent, so this run ends from normal operation,
  // unlike the one that stops at the message box.
  ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) { return s.MainWindowVisible(); }))
      << Diagnostics();
  // The file is removed while the console runs, so whatever is found there afterwards was written
  // by the console and is not the text the test put there.
  fs::remove(folder + "/prog.cfg");
  EXPECT_EQ(EndConsoleBySigterm(), "exited with 0") << Diagnostics();

  const std::string saved = ReadFile(folder + "/prog.cfg");
  // Only the port and settings are compared; the saved window position may differ from the one
  // read.
  EXPECT_EQ(saved.rfind("COMM=3\r\nSETTINGS=4800,e,7,1\r\n", 0), 0u) << saved;
  EXPECT_FALSE(fs::exists(copy_ / "bin/prog.cfg"));
  EXPECT_FALSE(fs::exists(copy_ / "bin/com3"));
}

// One installed copy, two benches: each console has its own settings file (--config) and its own
// device (--device), here a simulator each, and plays a script that only its own simulator can
// satisfy. Each saves its own file and keeps its own record; the user's prog.cfg is never
// touched, and the ports' numbers stay as each file had them.
struct Bench {
  std::string name;
  int port;
  std::string settings;
  // The simulator vends on this channel and the script waits for it. It differs between benches,
  // so a console attached to the wrong simulator is noticed.
  int channel;
};

TEST_F(InstalledRun, TwoBenchesRunSideBySideEachWithItsOwnSettingsDeviceAndRecord) {
  const std::vector<Bench> benches = {{"a", 2, "9600,n,8,1", 3}, {"b", 5, "4800,e,7,1", 7}};
  std::vector<std::unique_ptr<ChildProcess>> sims;
  std::vector<std::unique_ptr<ChildProcess>> consoles;
  // Taken before the consoles run, to tell later whether each settings file was replaced.
  std::vector<ino_t> inodes;
  for (const Bench& bench : benches) {
    const std::string link = scratch_ / ("sim-" + bench.name);
    // The vend follows the opening of the port and a further wait, and the script below allows 30
    // seconds for its line, so a slow start does not lose the event.
    WriteFile(scratch_ / (bench.name + ".sim"),
              "wait open\nwait 1000\nvend " + std::to_string(bench.channel) + "\n");
    // The double blank before the dash belongs to the monitor line and must be written as it is.
    // The script's two commands become the line numbers 1 and 2 looked for in the output.
    WriteFile(scratch_ / (bench.name + ".script"),
              "expect line Receive " + std::to_string(bench.channel) + "  - Vend Channel " +
                  std::to_string(bench.channel) + " within 30s\nwait 200ms\n");
    WriteFile(scratch_ / (bench.name + ".cfg"), "COMM=" + std::to_string(bench.port) +
                                                    "\r\nSETTINGS=" + bench.settings +
                                                    "\r\nINIT_STATE=0\r\nLEFT =0\r\nTOP =0\r\n");
    struct stat facts {};
    ASSERT_EQ(::stat((scratch_ / (bench.name + ".cfg")).c_str(), &facts), 0);
    inodes.push_back(facts.st_ino);
    sims.push_back(std::make_unique<ChildProcess>(
        ChildProcess::Launch{.argv = {copy_ / "bin/validator-sim", "--link", link, "--script",
                                      scratch_ / (bench.name + ".sim"), "--quiet"},
                             .env = Env(""),
                             .outputPath = scratch_ / (bench.name + "-sim.out"),
                             .stdinPipe = true}));
    // The console is given this link as its device, so it must exist before any console starts.
    ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link); }))
        << ReadFile(scratch_ / (bench.name + "-sim.out"));
  }
  // All consoles are started before any is waited for, so that they really run at the same time.
  // Waiting inside this loop would run the benches one after the other.
  for (const Bench& bench : benches)
    consoles.push_back(std::make_unique<ChildProcess>(ChildProcess::Launch{
        .argv = {copy_ / "bin/validator-console", "--config", scratch_ / (bench.name + ".cfg"),
                 "--device", scratch_ / ("sim-" + bench.name), "--log",
                 scratch_ / (bench.name + ".log"), "--script", scratch_ / (bench.name + ".script"),
                 "--verbose"},
        .env = Env(""),
        .cwd = scratch_.path(),
        .outputPath = scratch_ / (bench.name + "-console.out")}));

  for (std::size_t i = 0; i < benches.size(); ++i) {
    const Bench& bench = benches[i];
    std::string how;
    // The console ends by itself when its script is done. The limit of 60 seconds leaves room for
    // the script's own 30.
    EXPECT_EQ(consoles[i]->WaitExit(std::chrono::seconds(60), &how), 0)
        << bench.name << ": " << how << "\n"
        << ReadFile(scratch_ / (bench.name + "-console.out"));
    const std::string output = ReadFile(scratch_ / (bench.name + "-console.out"));
    const std::string script = scratch_ / (bench.name + ".script");
    EXPECT_NE(output.find(script + ":1: held: expect line"), std::string::npos) << output;
    EXPECT_NE(output.find(script + ":2: done: wait 200ms"), std::string::npos) << output;

    const std::string cfg = ReadFile(scratch_ / (bench.name + ".cfg"));
    EXPECT_TRUE(std::regex_match(cfg, kSavedShape)) << cfg;
    EXPECT_EQ(
        cfg.rfind("COMM=" + std::to_string(bench.port) + "\r\nSETTINGS=" + bench.settings + "\r\n",
                  0),
        0u)
        << cfg;
    struct stat facts {};
    ASSERT_EQ(::stat((scratch_ / (bench.name + ".cfg")).c_str(), &facts), 0);
    // Writing into an existing file keeps its inode number, so a different number shows that a new
    // file was put in its place.
    EXPECT_NE(facts.st_ino, inodes[i]) << bench.name << ".cfg was not saved afresh";

    const std::string record = ReadFile(scratch_ / (bench.name + ".log"));
    // Works for exactly two benches: index 0 gives 1 and 1 gives 0. A third would make the
    // subtraction wrap around.
    const Bench& other = benches[1 - i];
    // The record keeps the port number from the settings file, 2 for bench a, while the device
    // behind it is the simulator's terminal.
    EXPECT_NE(record.find("started: settings " + scratch_ / (bench.name + ".cfg") + "; port " +
                          std::to_string(bench.port) + " = /dev/pts/"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("(link " + scratch_ / ("sim-" + bench.name) + ") (--device), " +
                          bench.settings + ", open"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("Vend Channel " + std::to_string(bench.channel)), std::string::npos)
        << record;
    // The other bench's channel must not appear, which would mean that the two lines or records
    // had been mixed.
    EXPECT_EQ(record.find("Vend Channel " + std::to_string(other.channel)), std::string::npos)
        << record;
    // Only expectations are counted: the script has two commands, but the wait is not one of them,
    // hence 1 of 1.
    EXPECT_NE(record.find("# script " + script + ": passed, 1 of 1 held\n"), std::string::npos)
        << record;
  }
  EXPECT_FALSE(fs::exists(home_ + "/.config/validator-console/prog.cfg"))
      << "the user's own prog.cfg was written";
}

// --help of each program names the folder it uses: the user's for the installed copy, its own
// for the copy in the build directory.
struct HelpCase {
  std::string name;
  std::string program;
  // True runs the program from the scratch prefix, false the one in the build directory.
  bool installed;
};

class HelpFolder : public InstalledRun, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpFolder, NamesTheFolderInUse) {
  const HelpCase& c = GetParam();
  const std::string executable =
      c.installed ? copy_ / ("bin/" + c.program) : BuildDir() + "/" + c.program;
  // XDG_CONFIG_HOME is set in both cases, so the build directory's copy is also shown to ignore it
  // and keep to its own folder.
  const std::string expected = c.installed ? scratch_ / "cfg/validator-console" : BuildDir();

  const harness::Finished help =
      harness::RunToEnd({.argv = {executable, "--help"},
                         .env = {{"HOME", home_}, {"XDG_CONFIG_HOME", scratch_ / "cfg"}},
                         .unset = harness::kDisplayVariables});

  ASSERT_EQ(help.status, 0) << help.err;
  // The folder must fill its line, with two blanks before it and a newline straight after, so a
  // longer path that merely starts the same way does not pass.
  EXPECT_NE(help.out.find("prog.cfg and the comN links are kept in\n  " + expected + "\n"),
            std::string::npos)
      << help.out;
  EXPECT_FALSE(fs::exists(scratch_ / "cfg")) << "--help made the folder";
}

INSTANTIATE_TEST_SUITE_P(Copies, HelpFolder,
                         ::testing::Values(HelpCase{"InstalledConsole", "validator-console", true},
                                           HelpCase{"InstalledSimulator", "validator-sim", true},
                                           HelpCase{"BuildTreeConsole", "validator-console", false},
                                           HelpCase{"BuildTreeSimulator", "validator-sim", false},
                                           HelpCase{"InstalledTap", "validator-tap", true},
                                           HelpCase{"BuildTreeTap", "validator-tap", false}),
                         vc::testing::RowName());

}  // namespace
}  // namespace vc::install
