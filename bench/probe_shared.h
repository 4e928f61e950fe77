#pragma once

// The page the benchmark driver and the log probe (loaded into the console with LD_PRELOAD)
// share through a memory-mapped file: the probe counts the lines the Serial I/O Monitor gains
// and stamps them; the driver reads the figures while the console runs, without asking it
// anything and without a timer in the console.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vc::bench {

inline constexpr uint64_t kProbeMagic = 0x31626f7270637600;  // "\0vcprob1"

struct ProbeShared {
  uint64_t magic;
  // Written by the driver before the console starts: how many line times `trace` can hold, and
  // whether the probe should also stamp each line with the process's CPU time.
  uint64_t traceCapacity;
  uint64_t stampCpu;
  // 1 once the probe has found the log widget and listens to it.
  std::atomic<uint64_t> attached;
  // Lines the monitor showed since the probe attached (each batch tells how many came).
  std::atomic<uint64_t> lines;
  // CLOCK_MONOTONIC and, when stampCpu is set, CLOCK_PROCESS_CPUTIME_ID at the latest line, in ns.
  std::atomic<uint64_t> lastLineNs;
  std::atomic<uint64_t> lastLineCpuNs;
  // Clicks on checkStatusButton the probe has made on request (SIGUSR1).
  std::atomic<uint64_t> clicks;
  // Batches the monitor showed (its linesShown signals with lines in them).
  std::atomic<uint64_t> batches;
  // The console's system calls, counted by the probe's wrappers of read, write, writev, sendmsg
  // and recvmsg, all threads: writes to an eventfd are events posted to a thread's own event
  // loop (or another's) to wake it, reads of one the loop's taking of those wake-ups; reads of a
  // terminal are the serial line's; writes to and reads from a socket the X connection's.
  std::atomic<uint64_t> eventfdWrites;
  std::atomic<uint64_t> eventfdReads;
  std::atomic<uint64_t> serialReads;
  std::atomic<uint64_t> socketWrites;
  std::atomic<uint64_t> socketReads;
  // The waits of the console's loops (its wrappers of poll and ppoll, all threads) that slept,
  // as the thread's voluntary context switches tell, counted by what ended them: an eventfd
  // alone (an event posted to the loop woke it), the time-out (a timer), anything else (the
  // serial line, the X connection).
  std::atomic<uint64_t> eventfdWakeups;
  std::atomic<uint64_t> timeoutWakeups;
  std::atomic<uint64_t> otherWakeups;
  // CLOCK_MONOTONIC of line i, for the first traceCapacity lines.
  uint64_t trace[1];
};

inline constexpr std::size_t ProbeFileSize(uint64_t traceCapacity) {
  return sizeof(ProbeShared) + sizeof(uint64_t) * (traceCapacity > 0 ? traceCapacity - 1 : 0);
}

static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared counters must be lock-free");

}  // namespace vc::bench
