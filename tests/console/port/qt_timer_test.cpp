#include "console/port/qt_timer.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <string>

#include "console/port/qt_dispatch.h"
#include "tests/support/qt_app.h"

namespace vc {
namespace {

using testing::PumpUntil;
using testing::TestApp;

// Waits for the absence of something: runs the loop until a timer of `ms` has fired.
void PumpFor(int ms) {
  bool over = false;
  QTimer::singleShot(ms, [&] { over = true; });
  ASSERT_TRUE(PumpUntil([&] { return over; }));
}

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() { TestApp(); }

  // The line timer's own tick handler: note the tick, then disable.
  void TickLikeLineTimer(QtOneShotTimer& timer) {
    timer.SetOnTick([this, &timer] {
      ++ticks_;
      enabledDuringTick_ = timer.Enabled();
      timer.SetEnabled(false);
    });
  }

  int ticks_ = 0;
  bool enabledDuringTick_ = false;
};

TEST_F(TimerTest, TicksOnceAndIsDisabledByItsHandler) {
  QtOneShotTimer timer(20, true);
  TickLikeLineTimer(timer);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return ticks_ == 1; }));
  EXPECT_TRUE(enabledDuringTick_);
  EXPECT_FALSE(timer.Enabled());
  PumpFor(100);
  EXPECT_EQ(ticks_, 1);

  timer.SetEnabled(true);  // as the vend flash and the status query do
  ASSERT_TRUE(PumpUntil([&] { return ticks_ == 2; }));
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimerTest, ATickWithoutHandlerStillEndsTheCount) {
  QtOneShotTimer timer(20, true);
  ASSERT_TRUE(PumpUntil([&] { return !timer.Enabled(); }));
}

TEST_F(TimerTest, StartsDisabledWhenAskedAndADisabledTimerNeverTicks) {
  QtOneShotTimer idle(20, false);
  TickLikeLineTimer(idle);
  EXPECT_FALSE(idle.Enabled());
  QtOneShotTimer stopped(20, true);
  TickLikeLineTimer(stopped);
  stopped.SetEnabled(false);
  PumpFor(100);
  EXPECT_EQ(ticks_, 0);
  EXPECT_EQ(QtOneShotTimer().Interval(), 1000);
}

// Enabled at 0 with 60 ms to run, enabled again at 30: a restart would tick at 90, after the
// 75 ms mark; keeping the running interval ticks at 60, before it.
TEST_F(TimerTest, EnablingARunningTimerKeepsItsInterval) {
  QtOneShotTimer timer(60, true);
  std::string order;
  timer.SetOnTick([&] {
    order += "tick ";
    timer.SetEnabled(false);
  });
  QTimer again, mark;
  for (QTimer* t : {&again, &mark}) {
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
  }
  QObject::connect(&again, &QTimer::timeout, [&] {
    order += "again ";
    timer.SetEnabled(true);
  });
  QObject::connect(&mark, &QTimer::timeout, [&] { order += "mark "; });
  again.start(30);
  mark.start(75);
  ASSERT_TRUE(PumpUntil([&] { return order.size() >= std::string("again tick mark ").size(); }));
  EXPECT_EQ(order, "again tick mark ");
}

TEST_F(TimerTest, DispatchSleepsUntilTheTick) {
  QtEventDispatch dispatch;
  QtOneShotTimer timer(50, true);
  TickLikeLineTimer(timer);
  int dispatches = 0;
  while (ticks_ == 0) {
    dispatch.DispatchPendingEvents();
    ++dispatches;
  }
  // Spinning would have taken thousands of passes in 50 ms.
  EXPECT_LT(dispatches, 20);
}

TEST_F(TimerTest, DispatchReturnsAtOnceOnceTheProgramIsEnding) {
  QtEventDispatch dispatch;
  dispatch.EndWaits();
  bool guardFired = false;
  QTimer guard;  // stopped with the test if it has not fired
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
  guard.start(2000);
  dispatch.DispatchPendingEvents();  // nothing pending: a blocking dispatch would sit here
  EXPECT_FALSE(guardFired);
  EXPECT_TRUE(dispatch.Ending());
}

}  // namespace
}  // namespace vc
