#pragma once

// Runs the real console to its end with its standard output and error kept apart, for the
// command-line tests: options that print and exit, refusals, the display check.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vc::cli {

struct Finished {
  std::optional<int> status;  // the exit status; nullopt when killed (then `how` says why)
  std::string how;
  std::string out, err;
};

struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> unset = {};          // environment variables removed
  std::map<std::string, std::string> set = {};  // and added or replaced
};

// Runs to the end, or kills the run after a generous bound.
Finished RunToEnd(const Launch& launch);

// The variables that tell Qt where to show a window.
inline const std::vector<std::string> kDisplayVariables = {"DISPLAY", "QT_QPA_PLATFORM",
                                                           "WAYLAND_DISPLAY"};

}  // namespace vc::cli
