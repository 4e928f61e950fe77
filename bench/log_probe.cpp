// The benchmarks' probe, loaded into the real validator-console with LD_PRELOAD (the program knows
// nothing of it). With VC_PROBE_FILE set it maps that file (see probe_shared.h), finds the Serial
// I/O Monitor and counts and stamps every line it shows; SIGUSR1 makes it click checkStatusButton.
// It adds no timer and no polling to the console: one slot call per batch, nothing when idle.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>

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

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)

#include "log_probe.moc"
