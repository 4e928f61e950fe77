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

// Port numbers, as prog.cfg keeps them, the console opens them and validator-sim and
// validator-tap link them for --port N.
inline constexpr int kLowestPortNumber = 1;
inline constexpr int kHighestPortNumber = 255;
// The N of --port N: digits only, kLowestPortNumber to kHighestPortNumber; nullopt for anything
// else.
[[nodiscard]] std::optional<int> PortNumberFromText(std::string_view text);

// `name` in `folder`, with one "/" between them; `name` alone for no folder.
[[nodiscard]] std::string PathIn(const std::string& folder, const std::string& name);

// Where port number `port` is linked in `folder`: folder/comN.
[[nodiscard]] std::string ComEntryPath(const std::string& folder, int port);
// The system's own device for port number `port`, where no comN entry leads elsewhere:
// /dev/ttyS(N-1).
inline constexpr const char* kSystemSerialPrefix = "/dev/ttyS";
[[nodiscard]] std::string SystemDevicePath(int port);

}  // namespace vc
