#pragma once

// The one application object of a Qt test binary, and the event loop run under a test's control.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

namespace vc::testing {

// A binary that links Qt Widgets gets a QApplication, one that links only Qt Core a
// QCoreApplication.
#ifdef QT_WIDGETS_LIB
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

// Made on first use (gtest_main owns main()) and never destroyed: tearing it down at exit, after
// the test devices QTest made for its mouse clicks, crashes in their destructors. As in the
// program, it ends when its main window unloads, not when the last window closes.
inline TestApplication& TestApp() {
  static int argc = 1;
  static char name[] = "vc_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = [] {
    auto* created = new TestApplication(argc, argv);
#ifdef QT_WIDGETS_LIB
    QApplication::setQuitOnLastWindowClosed(false);
#endif
    return created;
  }();
  return *app;
}

// Runs the event loop until `done` holds. The guard only keeps a broken build from hanging the
// run; no test depends on how long anything takes.
inline bool PumpUntil(const std::function<bool()>& done, int guardMs = 5000) {
  TestApp();
  const QDeadlineTimer guard(guardMs);
  QTimer wake;  // lets the guard be checked when nothing else happens
  wake.start(10);
  while (!done()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs `passes` passes of the event loop without waiting: enough for anything already posted,
// or any source that fires on every pass, to show itself.
inline void RunPasses(int passes) {
  for (int i = 0; i < passes; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Counts the events of `type` the event loop hands an object; for queued calls (the default)
// and other posted events, each one was a write to the loop's wake-up file.
class PostedCalls : public QObject {
 public:
  explicit PostedCalls(QObject* target, QEvent::Type type = QEvent::MetaCall)
      : target_(target), type_(type) {
    target->installEventFilter(this);
  }
  ~PostedCalls() override { target_->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == type_) ++count;
    return false;
  }

 private:
  QObject* target_;
  QEvent::Type type_;
};

}  // namespace vc::testing
