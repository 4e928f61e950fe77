#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/monitor/monitor_log.h"

namespace vc {

// The monitor has one line listener; this one passes each line on to several (a session record
// and a running script), in the order they were added.
class LineFanOut : public MonitorLog::LineListener {
 public:
  void Add(MonitorLog::LineListener* listener) { listeners_.push_back(listener); }
  void Remove(MonitorLog::LineListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }

  void LineLogged(std::string_view line) override {
    for (MonitorLog::LineListener* listener : listeners_) listener->LineLogged(line);
  }

 private:
  std::vector<MonitorLog::LineListener*> listeners_;
};

}  // namespace vc
