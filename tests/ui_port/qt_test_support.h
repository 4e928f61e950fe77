#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace vc::test {

// The one application object of a gtest binary that links gtest_main.
inline QCoreApplication& TestApp() {
  static int argc = 1;
  static char name[] = "ui_port_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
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

}  // namespace vc::test
