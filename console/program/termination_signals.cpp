#include "console/program/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

namespace vc {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's two ends; -1 while no instance is installed.
int pipeFds[2] = {-1, -1};

void OnSignal(int signo) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a request to end; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (pipeFds[0] != -1) {
    qWarning("termination signals are already being watched");
    return;
  }
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("cannot watch termination signals: %s", std::strerror(errno));
    pipeFds[0] = pipeFds[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);

  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  delete notifier_;
  notifier_ = nullptr;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::Drain() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t count = ::read(pipeFds[0], bytes, sizeof bytes);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) emit received(bytes[i]);
  }
}

}  // namespace vc
