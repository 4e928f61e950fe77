#pragma once

// The benchmarks, each run as one section of the output: a heading, a line per program, and the
// goal it is held to. Each file of this folder named after a benchmark holds one.

#include <cstddef>
#include <cstdint>

#include "bench/console/programs.h"

namespace vc::bench {

// Which floods to run: `bytes` random bytes (from `seed`) as fast as the line takes them.
struct FloodChoice {
  std::size_t bytes = 0;
  uint32_t seed = 0;
  bool compared = false;  // "flood": ours, and CuteCom beside it
  bool recorded = false;  // "flood-record": ours keeping a session record, against ours without
};

// The floods chosen (flood.cpp); when both run, ours without a record is run once, for both.
void RunFlood(const Setup& setup, const FloodChoice& choice, bool withCuteCom);

// Random bytes at line rate for `seconds`; with `plain`, ours once more on bytes that change
// nothing but the log (paced.cpp).
// `recorded`: ours once more with a session record (--log).
void RunPaced(const Setup& setup, double seconds, uint32_t seed, bool plain, bool withCuteCom,
              bool recorded);

// The same stream in bursts, every 10 ms and every 16 ms the bytes due by then, ours and CuteCom
// for each (paced.cpp).
void RunPacedBursts(const Setup& setup, double seconds, uint32_t seed, bool withCuteCom);

// The port open and nothing on the line for `seconds` (idle.cpp).
void RunIdle(const Setup& setup, double seconds, bool withCuteCom);

// `queries` status queries of ours waiting for a reply that never comes (status_query.cpp).
void RunStatusQuery(const Setup& setup, int queries);

#ifdef VC_BENCH_X11
// Launch to first mapped window and memory after 2 s idle, `runs` times after one untimed run
// (startup.cpp).
void RunStartup(const Setup& setup, int runs, bool withCuteCom);
#endif

}  // namespace vc::bench
