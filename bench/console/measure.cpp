/*
 * Reads a process's CPU use, memory and open files from /proc, and turns readings into percentiles
 * and printable lists. CpuOf adds up the scheduler's figures over the threads, and WaitIdle
 * compares successive CpuOf samples to tell work from idling while it keeps the line served.
 */
#include "bench/console/measure.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bench/console/common.h"

namespace vc::bench {

namespace fs = std::filesystem;

Cpu CpuOf(pid_t pid) {
  Cpu cpu;
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold blanks or ')', so splitting starts
  // after the last one.
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    std::string word;
    while (fields >> word) f.push_back(word);
    // After the command: state is field 3, utime 14, stime 15 (1-based over the whole line).
    if (f.size() > 12) {
      // f[0] is field 3, so field 14 is f[11] and field 15 is f[12].
      cpu.seconds = static_cast<double>(std::stoull(f[11]) + std::stoull(f[12])) /
                    static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream in(ReadText(task.path().string() + "/schedstat"));
    uint64_t runNs = 0, waitNs = 0, slices = 0;
    if (in >> runNs) cpu.ns += runNs;
    if (in >> waitNs >> slices) cpu.slices += slices;
  }
  return cpu;
}

double StatusMiB(pid_t pid, const std::string& key) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    // With the colon, a key can't match a longer name that starts with it.
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream value(line.substr(key.size() + 1));
      double kb = 0;
      value >> kb;
      return kb / 1024.0;
    }
  }
  return NAN;
}

bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(fd.path(), ec2).string() == path) return true;
  }
  return false;
}

uint64_t WaitIdle(pid_t pid, Pty& line, uint64_t quiet, uint64_t limit, bool* timedOut) {
  constexpr uint64_t kStep = 10 * kMs;
  const uint64_t start = NowNs();
  uint64_t lastWorking = start;
  uint64_t lastCpu = CpuOf(pid).ns;
  uint64_t lastSample = start;
  *timedOut = false;
  for (;;) {
    line.Wait(kStep);
    const uint64_t now = NowNs();
    const uint64_t cpu = CpuOf(pid).ns;
    // Measured against the step's real length, which may differ from kStep: 3 ms of CPU in 10 ms
    // is work (12 >= 10), 2 ms is not (8 < 10).
    if ((cpu - lastCpu) * 4 >= now - lastSample) lastWorking = now;
    lastCpu = cpu;
    lastSample = now;
    // The last working moment, not now, so the quiet period is not charged to the program.
    if (now - lastWorking >= quiet) return lastWorking;
    if (now - start > limit) {
      *timedOut = true;
      return now;
    }
  }
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  // Interpolates between neighbours: for 10, 20, 30, 40 and p = 50 the rank is 1.5, which gives
  // 25. At p = 100 the rank is 3 and hi is held at 3.
  const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const auto hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

std::string List(const std::vector<double>& values, const char* format) {
  std::string out;
  char buf[32];
  for (double v : values) {
    std::snprintf(buf, sizeof buf, format, v);
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

}  // namespace vc::bench
