// Flood: N random bytes written as fast as the line takes them: bytes per second decoded and
// shown, CPU seconds per MB, peak memory, and (ours) every byte found as a log line. With a
// session record (--log FILE), ours once more: what the record costs, and one line in it per byte.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

struct FloodResult {
  bool ok = false;
  std::string note;
  double bytesPerSecond = 0;
  double cpuSecondsPerMB = 0;
  double peakMiB = 0;
  double rssBeforeMiB = 0;
  double writeSeconds = 0;  // until the line had taken the last byte
  uint64_t lines = 0;
  // With a session record, counted once the console has ended: its monitor lines, its notes
  // ("# " after the time: start, port, end), its size.
  bool recorded = false;
  uint64_t recordLines = 0;
  uint64_t recordNotes = 0;
  double recordMB = 0;
};

// Counts the lines of the session record at `path` into `r`.
void CountRecord(const std::string& path, FloodResult& r) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // "2026-12-16 05:51:03.123  Receive 5  - Vend Channel 5": the first two blanks end the time.
    const auto gap = line.find("  ");
    if (gap != std::string::npos && line.compare(gap, 4, "  # ") == 0)
      ++r.recordNotes;
    else
      ++r.recordLines;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  r.recordMB = ec ? 0 : static_cast<double>(size) / 1e6;
  r.recorded = true;
}

void PrintFlood(const char* who, const FloodResult& r, std::size_t n) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf(
      "  %-18s %9.0f bytes/s (%6.1fx line rate)  %6.2f CPU s/MB  peak %7.1f MiB "
      "(%.1f MiB before)  line took all bytes in %.1f s",
      who, r.bytesPerSecond, r.bytesPerSecond / kLineRate, r.cpuSecondsPerMB, r.peakMiB,
      r.rssBeforeMiB, r.writeSeconds);
  if (r.lines) std::printf("  log lines %llu of %zu", static_cast<unsigned long long>(r.lines), n);
  std::printf("%s%s\n", r.note.empty() ? "" : "  ", r.note.c_str());
}

// `record`: the console keeps a session record in its folder (--log record.log).
FloodResult FloodOurs(const Setup& setup, const std::string& bytes, bool record) {
  FloodResult r;
  OurConsole console(setup, 0, false);
  const std::string recordPath = console.dir() + "/record.log";
  if (record) console.arguments = {"--log", recordPath};
  if (!console.Start(r.note)) return r;
  Pty& line = console.line();
  line.answer = false;
  const uint64_t requestsBefore = line.requests;
  const uint64_t base = console.probe().lines.load();
  r.rssBeforeMiB = StatusMiB(console.pid(), "VmRSS");
  const Cpu cpu0 = CpuOf(console.pid());
  const uint64_t t0 = NowNs();
  if (!line.Flood(bytes)) {
    r.note = "the line stopped taking bytes";
    return r;
  }
  r.writeSeconds = Sec(NowNs() - t0);
  const bool all = console.WaitLines(base + bytes.size(), 20 * kSec);
  const uint64_t tDone = console.probe().lastLineNs.load();
  bool timedOut = false;
  WaitIdle(console.pid(), line, 500 * kMs, 30 * kSec, &timedOut);
  const Cpu cpu1 = CpuOf(console.pid());
  r.lines = console.probe().lines.load() - base;
  r.peakMiB = StatusMiB(console.pid(), "VmHWM");
  r.bytesPerSecond = static_cast<double>(r.lines) / Sec(tDone - t0);
  r.cpuSecondsPerMB = (cpu1.seconds - cpu0.seconds) / (static_cast<double>(bytes.size()) / 1e6);
  r.ok = true;
  if (!all) r.note += "NOT every byte reached the log; ";
  if (line.requests != requestsBefore)
    r.note += std::to_string(line.requests - requestsBefore) + " status queries during the flood; ";
  r.note += requestsBefore ? "(its start-up status query was answered)" : "(no start-up query)";
  if (record) {
    console.Stop();  // SIGTERM: the record gets its last lines and its end
    CountRecord(recordPath, r);
  }
  return r;
}

