// Idle: a program with its port open and nothing on the line: what it costs to sit there
// (timers, clocks, blinking cursors), measured over a while after it has settled.

#include <cstdio>
#include <string>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

struct IdleResult {
  bool ok = false;
  std::string note;
  double cpuShare = 0;  // of one core
  double wakeupsPerSecond = 0;
  double seconds = 0;
};

// Start must succeed before the line is touched; its failure text goes back in the note, with ok
// left false.
IdleResult Idle(Target& target, double seconds) {
  IdleResult r;
  if (!target.Start(r.note)) return r;
  Pty& line = target.line();
  // Turned off once the program is up, so that a status request during the measurement is read and
  // counted but no reply wakes the program.
  line.answer = false;
  // One second to settle, so start-up work stays out of the first CPU reading.
  line.Wait(1 * kSec);
  const Cpu cpu0 = CpuOf(target.pid());
  const uint64_t t0 = NowNs();
  line.Wait(static_cast<uint64_t>(seconds * 1e9));
  const uint64_t t1 = NowNs();
  const Cpu cpu1 = CpuOf(target.pid());
  // Figures from a program that ended during the wait would look cheaply idle, so they are dropped
  // for the reason it ended.
  if (!target.Running()) {
    r.note = "it ended: " + target.HowEnded();
    return r;
  }
  r.seconds = Sec(t1 - t0);
  // Both differences are in nanoseconds: 10 ms of CPU over 20 s gives 0.0005, printed as 0.050%,
  // which meets the goal of under 0.001.
  r.cpuShare = static_cast<double>(cpu1.ns - cpu0.ns) / static_cast<double>(t1 - t0);
  r.wakeupsPerSecond = static_cast<double>(cpu1.slices - cpu0.slices) / r.seconds;
  r.ok = true;
  return r;
}

void PrintIdle(const char* who, const IdleResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s CPU %6.3f%% of one core over %.1f s, %.1f wake-ups/s\n", who,
              100.0 * r.cpuShare, r.seconds, r.wakeupsPerSecond);
}

}  // namespace

void RunIdle(const Setup& setup, double seconds, bool withCuteCom) {
  std::printf("\nIdle: port open, nothing on the line, %.0f s\n", seconds);
  std::fflush(stdout);
  IdleResult ours;
  {
    // The block destroys our console before CuteCom is started, so the two are not measured side
    // by side.
    OurConsole console(setup, 0, false);
    ours = Idle(console, seconds);
  }
  PrintIdle("validator-console", ours);
#ifdef VC_BENCH_X11
  if (withCuteCom) {
    CuteCom cutecom(setup);
    PrintIdle("cutecom", Idle(cutecom, seconds));
  }
#else
  (void)withCuteCom;
#endif
  if (ours.ok) {
    std::printf("  goal: under 0.1%% of one core: %s (%.3f%%)\n",
                ours.cpuShare < 0.001 ? "met" : "MISSED", 100.0 * ours.cpuShare);
  }
  std::fflush(stdout);
}

}  // namespace vc::bench
