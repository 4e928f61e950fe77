#include "console/port/qt_timer.h"

namespace vc {

QtOneShotTimer::QtOneShotTimer(int intervalMs, bool startEnabled, QObject* parent)
    : QObject(parent) {
  timer_.setSingleShot(true);
  // Waits end at this tick; a coarse timer may come up to 5% late.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, &QtOneShotTimer::OnTimeout);
  SetEnabled(startEnabled);
}

void QtOneShotTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

void QtOneShotTimer::OnTimeout() {
  RaiseTick();
  // The line timer's handler disables the timer itself; without a handler, or with one that leaves
  // it, a tick still ends the count, so Enabled() never claims a tick that will not come. A handler
  // that enabled it again has restarted the QTimer.
  if (!timer_.isActive()) enabled_ = false;
}

}  // namespace vc
