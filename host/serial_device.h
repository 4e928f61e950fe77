#pragma once

#include <optional>
#include <string>

#include "protocol/line_settings.h"

namespace vc {

// Why a device the user names may not be opened as the validator's line, or nullopt when it may
// be tried. Looked at without opening it (an open and a close can pulse a real port's modem
// lines):
//   missing:     "Serial port X not found"
//   /dev/tty:    the terminal the program itself runs in, whatever that is
//   a terminal that is some running session's controlling terminal (a shell's): never a
//   validator's line, and switching it to raw 9600 baud would wreck it; a pseudo-terminal
//   number freed by a lost line is soon somebody's shell.
// The words name `path` as Printable shows it; `procRoot` is where the processes are read.
enum class DeviceRefusal { None, Missing, SessionTerminal };
struct DeviceCheck {
  DeviceRefusal refusal = DeviceRefusal::None;
  std::string words;
};
[[nodiscard]] DeviceCheck CheckSerialDevice(const std::string& path,
                                            const std::string& procRoot = "/proc");

// A serial device held by one program at a time, however it was opened: an exclusive flock on
// the open device itself (which stops root too, unlike TIOCEXCL, and programs that ignore lock
// files), and a lock file of the kind serial programs look for, LCK..NAME in the system's lock
// folder, held by its own flock for as long as the device is open. The console's Qt port writes
// such a lock file itself and takes only the flock here; the tap takes both.
[[nodiscard]] bool LockOpenDevice(int fd);

class DeviceLockFile {
 public:
  DeviceLockFile() = default;
  // The lock file for the device `device` leads to; false in `taken` when another program
  // holds one. No lock folder this user may write in is no refusal: the flock still holds.
  [[nodiscard]] static DeviceLockFile Take(const std::string& device, bool& taken);
  DeviceLockFile(DeviceLockFile&& other) noexcept;
  DeviceLockFile& operator=(DeviceLockFile&& other) noexcept;
  ~DeviceLockFile() { Release(); }

  // The lock file, when one was made; empty otherwise.
  const std::string& path() const { return path_; }
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
};

// The validator's end of the line as a program of its own opens it (the tap): the device checked
// first (CheckSerialDevice), then opened non-blocking in raw mode at `settings`, and held
// (DeviceLockFile and LockOpenDevice), as a serial program holds its port.
struct OpenedDevice {
  int fd = -1;
  DeviceLockFile lock;
  DeviceRefusal refusal = DeviceRefusal::None;
  // Why not, in words, when fd is -1; the path shown printable.
  std::string error;
};
[[nodiscard]] OpenedDevice OpenSerialDevice(const std::string& path, const LineSettings& settings);

// Closes what OpenSerialDevice opened, and gives up its lock.
void CloseSerialDevice(OpenedDevice& device);

}  // namespace vc
