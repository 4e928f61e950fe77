#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line/usage.h"
#include "command_line/version.h"
#include "console/cli/command_line.h"
#include "console/cli/port_listing.h"
#include "console/program/console_program.h"
#include "console/program/display_connection.h"
#include "console/program/qt_messages.h"
#include "console/program/script_driver.h"
#include "console/record/session_record.h"
#include "console/script/make_script.h"
#include "console/script/window_controls.h"
#include "console/settings/settings_format.h"
#include "console/ui/main_window/app_icon.h"
#include "host/file_layer.h"
#include "host/files_folder.h"
#include "host/signal_pipe.h"
#include "host/text_file.h"
#include "protocol/printable.h"

namespace {

// Every bad line of a script on standard error, in the order of the lines, whether it does not
// read or names a control the window lacks; true when there was none. The window's controls
// are read from a model of its own, so this comes before Qt, the window and the port.
bool ScriptHolds(const std::string& file, const vc::script::Script& script) {
  const std::vector<vc::script::LineError> errors = vc::script::BadLines(script);
  const std::string shown = vc::Printable(file);
  for (const auto& error : errors)
    std::fprintf(stderr, "validator-console: %s:%d: %s\n", shown.c_str(), error.line,
                 error.reason.c_str());
  if (!errors.empty())
    std::fprintf(stderr, "validator-console: the script %s was not run (%zu bad line%s)\n",
                 shown.c_str(), errors.size(), errors.size() == 1 ? "" : "s");
  return errors.empty();
}

// --make-script RECORD: the script on standard output and 0, or why not on standard error and 2.
int MakeScript(const std::string& recordPath) {
  const std::string shown = vc::Printable(recordPath);
  const vc::TextFile file = vc::ReadTextFile(recordPath, vc::script::kLongestRecord);
  if (!file.error.empty()) {
    std::fprintf(stderr, "validator-console: cannot read the record %s: %s\n", shown.c_str(),
                 file.error.c_str());
    return 2;
  }
  const vc::script::MadeScript made = vc::script::MakeScriptFromText(file.text, recordPath);
  if (!made.ok()) {
    std::fprintf(stderr, "validator-console: cannot make a script of the record %s: %s\n",
                 shown.c_str(), made.error.c_str());
    return 2;
  }
  if (made.text.size() > vc::script::kLongestScript)
    std::fprintf(stderr,
                 "validator-console: the script made of %s is %zu bytes, more than --script reads "
                 "(%zu); cut the record into parts\n",
                 shown.c_str(), made.text.size(), vc::script::kLongestScript);
  if (std::fwrite(made.text.data(), 1, made.text.size(), stdout) != made.text.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "validator-console: standard output did not take the script\n");
    return 2;
  }
  return 0;
}

// The exit status when prog.cfg could not be saved at the end (see --help).
constexpr int kSaveFailedStatus = 3;

}  // namespace

