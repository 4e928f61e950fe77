// What the tap costs the line it sits on: the real validator-tap between a pseudo-terminal the
// benchmark holds as the validator's end and the tap's own pseudo-terminal, opened by the
// benchmark as an engineer's software would open it. Random bytes at line rate (1920 bytes/s,
// 19200 baud 8N1), one way at a time:
//
//   direct   the same stream over a bare pseudo-terminal, no tap: the line's own delay;
//   v->s     the validator's bytes through the tap to their software;
//   s->v     their software's bytes through the tap to the validator (owed echoes that never
//            come, so the tap flags each a second later: its busiest case);
//   idle     both ends open, nothing on the line.
//
// For each: the delay from a byte's write on one end to its read on the other (median, p99,
// max), whether every byte came through unchanged and in order, and the tap's CPU (all its
// threads' run time from schedstat, over the phase's wall time) and wake-ups per second. The
// tap writes its lines to a file on standard output and to a --log file.
//
//   tap_bench --tap EXE --tmp DIR [--seconds S]
//
// Plain C++ and POSIX, with the tests' pseudo-terminal and child process. The tap dies with this
// program; every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/console/common.h"
#include "bench/console/line.h"
#include "bench/console/measure.h"
#include "command_line/options.h"
#include "harness/child_process.h"
#include "harness/pty_pair.h"

