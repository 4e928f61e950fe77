// Cost of one log line with 1,000 and with 1,000,000 lines already in the log: the model alone,
// and the model feeding the real Serial I/O Monitor widget (LogView), shown offscreen, with the
// event loop run so that the view lays out and paints what it was given.
//
// "With 1,000,000 lines" is the log at its capacity: every new line also drops the oldest one,
// which is the steady state of a console left running under a stream of events.
//
// Then one line far longer than any the device sends, as the operator pastes it into the log:
// the time to take it in and to paint the view with it in sight, with and without Find.

#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/monitor/monitor_log.h"
#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view.h"
#include "protocol/message_set.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSmall = 1'000;
constexpr std::size_t kLarge = vc::MonitorLog::kDefaultCapacity;

std::string Line(std::size_t i) {
  return "Receive " + std::to_string(1 + i % 16) + "  - Vend Channel " + std::to_string(1 + i % 16);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One measured round: `lines` lines on top of a log that holds `fill`, each through `add`.
// Returns nanoseconds per line. `refill` brings the log back to `fill` lines, untimed.
struct Case {
  std::function<void()> refill;
  std::function<void(std::size_t)> add;
};

// Rounds of `lines` each, the first one or more untimed (warm-up: first-touch allocation, the
// allocator's free lists, caches); the figure is the median round.
double MedianNanosPerLine(const Case& c, std::size_t lines, int warmups, int rounds) {
  std::vector<double> perLine;
  std::size_t serial = 0;
  for (int r = 0; r < warmups + rounds; ++r) {
    c.refill();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) c.add(serial++);
    const double ns = Seconds(start) * 1e9 / static_cast<double>(lines);
    if (r >= warmups) perLine.push_back(ns);
  }
  std::sort(perLine.begin(), perLine.end());
  return perLine[perLine.size() / 2];
}

void FillTo(vc::MonitorLog& log, std::size_t lines) {
  // Lines that are already there need not be added again: a full log stays full.
  std::size_t i = log.PartCount() - 1;
  if (i > lines) {
    log.Clear();
    i = 0;
  }
  for (; i < lines; ++i) log.Prepend(Line(i));
}

void Report(const char* what, const char* unit, double small, double large) {
  std::printf("%-34s %9.0f %s at 1,000 lines  %9.0f %s at 1,000,000 lines  ratio %5.2f\n", what,
              small, unit, large, unit, large / small);
}

// The process's resident memory in bytes (VmRSS of /proc/self/status).
double ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// The lines a stream gives, in the console's own words: a random byte's Receive line, now and
// then the Send line of a random code, and now and then a status query, answered or not.
class StreamLines {
 public:
  std::string Next() {
    if (pending_.empty()) {
      const uint32_t r = random_();
      const auto byte = [&](int shift) { return static_cast<uint8_t>(r >> shift); };
      if (r % 64 == 0) {
        pending_.push_back(vc::SendLine(byte(8)));
      } else if (r % 512 == 1) {
        pending_.push_back(vc::SendLine(vc::cmd::kGetStatus));
        if (byte(8) < 16) {
          pending_.emplace_back(vc::kTimeoutLine);
        } else {
          pending_.push_back(vc::EchoLine(vc::cmd::kGetStatus));
          pending_.push_back(vc::HighInhibitLine(byte(16)));
          pending_.push_back(vc::LowInhibitLine(byte(24)));
          pending_.push_back(vc::EscrowStatusLine(byte(8) & 1));
        }
      } else {
        pending_.push_back(vc::ClassifyEvent(byte(8)).line);
      }
    }
    std::string line = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return line;
  }

 private:
  std::mt19937 random_{1234};
  std::vector<std::string> pending_;
};

void MemoryReport(const char* what, double bytes) {
  const double perLine = bytes / static_cast<double>(kLarge);
  std::printf("%-34s %9.1f MiB with 1,000,000 lines (%.1f bytes/line; goal <= 16: %s)\n", what,
              bytes / (1 << 20), perLine, perLine <= 16 ? "met" : "MISSED");
}

