// Line rate: random bytes at line rate (1920 bytes/s at 19200 baud) for a while: CPU share of one
// core and (ours) the delay from a byte's arrival to its line in the log.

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

struct PacedResult {
  bool ok = false;
  std::string note;
  double cpuShare = 0;  // of one core
  double cpuSeconds = 0;
  double seconds = 0;
  double wakeupsPerSecond = 0;
  std::vector<double> delaysMs;
  uint64_t lines = 0;
};

// Random bytes at line rate into a program that is up and listening; `written` gets the moment
// each byte went into the line.
PacedResult Paced(Target& target, const std::string& bytes, std::vector<uint64_t>& written) {
  PacedResult r;
  Pty& line = target.line();
  line.answer = false;
  const Cpu cpu0 = CpuOf(target.pid());
  const uint64_t t0 = NowNs();
  written = line.Paced(bytes, t0, kLineRate);
  // Up to the moment the last byte is due to have been taken (one byte time after it went).
  line.Wait(static_cast<uint64_t>(1e9 / kLineRate));
  const uint64_t t1 = NowNs();
  const Cpu cpu1 = CpuOf(target.pid());
  r.seconds = Sec(t1 - t0);
  r.cpuSeconds = cpu1.seconds - cpu0.seconds;
  r.cpuShare = static_cast<double>(cpu1.ns - cpu0.ns) / static_cast<double>(t1 - t0);
  r.wakeupsPerSecond = static_cast<double>(cpu1.slices - cpu0.slices) / r.seconds;
  r.ok = true;
  return r;
}

// Ours at line rate, with the delay from each byte's write to its line in the log; `answered`:
// whether its start-up status query was answered or left to time out; `record`: with a session
// record (--log) in its folder.
PacedResult PacedOurs(const Setup& setup, const std::string& bytes, bool answered = true,
                      bool record = false) {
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
  r = Paced(console, bytes, written);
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
}

void PrintDelayGoal(const char* who, const PacedResult& r) {
  if (!r.ok || r.delaysMs.empty()) return;
  const double p99 = Percentile(r.delaysMs, 99);
  std::printf("  goal: %s byte-to-log p99 <= 50 ms: %s (%.1f ms)\n", who,
              p99 <= 50 ? "met" : "MISSED", p99);
}

#ifdef VC_BENCH_X11
void PacedCuteCom(const Setup& setup, const std::string& bytes,
                  const std::vector<std::pair<const char*, PacedResult>>& ours) {
  CuteCom cutecom(setup);
  PacedResult theirs;
  std::vector<uint64_t> written;
  if (cutecom.Start(theirs.note)) theirs = Paced(cutecom, bytes, written);
  PrintPaced("cutecom", theirs);
  if (!theirs.ok) return;
  for (const auto& [who, r] : ours) {
    if (!r.ok) continue;
    const double ratio = r.cpuShare / theirs.cpuShare;
    std::printf("  goal: ours (%s) at most half of CuteCom's CPU: %s (ours/CuteCom %.2f)\n", who,
                ratio <= 0.5 ? "met" : "MISSED", ratio);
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
  const PacedResult ours = PacedOurs(setup, bytes);
  PrintPaced("validator-console", ours);
  PrintDelayGoal("query answered", ours);
  std::fflush(stdout);
  // The same with the start-up status query left to time out.
  const PacedResult unanswered = PacedOurs(setup, bytes, false);
  PrintPaced("  (query timed out)", unanswered);
  PrintDelayGoal("query timed out", unanswered);
  std::fflush(stdout);
  if (recorded) {
    const PacedResult withRecord = PacedOurs(setup, bytes, true, true);
    PrintPaced("  with --log", withRecord);
    if (ours.ok && withRecord.ok)
      std::printf("  with a record / without: CPU %.2f, wake-ups %.2f\n",
                  withRecord.cpuShare / ours.cpuShare,
                  withRecord.wakeupsPerSecond / ours.wakeupsPerSecond);
    std::fflush(stdout);
  }
  if (plain) {
    const PacedResult plainResult = PacedOurs(setup, RandomBytes(n, seed, true));
    PrintPaced("  (no lamp/BUSY)", plainResult);
    std::fflush(stdout);
  }
#ifdef VC_BENCH_X11
  if (withCuteCom)
    PacedCuteCom(setup, bytes, {{"query answered", ours}, {"query timed out", unanswered}});
#else
  (void)withCuteCom;
#endif
  std::fflush(stdout);
}

}  // namespace vc::bench
