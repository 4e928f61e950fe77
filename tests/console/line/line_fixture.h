/*
 * Wires a port, timer, dispatcher and log to the line core and event decoder, so a test can feed
 * bytes in and read back log lines and window changes.
 */
#pragma once

#include <gtest/gtest.h>

#include "console/line/event_decoder.h"
#include "console/line/line_core.h"
#include "console/monitor/monitor_log.h"
#include "tests/support/fakes.h"

namespace vc::testing {

// The line with scripted I/O: log lines and window changes land in one history, in order.
class LineFixture : public ::testing::Test, public MonitorLog::Observer {
 protected:
  LineFixture() {
    port.OpenForTest();
    port.SetOnComm([this] { decoder.OnComm(); });
    log.SetObserver(this);
  }
  void LinePrepended() override { surface.history.push_back("log " + log.Part(0)); }
  void LineRemoved(std::size_t) override {}
  void Reset() override {}

  // Returns the parts newest first and drops the last one, the empty piece after the final line
  // end; writing i + 1 keeps an empty log from wrapping below zero.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < log.PartCount(); ++i) lines.push_back(log.Part(i));
    return lines;
  }

  FakePort port;
  FakeTimer timer{false};
  ScriptedDispatch dispatch{timer};
  MonitorLog log;
  // Handed the four members above, which must therefore be constructed first.
  LineCore core{port, timer, dispatch, log};
  RecordingSurface surface;
  EventDecoder decoder{core, surface};
};

}  // namespace vc::testing