// The view shown offscreen at the monitor's size with 100 lines in it, painted.
void ShowWithLines(vc::LogView& view, vc::MonitorLog& log, const std::function<void()>& pump) {
  for (std::size_t i = 0; i < 100; ++i) log.Prepend(Line(i));
  view.resize(520, 360);
  view.show();
  view.FlushPendingLines();
  pump();
}

// What a full log holds in memory: resident bytes gained by filling a fresh log to its capacity
// with a stream's lines; then what the view adds, shown offscreen over that log and painted.
void ModelMemory() {
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  {
    // Qt's own first costs (fonts, the offscreen backing store) are paid by a view of a few
    // lines, so that the figure below is what the lines cost.
    vc::MonitorLog log;
    vc::LogView view(log);
    ShowWithLines(view, log, pump);
  }
  malloc_trim(0);
  const double before = ResidentBytes();
  {
    vc::MonitorLog log;
    StreamLines stream;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < kLarge; ++i) {
      std::string line = stream.Next();
      characters += line.size();
      log.Prepend(std::move(line));
    }
    malloc_trim(0);
    const double full = ResidentBytes() - before;
    MemoryReport("model memory (RSS, full log):", full);
    std::printf("%-34s %9.1f chars a line on average, console lines from a random stream\n", "",
                static_cast<double>(characters) / static_cast<double>(kLarge));
    vc::LogView view(log);
    view.resize(520, 360);
    view.show();
    view.FlushPendingLines();
    pump();
    view.viewport()->repaint();
    MemoryReport("model + view memory (RSS):", ResidentBytes() - before);
  }
  malloc_trim(0);
}

void ModelBench() {
  constexpr std::size_t kMeasured = 10'000;
  double small = 0, large = 0;
  {
    vc::MonitorLog log;
    // The small log is brought back to 1,000 lines before each round, so rounds measure 1,000
    // to 11,000 lines: the log stays "small" throughout.
    const Case c{[&] {
                   log.Clear();
                   FillTo(log, kSmall);
                 },
                 [&](std::size_t i) { log.Prepend(Line(i)); }};
    small = MedianNanosPerLine(c, kMeasured, 3, 15);
  }
  {
    vc::MonitorLog log;
    const Case c{[&] { FillTo(log, kLarge); }, [&](std::size_t i) { log.Prepend(Line(i)); }};
    large = MedianNanosPerLine(c, kMeasured, 1, 15);
  }
  Report("model (MonitorLog::Prepend):", "ns/line", small, large);
  // The same lines with no table of shared texts: every line's characters go to the ring, as
  // lines do that the table has no room for (a paste of many distinct lines).
  const vc::MonitorLog::Storage ringOnly{.sharedTexts = 0};
  {
    vc::MonitorLog log(kLarge, ringOnly);
    const Case c{[&] {
                   log.Clear();
                   FillTo(log, kSmall);
                 },
                 [&](std::size_t i) { log.Prepend(Line(i)); }};
    small = MedianNanosPerLine(c, kMeasured, 3, 15);
  }
  {
    vc::MonitorLog log(kLarge, ringOnly);
    const Case c{[&] { FillTo(log, kLarge); }, [&](std::size_t i) { log.Prepend(Line(i)); }};
    large = MedianNanosPerLine(c, kMeasured, 1, 15);
  }
  Report("model, every line in the ring:", "ns/line", small, large);
}

// The view: every `batch` lines are followed by a pass of the event loop that shows them, as the
// view's batches do under a stream of bytes; one line a batch is lines further apart than the
// batch interval, each laid out and painted. The figure is the cost of a painted batch.
void ViewBench(std::size_t batch, std::size_t measured) {
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  const auto run = [&](std::size_t fill, int warmups, int rounds) {
    vc::MonitorLog log;
    vc::LogView view(log);
    view.resize(520, 360);
    view.show();
    pump();
    const auto pass = [&] {
      view.FlushPendingLines();
      pump();
    };
    const Case c{[&] {
                   if (fill == kSmall) log.Clear();
                   FillTo(log, fill);
                   pass();
                 },
                 [&](std::size_t i) {
                   log.Prepend(Line(i));
                   if ((i + 1) % batch == 0) pass();
                 }};
    const double ns = MedianNanosPerLine(c, measured, warmups, rounds);
    // What it must show is every line of the log, the newest on top.
    view.FlushPendingLines();
    if (view.LineCount() != static_cast<int>(log.PartCount()) ||
        view.LineText(0).toStdString() != log.Part(0)) {
      std::fprintf(stderr, "view lost step with the log: %d lines, %zu parts\n", view.LineCount(),
                   log.PartCount());
      std::exit(1);
    }
    return ns;
  };
  const auto filled = Clock::now();
  const double small = run(kSmall, 2, 7) * static_cast<double>(batch);
  const double large = run(kLarge, 1, 7) * static_cast<double>(batch);
  char what[64];
  std::snprintf(what, sizeof what, "view (LogView), %zu line%s/batch:", batch,
                batch == 1 ? "" : "s");
  Report(what, "ns/batch", small, large);
  std::fprintf(stderr, "  (%.1f s incl. filling the view to 1,000,000 lines)\n", Seconds(filled));
}

