#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vc {

// How the console names itself in its messages and its first line.
inline constexpr const char* kConsoleName = "validator-console";

// What the console's command line asks for.
struct CommandLine {
  enum class Action { Run, Help, Version, ListPorts, MakeScript, Refuse };
  Action action = Action::Run;
  // Paths are the bytes of the argument as given, whatever the locale: a name that is no valid
  // text in it still names its own file.
  // --log FILE; empty: no session record.
  std::string logPath;
  // --script FILE; empty: no script. --stop-on-failure: the script ends at its first failure.
  std::string scriptPath;
  bool stopOnFailure = false;
  // --verbose: with --script, each step as it runs.
  bool verbose = false;
  // --junit FILE: with --script, the run's JUnit XML report; empty: none.
  std::string junitPath;
  // --make-script RECORD (Action::MakeScript): the session record to turn into a script.
  std::string recordPath;
  // --config FILE: the settings file instead of prog.cfg in the files folder; empty: prog.cfg.
  std::string configPath;
  // --device PATH: what the port opens for this run instead of comN or /dev/ttyS(N-1); empty:
  // the usual lookup.
  std::string devicePath;
  // -platform NAME and -display NAME, for Qt; each empty when not given.
  std::string platform;
  std::string display;
  // -platform or -display: the window system is named on the command line, for Qt.
  bool displayNamed = false;
  // For Refuse: what is wrong, in a sentence; it may hold bytes of the arguments, so it is shown
  // through Printable.
  std::string error;
};

// `arguments` as the program got them, byte for byte, its own name first. Qt's own options
// (-platform, -style, ...) are accepted and left in the arguments for the application object to
// take. An option of ours given twice is refused rather than one of its values silently lost.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
[[nodiscard]] std::vector<std::string> ArgumentsOf(int argc, char** argv);

// The --help text; `folderText` says where prog.cfg and the comN links are (FilesFolderText).
[[nodiscard]] std::string UsageText(const std::string& folderText);

// Whether an X server answers at the display `name` (as DISPLAY spells it).
using XServerCheck = std::function<bool(const std::string& name)>;
// Whether Qt can show a window on Wayland at `name` (as WAYLAND_DISPLAY spells it): its Wayland
// platform is installed and a compositor takes a connection there.
using WaylandCheck = std::function<bool(const std::string& name)>;

// The one line to print instead of starting when Qt would have nowhere to show the window: no
// QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY (empty counts as unset) and no -platform or
// -display; or none of the platforms Qt would try can show it, where Qt itself would abort:
// X (xcb, named, or Qt's own choice without a Wayland session) with no server answering at the
// display named, Wayland with no compositor or no platform for it. A check not given counts
// its platform as there. `variable` reads the environment; nullopt when there is somewhere to
// show it.
[[nodiscard]] std::optional<std::string> NoDisplayMessage(
    const CommandLine& command, const std::function<const char*(const char*)>& variable,
    const XServerCheck& xServerAnswers = nullptr, const WaylandCheck& waylandAnswers = nullptr);

// Asks the X server at `name` for a connection, in a child process that is given up after
// `timeoutMs`, so that a server that takes the connection and never answers costs no hang.
[[nodiscard]] bool XServerAnswers(const std::string& name, int timeoutMs = 5000);

// Whether this Qt has its Wayland platform, and a compositor takes a connection at `name`
// (a socket in $XDG_RUNTIME_DIR, or a path).
[[nodiscard]] bool WaylandAnswers(const std::string& name);

}  // namespace vc
