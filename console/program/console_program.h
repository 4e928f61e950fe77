#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <utility>

#include "console/main_window/main_window_model.h"
#include "console/monitor/line_fan_out.h"
#include "console/platform/posix_system.h"
#include "console/port/qt_dispatch.h"
#include "console/port/qt_serial_port.h"
#include "console/port/qt_timer.h"
#include "console/program/termination_signals.h"
#include "console/settings/settings_file.h"
#include "console/ui/main_window/main_window.h"
#include "console/ui/main_window/qt_dialogs.h"
#include "console/ui/main_window/qt_file_dialogs.h"
#include "console/ui/main_window/qt_message_boxes.h"
#include "console/ui/main_window/qt_program_end.h"

namespace vc {

class SessionRecord;

// prog.cfg in `directory`, a folder that is made on the first save when missing (the per-user
// folder of an installed copy). When it cannot be made, the save fails with the usual message.
// A settings file named on the command line (`file` not empty) is read and saved instead, and
// its folder is left as it is: a folder given by hand that is not there is a mistake to show.
// Nor is such a file written over when it held something but no settings line: a name given by
// hand may be any file's (prog.cfg is the program's own, and is saved whatever it held).
class FolderSettingsStore : public SettingsStore {
 public:
  FolderSettingsStore(std::string directory, std::string file, MessageBoxes& boxes);
  const std::string& Path() const { return path_; }
  void Load(SerialPort& port, SettingsWindow& window) override { file_.Load(port, window); }
  void Save(const SerialPort& port, const SettingsWindow& window,
            SaveFailureReport report) override;
  bool LastSaveFailed() const { return file_.LastSaveFailed(); }
  // The file is left as it is: it holds no settings (see above).
  bool KeepsTheFile() const { return file_.KeepsTheFile(); }
  void SetSaveReasonListener(SaveReasonListener heard) {
    file_.SetSaveReasonListener(std::move(heard));
  }

 private:
  // Empty when no folder is made.
  std::string directory_;
  std::string path_;
  FileSettingsStore file_;
};

// The whole console put together: the platform over Qt and POSIX, the main window model and its
// window. `directory` is where the comN links and prog.cfg are looked for: the program's files
// folder when it runs (see host/files_folder.h), a scratch directory in a test. SIGTERM, SIGHUP and
// SIGINT unload the main window as its close box does, except that a failed save goes to standard
// error instead of a box nobody may be there to close. Needs a QApplication; one instance at a
// time.
//
// With a session record (which must outlive the program), the monitor's lines go to it, and so
// do notes of the start, the port's changes, Clear Log, Setup > Options and the end.
// What a console is pointed at: `directory` as above; `settingsFile` (--config) read and saved
// instead of prog.cfg there when not empty; `device` (--device) opened whatever the port number
// when not empty. Paths are bytes as the command line gave them.
struct ConsoleFiles {
  // Bytes, as the file system names them: a folder whose name is no UTF-8 is still that folder.
  std::string directory;
  std::string settingsFile;
  std::string device;
};

class ConsoleProgram {
 public:
  explicit ConsoleProgram(const std::string& directory, SessionRecord* record = nullptr);
  explicit ConsoleProgram(const ConsoleFiles& files, SessionRecord* record = nullptr);
  ~ConsoleProgram();
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;

  // Loads (a settings-file message comes before the window), shows the window in the loaded
  // state and queues the first activation. False when the program was ended meanwhile (a
  // termination signal during the start-up message): then there is nothing left to run.
  [[nodiscard]] bool Start();

  // Another listener to the monitor's lines besides the session record (a running script);
  // removed before it goes.
  void AddLineListener(MonitorLog::LineListener* listener);
  void RemoveLineListener(MonitorLog::LineListener* listener) { lines_.Remove(listener); }
  // Unloads the main window as Quit does (prog.cfg saved, the port closed, the program ended);
  // the record's end note names `cause`.
  void End(std::string cause);

  // A note in the session record, if there is one.
  void Note(const std::string& note);

  // prog.cfg could not be saved when the program ended.
  bool SettingsSaveFailed() const { return settings_.LastSaveFailed(); }

  MainWindowModel& Model() { return model_; }
  MainWindow& Window() { return window_; }
  QtSerialPort& Port() { return port_; }

 private:
  void AttachRecord();
  // "port 1 = /dev/pts/3 (link /opt/vc/com1), 9600,n,8,1, open"
  std::string PortState() const;
  std::string DeviceOf(int16_t port) const;
  // The port panel's tooltip: the settings file and the device in use.
  void ShowFilesTip();
  void EndBy(std::string cause);

  std::string directory_;
  // The record hears of its changes through its signals.
  QtSerialPort port_;
  QtOneShotTimer timer_;
  QtEventDispatch dispatch_;
  PosixSystemInfo sysInfo_;
  PosixUserNames users_;
  QtMessageBoxes boxes_;
  QtDialogs dialogs_;
  QtFileDialogs fileDialogs_;
  QtProgramEnd end_;
  FolderSettingsStore settings_;
  MainWindowModel model_;
  // Goes before the model it shows.
  MainWindow window_;
  TerminationSignals terminations_;

  SessionRecord* record_;
  // The monitor's lines, to the record and whoever else listens.
  LineFanOut lines_;
  // The record got its start note; only then does it get an end note.
  bool started_ = false;
  // How the program came to its end: Quit, close box or the signal's name.
  std::string endCause_;
  std::unique_ptr<QObject> closeBoxWatch_;
};

}  // namespace vc
