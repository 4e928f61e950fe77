#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// The file that marks an installed copy, relative to the folder of its executable: an installed
// `bin/validator-console` has `share/validator-console/installed` beside its `bin/`.
inline constexpr const char* kInstalledMarker = "../share/validator-console/installed";

// Where the console keeps prog.cfg and looks for its comN links, and where validator-sim makes
// them, so that the two always meet.
struct FilesFolder {
  std::string path;
  // An installed copy: the user's own configuration folder, which may not exist yet.
  bool perUser = false;
};

// Reads an environment variable; null or empty counts as unset.
using EnvironmentReader = std::function<const char*(const char*)>;

// For a program whose executable lies in `executableDir`. An installed copy (kInstalledMarker
// found) cannot write beside its executable, and one copy serves every user, so it uses
// $XDG_CONFIG_HOME/validator-console, by default ~/.config/validator-console. Any other copy (a
// build directory, a folder of its own) uses `executableDir` itself.
[[nodiscard]] FilesFolder FilesFolderFor(const std::string& executableDir,
                                         const EnvironmentReader& variable);
// The same for this process: its own executable and environment.
[[nodiscard]] FilesFolder OwnFilesFolder();

// The folder holding this process's executable, symbolic links followed; "." if unknown.
[[nodiscard]] std::string ExecutableDirectory();

// The folder part of `path`: "." when it names none ("prog.cfg"), "/" for a file at the root.
[[nodiscard]] std::string DirectoryOf(const std::string& path);

// Makes `path` and any missing folder above it, each private to the user (0700), as the XDG
// rule asks of a configuration folder. An existing folder is left as it is. Empty on success,
// else the reason.
[[nodiscard]] std::string MakeFolder(const std::string& path);

// The highest N of a comN link that validator-sim and validator-tap make for --port N.
inline constexpr int kMaxLinkPort = 255;
// The N of --port N: digits only, 1 to kMaxLinkPort; nullopt for anything else.
[[nodiscard]] std::optional<int> LinkPortFromText(std::string_view text);

// The paragraph of --help that says where the files are, naming `folder`.
[[nodiscard]] std::string FilesFolderText(const FilesFolder& folder);

}  // namespace vc
