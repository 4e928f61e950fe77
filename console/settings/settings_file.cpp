/*
 * Loads the saved settings into the window and the serial port at start, and writes them back on
 * saving. Loading reads a bounded number of lines, parses them, sets the window state and then
 * opens the port; the first failure shows one message and ends the work. Saving formats the
 * present state into one string and hands it to ReplaceFile, reporting a failure to a listener and
 * then to the operator.
 */
#include "console/settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "console/settings/settings_format.h"

namespace vc {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Only a missing file is told apart, since LoadSettings turns it into its own result; every other
// error number reads as an access error.
Error FileSystemError(int errorNumber) {
  if (errorNumber == ENOENT) return {errc::kFileNotFound, "File not found"};
  return {errc::kFileAccess, "Path/File access error"};
}

// Stops reading once eleven lines are in, so a huge file costs one buffer, not its size.
Expected<std::vector<std::string>> ReadSettingsLines(const std::string& path) {
  // Only a regular file: a FIFO would block the opening and a device like /dev/zero never ends.
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(path, failed);
  // Tested before the error code, which may be set for a missing file as well.
  if (status.type() == std::filesystem::file_type::not_found) return FileSystemError(ENOENT);
  if (failed) return FileSystemError(failed.value());
  if (status.type() != std::filesystem::file_type::regular) return FileSystemError(EISDIR);

  // The C standard does not oblige fopen to set errno, so a stale ENOENT could otherwise pass for
  // a missing file.
  errno = 0;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return FileSystemError(errno);
  SettingsLineSplitter splitter;
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // Checked before the bytes are fed, so a read that fails partway yields an error and not a
    // shortened file.
    if (std::ferror(file.get())) return FileSystemError(errno);
    if (!splitter.Feed(std::string_view(buffer.data(), count))) break;
    // A file of exactly 16384 bytes fills the buffer, and its end shows only at the next read,
    // which returns 0.
    if (count < buffer.size()) {  // end of file
      splitter.Finish();
      break;
    }
  }
  return splitter.Lines();
}

void ShowLoadFailure(MessageBoxes& boxes, const std::string& context, const Error& error) {
  boxes.Show(LoadFailureText(context, error), MessageIcon::Stop, kAppTitle);
}

}  // namespace

SettingsFound LoadSettings(const std::string& path, SerialPort& port, SettingsWindow& window,
                           MessageBoxes& boxes) {
  std::string context = kLoadFileContext;
  const Expected<std::vector<std::string>> lines = ReadSettingsLines(path);
  if (!lines) {
    ShowLoadFailure(boxes, context, lines.error());
    return lines.error().number == errc::kFileNotFound ? SettingsFound::Missing
                                                       : SettingsFound::Unread;
  }
  const std::vector<std::string>& read = lines.value();
  // Settled before parsing, so the later failures can still return what the file held. The result
  // speaks of the file, not of whether the port opened.
  const SettingsFound found = read.empty() ? SettingsFound::Empty
                              : std::any_of(read.begin(), read.end(), IsSettingsLine)
                                  ? SettingsFound::Settings
                                  : SettingsFound::NoSettingsLine;
  const Expected<SettingsEntries> entries = ParseSettingsLines(read);
  if (!entries) {
    ShowLoadFailure(boxes, context, entries.error());
    return found;
  }
  // A refused window state returns before the port is touched.
  if (Status refused = window.SetWindowState(entries.value().windowState)) {
    ShowLoadFailure(boxes, context, *refused);
    return found;
  }

  context = kOpenPortContext;
  // Without a port number above 0 both values fall back to the initial ones; the file's line
  // settings are not used on their own.
  const bool portNamed = entries.value().commPort > 0;
  const int16_t portNumber = portNamed ? entries.value().commPort : kInitialCommPort;
  const std::string settings = portNamed ? entries.value().settings : kInitialSettings;
  // Each step runs only if the one before succeeded, so the port is never opened with a number or
  // settings it refused, and one message covers the three.
  Status refused = port.SetCommPort(portNumber);
  if (!refused) refused = port.SetSettings(settings);
  if (!refused) refused = port.SetPortOpen(true);
  if (refused) ShowLoadFailure(boxes, context, *refused);
  return found;
}

FileOutcome SaveSettings(const std::string& path, const SerialPort& port,
                         const SettingsWindow& window, MessageBoxes& boxes,
                         SaveFailureReport report, const SaveReasonListener& heard) {
  PosixFileLayer files;
  return SaveSettings(path, port, window, boxes, report, files, heard);
}

FileOutcome SaveSettings(const std::string& path, const SerialPort& port,
                         const SettingsWindow& window, MessageBoxes& boxes,
                         SaveFailureReport report, FileLayer& files,
                         const SaveReasonListener& heard) {
  std::string bytes;
  // The lines are joined with nothing between them, so each must bring its own line end.
  for (const std::string& line :
       FormatSettingsLines({port.CommPort(), port.Settings(), window.WindowState(),
                            window.LeftTwips(), window.TopTwips()}))
    bytes += line;
  FileOutcome saved = ReplaceFile(files, path, bytes);
  if (saved) return saved;
  // The listener gets the actual reason; the operator's text below is fixed and does not include
  // it.
  if (heard) heard(saved.Error());
  if (report == SaveFailureReport::StandardError) {
    std::fprintf(stderr, "%s\n", kSaveFailureText);
    std::fflush(stderr);
    return saved;
  }
  boxes.Show(kSaveFailureText, MessageIcon::Stop, kAppTitle);
  return saved;
}

}  // namespace vc