double Millis(Clock::time_point since) { return Seconds(since) * 1e3; }

// The median of `rounds` repaints of the view as it stands, in milliseconds.
double MedianPaintMillis(vc::LogView& view, int rounds) {
  std::vector<double> paints;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    view.viewport()->repaint();
    paints.push_back(Millis(start));
  }
  std::sort(paints.begin(), paints.end());
  return paints[paints.size() / 2];
}

// A line of `chars` characters pasted on top of a hundred device lines: digits without a blank
// (the worst case for wrapping), or words of six digits. The figures: the paste (the edit and
// the paint that shows it), a paint with the line's start and with its end in sight, then Find
// for "5" (a tenth of the line matches): until the count is done, and the paints again.
void LongLineBench(int chars) {
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  // Each figure as soon as it is measured: one that takes minutes shows what came before it.
  const auto cell = [](double ms) {
    std::printf(" %11.2f", ms);
    std::fflush(stdout);
  };
  std::printf("A pasted line of %d characters, view 520x360 (ms; paints: median of 5)\n", chars);
  std::printf("%-9s %11s %11s %11s %11s %11s %11s\n", "line", "paste", "paint", "paint end",
              "find count", "find paint", "paint end");
  for (const bool blanks : {false, true}) {
    std::printf("%-9s", blanks ? "words" : "no blank");
    vc::MonitorLog log;
    vc::LogView view(log);
    ShowWithLines(view, log, pump);
    QString text;
    text.reserve(chars);
    for (int i = 0; i < chars; ++i)
      text += blanks && i % 7 == 6 ? QChar(u' ') : QChar(u'0' + i % 10);
    view.SetCaret({});
    auto start = Clock::now();
    view.InsertText(text + QLatin1Char('\n'));
    pump();
    cell(Millis(start));
    view.ScrollToShow({}, {});
    cell(MedianPaintMillis(view, 5));
    view.ScrollToShow({0, chars}, {0, chars});
    cell(MedianPaintMillis(view, 5));

    view.SetCaret({});
    view.OpenFind();
    start = Clock::now();
    view.FindBar()->SetQuery(QStringLiteral("5"));
    while (view.Searching()) pump();
    cell(Millis(start));
    view.ScrollToShow({}, {});
    cell(MedianPaintMillis(view, 5));
    view.ScrollToShow({0, chars}, {0, chars});
    cell(MedianPaintMillis(view, 5));
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "model" or "view" runs that part alone, "long [CHARS]" the long line alone.
  const std::string part = argc > 1 ? argv[1] : "all";
  if (part != "all" && part != "model" && part != "view" && part != "long") {
    std::fprintf(stderr, "usage: log_bench [all|model|view|long [CHARS]]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf(
      "Cost of one line in the Serial I/O Monitor (median of rounds; goals: model ratio < 2, "
      "view ratio <= 1.5)\n");
  if (part == "long") {
    LongLineBench(argc > 2 ? std::atoi(argv[2]) : 600'000);
    return 0;
  }
  if (part != "view") {
    ModelMemory();
    ModelBench();
  }
  std::fflush(stdout);
  if (part == "model") return 0;
  ViewBench(1, 2'000);
  std::fflush(stdout);
  ViewBench(100, 20'000);
  if (part == "view") return 0;
  std::fflush(stdout);
  LongLineBench(600'000);
  return 0;
}
