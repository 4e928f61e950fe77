#include "host/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vc {
namespace {

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<std::string> ReadLinkTarget(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (length < 0) return std::nullopt;
  return std::string(buffer, std::size_t(length));
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = ErrnoText("cannot create a pseudo-terminal");
    return std::nullopt;
  }
  PseudoTerminal terminal(master, {});
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    error = ErrnoText("cannot unlock the pseudo-terminal");
    return std::nullopt;
  }
  const char* slave = ptsname(master);
  if (slave == nullptr) {
    error = ErrnoText("cannot name the pseudo-terminal");
    return std::nullopt;
  }
  terminal.slavePath_ = slave;

  // Raw mode on both sides. The slave's settings outlive this short opening; closing it again
  // leaves the master reporting a hang-up until another program opens the slave, which is how
  // the simulator tells whether the port is open.
  termios mode{};
  if (tcgetattr(master, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);
  }
  const int slaveFd = open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slaveFd < 0) {
    error = ErrnoText(std::string("cannot open ") + slave);
    return std::nullopt;
  }
  if (tcgetattr(slaveFd, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slaveFd, TCSANOW, &mode);
  }
  close(slaveFd);

  const int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = ErrnoText("cannot make the pseudo-terminal non-blocking");
    return std::nullopt;
  }
  return terminal;
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : master_(std::exchange(other.master_, -1)), slavePath_(std::move(other.slavePath_)) {}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) close(master_);
}

std::optional<SymbolicLink> SymbolicLink::Make(const std::string& path, const std::string& target,
                                               std::string& error) {
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = path + " exists and is not a symbolic link; not replacing it";
    return std::nullopt;
  }
  // A link made beside the final name and renamed over it replaces an old link in one step, so
  // a console never finds the name missing.
  const std::string temporary = path + ".new-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    error = ErrnoText("cannot create the link " + path);
    return std::nullopt;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = ErrnoText("cannot create the link " + path);
    unlink(temporary.c_str());
    return std::nullopt;
  }
  return SymbolicLink(path, target);
}

SymbolicLink::SymbolicLink(SymbolicLink&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)) {
  other.path_.clear();
}

void SymbolicLink::Remove() {
  if (path_.empty()) return;
  if (ReadLinkTarget(path_) == target_) unlink(path_.c_str());
  path_.clear();
}

}  // namespace vc
