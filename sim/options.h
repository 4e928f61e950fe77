#pragma once

#include <string>
#include <vector>

namespace vc::sim {

inline constexpr int kMaxPort = 255;

struct Options {
  int port = 1;
  std::string linkPath;  // empty: comN beside the executable
  std::string scriptPath;
  bool quiet = false;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;

  bool ok() const { return error.empty(); }
};

// `args` are the command-line arguments after the program name.
[[nodiscard]] ParsedOptions ParseOptions(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace vc::sim
