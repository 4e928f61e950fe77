#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vc::sim {

// How the simulator names itself in its messages.
inline constexpr const char* kSimName = "validator-sim";

struct Options {
  int port = 1;
  std::string linkPath;  // empty: comN in the files folder (host/files_folder.h)
  std::string scriptPath;
  // The faults' random choices and the flood's bytes; unset: a fresh seed, printed at start.
  std::optional<uint32_t> seed;
  std::string replayPath;  // empty: no replay
  double speed = 1;        // of the replay: 2 twice as fast, 0 at once
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;

  bool ok() const { return error.empty(); }
};

// `args` are the command-line arguments after the program name.
[[nodiscard]] ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The --help text; `folderText` says where --port makes its link (FilesFolderText).
[[nodiscard]] std::string UsageText(const std::string& folderText);

}  // namespace vc::sim
