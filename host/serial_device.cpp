#include "host/serial_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/device_access.h"
#include "host/terminal_session.h"
#include "protocol/printable.h"

namespace vc {
namespace {

speed_t Speed(int baud) {
  switch (baud) {
    case 110:
      return B110;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    default:
      return B115200;
  }
}

// Where serial programs look for a device's lock file, in the order they look: the first folder
// that may be read and holds the file already, or may be written in.
constexpr const char* kLockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                        "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                        "/var/lock/lockdev", "/run/lock"};

// LCK..NAME for the device at `device` (links followed): its path without "/dev/", each "/" a
// "_", as "LCK..ttyUSB0" or "LCK..pts_3". Empty when no folder will have it.
std::string LockFilePath(const std::string& device) {
  std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  for (char& c : name)
    if (c == '/') c = '_';
  for (const char* folder : kLockFolders) {
    const std::string path = std::string(folder) + "/LCK.." + name;
    if (::access(folder, R_OK) != 0) continue;
    if (::access(path.c_str(), F_OK) == 0 || ::access(folder, W_OK) == 0) return path;
  }
  return {};
}

// What a lock file says, in the form serial programs read: the process, its program and its host.
std::string LockFileContents() {
  char exe[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program = length > 0 ? std::string(exe, std::size_t(length)) : std::string();
  program = program.substr(program.rfind('/') + 1);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::to_string(::getpid()) + "\n" + program + "\n" + host + "\n";
}

// Whether the process a lock file names is still running.
bool OwnerRunning(int fd) {
  char text[64] = {};
  if (::pread(fd, text, sizeof text - 1, 0) <= 0) return false;
  const long pid = std::strtol(text, nullptr, 10);
  if (pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool Configure(int fd, const LineSettings& settings) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  mode.c_cflag |= sizes[settings.dataBits - 5];
  switch (settings.parity) {
    case LineParity::None:
      break;
    case LineParity::Even:
      mode.c_cflag |= PARENB;
      break;
    case LineParity::Odd:
      mode.c_cflag |= PARENB | PARODD;
      break;
    case LineParity::Mark:
      mode.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case LineParity::Space:
      mode.c_cflag |= PARENB | CMSPAR;
      break;
  }
  // 1.5 stop bits is what a UART gives for "two" at five data bits.
  if (settings.stopBits != LineStopBits::One) mode.c_cflag |= CSTOPB;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  const speed_t speed = Speed(settings.baud);
  if (cfsetispeed(&mode, speed) != 0 || cfsetospeed(&mode, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

}  // namespace

DeviceCheck CheckSerialDevice(const std::string& path, const std::string& procRoot) {
  const std::string shown = Printable(path);
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0)
    return {DeviceRefusal::Missing, "Serial port " + shown + " not found"};
  if (S_ISCHR(facts.st_mode) && facts.st_rdev == makedev(5, 0))
    return {DeviceRefusal::SessionTerminal,
            "Serial port " + shown +
                " is the terminal the program runs in, not a serial line; it was left untouched"};
  if (const auto user = ControllingTerminalUser(path, procRoot))
    return {DeviceRefusal::SessionTerminal,
            "Serial port " + shown + " is the terminal of a running session (" +
                Printable(user->command) + ", process " + std::to_string(user->pid) +
                "), not a serial line; it was left untouched"};
  return {};
}

bool LockOpenDevice(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

DeviceLockFile DeviceLockFile::Take(const std::string& device, bool& taken) {
  taken = true;
  DeviceLockFile lock;
  const std::string path = LockFilePath(device);
  if (path.empty()) return lock;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      if (!LockOpenDevice(fd)) {
        ::close(fd);
        break;
      }
      const std::string contents = LockFileContents();
      [[maybe_unused]] const ssize_t written = ::write(fd, contents.data(), contents.size());
      lock.path_ = path;
      lock.fd_ = fd;
      return lock;
    }
    if (errno != EEXIST) return lock;  // no room for lock files here: the flock must do
    // Someone's lock file: held if its owner holds it locked (as Qt's do) or is still running
    // (as lock files without an flock say); otherwise it was left behind, and goes.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return lock;
    const bool held = !LockOpenDevice(fd) || OwnerRunning(fd);
    if (!held) ::unlink(path.c_str());
    ::close(fd);
    if (held) break;
  }
  taken = false;
  return lock;
}

DeviceLockFile::DeviceLockFile(DeviceLockFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

DeviceLockFile& DeviceLockFile::operator=(DeviceLockFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void DeviceLockFile::Release() {
  if (fd_ < 0) return;
  // Only while the name is still this lock file: another program may have taken a stale one.
  struct stat held {
  }, named{};
  if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

OpenedDevice OpenSerialDevice(const std::string& path, const LineSettings& settings) {
  OpenedDevice device;
  const std::string shown = Printable(path);
  const auto refuse = [&device](DeviceRefusal refusal, std::string words) {
    if (device.fd >= 0) ::close(device.fd);
    device.fd = -1;
    device.lock.Release();
    device.refusal = refusal;
    device.error = std::move(words);
    return std::move(device);
  };
  if (DeviceCheck check = CheckSerialDevice(path); check.refusal != DeviceRefusal::None)
    return refuse(check.refusal, std::move(check.words));
  const std::string inUse = "Serial port " + shown + " is in use by another program";
  bool taken = false;
  char resolved[PATH_MAX];
  device.lock = DeviceLockFile::Take(::realpath(path.c_str(), resolved) ? resolved : path, taken);
  if (!taken) return refuse(DeviceRefusal::None, inUse);
  device.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return refuse(DeviceRefusal::None, "No permission to open serial port " + shown + ": " +
                                             PermissionAdviceFor(path));
    if (error == ENOENT)
      return refuse(DeviceRefusal::Missing, "Serial port " + shown + " not found");
    if (error == EBUSY) return refuse(DeviceRefusal::None, inUse);
    return refuse(DeviceRefusal::None,
                  "Serial port " + shown + " could not be opened: " + std::strerror(error));
  }
  if (!isatty(device.fd))
    return refuse(DeviceRefusal::None,
                  "Serial port " + shown + " is not a serial device (not a terminal)");
  // Another program opening the same device would take bytes meant for this one.
  if (!LockOpenDevice(device.fd)) return refuse(DeviceRefusal::None, inUse);
  // A driver without exclusive mode still carries the line.
  (void)ioctl(device.fd, TIOCEXCL);
  if (!Configure(device.fd, settings)) {
    const int error = errno;
    return refuse(DeviceRefusal::None, "cannot set " + shown + " to " + LineSettingsText(settings) +
                                           ": " + std::strerror(error));
  }
  return device;
}

void CloseSerialDevice(OpenedDevice& device) {
  if (device.fd >= 0) ::close(device.fd);
  device.fd = -1;
  device.lock.Release();
}

}  // namespace vc
