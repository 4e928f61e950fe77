#include "host/terminal_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vc {
namespace {

struct StatLine {
  std::string command;
  unsigned long ttyNumber = 0;
};

// pid (comm) state ppid pgrp session tty_nr ...; comm may hold blanks and parentheses, so the
// fields are counted from the last ')'.
std::optional<StatLine> ReadStat(const std::string& path) {
  // Read with the system's own calls: a process that ends between the open and the read makes
  // the read fail (ESRCH), which a stream's iterator would throw out of the scan.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (got < 0) return std::nullopt;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state, ppid, pgrp, session;
  long long tty = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> tty)) return std::nullopt;
  return StatLine{text.substr(open + 1, close - open - 1), static_cast<unsigned long>(tty)};
}

// tty_nr packs the device number as minor bits 31..20 and 7..0, major bits 15..8.
bool SameDevice(unsigned long ttyNumber, dev_t device) {
  const unsigned long major = (ttyNumber >> 8) & 0xfff;
  const unsigned long minor = (ttyNumber & 0xff) | ((ttyNumber >> 12) & 0xfff00);
  return ttyNumber != 0 && major == ::major(device) && minor == ::minor(device);
}

}  // namespace

std::optional<TerminalUser> ControllingTerminalUser(const std::string& device,
                                                    const std::string& procRoot) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return std::nullopt;
  std::optional<TerminalUser> found;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // A process that ends meanwhile is simply passed over.
    const auto stat = ReadStat(procRoot + "/" + entry->d_name + "/stat");
    if (!stat || !SameDevice(stat->ttyNumber, info.st_rdev)) continue;
    found = TerminalUser{static_cast<int>(pid), stat->command};
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace vc