int main(int argc, char* argv[]) {
  // Neither a reader that goes away (`--script f | head -1`) nor a limit on file sizes ends a
  // run: such a write fails as a write, and takes the way of any failed write (dropped for
  // standard output, said once for the record, the save's own message for prog.cfg).
  vc::SurviveFailedWrites();
  vc::KeepQtNotesOffStandardError();
  // Everything that needs no window is settled before Qt looks for a display.
  const vc::CommandLine command = vc::ParseCommandLine(vc::ArgumentsOf(argc, argv));
  // prog.cfg and the comN links: beside the executable, or per user for an installed copy.
  const vc::FilesFolder folder = vc::OwnFilesFolder();
  switch (command.action) {
    case vc::CommandLine::Action::Refuse:
      return vc::RefuseCommandLine(vc::kConsoleName, command.error,
                                   vc::UsageText(vc::FilesFolderText(folder)));
    case vc::CommandLine::Action::Help:
      std::fputs(vc::UsageText(vc::FilesFolderText(folder)).c_str(), stdout);
      return 0;
    case vc::CommandLine::Action::Version:
      std::printf("%s\n", vc::NameAndVersion(vc::kConsoleName).c_str());
      return 0;
    case vc::CommandLine::Action::ListPorts: {
      const QCoreApplication app(argc, argv);
      const std::string settings =
          command.configPath.empty() ? vc::SettingsFileIn(folder.path) : command.configPath;
      std::fputs(
          vc::InUseListing(settings, !command.configPath.empty(), command.devicePath).c_str(),
          stdout);
      std::fputs(vc::PortListing(folder.path, vc::SystemSerialDevices()).c_str(), stdout);
      return 0;
    }
    case vc::CommandLine::Action::MakeScript:
      return MakeScript(command.recordPath);
    case vc::CommandLine::Action::Run:
      break;
  }
  if (!command.configPath.empty()) {
    if (const std::string problem = vc::NotAFileToReplace(command.configPath); !problem.empty()) {
      std::fprintf(stderr, "validator-console: cannot use %s as the settings file: %s\n",
                   vc::Printable(command.configPath).c_str(), problem.c_str());
      return 2;
    }
  }
  // The settings are written over their file when the console ends, so a record kept in that
  // file would be lost whole: refused before either is opened.
  if (!command.logPath.empty()) {
    const std::string settings =
        command.configPath.empty() ? vc::SettingsFileIn(folder.path) : command.configPath;
    if (vc::SameFile(command.logPath, settings)) {
      std::fprintf(stderr,
                   "validator-console: cannot keep the session record in %s: it is the settings "
                   "file %s, which the console replaces when it ends; give --log a file of its "
                   "own\n",
                   vc::Printable(command.logPath).c_str(), vc::Printable(settings).c_str());
      return 2;
    }
  }
  // The JUnit report replaces its file at the end: a file that cannot be replaced so, or one the
  // run itself reads or keeps, is refused before anything runs.
  if (!command.junitPath.empty()) {
    const std::string settings =
        command.configPath.empty() ? vc::SettingsFileIn(folder.path) : command.configPath;
    std::string problem = vc::NotAFileToReplace(command.junitPath);
    const std::pair<const std::string*, const char*> others[] = {
        {&command.scriptPath, "the script"},
        {&command.logPath, "the session record"},
        {&settings, "the settings file"}};
    for (const auto& [path, what] : others)
      if (problem.empty() && !path->empty() && vc::SameFile(command.junitPath, *path))
        problem = std::string("it is ") + what + " " + vc::Printable(*path);
    if (!problem.empty()) {
      std::fprintf(stderr, "validator-console: cannot write the JUnit report to %s: %s\n",
                   vc::Printable(command.junitPath).c_str(), problem.c_str());
      return 2;
    }
  }
  // A script is read and checked in full before anything runs. Its path is the argument's bytes.
  const std::string& scriptFile = command.scriptPath;
  std::optional<vc::script::Script> script;
  if (!scriptFile.empty()) {
    vc::script::LoadedScript loaded = vc::script::LoadScriptFile(scriptFile);
    if (!loaded.error.empty()) {
      std::fprintf(stderr, "validator-console: cannot read the script %s: %s\n",
                   vc::Printable(scriptFile).c_str(), loaded.error.c_str());
      return 2;
    }
    if (!ScriptHolds(scriptFile, loaded.script)) return 2;
    if (loaded.script.steps.empty()) {
      std::fprintf(stderr, "validator-console: the script %s has no steps\n",
                   vc::Printable(scriptFile).c_str());
      return 2;
    }
    script = std::move(loaded.script);
  }
  // Before the record is opened, so that a display that is not there leaves no empty record.
  if (const auto message = vc::NoDisplayMessage(
          command, [](const char* name) { return std::getenv(name); },
          [](const std::string& display) { return vc::XServerAnswers(display); },
          [](const std::string& display) { return vc::WaylandAnswers(display); })) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }

  std::unique_ptr<vc::SessionRecord> record;
  if (!command.logPath.empty()) {
    auto opened = vc::SessionRecord::Open(command.logPath);
    if (!opened.record) {
      std::fprintf(stderr, "validator-console: cannot open the session record %s: %s\n",
                   vc::Printable(command.logPath).c_str(), opened.error.c_str());
      return 2;
    }
    record = std::move(opened.record);
  }

  // While bytes stream in, the window is drawn a small piece at a time, some thirty times a
  // second. Through X's shared memory each paint first waits for the server to be done with the
  // last one (a round trip), and the server's answer wakes the program once more; a piece that
  // small costs less sent over the connection. VC_X_SHARED_MEMORY=1 keeps shared memory. Read by
  // Qt as it connects to the display.
  if (qgetenv("VC_X_SHARED_MEMORY") != "1") qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  vc::WidenDisplayConnection();
  QApplication::setWindowIcon(vc::AppIcon());
  // Lets the desktop match the window to the menu entry (and its icon) of an installed copy.
  QGuiApplication::setDesktopFileName(QStringLiteral(VC_APP_ID));
  // The program ends when its main window unloads, never because a start-up message box was
  // the last window to close.
  QApplication::setQuitOnLastWindowClosed(false);

  vc::ConsoleProgram program(vc::ConsoleFiles{folder.path, command.configPath, command.devicePath},
                             record.get());
  std::unique_ptr<vc::ScriptDriver> driver;
  if (script)
    driver = std::make_unique<vc::ScriptDriver>(program, std::move(script->steps), scriptFile,
                                                command.stopOnFailure, command.verbose,
                                                command.junitPath);
  // A script's run keeps its own statuses: a prog.cfg that could not be saved fails it (1).
  const auto ended = [&](int status) {
    if (driver) {
      const int verdict = driver->Finish();
      return verdict == 0 && program.SettingsSaveFailed() ? 1 : verdict;
    }
    return program.SettingsSaveFailed() ? kSaveFailedStatus : status;
  };
  if (!program.Start()) return ended(0);
  if (driver) driver->Begin();
  return ended(app.exec());
}
