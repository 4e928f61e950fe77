#pragma once

#include <cstdint>
#include <string>

#include "console/line/serial_port.h"
#include "console/line/timing.h"
#include "console/monitor/monitor_log.h"

namespace vc {

// The shared flags, the one-second timer, sending a byte, the log, and the waits' dispatch.
class LineCore {
 public:
  LineCore(SerialPort& port, OneShotTimer& timer, EventDispatch& dispatch, MonitorLog& log);

  SerialPort& Port() { return port_; }
  OneShotTimer& timer() { return timer_; }
  MonitorLog& Log() { return log_; }

  bool InStatusQuery = false;
  bool TimerElapsed = false;

  // Writes the one byte; a failed write ends here without a trace.
  void SendCode(uint8_t code);
  void LogLine(std::string line, bool silent);
  void DispatchPendingEvents() { dispatch_.DispatchPendingEvents(); }

  // Once the program is ending, every wait returns at once and nothing after it runs.
  void EndWaits() { dispatch_.EndWaits(); }
  bool Ending() const { return dispatch_.Ending(); }

 private:
  void OnTick();

  SerialPort& port_;
  OneShotTimer& timer_;
  EventDispatch& dispatch_;
  MonitorLog& log_;
};

}  // namespace vc
