#include "console/cli/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "command_line/version.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// Options QGuiApplication and QApplication take from the same command line. They are listed
// so that the parser lets them pass; the application object acts on them.
constexpr const char* kQtValueOptions[] = {"platform",     "platformpluginpath", "platformtheme",
                                           "plugin",       "qwindowgeometry",    "qwindowicon",
                                           "qwindowtitle", "qmljsdebugger",      "session",
                                           "style",        "stylesheet",         "display",
                                           "geometry"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

constexpr const char* kUsage =
    R"TEXT(Usage: validator-console [--config FILE] [--device PATH] [--log FILE]
                         [--script FILE [--stop-on-failure] [--verbose]]
       validator-console --list-ports [--config FILE] [--device PATH]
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
                 shows.
  --device PATH  for this run the port opens PATH (a /dev/serial/by-id/... link, say) whatever
                 its number; prog.cfg still records the port number and settings. A line lost
                 is watched for at PATH.
  --log FILE     append a record of the session to FILE: every line the Serial I/O Monitor
                 gains, oldest first, each after the local date and time to the millisecond,
                 and lines beginning "# " for what the monitor does not show (the start, the
                 port opened, closed or lost, Clear Log, the end). FILE is a regular file,
                 /dev/null or a pipe (a FIFO, /dev/stdout on a pipe); anything else (a
                 terminal, a serial device), a FIFO nobody reads or a FILE that cannot be opened
                 stops the program before the window shows. A pipe is never waited on: its
                 reader may fall behind by 1 MiB, past that lines are left out and the record
                 says how many.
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
  --version, -v  print the version and exit.
  --help, -h     print this text and exit.

The window needs a display. Without one (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the
program says so and exits; it runs on a virtual one with
  xvfb-run -a validator-console
Qt's own options (-platform, -style, ...) are passed on to Qt.

The console ends by Quit, the close box, or SIGTERM, SIGHUP or SIGINT; each writes prog.cfg
first (or the --config FILE). Exit status: 0 when it ends so, 1 without a display (or with
one that does not answer), 2 on a bad option, a --log FILE that cannot be kept or a --config
FILE that is no regular file, 3 when the settings could not be saved at the end. With
--script: 0 when every expectation held and no step failed, 1 otherwise (settings that could
not be saved included), 2 when the script cannot be read or has a bad line.

A serial device you may not open needs your user in the device's group (usually dialout:
sudo usermod -aG dialout $USER) and a new login; --list-ports shows which devices those are.

)TEXT";

bool Set(const char* value) { return value && *value; }

// The parser works on text; every byte becomes the character of the same number (Latin-1) and
// back, so options, which are ASCII, read as usual and a value keeps its bytes exactly.
QString Text(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// The platform's name in a -platform value ("xcb", "xcb:nograb", ...).
std::string PlatformName(const std::string& platform) {
  return platform.substr(0, platform.find(':'));
}

}  // namespace

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  // "-platform offscreen" is one option, as Qt reads it, not -p -l -a ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption listPorts(QStringLiteral("list-ports"));
  const QCommandLineOption script(QStringLiteral("script"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption stopOnFailure(QStringLiteral("stop-on-failure"));
  const QCommandLineOption verbose(QStringLiteral("verbose"));
  const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("PATH"));
  parser.addOptions(
      {help, version, log, listPorts, script, stopOnFailure, verbose, config, device});
  for (const char* name : kQtValueOptions)
    parser.addOption(
        QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
  for (const char* name : kQtFlagOptions)
    parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

  CommandLine command;
  const auto refuse = [&command](std::string error) {
    command.action = CommandLine::Action::Refuse;
    command.error = std::move(error);
    return command;
  };
  QStringList texts;
  for (const std::string& argument : arguments) texts << Text(argument);
  if (!parser.parse(texts)) return refuse(Bytes(parser.errorText()));
  if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
    return refuse("Unexpected argument '" + Bytes(extra.first()) + "'.");
  // One value each: of two, which one was meant cannot be told.
  for (const char* spelled :
       {"--log", "--script", "--config", "--device", "-platform", "-display"}) {
    const QString name = QString::fromLatin1(spelled).remove(QLatin1Char('-'));
    if (parser.values(name).size() > 1)
      return refuse(std::string(spelled) + " is given more than once; give it once.");
  }

  command.platform = Bytes(parser.value(QStringLiteral("platform")));
  command.display = Bytes(parser.value(QStringLiteral("display")));
  command.displayNamed =
      parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display"));
  if (parser.isSet(config)) {
    command.configPath = Bytes(parser.value(config));
    if (command.configPath.empty()) return refuse("--config needs a file name.");
  }
  if (parser.isSet(device)) {
    command.devicePath = Bytes(parser.value(device));
    if (command.devicePath.empty()) return refuse("--device needs a path.");
  }
  if (parser.isSet(help)) {
    command.action = CommandLine::Action::Help;
  } else if (parser.isSet(version)) {
    command.action = CommandLine::Action::Version;
  } else if (parser.isSet(listPorts)) {
    command.action = CommandLine::Action::ListPorts;
  } else {
    if (parser.isSet(log)) {
      command.logPath = Bytes(parser.value(log));
      if (command.logPath.empty()) return refuse("--log needs a file name.");
    }
    if (parser.isSet(script)) {
      command.scriptPath = Bytes(parser.value(script));
      if (command.scriptPath.empty()) return refuse("--script needs a file name.");
    }
    if (parser.isSet(stopOnFailure) && command.scriptPath.empty())
      return refuse("--stop-on-failure goes with --script FILE.");
    command.stopOnFailure = parser.isSet(stopOnFailure);
    if (parser.isSet(verbose) && command.scriptPath.empty())
      return refuse("--verbose goes with --script FILE.");
    command.verbose = parser.isSet(verbose);
  }
  return command;
}

std::string UsageText(const std::string& folderText) { return kUsage + folderText; }

std::string NameAndVersion() { return "validator-console " VC_PROJECT_VERSION; }

std::optional<std::string> NoDisplayMessage(const CommandLine& command,
                                            const std::function<const char*(const char*)>& variable,
                                            const XServerCheck& xServerAnswers) {
  const auto value = [&variable](const char* name) {
    const char* text = variable(name);
    return std::string(Set(text) ? text : "");
  };
  if (!command.displayNamed && !Set(variable("QT_QPA_PLATFORM")) && !Set(variable("DISPLAY")) &&
      !Set(variable("WAYLAND_DISPLAY")))
    return "validator-console: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and "
           "QT_QPA_PLATFORM are unset); run it under Xvfb: xvfb-run -a validator-console";
  // Qt aborts when X is its platform and no server answers; whether another platform (Wayland,
  // a list of several) would work is left to Qt.
  const std::string platform =
      PlatformName(command.platform.empty() ? value("QT_QPA_PLATFORM") : command.platform);
  const bool x = platform == "xcb" || (platform.empty() && value("WAYLAND_DISPLAY").empty());
  if (!x || !xServerAnswers) return std::nullopt;
  const std::string display = command.display.empty() ? value("DISPLAY") : command.display;
  const std::string named = command.display.empty() ? "DISPLAY" : "-display";
  if (display.empty())
    return "validator-console: no display to show the window on (the platform is xcb and "
           "DISPLAY is unset); run it under Xvfb: xvfb-run -a validator-console";
  if (xServerAnswers(display)) return std::nullopt;
  return "validator-console: no display answers at " + named + "=" + Printable(display) +
         "; run it under Xvfb: xvfb-run -a validator-console";
}

}  // namespace vc
