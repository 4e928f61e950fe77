/*
 * Turns the console's arguments into one CommandLine value, holds the --help text, and decides
 * whether a window could be shown at all. ParseCommandLine reads the arguments against kOptions
 * and settles on one action, or on Refuse with a sentence saying why. NoDisplayMessage then takes
 * that value, since -platform and -display weigh in its answer. The environment and the two
 * display checks reach it as function arguments, so the code here opens no connection and reads no
 * variable by itself. Nothing is kept between calls.
 */
#include "console/cli/command_line.h"

#include "command_line/options.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// Our options, then those QGuiApplication and QApplication take from the same command line,
// spelled Qt's way: they are listed so that they pass, and the application object acts on them.
constexpr OptionSpec kOptions[] = {
    {"--help", "-h"},
    {"--version", "-v"},
    {"--log", {}, "FILE"},
    {"--list-ports"},
    {"--script", {}, "FILE"},
    {"--stop-on-failure"},
    {"--verbose"},
    {"--junit", {}, "FILE"},
    {"--make-script", {}, "RECORD"},
    {"--config", {}, "FILE"},
    {"--device", {}, "PATH"},
    {"-platform", {}, "NAME"},
    {"-platformpluginpath", {}, "PATH"},
    {"-platformtheme", {}, "NAME"},
    {"-plugin", {}, "NAME"},
    {"-qwindowgeometry", {}, "GEOMETRY"},
    {"-qwindowicon", {}, "ICON"},
    {"-qwindowtitle", {}, "TITLE"},
    {"-qmljsdebugger", {}, "VALUE"},
    {"-session", {}, "NAME"},
    {"-style", {}, "STYLE"},
    {"-stylesheet", {}, "FILE"},
    {"-display", {}, "DISPLAY"},
    {"-geometry", {}, "GEOMETRY"},
    {"-reverse"},
    {"-widgetcount"},
    {"-nograb"},
    {"-dograb"},
    {"-sync"},
};

// The text ends with an empty line because UsageText appends the folder's description there; "the
// folder named below" in the text points to that last part, so it has to stay last.
constexpr const char* kUsage =
    R"TEXT(Usage: validator-console [--config FILE] [--device PATH] [--log FILE]
                         [--script FILE [--stop-on-failure] [--verbose] [--junit FILE]]
       validator-console --list-ports [--config FILE] [--device PATH]
       validator-console --make-script RECORD
       validator-console --version | --help

An operator's test console for a banknote validator in its one-byte serial mode. Every byte
sent or received is written in words into the Serial I/O Monitor, newest on top. Port number N
opens comN in the folder named below when that path exists, otherwise /dev/ttyS(N-1); the
port and its line settings are read from prog.cfg in the same folder and chosen in
Setup > Options.

Options:
  --config FILE  read and save FILE instead of prog.cfg in the folder named below (the comN
                 links are still looked up there), so that several consoles of one user each
                 keep their own settings. A FILE that does not exist is the first run; one that
                 is no regular file (a folder, a device) stops the program before the window
                 shows; one that holds something but no settings line is never written over.
  --device PATH  for this run the port opens PATH (a /dev/serial/by-id/... link, say) whatever
                 its number; prog.cfg still records the port number and settings. A line lost
                 is watched for at PATH.
  --log FILE     append a record of the session to FILE: every line the Serial I/O Monitor
                 gains, oldest first, each after the local date and time to the millisecond,
                 and lines beginning "# " for what the monitor does not show (the start, the
                 port opened, closed or lost, Clear Log, the end). FILE is a regular file,
                 /dev/null or a pipe (a FIFO, /dev/stdout on a pipe); anything else (a
                 terminal, a serial device), a FIFO nobody reads, a FILE that cannot be opened
                 or the settings file itself stops the program before the window shows. A
                 pipe is never waited on: its reader may fall behind by 1 MiB, past that lines
                 are left out and the record says how many.
  --list-ports   print each port number that leads somewhere, the path it opens, what a link
                 there resolves to and whether that device is present; then the serial devices
                 no port number leads to, each with the command that makes it a port. Needs no
                 display. With --config or --device, says which settings file and device a
                 console given them would use.
  --script FILE  play the operator's actions and expectations written in FILE once the console
                 has started, then end as by Quit. FILE is checked in full first; a bad line
                 stops the program before the window shows. Failures and a summary go to
                 standard output.
  --stop-on-failure
                 with --script, end the script at its first failure.
  --verbose      with --script, print each step once it is over, with its line number and result.
  --junit FILE   with --script, write a JUnit XML report of the run to FILE once it is over: one
                 test case per expectation, with the script's file and line, and the lines seen
                 instead on a failure. FILE is replaced in one step; one that is no regular file,
                 or the script, the record or the settings file, stops the program before the
                 window shows.
  --make-script RECORD
                 print a script (for --script) that does what a session record did: each byte
                 sent by the control that sends it, or as a special code, and each line the
                 validator answered with expected within the time the record shows plus 500ms.
                 RECORD is one the console's --log or validator-tap wrote. Needs no display.
  --version, -v  print the version and exit.
  --help, -h     print this text and exit.

