#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/monitor/monitor_log.h"
#include "console/platform/platform.h"
#include "host/file_layer.h"

namespace vc {

// A file the running console itself writes (its session record, its settings file): a save of
// the monitor over it would take the record's place under its name while later lines went
// into the file it replaced, or be replaced by the settings at the end. `what` says which it is,
// as the refusal names it: "the session record this console is writing (--log)".
struct KeptFile {
  std::string path;
  std::string what;
};

// Save Monitor As: the operator picks a file in the save dialog, and the monitor's text as shown
// takes its place in one step (see ReplaceFile): newest line first, each line ended as this system
// ends a text line, the log's tail last. A failure is told in a message box, with the reason of
// the step that failed, and whatever was there before stays as it was.
class MonitorSave {
 public:
  // The first dialog opens in `home`, later ones where the last save went.
  MonitorSave(FileDialogs& dialogs, MessageBoxes& boxes, FileLayer& files, std::string home);

  // Files a save is refused onto, whatever name or link the operator reaches them by.
  void KeepFrom(std::vector<KeptFile> kept) { kept_ = std::move(kept); }

  // Asks for the file, then saves `log` there. The text is taken once the dialog has closed, so
  // the lines that came in while it was up are saved too, those on their way to the screen
  // included.
  void SaveAs(const MonitorLog& log);

  // The bytes a save of `log` writes.
  [[nodiscard]] static std::string SavedText(const MonitorLog& log);

 private:
  FileDialogs& dialogs_;
  MessageBoxes& boxes_;
  FileLayer& files_;
  std::string directory_;
  std::vector<KeptFile> kept_;
};

}  // namespace vc
