// The benchmarks' probe, loaded into the real validator-console with LD_PRELOAD (the program knows
// nothing of it). With VC_PROBE_FILE set it maps that file (see probe_shared.h), finds the Serial
// I/O Monitor and counts and stamps every line it shows; SIGUSR1 makes it click checkStatusButton.
// It adds no timer and no polling to the console: one slot call per batch, nothing when idle.
// It also wraps the console's read, write, writev, sendmsg and recvmsg to count them by the kind
// of file they go to (see probe_shared.h): an increment a call, and a look at the file the first
// time a descriptor is used (again after a close); and poll and ppoll, to count the waits that
// slept by what woke them.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "bench/probe_shared.h"

namespace {

using vc::bench::ProbeShared;

constexpr int kFindRetryMs = 20;
constexpr int kFindAttempts = 1000;  // 20 s

ProbeShared* shared = nullptr;
int wakePipe[2] = {-1, -1};

uint64_t Nanos(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

void OnUsr1(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

QWidget* FindByName(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name) return top;
    if (auto* found = top->findChild<QWidget*>(name)) return found;
  }
  return nullptr;
}

// The monitor tells of each batch of lines it shows with this signal (its count of new lines).
constexpr const char* kLinesShown = "linesShown(int)";

bool ShowsLines(const QWidget* widget) {
  return widget->metaObject()->indexOfSignal(kLinesShown) >= 0;
}

QWidget* FindLog() {
  if (QWidget* log = FindByName(QStringLiteral("monitor")); log && ShowsLines(log)) return log;
  // A binding that names its widgets differently still has one monitor.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QWidget* widget : top->findChildren<QWidget*>())
      if (ShowsLines(widget)) return widget;
  return nullptr;
}

// Takes the monitor's signal by name: the probe knows the program only through its meta-objects.
class LineCounter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  void Shown(int count) {
    if (count <= 0) return;
    const uint64_t t = Nanos(CLOCK_MONOTONIC);
    if (shared->stampCpu) shared->lastLineCpuNs.store(Nanos(CLOCK_PROCESS_CPUTIME_ID));
    uint64_t index = shared->lines.load(std::memory_order_relaxed);
    for (int k = 0; k < count; ++k, ++index)
      if (index < shared->traceCapacity) shared->trace[index] = t;
    shared->lastLineNs.store(t, std::memory_order_relaxed);
    shared->batches.fetch_add(1, std::memory_order_relaxed);
    shared->lines.store(index, std::memory_order_release);
  }
};

void Listen(QWidget* log) {
  QObject::connect(log, SIGNAL(linesShown(int)), new LineCounter(log), SLOT(Shown(int)));
  shared->attached.store(1, std::memory_order_release);
}

void TryAttach(int attemptsLeft) {
  if (QWidget* log = FindLog()) return Listen(log);
  if (attemptsLeft > 0)
    QTimer::singleShot(kFindRetryMs, qApp, [attemptsLeft] { TryAttach(attemptsLeft - 1); });
}

void ListenForClicks() {
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char bytes[64];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    // Queued: the click starts a status query whose wait loop must not run inside this slot.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          if (auto* button = qobject_cast<QAbstractButton*>(FindByName("checkStatusButton"))) {
            shared->clicks.fetch_add(1);
            button->click();
          }
        },
        Qt::QueuedConnection);
  });
  struct sigaction action {};
  action.sa_handler = OnUsr1;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &action, nullptr);
}

void StartProbe() {
  const QByteArray path = qgetenv("VC_PROBE_FILE");
  if (path.isEmpty()) return;
  const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(ProbeShared))) {
    ::close(fd);
    return;
  }
  void* page =
      ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (page == MAP_FAILED) return;
  shared = static_cast<ProbeShared*>(page);
  if (shared->magic != vc::bench::kProbeMagic ||
      vc::bench::ProbeFileSize(shared->traceCapacity) > static_cast<size_t>(info.st_size)) {
    shared = nullptr;
    return;
  }
  // Widgets exist once the program's first event loop runs (possibly a wait loop of start-up).
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        ListenForClicks();
        TryAttach(kFindAttempts);
      },
      Qt::QueuedConnection);
}

