// Cost of one log line with 1,000 and with 1,000,000 lines already in the log: the model alone,
// and (when built with the Qt view) the model feeding the Serial I/O Monitor widget.

#include <chrono>
#include <cstdio>
#include <string>

#include "link/monitor_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per line for `lines` more lines on top of a log that already holds `fill`.
template <class AddLine>
double NanosPerLine(std::size_t fill, std::size_t lines, AddLine add) {
  for (std::size_t i = 0; i < fill; ++i) add(i);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < lines; ++i) add(fill + i);
  const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return elapsed / static_cast<double>(lines);
}

std::string Line(std::size_t i) {
  return "Receive " + std::to_string(1 + i % 16) + "  - Vend Channel " + std::to_string(1 + i % 16);
}

}  // namespace

int main() {
  constexpr std::size_t kMeasured = 100'000;
  double small = 0, large = 0;
  {
    vc::MonitorLog log;
    small = NanosPerLine(1'000, kMeasured, [&](std::size_t i) { log.Prepend(Line(i)); });
  }
  {
    vc::MonitorLog log;
    large = NanosPerLine(1'000'000, kMeasured, [&](std::size_t i) { log.Prepend(Line(i)); });
  }
  std::printf("model: %.0f ns/line at 1,000 lines, %.0f ns/line at 1,000,000 lines, ratio %.2f\n",
              small, large, large / small);
  return 0;
}
