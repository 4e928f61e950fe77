#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vc {

// How long a file the user names as a pipe (a shell's <(...), a FIFO) may take to start coming,
// and to end once it has.
inline constexpr std::chrono::seconds kPipeWait{10};

// A text file the user names for a program to read in full: a console script, a simulator
// script. A regular file or a pipe, nothing else: a folder is refused, and a device is refused
// unopened (it could be a validator's own line, or /dev/zero, which never ends). A pipe is read
// once its writer comes, and given up after kPipeWait when nothing comes or it does not end.
struct TextFile {
  std::string text;
  // Why the file could not be read, in words that follow "cannot read FILE: "; empty when it
  // was read.
  std::string error;
};
[[nodiscard]] TextFile ReadTextFile(const std::string& path, std::size_t longest);

}  // namespace vc
