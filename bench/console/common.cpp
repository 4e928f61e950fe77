/*
 * Gives the benchmarks their monotonic clock, a fatal exit with a message, and whole-file reading
 * and writing. Times stay in whole nanoseconds, and Sec turns a difference into seconds for the
 * figures.
 */
#include "bench/console/common.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vc::bench {

uint64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kSec + static_cast<uint64_t>(ts.tv_nsec);
}

double Sec(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

void Die(const std::string& what) {
  // The name it was started by: console_bench, line_loss_bench.
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(2);
}

// A file that cannot be opened yields an empty string, just as an empty file does.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Die("cannot write " + path);
}

}  // namespace vc::bench