namespace {

namespace fs = std::filesystem;

using vc::bench::CpuOf;
using vc::bench::Die;
using vc::bench::kLineRate;
using vc::bench::kMs;
using vc::bench::kSec;
using vc::bench::NowNs;
using vc::bench::Percentile;
using vc::bench::RandomBytes;

struct Options {
  std::string tap;
  std::string tmp;
  double seconds = 20;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: tap_bench --tap EXE --tmp DIR [--seconds S]\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  static constexpr vc::OptionSpec kSpecs[] = {
      {"--tap", {}, "EXE"}, {"--tmp", {}, "DIR"}, {"--seconds", {}, "S"}, {"--help", "-h"}};
  const vc::GivenOptions given = vc::ReadOptions({argv + 1, argv + argc}, kSpecs);
  if (!given.ok()) std::fprintf(stderr, "tap_bench: %s\n", given.error.c_str());
  if (!given.ok() || given.Has("--help")) Usage();
  Options o;
  o.tap = given.Value("--tap").value_or("");
  o.tmp = given.Value("--tmp").value_or("");
  if (const auto value = given.Value("--seconds")) o.seconds = std::stod(*value);
  if (o.tap.empty() || o.tmp.empty() || !(o.seconds > 0)) Usage();
  return o;
}

// Waits in ppoll until `fd` is readable or `until` (CLOCK_MONOTONIC ns) comes.
bool WaitReadable(int fd, uint64_t until) {
  const uint64_t now = NowNs();
  const uint64_t wait = until > now ? until - now : 0;
  timespec timeout{time_t(wait / kSec), long(wait % kSec)};
  pollfd p{fd, POLLIN, 0};
  return ::ppoll(&p, 1, &timeout, nullptr) > 0;
}

struct Stream {
  std::vector<double> delaysMs;
  bool unchanged = false;
  std::size_t arrived = 0;
};

// `bytes` written to `writeFd` one every 1/kLineRate s, read from `readFd` as they come; each
// byte's delay is the time from its write to the read that brought it.
Stream Paced(int writeFd, int readFd, const std::string& bytes) {
  Stream stream;
  std::vector<uint64_t> sent(bytes.size());
  std::string received;
  const uint64_t start = NowNs() + 100 * kMs;
  std::size_t next = 0;
  uint64_t giveUp = UINT64_MAX;
  while (received.size() < bytes.size() && NowNs() < giveUp) {
    const uint64_t due =
        next < bytes.size() ? start + uint64_t(double(next) * kSec / kLineRate) : giveUp;
    if (NowNs() >= due) {
      if (::write(writeFd, &bytes[next], 1) == 1) {
        sent[next] = NowNs();
        if (++next == bytes.size()) giveUp = NowNs() + 5 * kSec;
      }
      continue;
    }
    if (!WaitReadable(readFd, due)) continue;
    char buffer[4096];
    const ssize_t count = ::read(readFd, buffer, sizeof buffer);
    const uint64_t now = NowNs();
    for (ssize_t i = 0; i < count; ++i) {
      if (received.size() < next)
        stream.delaysMs.push_back(double(now - sent[received.size()]) / double(kMs));
      received.push_back(buffer[i]);
    }
  }
  stream.arrived = received.size();
  stream.unchanged = received == bytes;
  return stream;
}

int OpenRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Die("cannot open " + path);
  termios mode{};
  ::tcgetattr(fd, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(fd, TCSANOW, &mode);
  return fd;
}

void Drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

struct Phase {
  const char* name;
  Stream stream;
  double cpuPercent = NAN;
  double wakeUps = NAN;
};

void Print(const Phase& p, std::size_t bytes) {
  const auto& d = p.stream.delaysMs;
  std::printf("  %-7s %zu of %zu bytes %s; delay median %.3f ms, p99 %.3f ms, max %.3f ms", p.name,
              p.stream.arrived, bytes, p.stream.unchanged ? "unchanged, in order" : "CHANGED",
              Percentile(d, 50), Percentile(d, 99), Percentile(d, 100));
  if (!std::isnan(p.cpuPercent))
    std::printf("; tap CPU %.3f %% of a core, %.0f wake-ups/s", p.cpuPercent, p.wakeUps);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  const std::size_t count = std::size_t(options.seconds * kLineRate);
  const std::string bytes = RandomBytes(count, 20240601);
  std::printf(
      "validator-tap at line rate: %zu random bytes, %.0f a second (19200 baud), %.0f s a "
      "phase\n",
      count, kLineRate, options.seconds);

  // The line's own delay, with nothing between its ends.
  Phase direct{"direct", {}};
  {
    vc::harness::PtyPair bare;
    const int slave = OpenRaw(bare.SlavePath());
    direct.stream = Paced(bare.Master(), slave, bytes);
    ::close(slave);
  }

  const std::string dir = options.tmp + "/tap-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  vc::harness::PtyPair device;
  vc::harness::ChildProcess tap(
      {.argv = {options.tap, "--device", device.SlavePath(), "--link", dir + "/com1", "--settings",
                "19200,n,8,1", "--log", dir + "/tap.log"},
       .outputPath = dir + "/tap.out"});
  const uint64_t readyBy = NowNs() + 10 * kSec;
  while (!fs::is_symlink(fs::symlink_status(dir + "/com1")) && NowNs() < readyBy) ::usleep(10'000);
  if (!fs::is_symlink(fs::symlink_status(dir + "/com1")))
    Die("the tap did not make its link: " + vc::bench::ReadText(dir + "/tap.out"));
  const int software = OpenRaw(dir + "/com1");
  // Settled: the tap has seen their software open its line.
  ::usleep(200'000);

  const auto measured = [&](Phase& phase, const std::function<Stream()>& run) {
    const auto before = CpuOf(tap.pid());
    const uint64_t t0 = NowNs();
    phase.stream = run();
    const double wall = double(NowNs() - t0) / double(kSec);
    const auto after = CpuOf(tap.pid());
    phase.cpuPercent = 100.0 * double(after.ns - before.ns) / double(kSec) / wall;
    phase.wakeUps = double(after.slices - before.slices) / wall;
  };

  Phase toSoftware{"v->s", {}};
  measured(toSoftware, [&] { return Paced(device.Master(), software, bytes); });
  Drain(software);
  Phase toValidator{"s->v", {}};
  measured(toValidator, [&] { return Paced(software, device.Master(), bytes); });
  // The flags of the last second's commands come and go first.
  WaitReadable(software, NowNs() + 3 * kSec);
  Phase idle{"idle", {}};
  measured(idle, [&] {
    WaitReadable(software, NowNs() + uint64_t(options.seconds / 2 * double(kSec)));
    return Stream{{}, true, 0};
  });

  Print(direct, count);
  Print(toSoftware, count);
  Print(toValidator, count);
  std::printf("  idle    %.0f s, both ends open: tap CPU %.3f %% of a core, %.1f wake-ups/s\n",
              options.seconds / 2, idle.cpuPercent, idle.wakeUps);
  std::printf("  added by the tap, p99: %.3f ms (v->s), %.3f ms (s->v); median %.3f / %.3f ms\n",
              Percentile(toSoftware.stream.delaysMs, 99) - Percentile(direct.stream.delaysMs, 99),
              Percentile(toValidator.stream.delaysMs, 99) - Percentile(direct.stream.delaysMs, 99),
              Percentile(toSoftware.stream.delaysMs, 50) - Percentile(direct.stream.delaysMs, 50),
              Percentile(toValidator.stream.delaysMs, 50) - Percentile(direct.stream.delaysMs, 50));
  std::printf("  peak memory of the tap: %.1f MiB\n", vc::bench::StatusMiB(tap.pid(), "VmHWM"));
  ::close(software);
  tap.Signal(SIGTERM);
  std::string how;
  if (!tap.WaitExit(std::chrono::seconds(10), &how)) Die("the tap did not end: " + how);
  const std::string out = vc::bench::ReadText(dir + "/tap.out");
  const std::size_t lines = std::size_t(std::count(out.begin(), out.end(), '\n'));
  std::printf("  the tap wrote %zu lines (%zu bytes) to standard output and error, and its log\n",
              lines, out.size());
  return 0;
}
