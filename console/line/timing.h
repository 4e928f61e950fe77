#pragma once

#include <cstdint>
#include <functional>

namespace vc {

// The one-shot timer. Enabling a timer that is already counting keeps its running interval.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  void SetOnTick(std::function<void()> handler) { onTick_ = std::move(handler); }

 protected:
  void RaiseTick() {
    if (onTick_) onTick_();
  }

 private:
  std::function<void()> onTick_;
};

// Runs every pending user-interface event, nested in the caller. An implementation may block
// until at least one event has arrived: every condition a wait tests is changed by an event.
// Once the program is ending, every wait returns at once and nothing after it runs: the one flag
// that says so lives here, where every wait passes.
class EventDispatch {
 public:
  virtual ~EventDispatch() = default;
  virtual void DispatchPendingEvents() = 0;

  void EndWaits() { ending_ = true; }
  bool Ending() const { return ending_; }

 private:
  bool ending_ = false;
};

}  // namespace vc
