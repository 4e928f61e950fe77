#pragma once

#include <string>
#include <string_view>

#include "host/files_folder.h"

namespace vc {

// The exit status of a command line that cannot be taken, in all three programs.
inline constexpr int kBadCommandLine = 2;

// One of the program's own messages on standard error, at once: "validator-sim: TEXT". The text
// is the program's; what in it came from outside is made printable where it is put in.
void PrintError(std::string_view program, std::string_view text);

// Says why the command line cannot be taken, in the three programs' one way: the reason, the
// usage lines that open `help` (up to its first blank line), and where the rest is; returns
// kBadCommandLine.
[[nodiscard]] int RefuseCommandLine(std::string_view program, std::string_view error,
                                    std::string_view help);

// The paragraph of --help that says where the files are, naming `folder` as outside bytes are
// shown.
[[nodiscard]] std::string FilesFolderText(const FilesFolder& folder);

}  // namespace vc
