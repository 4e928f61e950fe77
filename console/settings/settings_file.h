#pragma once

#include <string>
#include <utility>

#include "console/line/serial_port.h"
#include "console/platform/platform.h"
#include "console/platform/settings_store.h"
#include "host/file_layer.h"

namespace vc {

// Reads prog.cfg at `path`, applies the window state, then gives the port its number and
// settings and opens it. Reports its own failure in a message box and returns normally.
void LoadSettings(const std::string& path, SerialPort& port, SettingsWindow& window,
                  MessageBoxes& boxes);

// Writes prog.cfg afresh from the port and the window: the whole new file goes beside the old
// one and takes its place in one step, so a failure at any point leaves the old file as it was.
// A symbolic link stays a link and the file it leads to is replaced; anything but a regular
// file is refused unopened. Reports its own failure; true when the file was saved.
bool SaveSettings(const std::string& path, const SerialPort& port, const SettingsWindow& window,
                  MessageBoxes& boxes, SaveFailureReport report = SaveFailureReport::MessageBox);
// The same over the given file system.
bool SaveSettings(const std::string& path, const SerialPort& port, const SettingsWindow& window,
                  MessageBoxes& boxes, SaveFailureReport report, FileLayer& files);

// prog.cfg at `path`, its failures shown in `boxes`.
class FileSettingsStore : public SettingsStore {
 public:
  FileSettingsStore(std::string path, MessageBoxes& boxes)
      : path_(std::move(path)), boxes_(boxes) {}
  void Load(SerialPort& port, SettingsWindow& window) override {
    LoadSettings(path_, port, window, boxes_);
  }
  void Save(const SerialPort& port, const SettingsWindow& window,
            SaveFailureReport report) override {
    lastSaveFailed_ = !SaveSettings(path_, port, window, boxes_, report);
  }
  // The last save failed (the program's exit status tells it).
  bool LastSaveFailed() const { return lastSaveFailed_; }

 private:
  std::string path_;
  MessageBoxes& boxes_;
  bool lastSaveFailed_ = false;
};

}  // namespace vc
