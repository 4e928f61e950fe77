#pragma once

// What the benchmarks read of a running program, from /proc, and the figures made of readings.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/console/line.h"

namespace vc::bench {

struct Cpu {
  double seconds = 0;   // utime + stime, all threads (clock-tick resolution)
  uint64_t ns = 0;      // sum of the threads' run time (nanoseconds)
  uint64_t slices = 0;  // times the threads were put on a CPU: wake-ups, roughly
};

[[nodiscard]] Cpu CpuOf(pid_t pid);

// A "Vm...:" figure of /proc/PID/status in MiB.
[[nodiscard]] double StatusMiB(pid_t pid, const std::string& key);

// Whether `pid` has `path` open.
[[nodiscard]] bool HasOpen(pid_t pid, const std::string& path);

// Waits until `pid` has stopped working: no 10 ms step in the last `quiet` in which it used a
// quarter of a core or more, at most `limit`. Returns the end of its last working step. (A
// program that merely sits there still wakes now and then, a cursor blinking say, but for well
// under a quarter of 10 ms.)
uint64_t WaitIdle(pid_t pid, Pty& line, uint64_t quiet, uint64_t limit, bool* timedOut);

[[nodiscard]] double Percentile(std::vector<double> values, double p);

// `values` each printed with `format`, separated by blanks.
[[nodiscard]] std::string List(const std::vector<double>& values, const char* format);

}  // namespace vc::bench
