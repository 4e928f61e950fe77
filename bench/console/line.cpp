/*
 * Plays the far side of a serial line on a pseudo-terminal master and makes the byte streams sent
 * down it. Service is the core: it drains what the program wrote, counts status requests and may
 * answer them, and the waiting and sending methods call it so the program's output does not pile
 * up. Flood sends as fast as the line allows, while Paced and Bursts follow a schedule counted
 * from a start time and return a time stamp for each byte.
 */
#include "bench/console/line.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "bench/console/common.h"

namespace vc::bench {

Pty::Pty() {
  // Our children inherit what is not close-on-exec: a program holding the master of its own
  // line would keep that line alive.
  const int flags = ::fcntl(master(), F_GETFD);
  if (flags < 0 || ::fcntl(master(), F_SETFD, flags | FD_CLOEXEC) != 0) Die("fcntl");
  // Held open by us, so the master never sees a hang-up between two programs.
  keep_ = ::open(slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep_ < 0) Die("open " + slavePath());
}

Pty::~Pty() { ::close(keep_); }

// Reads until nothing is left, which relies on the master being non-blocking. Bytes other than the
// status request are discarded.
void Pty::Service() {
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(master(), buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != kGetStatus) continue;
      ++requests;
      lastRequestNs = NowNs();
      if (answer) {
        const uint8_t reply[4] = {kGetStatus, 0, 0, 0};
        [[maybe_unused]] const ssize_t w = ::write(master(), reply, sizeof reply);
      }
    }
  }
}

void Pty::Wait(uint64_t ns, const std::function<bool()>& until) {
  const uint64_t deadline = NowNs() + ns;
  for (;;) {
    Service();
    if (until && until()) return;
    const uint64_t now = NowNs();
    if (now >= deadline) return;
    // Sleeps at most 2 ms at a time, so a condition that changes without any input on the line is
    // still noticed soon.
    const uint64_t step = std::min<uint64_t>(deadline - now, 2 * kMs);
    pollfd p{master(), POLLIN, 0};
    const timespec ts{0, static_cast<long>(step)};
    ::ppoll(&p, 1, &ts, nullptr);
  }
}

// The stall time runs from the last write that took bytes, not from the beginning, so a slow but
// steady reader never fails.
bool Pty::Flood(std::string_view bytes, uint64_t stall) {
  uint64_t lastProgress = NowNs();
  while (!bytes.empty()) {
    pollfd p{master(), POLLIN | POLLOUT, 0};
    ::poll(&p, 1, 100);
    if (p.revents & POLLIN) Service();
    if (p.revents & POLLOUT) {
      const ssize_t n = ::write(master(), bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        lastProgress = NowNs();
      }
    }
    if (NowNs() - lastProgress > stall) return false;
  }
  return true;
}

void Pty::ServiceUntil(uint64_t due) {
  for (;;) {
    Service();
    const uint64_t now = NowNs();
    if (now >= due) return;
    pollfd p{master(), POLLIN, 0};
    // Split because ppoll rejects a nanosecond part of a full second or more: 2.5 s becomes 2 and
    // 500,000,000. The return above keeps the unsigned difference from wrapping.
    const timespec ts{static_cast<time_t>((due - now) / kSec),
                      static_cast<long>((due - now) % kSec)};
    ::ppoll(&p, 1, &ts, nullptr);
  }
}

std::vector<uint64_t> Pty::Paced(std::string_view bytes, uint64_t start, double perSecond) {
  std::vector<uint64_t> written(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Counted from the start and not from the previous byte, so one late write does not delay the
    // rest. At 1920 per second, byte 960 is due after 0.5 s.
    const uint64_t due = start + static_cast<uint64_t>(static_cast<double>(i) * 1e9 / perSecond);
    ServiceUntil(due);
    // Stamped before the write, so time spent waiting for a full line counts towards the byte's
    // delay.
    written[i] = NowNs();
    while (::write(master(), bytes.data() + i, 1) != 1) {
      pollfd p{master(), POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  return written;
}

std::vector<uint64_t> Pty::Bursts(std::string_view bytes, uint64_t start, double perSecond,
                                  uint64_t period) {
  std::vector<uint64_t> written(bytes.size());
  std::size_t sent = 0;
  // Ticks begin at 1, one period after the start. At 1920 per second and 10 ms, the first tick has
  // 19.2 byte times behind it and sends 20 bytes, as byte 0 is due at the start itself; the second
  // brings the total to 39.
  for (uint64_t tick = 1; sent < bytes.size(); ++tick) {
    const uint64_t due = start + tick * period;
    ServiceUntil(due);
    // The bytes whose time has come, a byte time each from the start.
    const auto upTo = std::min<std::size_t>(
        bytes.size(),
        static_cast<std::size_t>(static_cast<double>(due - start) * perSecond / 1e9) + 1);
    const uint64_t now = NowNs();
    while (sent < upTo) {
      const ssize_t n = ::write(master(), bytes.data() + sent, upTo - sent);
      if (n > 0) {
        // If the line takes a burst in pieces, the later pieces keep the stamp taken before the
        // first.
        for (std::size_t i = sent; i < sent + static_cast<std::size_t>(n); ++i) written[i] = now;
        sent += static_cast<std::size_t>(n);
        continue;
      }
      pollfd p{master(), POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  return written;
}

namespace {

bool ChangesWindow(uint8_t code) { return (code >= 1 && code <= 16) || code == 120 || code == 121; }

}  // namespace

// The same seed, length and plain setting repeat the same bytes. A rejected code is drawn again,
// which shifts the later draws, so a plain stream is not the ordinary one with a few bytes
// replaced.
std::string RandomBytes(std::size_t n, uint32_t seed, bool plain) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (auto& c : out) {
    auto code = static_cast<uint8_t>(byte(gen));
    while (plain && ChangesWindow(code)) code = static_cast<uint8_t>(byte(gen));
    c = static_cast<char>(code);
  }
  return out;
}

std::size_t VendCount(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b >= 1 && b <= 16;
  }));
}

}  // namespace vc::bench
