#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace vc {

// What the console's command line asks for.
struct CommandLine {
  enum class Action { Run, Help, Version, ListPorts, Refuse };
  Action action = Action::Run;
  // --log FILE; empty: no session record.
  QString logPath;
  // --script FILE; empty: no script. --stop-on-failure: the script ends at its first failure.
  QString scriptPath;
  bool stopOnFailure = false;
  // -platform or -display: the window system is named on the command line, for Qt.
  bool displayNamed = false;
  // For Refuse: what is wrong, in a sentence.
  QString error;
};

// `arguments` as the program got them, its own name first. Qt's own options (-platform,
// -style, ...) are accepted and left in the arguments for the application object to take.
[[nodiscard]] CommandLine ParseCommandLine(const QStringList& arguments);
[[nodiscard]] QStringList ArgumentsOf(int argc, char** argv);

// The --help text; `folderText` says where prog.cfg and the comN links are (FilesFolderText).
[[nodiscard]] std::string UsageText(const std::string& folderText);
// "validator-console 1.4.0", the project's version.
[[nodiscard]] std::string NameAndVersion();

// The one line to print instead of starting when Qt would have nowhere to show the window: no
// QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY (empty counts as unset) and no -platform or
// -display. `variable` reads the environment; nullopt when there is somewhere to show it.
[[nodiscard]] std::optional<std::string> NoDisplayMessage(
    const CommandLine& command, const std::function<const char*(const char*)>& variable);

}  // namespace vc
