#pragma once

#include <functional>
#include <string>
#include <utility>

#include "console/line/serial_port.h"
#include "console/platform/platform.h"
#include "console/platform/settings_store.h"
#include "host/file_layer.h"

namespace vc {

// What a load found at the settings file's path.
enum class SettingsFound {
  Missing,         // nothing: the first run
  Unread,          // something that could not be read (no regular file, no permission)
  Empty,           // a file of no bytes
  Settings,        // a file with a settings line among the lines read (see IsSettingsLine)
  NoSettingsLine,  // a file with bytes in it and no settings line among them: someone else's
};

// Reads prog.cfg at `path`, applies the window state, then gives the port its number and
// settings and opens it. Reports its own failure in a message box and returns normally, with
// what it found there.
SettingsFound LoadSettings(const std::string& path, SerialPort& port, SettingsWindow& window,
                           MessageBoxes& boxes);

// Hears why a save of prog.cfg failed, before the failure's fixed text is shown: the text
// "Unable to save to prog.cfg file" stays as it always was, so the reason goes elsewhere
// (standard error, the record).
using SaveReasonListener = std::function<void(const FileError& why)>;

// Writes prog.cfg afresh from the port and the window: the whole new file goes beside the old
// one and takes its place in one step, so a failure at any point leaves the old file as it was.
// A symbolic link stays a link and the file it leads to is replaced; anything but a regular
// file is refused unopened. Reports its own failure (`heard` first, when given); whether the
// file was saved and, when not, why.
FileOutcome SaveSettings(const std::string& path, const SerialPort& port,
                         const SettingsWindow& window, MessageBoxes& boxes,
                         SaveFailureReport report = SaveFailureReport::MessageBox,
                         const SaveReasonListener& heard = nullptr);
// The same over the given file system.
FileOutcome SaveSettings(const std::string& path, const SerialPort& port,
                         const SettingsWindow& window, MessageBoxes& boxes,
                         SaveFailureReport report, FileLayer& files,
                         const SaveReasonListener& heard = nullptr);

// prog.cfg at `path`, its failures shown in `boxes`.
class FileSettingsStore : public SettingsStore {
 public:
  FileSettingsStore(std::string path, MessageBoxes& boxes)
      : path_(std::move(path)), boxes_(boxes) {}
  void Load(SerialPort& port, SettingsWindow& window) override {
    found_ = LoadSettings(path_, port, window, boxes_);
  }
  // Saves, unless the file is kept (KeepsTheFile).
  void Save(const SerialPort& port, const SettingsWindow& window,
            SaveFailureReport report) override {
    if (KeepsTheFile()) return;
    lastSaveFailed_ = !SaveSettings(path_, port, window, boxes_, report, heard_);
  }
  // The last save failed (the program's exit status tells it).
  bool LastSaveFailed() const { return lastSaveFailed_; }
  // What the load found.
  SettingsFound Found() const { return found_; }
  // A file that was found to hold something but no settings line is never written over: it is
  // someone else's, named by mistake.
  void KeepAFileWithoutSettings() { keepsForeign_ = true; }
  bool KeepsTheFile() const { return keepsForeign_ && found_ == SettingsFound::NoSettingsLine; }
  // Who hears why a save failed.
  void SetSaveReasonListener(SaveReasonListener heard) { heard_ = std::move(heard); }

 private:
  std::string path_;
  MessageBoxes& boxes_;
  SaveReasonListener heard_;
  SettingsFound found_ = SettingsFound::Missing;
  bool keepsForeign_ = false;
  bool lastSaveFailed_ = false;
};

}  // namespace vc
