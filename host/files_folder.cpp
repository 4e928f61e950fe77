/*
 * Decides in which folder the program keeps its files and builds the paths of the port entries
 * inside it. The choice starts from the executable's own directory: a marker file found relative
 * to it switches to a per-user configuration folder, otherwise the directory itself is used.
 * Choosing a folder creates nothing, so a caller that wants to write into a per-user folder has to
 * run MakeFolder first. The remaining functions are small path and port number helpers that hold
 * no state.
 */
#include "host/files_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vc {
namespace {

constexpr const char* kFolderName = "validator-console";

std::string Variable(const EnvironmentReader& variable, const char* name) {
  const char* value = variable(name);
  return value ? std::string(value) : std::string();
}

bool IsRegularFile(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// The user's home: $HOME, else the password database.
std::string HomeFolder(const EnvironmentReader& variable) {
  if (std::string home = Variable(variable, "HOME"); !home.empty()) return home;
  // getpwuid returns a pointer into static storage, so the directory is copied into the returned
  // string at once.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return entry->pw_dir;
  return {};
}

}  // namespace

FilesFolder FilesFolderFor(const std::string& executableDir, const EnvironmentReader& variable) {
  if (!IsRegularFile(executableDir + "/" + kInstalledMarker)) return {executableDir, false};
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rule says.
  std::string config = Variable(variable, "XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    const std::string home = HomeFolder(variable);
    // Without any home there is no per-user folder; the executable's own is the last resort,
    // and a save there fails with the usual message rather than writing somewhere unexpected.
    if (home.empty()) return {executableDir, false};
    config = home + "/.config";
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  // With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/validator-console.
  return {config + "/" + kFolderName, true};
}

FilesFolder OwnFilesFolder() {
  return FilesFolderFor(ExecutableDirectory(), [](const char* name) { return std::getenv(name); });
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  // readlink writes no terminating zero, so the string is built from the returned length.
  return DirectoryOf(std::string(buffer, std::size_t(length)));
}

std::string DirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string MakeFolder(const std::string& path) {
  if (path.empty()) return "no folder named";
  std::string::size_type next = 0;
  for (;;) {
    // The search starts one past the last slash, so the root of an absolute path is never made by
    // itself: /a/b makes /a, then /a/b.
    next = path.find('/', next + 1);
    const std::string part = path.substr(0, next);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create the folder " + part + ": " + std::strerror(errno);
    if (next == std::string::npos) break;
  }
  // EEXIST above is also what mkdir reports for a plain file of that name, so only this check
  // proves that the result is a folder.
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
    return path + " exists and is not a folder";
  return {};
}

std::optional<int> PortNumberFromText(std::string_view text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that does not fit, so "12x" is caught by the end check
  // and "-3" by the range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      port < kLowestPortNumber || port > kHighestPortNumber)
    return std::nullopt;
  return port;
}

std::string PathIn(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ComEntryPath(const std::string& folder, int port) {
  return PathIn(folder, "com" + std::to_string(port));
}

// Ports count from 1 and the system's devices from 0: port 1 is /dev/ttyS0.
std::string SystemDevicePath(int port) { return kSystemSerialPrefix + std::to_string(port - 1); }

}  // namespace vc
