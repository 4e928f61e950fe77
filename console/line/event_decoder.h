#pragma once

#include <vector>

#include "console/line/console_surface.h"
#include "console/line/line_core.h"

namespace vc {

// The OnComm handler: one received byte per notification, logged in words; vends flash their
// lamp, busy and ready lock and unlock the command controls.
//
// Vends do not nest waits: a vend that arrives while a flash is already waiting greys the lamps,
// logs, lights its own lamp and re-arms the timer, then leaves the one running wait to blacken
// its lamp at the same tick. The stack stays flat however fast vend bytes come.
class EventDecoder {
 public:
  EventDecoder(LineCore& core, ConsoleSurface& surface);

  void OnComm();

  // Flash waits currently running (0 or 1).
  int FlashDepth() const { return flashDepth_; }

 private:
  void Vend(int channel);

  LineCore& core_;
  ConsoleSurface& surface_;
  int flashDepth_ = 0;
  // Lamps to turn black when the running flash ends, latest first.
  std::vector<int> pendingBlack_;
};

}  // namespace vc
