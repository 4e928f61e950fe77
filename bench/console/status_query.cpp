// Status query: (ours) CPU used while a status query waits its second for a reply that never
// comes. The probe clicks checkStatusButton on SIGUSR1 and stamps each log line with the CPU clock.

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

struct QueryResult {
  bool ok = false;
  std::string note;
  std::vector<double> sharePercent;
  std::vector<double> waitMs;
};

// One query from the click to its timeout line, added to `r`; false (with a note) when it did
// not start or not end.
bool OneQuery(OurConsole& console, QueryResult& r) {
  const uint64_t base = console.probe().lines.load();
  ::kill(console.pid(), SIGUSR1);
  // "Send 182  - Get Status" when the wait begins, "Timeout - no reply " when it ends.
  if (!console.WaitLines(base + 1, 3 * kSec)) {
    r.note = "the query did not start";
    return false;
  }
  const uint64_t c0 = console.probe().lastLineCpuNs.load();
  const uint64_t t0 = console.probe().lastLineNs.load();
  if (!console.WaitLines(base + 2, 3 * kSec)) {
    r.note = "the query did not end";
    return false;
  }
  const uint64_t c1 = console.probe().lastLineCpuNs.load();
  const uint64_t t1 = console.probe().lastLineNs.load();
  r.sharePercent.push_back(100.0 * static_cast<double>(c1 - c0) / static_cast<double>(t1 - t0));
  r.waitMs.push_back(static_cast<double>(t1 - t0) / 1e6);
  return true;
}

QueryResult QueryWait(const Setup& setup, int queries) {
  QueryResult r;
  OurConsole console(setup, 0, true);
  Pty& line = console.line();
  line.answer = false;  // the validator never answers
  console.Launch();
  line.Wait(20 * kSec, [&] { return console.probe().attached.load() == 1; });
  if (console.probe().attached.load() != 1) {
    r.note = "the probe did not find the log";
    return r;
  }
  // Let a start-up query that nobody answers run out.
  line.Wait(1500 * kMs);
  for (int q = 0; q < queries; ++q) {
    if (!OneQuery(console, r)) return r;
    line.Wait(200 * kMs);
  }
  r.ok = true;
  return r;
}

}  // namespace

void RunStatusQuery(const Setup& setup, int queries) {
  std::printf("\nStatus query waiting for a reply that never comes (%d queries)\n", queries);
  std::fflush(stdout);
  const QueryResult q = QueryWait(setup, queries);
  if (!q.ok) {
    std::printf("  validator-console  FAILED: %s\n", q.note.c_str());
  } else {
    const double median = Percentile(q.sharePercent, 50);
    std::printf(
        "  validator-console  CPU %.2f%% of one core while waiting (median; %s %%), "
        "wait %.0f ms (median)\n",
        median, List(q.sharePercent, "%.2f").c_str(), Percentile(q.waitMs, 50));
    std::printf("  goal: a few percent of one core: %s\n", median <= 5 ? "met" : "MISSED");
  }
  std::fflush(stdout);
}

}  // namespace vc::bench
