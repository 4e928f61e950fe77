#include "host/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "host/files_folder.h"

namespace vc {
namespace {

constexpr std::size_t kSuffixLength = 8;

std::string RandomSuffix() {
  static std::mt19937 generator{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  char text[kSuffixLength + 1];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
  return text;
}

// What a temporary name in `directory` starts with: `prefix`, or, where the prefix and the
// suffix would make a name longer than the folder takes (a file named with 246 bytes or more
// on Linux), as much of it as leaves room for a dot and the suffix. The cut falls between two
// characters, so that the name stays text; the random suffix and O_EXCL keep it unique.
std::string TempNameStart(const std::string& directory, const std::string& prefix) {
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  const std::size_t longest = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  if (prefix.size() + kSuffixLength <= longest) return prefix;
  std::size_t cut = longest > kSuffixLength + 1 ? longest - kSuffixLength - 1 : 0;
  while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80) --cut;
  return prefix.substr(0, cut) + ".";
}

// Symbolic links followed, however deep, before the save gives up (a loop of links).
constexpr int kMaxLinkHops = 40;

FileLayer::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileLayer::Kind::Regular;
  if (S_ISLNK(mode)) return FileLayer::Kind::SymbolicLink;
  if (S_ISDIR(mode)) return FileLayer::Kind::Folder;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileLayer::Kind::Device;
  return FileLayer::Kind::Other;
}

// Why what is there cannot be replaced by a file; empty when it can (a file, or nothing yet).
std::string Refusal(FileLayer::Kind kind) {
  switch (kind) {
    case FileLayer::Kind::Folder:
      return "it is a folder";
    case FileLayer::Kind::Device:
      return "it is a device";
    case FileLayer::Kind::Other:
      return "it is no regular file";
    case FileLayer::Kind::Missing:
    case FileLayer::Kind::Regular:
    case FileLayer::Kind::SymbolicLink:
      break;
  }
  return {};
}

// The file a save replaces: `path` itself, or where its symbolic links lead, so that a link stays
// a link. `info` says what is there now.
FileResult<std::string> SaveTarget(FileLayer& files, std::string path, FileLayer::Info& info) {
  for (int hops = 0;; ++hops) {
    const FileResult<FileLayer::Info> found = files.Stat(path);
    if (!found) return found.Error();
    if (found->kind != FileLayer::Kind::SymbolicLink) {
      info = *found;
      return path;
    }
    if (hops == kMaxLinkHops) return SystemError(ELOOP);
    const FileResult<std::string> text = files.ReadLink(path);
    if (!text) return text.Error();
    if (text->empty()) return SystemError(ENOENT);
    path =
        text->front() == '/' ? *text : (std::filesystem::path(DirectoryOf(path)) / *text).string();
  }
}

// Where `path` leads: made absolute, the links of its last part followed by hand (a link to a
// file not there yet is not followed by the library), then those of its folders.
std::string ResolvedPath(const std::string& path) {
  std::error_code failed;
  std::filesystem::path resolved = std::filesystem::absolute(path, failed);
  if (failed) return path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    const std::filesystem::path target = std::filesystem::read_symlink(resolved, failed);
    if (failed) break;
    resolved = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(resolved, failed);
  return (failed ? resolved.lexically_normal() : canonical).string();
}

}  // namespace

FileError SystemError(int number) { return {number, std::strerror(number)}; }

FileOutcome ReplaceFile(FileLayer& files, const std::string& path, std::string_view bytes) {
  FileLayer::Info info;
  const FileResult<std::string> target = SaveTarget(files, path, info);
  if (!target) return target.Error();
  // A FIFO would block the opening, a device would swallow the file, a directory cannot be one.
  if (std::string refusal = Refusal(info.kind); !refusal.empty())
    return FileError{0, std::move(refusal)};
  const std::string name = std::filesystem::path(*target).filename().string();
  const std::optional<FileLayer::Info> like =
      info.kind == FileLayer::Kind::Regular ? std::optional(info) : std::nullopt;
  const FileResult<FileLayer::TempFile> temp =
      files.CreateTemp(DirectoryOf(*target), "." + name + ".", like);
  if (!temp) return temp.Error();
  // The first step that fails is the reason; the file is closed whatever happened before.
  FileOutcome done = files.Write(temp->handle, bytes);
  if (done) done = files.Sync(temp->handle);
  if (FileOutcome closed = files.Close(temp->handle); done && !closed) done = std::move(closed);
  if (done) done = files.Rename(temp->path, *target);
  if (done) return done;
  static_cast<void>(files.Remove(temp->path));
  return done;
}

FileResult<FileLayer::Info> PosixFileLayer::Stat(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return Info{};
    return SystemError(errno);
  }
  Info info;
  info.kind = KindOf(status.st_mode);
  info.mode = status.st_mode & 07777;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  return info;
}

FileResult<std::string> PosixFileLayer::ReadLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return SystemError(errno);
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    if (buffer.size() >= 64 * 1024) return SystemError(ENAMETOOLONG);
    buffer.resize(buffer.size() * 2);
  }
}

FileResult<FileLayer::TempFile> PosixFileLayer::CreateTemp(const std::string& directory,
                                                           const std::string& prefix,
                                                           const std::optional<Info>& like) {
  const std::string start = TempNameStart(directory, prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempFile temp{directory + "/" + start + RandomSuffix()};
    // O_EXCL makes a new regular file or fails: never a FIFO, a device or a link's target. The
    // mode 0666 goes through the umask as for any new file.
    temp.handle = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.handle < 0) {
      if (errno == EEXIST) continue;
      return SystemError(errno);
    }
    if (like) {
      // Only root may give a file away; anyone else keeps it, as they would by writing afresh.
      if (like->owner != ::geteuid() || like->group != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(temp.handle, like->owner, like->group);
      }
      if (::fchmod(temp.handle, like->mode) != 0) {
        const FileError failed = SystemError(errno);
        ::close(temp.handle);
        ::unlink(temp.path.c_str());
        return failed;
      }
    }
    return temp;
  }
  return SystemError(EEXIST);
}

FileOutcome PosixFileLayer::Write(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return FileOutcome::Failed(errno);
    // Nothing taken and no error: the file takes no more, as a full disk would say.
    if (written == 0) return FileOutcome::Failed(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

FileOutcome PosixFileLayer::Sync(int handle) {
  if (::fsync(handle) != 0) return FileOutcome::Failed(errno);
  return {};
}

// Not retried on EINTR: on Linux the descriptor is gone either way.
FileOutcome PosixFileLayer::Close(int handle) {
  if (::close(handle) != 0) return FileOutcome::Failed(errno);
  return {};
}

FileOutcome PosixFileLayer::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return FileOutcome::Failed(errno);
  // The new name onto the disk too. The file is in place whatever this says, so a directory
  // that cannot be synced is no failure.
  const int directory = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    [[maybe_unused]] const int ignored = ::fsync(directory);
    ::close(directory);
  }
  return {};
}

FileOutcome PosixFileLayer::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FileOutcome::Failed(errno);
  return {};
}

std::string NotAFileToReplace(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return {};
  return Refusal(KindOf(facts.st_mode));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return ResolvedPath(a) == ResolvedPath(b);
}

}  // namespace vc
