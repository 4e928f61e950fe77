#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>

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
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const char answered = xcb_connection_has_error(connection) == 0 ? 1 : 0;
    [[maybe_unused]] const ssize_t written = ::write(result[1], &answered, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  char answered = 0;
  pollfd ready{result[0], POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, timeoutMs);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0 || ::read(result[0], &answered, 1) != 1) answered = 0;
  ::close(result[0]);
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answered == 1;
}

}  // namespace vc
