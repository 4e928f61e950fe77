/*
 * Converts between a settings snapshot and the text lines of the file. Writing is one call that
 * formats five lines. Reading goes in steps: raw chunks pass through Feed, then Finish, and the
 * collected lines go to ParseSettingsLines, which returns the kept entries or the first number
 * error. LEFT and TOP are written but not read back.
 */
#include "console/settings/settings_format.h"

#include <algorithm>

#include "console/form/number.h"
#include "console/form/single_text.h"
#include "console/platform/settings_store.h"

namespace vc {

std::array<std::string, 5> FormatSettingsLines(const SettingsSnapshot& snapshot) {
  const bool minimized = snapshot.windowState == kWindowMinimized;
  const std::string crlf = "\r\n";
  return {
      "COMM=" + std::to_string(snapshot.commPort) + crlf,
      "SETTINGS=" + snapshot.settings + crlf,
      "INIT_STATE=" + std::to_string(minimized ? 0 : snapshot.windowState) + crlf,
      "LEFT =" + (minimized ? std::string("0") : SingleText(snapshot.left)) + crlf,
      "TOP =" + (minimized ? std::string("0") : SingleText(snapshot.top)) + crlf,
  };
}

bool SettingsLineSplitter::Feed(std::string_view chunk) {
  while (!chunk.empty() && !Full()) {
    // A CR LF pair may be split between chunks: after "A\r", a next chunk "\nB" loses its LF here,
    // so no empty line appears between A and B.
    if (afterCr_) {
      afterCr_ = false;
      if (chunk.front() == '\n') {
        chunk.remove_prefix(1);
        continue;
      }
    }
    const std::size_t end = std::min(chunk.find_first_of("\r\n"), chunk.size());
    if (end > 0) {
      inLine_ = true;
      // Never negative, since no append goes past the limit; at 0 the rest of the line is dropped
      // while its end is still looked for.
      const std::size_t room = kMaxSettingsLineLength - current_.size();
      current_.append(chunk.substr(0, std::min(end, room)));
    }
    if (end == chunk.size()) break;
    afterCr_ = chunk[end] == '\r';
    chunk.remove_prefix(end + 1);
    EndLine();
  }
  return !Full();
}

void SettingsLineSplitter::Finish() {
  // Input that stopped right after a line end has inLine_ false, so it gains no extra empty line.
  if (inLine_ && !Full()) EndLine();
}

void SettingsLineSplitter::EndLine() {
  lines_.push_back(std::move(current_));
  current_.clear();
  inLine_ = false;
}

bool IsSettingsLine(std::string_view line) {
  for (const std::string_view key : {"COMM=", "SETTINGS=", "INIT_STATE=", "LEFT =", "TOP ="})
    if (line.substr(0, key.size()) == key) return true;
  return false;
}

Expected<SettingsEntries> ParseSettingsLines(const std::vector<std::string>& lines) {
  SettingsEntries entries;
  for (const std::string& line : lines) {
    // The first "=" splits the line, so "SETTINGS=a=b" gives the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    if (key == "COMM") {
      const Expected<int16_t> number = NumberFromText(value);
      if (!number) return number.error();
      entries.commPort = number.value();
    } else if (key == "SETTINGS") {
      entries.settings = std::string(value);
    } else if (key == "INIT_STATE") {
      const Expected<int16_t> number = NumberFromText(value);
      if (!number) return number.error();
      entries.windowState = number.value();
    }
  }
  return entries;
}

std::string LoadFailureText(const std::string& context, const Error& error) {
  return context + "\r\nError No.: " + std::to_string(error.number) + " : " + error.description;
}

}  // namespace vc
