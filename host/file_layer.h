#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vc {

// What saving prog.cfg asks of the file system, one step a call, so that a test can make any
// step fail. A call says only whether it worked: the operator sees one message whatever went
// wrong.
class FileLayer {
 public:
  enum class Kind { Missing, Regular, SymbolicLink, Other };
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
  // nullopt when the path cannot be looked at (a parent that is no directory, no permission).
  [[nodiscard]] virtual std::optional<Info> Stat(const std::string& path) = 0;
  // The text of a symbolic link.
  [[nodiscard]] virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
  // A new, empty file in `directory` under a name that starts with `prefix` and no other file
  // has, open for writing. It takes the permissions (and, where allowed, the owner) of `like`;
  // without it, those of any new file under the umask.
  [[nodiscard]] virtual std::optional<TempFile> CreateTemp(const std::string& directory,
                                                           const std::string& prefix,
                                                           const std::optional<Info>& like) = 0;
  // All of `bytes`, or failure.
  [[nodiscard]] virtual bool Write(int handle, std::string_view bytes) = 0;
  // Onto the disk.
  [[nodiscard]] virtual bool Sync(int handle) = 0;
  [[nodiscard]] virtual bool Close(int handle) = 0;
  // Puts `from` in the place of `to` in one step.
  [[nodiscard]] virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Remove(const std::string& path) = 0;
};

// Writes `bytes` to a new file beside the one at `path` and puts it in that file's place in one
// step, so that a failure at any point leaves the old file as it was (a save of prog.cfg, Save
// Monitor As). A symbolic link stays a link and the file it leads to is replaced; anything but a
// regular file is refused unopened. Whether it worked.
[[nodiscard]] bool ReplaceFile(FileLayer& files, const std::string& path, std::string_view bytes);

// Why `path` cannot be a file that a program keeps and replaces in one step (its settings):
// "it is a folder", "it is a device", "it is no regular file"; empty when it can be: a regular
// file, one not there yet, or a link to either. Looked at, never opened.
[[nodiscard]] std::string NotAFileToReplace(const std::string& path);

// The real file system. Nothing here opens an existing file, so no call waits on a FIFO or
// writes into a device.
class PosixFileLayer : public FileLayer {
 public:
  std::optional<Info> Stat(const std::string& path) override;
  std::optional<std::string> ReadLink(const std::string& path) override;
  std::optional<TempFile> CreateTemp(const std::string& directory, const std::string& prefix,
                                     const std::optional<Info>& like) override;
  bool Write(int handle, std::string_view bytes) override;
  bool Sync(int handle) override;
  bool Close(int handle) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
};

}  // namespace vc
