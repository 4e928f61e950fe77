#pragma once

// What the installation tests share: commands run through the shell with their output, and a
// copy of the build installed into a scratch prefix, as `cmake --install` makes it.

#include <string>
#include <vector>

#include "tests/support/running_programs.h"

namespace vc::install {

struct Ran {
  int status = -1;     // the exit status; -1 when it did not exit normally
  std::string output;  // standard output and error together
};

// Runs `command` with /bin/sh, killed after a generous bound.
Ran Shell(const std::string& command);
// `word` quoted for the shell.
std::string Quote(const std::string& word);

// The build directory (the tests' VC_BUILD_DIR, else the one they were built in), canonical.
std::string BuildDir();

// The build installed under a scratch prefix of its own, so tests running side by side never
// share one.
class InstalledCopy {
 public:
  InstalledCopy();
  // Empty when the install went well, else what it printed.
  const std::string& failure() const { return failure_; }
  const std::string& prefix() const { return prefix_.path(); }
  std::string operator/(const std::string& name) const { return prefix_ / name; }
  // Every file and link under the prefix, relative to it, sorted.
  std::vector<std::string> Files() const;

 private:
  testing::ScratchDir prefix_{"vc-prefix"};
  std::string failure_;
};

}  // namespace vc::install