The window needs a display. Without one (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the
program says so and exits; it runs on a virtual one with
  xvfb-run -a validator-console
Qt's own options (-platform, -style, ...) are passed on to Qt.

The console ends by Quit, the close box, or SIGTERM, SIGHUP or SIGINT; each writes prog.cfg
first (or the --config FILE). Exit status: 0 when it ends so, 1 without a display (or with
one that does not answer), 2 on a bad option, a --log FILE that cannot be kept or a --config
FILE that is no regular file, 3 when the settings could not be saved at the end (standard
error says why). With
--script: 0 when every expectation held and no step failed, 1 otherwise (settings that could
not be saved included, and a --junit FILE that could not be written), 2 when the script cannot
be read or has a bad line. --make-script: 0 when the script is printed, 2 when the record cannot
be read (standard error names its first bad line).

A serial device you may not open needs your user in the device's group (usually dialout:
sudo usermod -aG dialout $USER) and a new login; --list-ports shows which devices those are.

)TEXT";

// A variable that is null or empty counts as unset. The null test must come first, as the second
// one reads through the pointer.
bool Set(const char* value) { return value && *value; }

// The platform's name in a -platform value ("xcb", "xcb:nograb", ...).
std::string PlatformName(const std::string& platform) {
  // Without a colon find gives npos, and substr then takes the whole value: "xcb:nograb" gives
  // "xcb", and "xcb" stays "xcb".
  return platform.substr(0, platform.find(':'));
}

}  // namespace

// Keeps argv[0] as the first element, which ParseCommandLine relies on when it skips one.
std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// Checks run in a fixed order and the first that fails decides the message. What was stored before
// a refusal stays in the returned value, so a caller has to look at the action before it uses the
// other fields.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  // Sets the action and the error together, so that no refusal goes out without its reason, and
  // returns a copy of the command as filled so far.
  const auto refuse = [&command](std::string error) {
    command.action = CommandLine::Action::Refuse;
    command.error = std::move(error);
    return command;
  };
  // "-platform offscreen" is one option, as Qt reads it, not -p -l -a ...
  const GivenOptions given = ReadOptions(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()),
      kOptions, true);
  // Comes before any value is looked at, so a command line that ReadOptions rejects leaves each
  // other field at its default.
  if (!given.ok()) return refuse(given.error);

  // These three are filled whatever the action turns out to be. An option that is absent and one
  // given an empty value both leave an empty string here.
  command.platform = given.Value("-platform").value_or("");
  command.display = given.Value("-display").value_or("");
  // Asks whether the options were given, not whether they hold anything: an empty -platform value
  // still counts as naming the window system, while the platform itself is then looked up in the
  // environment.
  command.displayNamed = given.Has("-platform") || given.Has("-display");
  // An empty name is refused because an empty configPath already means prog.cfg; letting it
  // through would quietly use the usual settings file. The same goes for the device path below,
  // where empty means the usual lookup. Both are read before the action is chosen, so they also
  // serve --list-ports.
  if (const auto config = given.Value("--config")) {
    command.configPath = *config;
    if (command.configPath.empty()) return refuse("--config needs a file name");
  }
  if (const auto device = given.Value("--device")) {
    command.devicePath = *device;
    if (command.devicePath.empty()) return refuse("--device needs a path");
  }
  // The order of this chain is the precedence: --help wins over --version, then --list-ports, then
  // --make-script. Options of a run given beside one of the first three are neither checked nor
  // stored, so "--help --script x" shows the help and leaves scriptPath empty.
  if (given.Has("--help")) {
    command.action = CommandLine::Action::Help;
  } else if (given.Has("--version")) {
    command.action = CommandLine::Action::Version;
  } else if (given.Has("--list-ports")) {
    command.action = CommandLine::Action::ListPorts;
  } else if (const auto record = given.Value("--make-script")) {
    if (record->empty()) return refuse("--make-script needs a record's file name");
    // Options that only a run uses are refused here rather than ignored. The message names the
    // first one in this list, not the first on the command line: with "--verbose --log f" it names
    // --log.
    for (const char* option : {"--log", "--script", "--junit", "--stop-on-failure", "--verbose"})
      if (given.Has(option))
        return refuse(std::string("--make-script RECORD only prints a script; ") + option +
                      " goes with a run of the console");
    command.action = CommandLine::Action::MakeScript;
    command.recordPath = *record;
  } else {
    // The action keeps its default, Run, throughout this branch.
    if (const auto log = given.Value("--log")) {
      command.logPath = *log;
      if (command.logPath.empty()) return refuse("--log needs a file name");
    }
    // Has to be read before the three options below, which take an empty scriptPath as the sign
    // that no script was given.
    if (const auto script = given.Value("--script")) {
      command.scriptPath = *script;
      if (command.scriptPath.empty()) return refuse("--script needs a file name");
    }
    if (given.Has("--stop-on-failure") && command.scriptPath.empty())
      return refuse("--stop-on-failure goes with --script FILE");
    command.stopOnFailure = given.Has("--stop-on-failure");
    if (given.Has("--verbose") && command.scriptPath.empty())
      return refuse("--verbose goes with --script FILE");
    command.verbose = given.Has("--verbose");
    // The missing script is reported before an empty file name, so an empty --junit without
    // --script gets the message about --script.
    if (const auto junit = given.Value("--junit")) {
      if (command.scriptPath.empty()) return refuse("--junit goes with --script FILE");
      command.junitPath = *junit;
      if (command.junitPath.empty()) return refuse("--junit needs a file name");
    }
  }
  return command;
}

