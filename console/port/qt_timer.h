#pragma once

#include <QObject>
#include <QTimer>

#include "console/line/timing.h"

namespace vc {

inline constexpr int kLineTimerIntervalMs = 1000;

// The one-shot timer over a single-shot QTimer. Enabled() stays true through the tick handler,
// which decides (the line timer's disables it); after the handler the timer is disabled unless it
// was enabled again. Enabling a timer that is already counting keeps its running interval.
class QtOneShotTimer : public QObject, public OneShotTimer {
  Q_OBJECT

 public:
  explicit QtOneShotTimer(int intervalMs = kLineTimerIntervalMs, bool startEnabled = true,
                          QObject* parent = nullptr);

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  int Interval() const { return timer_.interval(); }

 private:
  void OnTimeout();

  QTimer timer_;
  bool enabled_ = false;
};

}  // namespace vc
