/*
 * Runs shell commands, capturing their output and exit status, and uses that to install the build
 * into a scratch prefix. Constructing an InstalledCopy runs the installation at once and keeps a
 * failed run's output for the test to check.
 */
#include "tests/dist/install_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vc::install {

namespace fs = std::filesystem;

Ran Shell(const std::string& command) {
  // Packaging and lintian take seconds; the bound only ends a run that hangs.
  const std::string bounded = "timeout -k 10 600 /bin/sh -c " + Quote(command) + " 2>&1";
  Ran ran;
  FILE* pipe = ::popen(bounded.c_str(), "r");
  if (!pipe) return ran;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) ran.output.append(chunk, n);
  const int raw = ::pclose(pipe);
  // A command that never started or died from a signal leaves the status at -1.
  if (raw != -1 && WIFEXITED(raw)) ran.status = WEXITSTATUS(raw);
  return ran;
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added, and reopened: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string BuildDir() {
  const char* dir = std::getenv("VC_BUILD_DIR");
  return fs::canonical(dir && *dir ? dir : VC_BUILD_ROOT).string();
}

InstalledCopy::InstalledCopy() {
  const Ran ran = Shell(Quote(VC_CMAKE_COMMAND) + " --install " + Quote(BuildDir()) + " --prefix " +
                        Quote(prefix_.path()));
  if (ran.status != 0) failure_ = "cmake --install failed:\n" + ran.output;
}

std::vector<std::string> InstalledCopy::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_.path()))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), prefix_.path()).string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vc::install
