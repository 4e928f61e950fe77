#pragma once

// The line: a pseudo-terminal whose master we hold and whose far side we play. The program under
// test opens the slave. And the byte streams sent down it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/console/common.h"
#include "harness/pty_pair.h"

namespace vc::bench {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return pair_.Master(); }
  const std::string& slavePath() const { return pair_.SlavePath(); }

  // The peer's side of the protocol, run in every wait: takes what the program sent and, while
  // `answer` is on, replies to each status request with a status of all channels enabled and
  // escrow off, so that start-up queries end at once instead of timing out.
  bool answer = true;
  uint64_t requests = 0;       // status requests seen
  uint64_t lastRequestNs = 0;  // when the last one was read

  void Service();
  // Serves the line (see Service) until the monotonic clock reaches `due`, in nanoseconds.
  void ServiceUntil(uint64_t due);

  // Waits up to `ns` (or until `until` holds), serving the line meanwhile.
  void Wait(uint64_t ns, const std::function<bool()>& until = nullptr);

  // Writes all of `bytes` as fast as the line takes them; false when it stopped taking them for
  // `stall` (the reader is gone or stuck).
  bool Flood(std::string_view bytes, uint64_t stall = 30 * kSec);

  // One byte every 1/perSecond s from `start` (CLOCK_MONOTONIC); returns when each went.
  std::vector<uint64_t> Paced(std::string_view bytes, uint64_t start, double perSecond);

  // The same stream as an adapter delivers it: every `period` ns from `start`, all the bytes due
  // by then (one every 1/perSecond s) in one write; returns when each went.
  std::vector<uint64_t> Bursts(std::string_view bytes, uint64_t start, double perSecond,
                               uint64_t period);

 private:
  harness::PtyPair pair_;  // master non-blocking, line raw from the start
  int keep_ = -1;
};

// `plain`: no byte that does more than log a line (no vend lamp, no busy or ready lock-out), to
// tell the log's own cost from the rest of the window's.
std::string RandomBytes(std::size_t n, uint32_t seed, bool plain = false);

std::size_t VendCount(std::string_view bytes);

}  // namespace vc::bench
