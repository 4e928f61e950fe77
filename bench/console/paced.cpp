// Line rate: random bytes at line rate (1920 bytes/s at 19200 baud) for a while, one byte at a
// time or in bursts as an adapter delivers them: CPU share of one core, wake-ups a second and
// (ours) the delay from a byte's arrival to its line in the log and the system calls that tell
// what woke it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

// How the bytes come: one at a time, or every `period` ns all those due by then.
struct Pacing {
  const char* name;
  uint64_t period;  // 0: one byte at a time
};

// The probe's counts of our console's calls (probe_shared.h).
struct Calls {
  uint64_t eventfdWrites = 0, eventfdReads = 0, serialReads = 0, socketWrites = 0, socketReads = 0,
           batches = 0, eventfdWakeups = 0, timeoutWakeups = 0, otherWakeups = 0;
};

Calls CallsOf(const ProbeShared& probe) {
  return {probe.eventfdWrites.load(),  probe.eventfdReads.load(),   probe.serialReads.load(),
          probe.socketWrites.load(),   probe.socketReads.load(),    probe.batches.load(),
          probe.eventfdWakeups.load(), probe.timeoutWakeups.load(), probe.otherWakeups.load()};
}

Calls operator-(const Calls& a, const Calls& b) {
  return {a.eventfdWrites - b.eventfdWrites,   a.eventfdReads - b.eventfdReads,
          a.serialReads - b.serialReads,       a.socketWrites - b.socketWrites,
          a.socketReads - b.socketReads,       a.batches - b.batches,
          a.eventfdWakeups - b.eventfdWakeups, a.timeoutWakeups - b.timeoutWakeups,
          a.otherWakeups - b.otherWakeups};
}

struct PacedResult {
  bool ok = false;
  std::string note;
  double cpuShare = 0;  // of one core
  double cpuSeconds = 0;
  double seconds = 0;
  double wakeupsPerSecond = 0;
  std::vector<double> delaysMs;
  uint64_t lines = 0;
  bool counted = false;  // `calls` holds the probe's counts
  Calls calls;
};

// Random bytes at line rate into a program that is up and listening; `written` gets the moment
// each byte went into the line. With `probe`, the console's calls over the same span.
PacedResult Paced(Target& target, const std::string& bytes, std::vector<uint64_t>& written,
                  const Pacing& pacing, const ProbeShared* probe = nullptr) {
  PacedResult r;
  Pty& line = target.line();
  line.answer = false;
  const Calls calls0 = probe ? CallsOf(*probe) : Calls{};
  const Cpu cpu0 = CpuOf(target.pid());
  const uint64_t t0 = NowNs();
  written = pacing.period == 0 ? line.Paced(bytes, t0, kLineRate)
                               : line.Bursts(bytes, t0, kLineRate, pacing.period);
  // Up to the moment the last byte is due to have been taken (one byte time after it went).
  line.Wait(static_cast<uint64_t>(1e9 / kLineRate));
  const uint64_t t1 = NowNs();
  const Cpu cpu1 = CpuOf(target.pid());
  if (probe) {
    r.calls = CallsOf(*probe) - calls0;
    r.counted = true;
  }
  r.seconds = Sec(t1 - t0);
  r.cpuSeconds = cpu1.seconds - cpu0.seconds;
  r.cpuShare = static_cast<double>(cpu1.ns - cpu0.ns) / static_cast<double>(t1 - t0);
  r.wakeupsPerSecond = static_cast<double>(cpu1.slices - cpu0.slices) / r.seconds;
  r.ok = true;
  return r;
}

constexpr Pacing kByteAtATime{"one byte at a time", 0};

