#pragma once

#include <cstdint>
#include <string>

namespace vc {

enum class MessageIcon { None, Stop, Exclamation };

inline constexpr const char* kAppTitle = "Velmora";

// A modal message box with a single OK button; returns when the operator has closed it.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void Show(const std::string& text, MessageIcon icon, const std::string& caption) = 0;
};

// Facts about the operating system.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // 0 Win32s, 1 Windows 95/98, 2 Windows NT; any other value elsewhere.
  virtual int16_t OSPlatform() const = 0;
  virtual float OSVersion() const = 0;
  // The system's own name and release, e.g. "Linux" and "6.1"; used where OSPlatform names no
  // Windows family.
  virtual std::string SystemName() const = 0;
  virtual std::string SystemRelease() const = 0;
};

// Opens the program's own modal dialogs; each call returns when its dialog has closed.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowOptions() = 0;
  virtual void ShowAbout() = 0;
};

// The platform's file dialogs; each call returns when its dialog has closed. Paths are bytes, as
// the file system names them.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The file the operator chose to save to, empty if they cancelled. The dialog bears
  // `caption`, opens on `suggested` (a folder and a file name in it) and lists the files that
  // `filter` names ("Text files (*.txt);;All files (*)").
  virtual std::string AskSavePath(const std::string& caption, const std::string& suggested,
                                  const std::string& filter) = 0;
};

// Ends the process's event loop once the main window has unloaded.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  virtual void EndProgram() = 0;
};

}  // namespace vc
