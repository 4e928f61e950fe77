#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vc::testing {

// A fresh directory of the test's own under the system's temporary directory, removed with
// everything in it when the object goes. Its name is unique, so tests of several builds on one
// machine never share one. VC_E2E_KEEP leaves it (snapshots, program output, prog.cfg) for a
// post-mortem.
class ScratchDir {
 public:
  // `prefix` starts the directory's name, to tell whose it is: "vc-e2e" makes vc-e2e-XXXXXX.
  explicit ScratchDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    if (const char* keep = ::getenv("VC_E2E_KEEP"); keep && *keep) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace vc::testing