// Ours at line rate, with the delay from each byte's write to its line in the log; `answered`:
// whether its start-up status query was answered or left to time out; `record`: with a session
// record (--log) in its folder.
PacedResult PacedOurs(const Setup& setup, const std::string& bytes, const Pacing& pacing,
                      bool answered = true, bool record = false) {
  const uint64_t n = bytes.size();
  PacedResult r;
  // Room for a few lines more than bytes, in case the start-up left some.
  const uint64_t capacity = n + 64;
  OurConsole console(setup, capacity, false);
  console.answerStartupQuery = answered;
  if (record) console.arguments = {"--log", console.dir() + "/record.log"};
  if (!console.Start(r.note)) return r;
  const uint64_t base = console.probe().lines.load();
  std::vector<uint64_t> written;
  r = Paced(console, bytes, written, pacing, &console.probe());
  console.WaitLines(base + n, 5 * kSec);
  r.lines = console.probe().lines.load() - base;
  const uint64_t traced = std::min<uint64_t>({r.lines, n, capacity > base ? capacity - base : 0});
  for (uint64_t i = 0; i < traced; ++i) {
    const auto delay =
        static_cast<int64_t>(console.probe().trace[base + i]) - static_cast<int64_t>(written[i]);
    r.delaysMs.push_back(static_cast<double>(delay) / 1e6);
  }
  if (r.lines != n) r.note = "log lines != bytes: the delays may be misaligned";
  return r;
}

void PrintPaced(const char* who, const PacedResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s CPU %5.2f%% of one core (%.2f CPU s in %.1f s, %.0f wake-ups/s)", who,
              100.0 * r.cpuShare, r.cpuSeconds, r.seconds, r.wakeupsPerSecond);
  if (!r.delaysMs.empty()) {
    std::printf("  byte-to-log delay median %.2f ms, p99 %.2f ms, max %.1f ms (%llu lines)",
                Percentile(r.delaysMs, 50), Percentile(r.delaysMs, 99), Percentile(r.delaysMs, 100),
                static_cast<unsigned long long>(r.lines));
  }
  std::printf("%s%s\n", r.note.empty() ? "" : "  ", r.note.c_str());
  if (!r.counted) return;
  const auto perSecond = [&](uint64_t n) { return static_cast<double>(n) / r.seconds; };
  const Calls& c = r.calls;
  std::printf(
      "  %-18s calls a second: eventfd writes %.0f (events posted to a loop), eventfd reads "
      "%.0f, serial reads %.0f, socket writes %.0f (X), socket reads %.0f; painted batches "
      "%.1f\n",
      "", perSecond(c.eventfdWrites), perSecond(c.eventfdReads), perSecond(c.serialReads),
      perSecond(c.socketWrites), perSecond(c.socketReads), perSecond(c.batches));
  if (c.batches == 0) return;
  const auto perBatch = [&](uint64_t n) {
    return static_cast<double>(n) / static_cast<double>(c.batches);
  };
  std::printf(
      "  %-18s a batch: %.2f eventfd writes, %.2f serial reads, %.2f X writes, %.2f X reads, "
      "%.1f wake-ups\n",
      "", perBatch(c.eventfdWrites), perBatch(c.serialReads), perBatch(c.socketWrites),
      perBatch(c.socketReads), r.wakeupsPerSecond * r.seconds / static_cast<double>(c.batches));
  // An eventfd written while its loop is awake wakes nobody: the loop's next poll finds it at
  // once. What counts is the waits that slept and were ended by an eventfd alone.
  std::printf(
      "  %-18s waits that slept, a batch, ended by: an eventfd alone %.2f, a time-out %.2f, "
      "the line or X %.2f\n",
      "", perBatch(c.eventfdWakeups), perBatch(c.timeoutWakeups), perBatch(c.otherWakeups));
  std::printf(
      "  goal: nothing woken for nothing, wake-ups by the loop's own eventfd <= 1 a painted "
      "batch: %s (%.2f; eventfd writes %.2f)\n",
      perBatch(c.eventfdWakeups) <= 1 ? "met" : "MISSED", perBatch(c.eventfdWakeups),
      perBatch(c.eventfdWrites));
}

void PrintDelayGoal(const char* who, const PacedResult& r) {
  if (!r.ok || r.delaysMs.empty()) return;
  const double p99 = Percentile(r.delaysMs, 99);
  std::printf("  goal: %s byte-to-log p99 <= 50 ms: %s (%.1f ms)\n", who,
              p99 <= 50 ? "met" : "MISSED", p99);
}

