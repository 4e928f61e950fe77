#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vc {

// Why a step on the file system did not work: the system's error number and its text, as
// strerror gives it. A refusal of the program's own (a path that is no regular file) has no
// number (0) and says what the path is instead.
struct FileError {
  int number = 0;
  std::string text;
};
// The error `number` (an errno value) with the system's text for it.
[[nodiscard]] FileError SystemError(int number);

// A step that worked or, when it did not, why. It reads as a bool, so that a caller that only
// needs to know whether it worked writes `if (files.Sync(handle))` and is done.
class FileOutcome {
 public:
  FileOutcome() = default;
  // Not explicit: a step that fails returns its error as it is.
  FileOutcome(FileError error) : error_(std::move(error)) {}
  [[nodiscard]] static FileOutcome Failed(int number) { return SystemError(number); }
  explicit operator bool() const { return !error_; }
  // Why not; only for a step that did not work.
  const FileError& Error() const { return *error_; }

 private:
  std::optional<FileError> error_;
};

// A value from a step, or why there is none. It reads as the std::optional it replaces:
// `if (!found)`, `*found`, `found->kind`.
template <class T>
class FileResult {
 public:
  // Not explicit, so that a step returns its value, or its error, as it is.
  FileResult(T value) : value_(std::move(value)) {}
  FileResult(FileError error) : error_(std::move(error)) {}
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Why not; only when there is no value.
  const FileError& Error() const { return error_; }

 private:
  std::optional<T> value_;
  FileError error_;
};

// What saving prog.cfg asks of the file system, one step a call, so that a test can make any
// step fail. Each call says whether it worked and, when not, why: a failed save tells the
// operator the reason of the step that failed.
class FileLayer {
 public:
  enum class Kind { Missing, Regular, SymbolicLink, Folder, Device, Other };
  struct Info {
    Kind kind = Kind::Missing;
    unsigned mode = 0;  // the permission bits
    unsigned owner = 0, group = 0;
  };
  // A new file being written; `handle` means something to the layer that made it only.
  struct TempFile {
    std::string path;
    int handle = -1;
  };

  virtual ~FileLayer() = default;

  // The path itself, a symbolic link not followed. A path that is not there is Kind::Missing;
  // an error when the path cannot be looked at (a parent that is no directory, no permission).
  [[nodiscard]] virtual FileResult<Info> Stat(const std::string& path) = 0;
  // The text of a symbolic link.
  [[nodiscard]] virtual FileResult<std::string> ReadLink(const std::string& path) = 0;
  // A new, empty file in `directory` under a name that starts with `prefix` and no other file
  // has, open for writing; where `prefix` leaves too little room in a name the folder takes, the
  // name starts with as much of it as does. It takes the permissions (and, where allowed, the
  // owner) of `like`; without it, those of any new file under the umask.
  [[nodiscard]] virtual FileResult<TempFile> CreateTemp(const std::string& directory,
                                                        const std::string& prefix,
                                                        const std::optional<Info>& like) = 0;
  // All of `bytes`, or failure.
  [[nodiscard]] virtual FileOutcome Write(int handle, std::string_view bytes) = 0;
  // Onto the disk.
  [[nodiscard]] virtual FileOutcome Sync(int handle) = 0;
  [[nodiscard]] virtual FileOutcome Close(int handle) = 0;
  // Puts `from` in the place of `to` in one step.
  [[nodiscard]] virtual FileOutcome Rename(const std::string& from, const std::string& to) = 0;
  virtual FileOutcome Remove(const std::string& path) = 0;
};

// Writes `bytes` to a new file beside the one at `path` and puts it in that file's place in one
// step, so that a failure at any point leaves the old file as it was (a save of prog.cfg, Save
// Monitor As). A symbolic link stays a link and the file it leads to is replaced; anything but a
// regular file is refused unopened. Whether it worked, and the reason of the step that failed.
[[nodiscard]] FileOutcome ReplaceFile(FileLayer& files, const std::string& path,
                                      std::string_view bytes);

// Why `path` cannot be a file that a program keeps and replaces in one step (its settings):
// "it is a folder", "it is a device", "it is no regular file"; empty when it can be: a regular
// file, one not there yet, or a link to either. Looked at, never opened.
[[nodiscard]] std::string NotAFileToReplace(const std::string& path);

// Whether `a` and `b` are one file: the same device and inode where both are there, whatever
// names, links or hard links lead to it; else the same path once each is made absolute and its
// links are followed (a file not there yet that both would make). Looked at, never opened.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

// The real file system. Nothing here opens an existing file, so no call waits on a FIFO or
// writes into a device.
class PosixFileLayer : public FileLayer {
 public:
  FileResult<Info> Stat(const std::string& path) override;
  FileResult<std::string> ReadLink(const std::string& path) override;
  FileResult<TempFile> CreateTemp(const std::string& directory, const std::string& prefix,
                                  const std::optional<Info>& like) override;
  FileOutcome Write(int handle, std::string_view bytes) override;
  FileOutcome Sync(int handle) override;
  FileOutcome Close(int handle) override;
  FileOutcome Rename(const std::string& from, const std::string& to) override;
  FileOutcome Remove(const std::string& path) override;
};

}  // namespace vc
