#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/line/error.h"

namespace vc {

inline constexpr const char* kSettingsFileName = "prog.cfg";
// prog.cfg in `folder`, the files folder.
inline std::string SettingsFileIn(const std::string& folder) {
  return folder + "/" + kSettingsFileName;
}

inline constexpr const char* kSaveFailureText = "Unable to save to prog.cfg file";
inline constexpr const char* kLoadFileContext = "Unable to load prog.cfg file";
inline constexpr const char* kOpenPortContext = "Unable to open serial comms port.";

// The reader never looks past the eleventh line.
inline constexpr std::size_t kMaxSettingsLines = 11;
// A line longer than this is cut; the rest of it is skipped, so a file without line ends cannot
// fill the memory.
inline constexpr std::size_t kMaxSettingsLineLength = 64 * 1024;

// What the writer takes from the port and the main window.
struct SettingsSnapshot {
  int16_t commPort = 0;
  std::string settings;
  int16_t windowState = 0;
  float left = 0;
  float top = 0;
};

// The five lines of the file, each ended by CR LF. A minimized window is written as a normal one
// at 0, 0, so that the next start never comes up minimized.
std::array<std::string, 5> FormatSettingsLines(const SettingsSnapshot& snapshot);

// Cuts a byte stream into lines, fed in chunks of any size. A line ends at CR LF, at a lone LF
// or at a lone CR (files edited by hand); a last line without an end still counts (Finish).
class SettingsLineSplitter {
 public:
  // Returns false once the last wanted line is complete: the caller can stop reading.
  bool Feed(std::string_view chunk);
  // End of input: keeps a last line that has no line end.
  void Finish();
  bool Full() const { return lines_.size() >= kMaxSettingsLines; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void EndLine();

  std::vector<std::string> lines_;
  std::string current_;
  bool inLine_ = false;   // bytes of an unfinished line have been seen
  bool afterCr_ = false;  // the last byte was a CR, whose LF may still follow
};

// The entries the reader keeps; each stays at its default until its key is met.
struct SettingsEntries {
  int16_t commPort = 0;
  std::string settings;
  int16_t windowState = 0;
  friend bool operator==(const SettingsEntries&, const SettingsEntries&) = default;
};

// A line the console writes into the file: one of its five keys and "=", compared exactly as
// the reader compares them. A file none of whose lines is one was never a settings file.
[[nodiscard]] bool IsSettingsLine(std::string_view line);

// Keys are compared exactly (case and blanks count); a later line wins. A COMM or INIT_STATE
// value outside 16 bits is the overflow error.
Expected<SettingsEntries> ParseSettingsLines(const std::vector<std::string>& lines);

// The load failure as the message box shows it.
std::string LoadFailureText(const std::string& context, const Error& error);

}  // namespace vc
