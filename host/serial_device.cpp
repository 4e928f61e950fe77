#include "host/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/device_access.h"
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

OpenedDevice OpenSerialDevice(const std::string& path, const LineSettings& settings) {
  const std::string shown = Printable(path);
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return {-1, "No permission to open serial port " + shown + ": " + PermissionAdviceFor(path)};
    if (error == ENOENT) return {-1, "no device " + shown + " (no such file)"};
    if (error == EBUSY) return {-1, shown + " is in use by another program"};
    return {-1, "cannot open " + shown + ": " + std::strerror(error)};
  }
  if (!isatty(fd)) {
    close(fd);
    return {-1, shown + " is not a serial device (not a terminal)"};
  }
  // Another program opening the same device would take bytes meant for the tap. A driver
  // without exclusive mode still carries the line.
  (void)ioctl(fd, TIOCEXCL);
  if (!Configure(fd, settings)) {
    const int error = errno;
    close(fd);
    return {-1, "cannot set " + shown + " to " + LineSettingsText(settings) + ": " +
                    std::strerror(error)};
  }
  return {fd, {}};
}

}  // namespace vc
