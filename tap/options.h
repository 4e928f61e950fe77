#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "protocol/line_settings.h"
#include "tap/conversation.h"

namespace vc::tap {

// How the tap names itself in its messages and its first line.
inline constexpr const char* kTapName = "validator-tap";

inline constexpr const char* kDefaultSettings = "9600,n,8,1";

struct Options {
  std::string devicePath;  // as given, byte for byte
  int port = 1;            // their software's line: comN in the files folder...
  std::string linkPath;    // ...or this path when not empty
  std::string settingsText = kDefaultSettings;
  LineSettings settings;
  std::chrono::milliseconds timeout = kAnswerTimeout;  // how long their software waits
  std::string logPath;                                 // empty: no log
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // one sentence; empty when the options are good

  bool ok() const { return error.empty(); }
};

// `args` are the command-line arguments after the program's name. An option may be given once;
// "--name=value" and "--name value" are the same.
[[nodiscard]] ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The --help text; `folderText` says where --port makes its link (FilesFolderText).
[[nodiscard]] std::string UsageText(const std::string& folderText);

}  // namespace vc::tap
