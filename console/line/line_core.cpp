#include "console/line/line_core.h"

namespace vc {

LineCore::LineCore(SerialPort& port, OneShotTimer& timer, EventDispatch& dispatch, MonitorLog& log)
    : port_(port), timer_(timer), dispatch_(dispatch), log_(log) {
  timer_.SetOnTick([this] { OnTick(); });
}

void LineCore::SendCode(uint8_t code) {
  const char byte = static_cast<char>(code);
  // A failed write is not the caller's concern: its Send line is logged all the same.
  (void)port_.Output(std::string_view(&byte, 1));
}

void LineCore::LogLine(std::string line, bool silent) {
  if (silent) return;
  log_.Prepend(std::move(line));
}

void LineCore::OnTick() {
  TimerElapsed = true;
  timer_.SetEnabled(false);
}

}  // namespace vc
