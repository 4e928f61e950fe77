#include "host/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "host/files_folder.h"

namespace vc {
namespace {

std::string RandomSuffix() {
  static std::mt19937 generator{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
  return text;
}

// Symbolic links followed, however deep, before the save gives up (a loop of links).
constexpr int kMaxLinkHops = 40;

// The file a save replaces: `path` itself, or where its symbolic links lead, so that a link stays
// a link. `info` says what is there now.
std::optional<std::string> SaveTarget(FileLayer& files, std::string path, FileLayer::Info& info) {
  for (int hops = 0;; ++hops) {
    const std::optional<FileLayer::Info> found = files.Stat(path);
    if (!found) return std::nullopt;
    if (found->kind != FileLayer::Kind::SymbolicLink) {
      info = *found;
      return path;
    }
    if (hops == kMaxLinkHops) return std::nullopt;
    const std::optional<std::string> text = files.ReadLink(path);
    if (!text || text->empty()) return std::nullopt;
    path =
        text->front() == '/' ? *text : (std::filesystem::path(DirectoryOf(path)) / *text).string();
  }
}

}  // namespace

bool ReplaceFile(FileLayer& files, const std::string& path, std::string_view bytes) {
  FileLayer::Info info;
  const std::optional<std::string> target = SaveTarget(files, path, info);
  // A FIFO would block the opening, a device would swallow the file, a directory cannot be one.
  if (!target || info.kind == FileLayer::Kind::Other) return false;
  const std::string name = std::filesystem::path(*target).filename().string();
  const std::optional<FileLayer::Info> like =
      info.kind == FileLayer::Kind::Regular ? std::optional(info) : std::nullopt;
  const std::optional<FileLayer::TempFile> temp =
      files.CreateTemp(DirectoryOf(*target), "." + name + ".", like);
  if (!temp) return false;
  bool written = files.Write(temp->handle, bytes) && files.Sync(temp->handle);
  written = files.Close(temp->handle) && written;
  if (written && files.Rename(temp->path, *target)) return true;
  files.Remove(temp->path);
  return false;
}

std::optional<FileLayer::Info> PosixFileLayer::Stat(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return Info{};
    return std::nullopt;
  }
  Info info;
  if (S_ISREG(status.st_mode))
    info.kind = Kind::Regular;
  else if (S_ISLNK(status.st_mode))
    info.kind = Kind::SymbolicLink;
  else
    info.kind = Kind::Other;
  info.mode = status.st_mode & 07777;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  return info;
}

std::optional<std::string> PosixFileLayer::ReadLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    if (buffer.size() >= 64 * 1024) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FileLayer::TempFile> PosixFileLayer::CreateTemp(const std::string& directory,
                                                              const std::string& prefix,
                                                              const std::optional<Info>& like) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempFile temp{directory + "/" + prefix + RandomSuffix()};
    // O_EXCL makes a new regular file or fails: never a FIFO, a device or a link's target. The
    // mode 0666 goes through the umask as for any new file.
    temp.handle = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.handle < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (like) {
      // Only root may give a file away; anyone else keeps it, as they would by writing afresh.
      if (like->owner != ::geteuid() || like->group != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(temp.handle, like->owner, like->group);
      }
      if (::fchmod(temp.handle, like->mode) != 0) {
        ::close(temp.handle);
        ::unlink(temp.path.c_str());
        return std::nullopt;
      }
    }
    return temp;
  }
  return std::nullopt;
}

bool PosixFileLayer::Write(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool PosixFileLayer::Sync(int handle) { return ::fsync(handle) == 0; }

// Not retried on EINTR: on Linux the descriptor is gone either way.
bool PosixFileLayer::Close(int handle) { return ::close(handle) == 0; }

bool PosixFileLayer::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The new name onto the disk too. The file is in place whatever this says, so a directory
  // that cannot be synced is no failure.
  const int directory = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    [[maybe_unused]] const int ignored = ::fsync(directory);
    ::close(directory);
  }
  return true;
}

bool PosixFileLayer::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string NotAFileToReplace(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return {};
  if (S_ISREG(facts.st_mode)) return {};
  if (S_ISDIR(facts.st_mode)) return "it is a folder";
  if (S_ISCHR(facts.st_mode) || S_ISBLK(facts.st_mode)) return "it is a device";
  return "it is no regular file";
}

}  // namespace vc
