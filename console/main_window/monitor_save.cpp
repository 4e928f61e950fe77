/*
 * Writes the monitor's text to a file the operator picks, or says in a message box why it could
 * not. SaveAs takes the path from the dialog, checks it against the kept files, then hands
 * SavedText's bytes to ReplaceFile. directory_ carries the picked folder over to the next call.
 */
#include "console/main_window/monitor_save.h"

#include <cstddef>
#include <utility>

#include "host/files_folder.h"
#include "protocol/printable.h"
#include "protocol/record_line.h"

namespace vc {
namespace {

constexpr const char* kCaption = "Save Monitor As";
constexpr const char* kFilter = "Text files (*.txt);;All files (*)";
constexpr const char* kFileName = "monitor.txt";

}  // namespace

MonitorSave::MonitorSave(FileDialogs& dialogs, MessageBoxes& boxes, FileLayer& files,
                         std::string home)
    : dialogs_(dialogs), boxes_(boxes), files_(files), directory_(std::move(home)) {}

std::string MonitorSave::SavedText(const MonitorLog& log) {
  const std::size_t parts = log.PartCount();
  std::size_t size = 0;
  for (std::size_t i = 0; i < parts; ++i) size += log.PartView(i).size() + kRecordLineEnd.size();
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < parts; ++i) {
    // Line ends go between parts: lines b and a with an empty tail give b, end, a, end.
    if (i) bytes += kRecordLineEnd;
    bytes += log.PartView(i);
  }
  return bytes;
}

void MonitorSave::SaveAs(const MonitorLog& log) {
  const std::string path = dialogs_.AskSavePath(kCaption, PathIn(directory_, kFileName), kFilter);
  if (path.empty()) return;
  // Set before the checks, so a refused or failed save also moves the next dialog here.
  directory_ = DirectoryOf(path);
  const auto refuse = [&](const std::string& why) {
    boxes_.Show("Unable to save the monitor to " + Printable(path) + ": " + why, MessageIcon::Stop,
                kAppTitle);
  };
  for (const KeptFile& kept : kept_)
    if (SameFile(path, kept.path)) return refuse("it is " + kept.what);
  const FileOutcome saved = ReplaceFile(files_, path, SavedText(log));
  if (!saved) refuse(saved.Error().text);
}

}  // namespace vc
