/*
 * Finds out whether an X server or a Wayland compositor takes a connection, before Qt is started
 * and could abort. The X check runs in a child process that reports one byte through a pipe,
 * because the connection attempt itself has no time limit. The Wayland check looks for Qt's plugin
 * first and then connects to the socket directly. When a check cannot be set up, the answer is
 * yes.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/cli/command_line.h"

namespace vc {

bool XServerAnswers(const std::string& name, int timeoutMs) {
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return true;  // Qt is left to find out for itself
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(result[0]);
    ::close(result[1]);
    return true;
  }
  if (child == 0) {
    ::close(result[0]);
    // xcb_connect returns an object even on failure, so the error has to be asked for. _exit then
    // skips the exit handlers and buffers copied from the parent.
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const char answered = xcb_connection_has_error(connection) == 0 ? 1 : 0;
    [[maybe_unused]] const ssize_t written = ::write(result[1], &answered, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  // As the parent's write end is closed, a child that dies without answering ends the pipe, and
  // the wait is over at once.
  char answered = 0;
  pollfd ready{result[0], POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, timeoutMs);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0 || ::read(result[0], &answered, 1) != 1) answered = 0;
  ::close(result[0]);
  ::kill(child, SIGKILL);
  // The kill comes first, so this cannot wait on a hung connection; it collects the child, which
  // would otherwise stay a zombie.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answered == 1;
}

bool WaylandAnswers(const std::string& name) {
  // The platform plugin first: without it Qt aborts whatever the compositor says.
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
  // The first variable names the platforms folder itself, the second its parent.
  for (const char* variable : {"QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"}) {
    const char* paths = std::getenv(variable);
    if (!paths || !*paths) continue;
    for (const QString& path : QString::fromLocal8Bit(paths).split(QLatin1Char(':')))
      folders << (std::strcmp(variable, "QT_PLUGIN_PATH") == 0 ? path + QStringLiteral("/platforms")
                                                               : path);
  }
  const bool installed = std::any_of(folders.begin(), folders.end(), [](const QString& folder) {
    return !QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
  });
  if (!installed) return false;
  std::string socketPath = name;
  if (socketPath.empty() || socketPath.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    socketPath = std::string(runtime) + "/" + socketPath;
  }
  sockaddr_un address{};
  // An equal length is refused too, as the terminating null needs a byte.
  if (socketPath.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // Qt is left to find out for itself
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

}  // namespace vc
