// Start-up: launch to first mapped window, and memory after 2 s idle; median of several runs.

#ifdef VC_BENCH_X11

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/map_watch.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

// Times how long a program takes from launch to its first mapped window, and reads its resident
// memory once it has sat idle. RunStartup measures our console first, then passes that result on
// so CuteCom can be run through the same template and compared by medians. A result's samples
// count only when `ok` is set; otherwise `note` says why.
struct StartupResult {
  bool ok = false;
  std::string note;
  std::vector<double> mapMs;
  std::vector<double> idleRssMiB;
};

// The same target is relaunched for every run, so each pass must end in Stop. A failed launch,
// even the untimed one, abandons the whole series.
template <class T>
StartupResult Startup(const Setup& setup, T& target, int runs,
                      const std::function<void()>& beforeRun) {
  StartupResult r;
  // One launch first, untimed: the first start after installation fills disk caches.
  for (int run = -1; run < runs; ++run) {
    if (beforeRun) beforeRun();
    // Built before `t0` is taken, so connecting to the display is not timed.
    MapWatch watch(setup.display);
    const uint64_t t0 = NowNs();
    target.Launch();
    const auto mapped =
        watch.Wait(target.pid(), 20 * kSec, &target.line(), [&] { return target.Running(); });
    if (!mapped) {
      r.note = "no window within 20 s (" + target.HowEnded() + ")";
      target.Stop();
      return r;
    }
    // Wait also serves the line, so a status query sent meanwhile can be answered.
    target.line().Wait(2 * kSec);
    // Must be read before Stop, after which pid() is -1.
    const double rss = StatusMiB(target.pid(), "VmRSS");
    target.Stop();
    if (run < 0) continue;
    // Nanoseconds to milliseconds: 350,000,000 ns gives 350.
    r.mapMs.push_back(static_cast<double>(mapped->when - t0) / 1e6);
    r.idleRssMiB.push_back(rss);
  }
  r.ok = true;
  return r;
}

void PrintStartup(const char* who, const StartupResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s first window %6.0f ms (median; runs %s)  idle RSS %6.1f MiB (median; %s)\n",
              who, Percentile(r.mapMs, 50), List(r.mapMs, "%.0f").c_str(),
              Percentile(r.idleRssMiB, 50), List(r.idleRssMiB, "%.1f").c_str());
}

void StartupCuteCom(const Setup& setup, int runs, const StartupResult& ours) {
  CuteCom cutecom(setup);
  const StartupResult theirs = Startup(setup, cutecom, runs, nullptr);
  PrintStartup("cutecom", theirs);
  if (ours.ok && theirs.ok) {
    // Below 1 means ours is better: 300 ms against 400 ms gives 0.75, "met".
    const double t = Percentile(ours.mapMs, 50) / Percentile(theirs.mapMs, 50);
    const double m = Percentile(ours.idleRssMiB, 50) / Percentile(theirs.idleRssMiB, 50);
    std::printf(
        "  goal: no worse than CuteCom: time %s (ours/CuteCom %.2f), memory %s "
        "(ours/CuteCom %.2f)\n",
        t <= 1 ? "met" : "MISSED", t, m <= 1 ? "met" : "MISSED", m);
  }
}

}  // namespace

void RunStartup(const Setup& setup, int runs, bool withCuteCom) {
  std::printf(
      "\nStart-up under Xvfb: launch to first mapped window, RSS after 2 s idle "
      "(%d runs after one untimed)\n",
      runs);
  std::fflush(stdout);
  StartupResult ours;
  {
    // The console keeps a reference to its Setup, so this copy must outlive it.
    Setup onDisplay = setup;
    onDisplay.oursOffscreen = false;
    OurConsole console(onDisplay, 0, false);
    console.preload = false;
    ours = Startup(onDisplay, console, runs, [&] { console.WriteProgCfg(); });
  }
  PrintStartup("validator-console", ours);
  std::fflush(stdout);
  if (withCuteCom) StartupCuteCom(setup, runs, ours);
  std::fflush(stdout);
}

}  // namespace vc::bench

#endif
