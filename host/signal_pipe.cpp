#include "host/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

namespace vc {
namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int signo) {
  const int savedErrno = errno;
  const auto byte = static_cast<uint8_t>(signo);
  [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool InstallSignalPipe() {
  if (::pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

int SignalPipeReadEnd() { return gSignalPipe[0]; }

}  // namespace vc