std::string UsageText(const std::string& folderText) { return kUsage + folderText; }

// Works in three steps: refuse when nothing names a display, build the list of platforms Qt would
// try, then go through that list until one is not refused. One usable platform is enough for
// nullopt.
std::optional<std::string> NoDisplayMessage(const CommandLine& command,
                                            const std::function<const char*(const char*)>& variable,
                                            const XServerCheck& xServerAnswers,
                                            const WaylandCheck& waylandAnswers) {
  // Turns a null pointer into an empty string, as a std::string must not be built from null.
  const auto value = [&variable](const char* name) {
    const char* text = variable(name);
    return std::string(Set(text) ? text : "");
  };
  constexpr const char* kHint = "; run it under Xvfb: xvfb-run -a validator-console";
  // A variable that is set, or an option that is given, only gets past this test; whether a server
  // answers is found out in the loop below.
  if (!command.displayNamed && !Set(variable("QT_QPA_PLATFORM")) && !Set(variable("DISPLAY")) &&
      !Set(variable("WAYLAND_DISPLAY")))
    return std::string(
               "validator-console: no display to show the window on (DISPLAY, "
               "WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)") +
           kHint;
  // The platforms Qt tries, in its order: those named, else the one the session names, else X;
  // Qt aborts when none of them can show a window.
  std::string named = command.platform.empty() ? value("QT_QPA_PLATFORM") : command.platform;
  // Reached with an empty name when neither -platform nor QT_QPA_PLATFORM says anything, for
  // instance when only DISPLAY is set.
  if (named.empty()) {
    named = "xcb";
    // Joined so that one search covers both variables. With "ubuntu:GNOME" and "ubuntu" the text
    // is "ubuntu:GNOME:ubuntu", which holds "GNOME", and the platform stays xcb even in a Wayland
    // session.
    const std::string desktops = value("XDG_CURRENT_DESKTOP") + ":" + value("XDG_SESSION_DESKTOP");
    const bool gnome =
        desktops.find("GNOME") != std::string::npos || desktops.find("gnome") != std::string::npos;
    // Qt leaves a GNOME session on X, where its own Wayland support is not the desktop's.
    if (value("XDG_SESSION_TYPE") == "wayland" && !gnome) named = "wayland";
  }
  // The refusal of the platform tried first is the one reported, but only once the others have
  // failed too, so it is held back here.
  std::optional<std::string> first;
  // Splits at semicolons. For "wayland;xcb", 11 characters long, the first round ends at 7 and
  // moves start to 8; the second finds no semicolon, so min brings npos down to 11, takes "xcb"
  // and moves start to 12, which ends the loop.
  for (std::size_t start = 0; start <= named.size();) {
    const std::size_t end = std::min(named.find(';', start), named.size());
    const std::string platform = PlatformName(named.substr(start, end - start));
    start = end + 1;
    std::optional<std::string> refusal;
    // Without a check the platform counts as there, and even an empty DISPLAY is not refused.
    if (platform == "xcb" && xServerAnswers) {
      // The option wins over the variable, and the message spells whichever was used. The name can
      // still be empty here, for instance when WAYLAND_DISPLAY alone is set in a GNOME session,
      // which picks xcb.
      const std::string display = command.display.empty() ? value("DISPLAY") : command.display;
      const std::string spelled = command.display.empty() ? "DISPLAY" : "-display";
      if (display.empty())
        refusal = std::string(
                      "validator-console: no display to show the window on (the "
                      "platform is xcb and DISPLAY is unset)") +
                  kHint;
      else if (!xServerAnswers(display))
        refusal = "validator-console: no display answers at " + spelled + "=" + Printable(display) +
                  kHint;
    } else if (platform.rfind("wayland", 0) == 0 && waylandAnswers) {
      // "wayland-0" is the name Wayland clients fall back on when the variable is unset. The
      // -display option plays no part in this branch.
      const std::string display =
          value("WAYLAND_DISPLAY").empty() ? "wayland-0" : value("WAYLAND_DISPLAY");
      if (!waylandAnswers(display))
        refusal = "validator-console: no display answers at WAYLAND_DISPLAY=" + Printable(display) +
                  kHint;
    }
    // Any other platform (offscreen, vnc, ...) is left to Qt.
    if (!refusal) return std::nullopt;
    // Later refusals are dropped, so the message matches the platform Qt would prefer.
    if (!first) first = refusal;
  }
  // Always holds a message: the loop runs at least once, and a platform without a refusal has
  // already returned.
  return first;
}

}  // namespace vc