#ifdef VC_BENCH_X11
void PacedCuteCom(const Setup& setup, const std::string& bytes, const Pacing& pacing,
                  const std::vector<std::pair<const char*, PacedResult>>& ours) {
  CuteCom cutecom(setup);
  PacedResult theirs;
  std::vector<uint64_t> written;
  if (cutecom.Start(theirs.note)) theirs = Paced(cutecom, bytes, written, pacing);
  PrintPaced("cutecom", theirs);
  if (!theirs.ok) return;
  for (const auto& [who, r] : ours) {
    if (!r.ok) continue;
    const double ratio = r.cpuShare / theirs.cpuShare;
    std::printf("  goal: ours (%s) at most half of CuteCom's CPU: %s (ours/CuteCom %.2f)\n", who,
                ratio <= 0.5 ? "met" : "MISSED", ratio);
    const double wakeRatio = r.wakeupsPerSecond / theirs.wakeupsPerSecond;
    std::printf(
        "  goal: ours (%s) wake-ups/s at most CuteCom's: %s (%.0f / %.0f, ours/CuteCom %.2f)\n",
        who, wakeRatio <= 1 ? "met" : "MISSED", r.wakeupsPerSecond, theirs.wakeupsPerSecond,
        wakeRatio);
  }
}
#endif

}  // namespace

void RunPaced(const Setup& setup, double seconds, uint32_t seed, bool plain, bool withCuteCom,
              bool recorded) {
  const auto n = static_cast<std::size_t>(seconds * kLineRate);
  const std::string bytes = RandomBytes(n, seed);
  std::printf("\nLine rate: %zu random bytes at %.0f bytes/s (%.0f s)\n", n, kLineRate, seconds);
  std::fflush(stdout);
  const PacedResult ours = PacedOurs(setup, bytes, kByteAtATime);
  PrintPaced("validator-console", ours);
  PrintDelayGoal("query answered", ours);
  std::fflush(stdout);
  // The same with the start-up status query left to time out.
  const PacedResult unanswered = PacedOurs(setup, bytes, kByteAtATime, false);
  PrintPaced("  (query timed out)", unanswered);
  PrintDelayGoal("query timed out", unanswered);
  std::fflush(stdout);
  if (recorded) {
    const PacedResult withRecord = PacedOurs(setup, bytes, kByteAtATime, true, true);
    PrintPaced("  with --log", withRecord);
    if (ours.ok && withRecord.ok)
      std::printf("  with a record / without: CPU %.2f, wake-ups %.2f\n",
                  withRecord.cpuShare / ours.cpuShare,
                  withRecord.wakeupsPerSecond / ours.wakeupsPerSecond);
    std::fflush(stdout);
  }
  if (plain) {
    const PacedResult plainResult = PacedOurs(setup, RandomBytes(n, seed, true), kByteAtATime);
    PrintPaced("  (no lamp/BUSY)", plainResult);
    std::fflush(stdout);
  }
#ifdef VC_BENCH_X11
  if (withCuteCom)
    PacedCuteCom(setup, bytes, kByteAtATime,
                 {{"query answered", ours}, {"query timed out", unanswered}});
#else
  (void)withCuteCom;
#endif
  std::fflush(stdout);
}

void RunPacedBursts(const Setup& setup, double seconds, uint32_t seed, bool withCuteCom) {
  const auto n = static_cast<std::size_t>(seconds * kLineRate);
  const std::string bytes = RandomBytes(n, seed);
  // A UART's receive FIFO or a USB adapter hands bytes on in bursts; a common adapter's latency
  // timer flushes every 16 ms.
  for (const Pacing& pacing : {Pacing{"every 10 ms", 10 * kMs}, Pacing{"every 16 ms", 16 * kMs}}) {
    std::printf(
        "\nLine rate in bursts: %zu random bytes at %.0f bytes/s (%.0f s), the bytes due %s\n", n,
        kLineRate, seconds, pacing.name);
    std::fflush(stdout);
    const PacedResult ours = PacedOurs(setup, bytes, pacing);
    PrintPaced("validator-console", ours);
    PrintDelayGoal("bursts", ours);
    std::fflush(stdout);
#ifdef VC_BENCH_X11
    if (withCuteCom) PacedCuteCom(setup, bytes, pacing, {{"bursts", ours}});
#else
    (void)withCuteCom;
#endif
    std::fflush(stdout);
  }
}

}  // namespace vc::bench