#ifdef VC_BENCH_X11
FloodResult FloodCuteCom(const Setup& setup, const std::string& bytes) {
  FloodResult r;
  CuteCom cutecom(setup);
  if (!cutecom.Start(r.note)) return r;
  Pty& line = cutecom.line();
  r.rssBeforeMiB = StatusMiB(cutecom.pid(), "VmRSS");
  const Cpu cpu0 = CpuOf(cutecom.pid());
  const uint64_t t0 = NowNs();
  if (!line.Flood(bytes)) {
    r.note = "the line stopped taking bytes";
    return r;
  }
  r.writeSeconds = Sec(NowNs() - t0);
  // Nothing to count from outside: it is done when it has stopped working on what it got.
  bool timedOut = false;
  const uint64_t tDone = WaitIdle(cutecom.pid(), line, 1 * kSec, 240 * kSec, &timedOut);
  const Cpu cpu1 = CpuOf(cutecom.pid());
  r.peakMiB = StatusMiB(cutecom.pid(), "VmHWM");
  r.bytesPerSecond = static_cast<double>(bytes.size()) / Sec(tDone - t0);
  r.cpuSecondsPerMB = (cpu1.seconds - cpu0.seconds) / (static_cast<double>(bytes.size()) / 1e6);
  r.ok = true;
  r.note = timedOut ? "still busy after 240 s: a lower bound at best" : "(until idle)";
  return r;
}
#endif

// The "flood" benchmark: ours, and CuteCom beside it. Returns ours.
FloodResult FloodCompared(const Setup& setup, const std::string& bytes, bool withCuteCom) {
  std::printf(
      "\nFlood: %zu random bytes (%zu vend codes among them) at full speed into the "
      "line\n",
      bytes.size(), VendCount(bytes));
  std::fflush(stdout);
  const FloodResult ours = FloodOurs(setup, bytes, false);
  PrintFlood("validator-console", ours, bytes.size());
  std::fflush(stdout);
#ifdef VC_BENCH_X11
  if (withCuteCom) {
    const FloodResult theirs = FloodCuteCom(setup, bytes);
    PrintFlood("cutecom", theirs, bytes.size());
    if (ours.ok && theirs.ok) {
      const double cpu = ours.cpuSecondsPerMB / theirs.cpuSecondsPerMB;
      const double memory = ours.peakMiB / theirs.peakMiB;
      std::printf("  ratios: ours/CuteCom rate %.2f, CPU s/MB %.2f, peak memory %.2f\n",
                  ours.bytesPerSecond / theirs.bytesPerSecond, cpu, memory);
      std::printf(
          "  goal: CPU s/MB at most half of CuteCom's: %s (%.2f); peak memory at most half of "
          "CuteCom's: %s (%.2f)\n",
          cpu <= 0.5 ? "met" : "MISSED", cpu, memory <= 0.5 ? "met" : "MISSED", memory);
    }
  }
#else
  (void)withCuteCom;
#endif
  if (ours.ok) {
    std::printf("  goal: >= 200x line rate (384,000 bytes/s): %s (%.1fx); every byte a line: %s\n",
                ours.bytesPerSecond >= 200 * kLineRate ? "met" : "MISSED",
                ours.bytesPerSecond / kLineRate, ours.lines == bytes.size() ? "met" : "MISSED");
  }
  std::fflush(stdout);
  return ours;
}

void PrintRecord(const FloodResult& r, std::size_t n) {
  if (!r.recorded) return;
  std::printf("  %-18s %llu monitor lines for %zu bytes (and %llu notes), %.1f MB: %s\n", "record",
              static_cast<unsigned long long>(r.recordLines), n,
              static_cast<unsigned long long>(r.recordNotes), r.recordMB,
              r.recordLines == n ? "one line per byte" : "NOT one line per byte");
}

// The "flood-record" benchmark: ours keeping a session record, beside ours without one (`plain`,
// when the "flood" benchmark ran it already).
void FloodRecorded(const Setup& setup, const std::string& bytes, std::optional<FloodResult> plain) {
  std::printf(
      "\nFlood with a session record: the same %zu bytes, ours started with and without "
      "--log FILE\n",
      bytes.size());
  std::fflush(stdout);
  if (!plain) plain = FloodOurs(setup, bytes, false);
  PrintFlood("without record", *plain, bytes.size());
  std::fflush(stdout);
  const FloodResult recorded = FloodOurs(setup, bytes, true);
  PrintFlood("with record", recorded, bytes.size());
  PrintRecord(recorded, bytes.size());
  if (plain->ok && recorded.ok) {
    std::printf("  ratios: with/without record rate %.2f, CPU s/MB %.2f, peak memory %.2f\n",
                recorded.bytesPerSecond / plain->bytesPerSecond,
                recorded.cpuSecondsPerMB / plain->cpuSecondsPerMB,
                recorded.peakMiB / plain->peakMiB);
  }
  std::fflush(stdout);
}

}  // namespace

void RunFlood(const Setup& setup, const FloodChoice& choice, bool withCuteCom) {
  const std::string bytes = RandomBytes(choice.bytes, choice.seed);
  std::optional<FloodResult> plain;
  if (choice.compared) plain = FloodCompared(setup, bytes, withCuteCom);
  if (choice.recorded) FloodRecorded(setup, bytes, plain);
}

}  // namespace vc::bench
