/*
 * Passes signals from a handler to ordinary code through one process-wide pipe, which the handler
 * can reach without an object. The constructor makes the pipe before installing the handler that
 * writes to it. Take drains the bytes later, and the destructor undoes both steps in reverse.
 */
#include "host/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vc {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's two ends; -1 while no SignalPipe is installed.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int signo) {
  // The write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  const auto byte = static_cast<uint8_t>(signo);
  // A full pipe already holds a request to end; nothing is lost by dropping this one.
  [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe() {
  // Another instance owns the pipe; installed_ stays false, so this one's destructor leaves it
  // alone.
  if (gSignalPipe[0] != -1) return;
  if (::pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  installed_ = true;
}

SignalPipe::~SignalPipe() {
  if (!installed_) return;
  // Handlers go back first: a signal arriving after the close would write to a dead descriptor.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
}

int SignalPipe::ReadEnd() const { return installed_ ? gSignalPipe[0] : -1; }

std::vector<int> SignalPipe::Take() {
  std::vector<int> signals;
  if (!installed_) return signals;
  uint8_t bytes[16];
  for (;;) {
    const ssize_t count = ::read(gSignalPipe[0], bytes, sizeof bytes);
    // An empty pipe gives -1 here (EAGAIN): 20 waiting bytes take reads of 16 and 4, then this.
    if (count <= 0) break;
    signals.insert(signals.end(), bytes, bytes + count);
  }
  return signals;
}

const char* SignalName(int signo) {
  switch (signo) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void SurviveFailedWrites() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vc