// What a descriptor leads to, looked at on its first counted use and forgotten at its close.
enum class FdKind : uint8_t { Unknown = 0, EventFd, Terminal, Socket, Other };
constexpr int kKnownFds = 4096;
std::atomic<uint8_t> fdKinds[kKnownFds];

FdKind KindOf(int fd) {
  if (fd < 0 || fd >= kKnownFds) return FdKind::Other;
  auto kind = static_cast<FdKind>(fdKinds[fd].load(std::memory_order_relaxed));
  if (kind != FdKind::Unknown) return kind;
  // No allocation: a write may come from a signal handler (the probe's own, say).
  char proc[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (int rest = fd; count == 0 || rest > 0; rest /= 10) digits[count++] = char('0' + rest % 10);
  std::size_t at = std::strlen(proc);
  while (count > 0) proc[at++] = digits[--count];
  proc[at] = '\0';
  struct stat info {};
  char link[64] = {};
  if (::fstat(fd, &info) != 0) return FdKind::Other;
  if (S_ISSOCK(info.st_mode)) {
    kind = FdKind::Socket;
  } else if (S_ISCHR(info.st_mode) && ::isatty(fd)) {
    kind = FdKind::Terminal;
  } else if (::readlink(proc, link, sizeof link - 1) > 0 &&
             std::strcmp(link, "anon_inode:[eventfd]") == 0) {
    kind = FdKind::EventFd;
  } else {
    kind = FdKind::Other;
  }
  fdKinds[fd].store(static_cast<uint8_t>(kind), std::memory_order_relaxed);
  return kind;
}

void CountWrite(int fd) {
  if (!shared) return;
  switch (KindOf(fd)) {
    case FdKind::EventFd:
      shared->eventfdWrites.fetch_add(1, std::memory_order_relaxed);
      break;
    case FdKind::Socket:
      shared->socketWrites.fetch_add(1, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void CountRead(int fd) {
  if (!shared) return;
  switch (KindOf(fd)) {
    case FdKind::EventFd:
      shared->eventfdReads.fetch_add(1, std::memory_order_relaxed);
      break;
    case FdKind::Terminal:
      shared->serialReads.fetch_add(1, std::memory_order_relaxed);
      break;
    case FdKind::Socket:
      shared->socketReads.fetch_add(1, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

long VoluntarySwitches() {
  rusage usage{};
  return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : -1;
}

// After a wait that returned `ready`: counted when the thread slept in it.
void CountWait(const pollfd* fds, nfds_t count, int ready, long switchesBefore) {
  if (!shared || ready < 0 || switchesBefore < 0 || VoluntarySwitches() == switchesBefore) return;
  if (ready == 0) {
    shared->timeoutWakeups.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  bool onlyEventFds = true;
  for (nfds_t i = 0; i < count && onlyEventFds; ++i)
    if (fds[i].revents != 0 && KindOf(fds[i].fd) != FdKind::EventFd) onlyEventFds = false;
  (onlyEventFds ? shared->eventfdWakeups : shared->otherWakeups)
      .fetch_add(1, std::memory_order_relaxed);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  CountWrite(fd);
  return next(fd, buf, n);
}

ssize_t read(int fd, void* buf, size_t n) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  CountRead(fd);
  return next(fd, buf, n);
}

ssize_t writev(int fd, const iovec* iov, int count) {
  static const auto next = Next<ssize_t (*)(int, const iovec*, int)>("writev");
  CountWrite(fd);
  return next(fd, iov, count);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static const auto next = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  CountWrite(fd);
  return next(fd, message, flags);
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
  static const auto next = Next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
  CountRead(fd);
  return next(fd, message, flags);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto next = Next<int (*)(pollfd*, nfds_t, int)>("poll");
  const long before = timeout != 0 ? VoluntarySwitches() : -1;
  const int ready = next(fds, count, timeout);
  CountWait(fds, count, ready, before);
  return ready;
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  static const auto next =
      Next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
  const bool waits = timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_nsec != 0;
  const long before = waits ? VoluntarySwitches() : -1;
  const int ready = next(fds, count, timeout, mask);
  CountWait(fds, count, ready, before);
  return ready;
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (fd >= 0 && fd < kKnownFds) fdKinds[fd].store(0, std::memory_order_relaxed);
  return next(fd);
}

}  // extern "C"

Q_COREAPP_STARTUP_FUNCTION(StartProbe)

#include "log_probe.moc"
