#pragma once

// One end of a serial line as a program of the test's own holds it: the pseudo-terminal that a
// program under test (the virtual validator, the tap) offers, opened through its link.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vc::testing {

class LineEnd {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  // Every wait is bounded by `timeout`.
  explicit LineEnd(const std::string& path, Clock::duration timeout = std::chrono::seconds(10))
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), timeout_(timeout) {}
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;
  ~LineEnd() { Close(); }

  bool isOpen() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Everything, waiting for room; false when the line took not all of it in time.
  bool Write(const Bytes& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + timeout_;
    while (done < bytes.size() && Clock::now() < deadline) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += std::size_t(n);
        continue;
      }
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
    return done == bytes.size();
  }
  // Up to `count` bytes; fewer only when they do not come in time.
  Bytes Read(std::size_t count) {
    Bytes bytes;
    const auto deadline = Clock::now() + timeout_;
    while (bytes.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
      uint8_t buffer[65536];
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  Bytes Exchange(const Bytes& command, std::size_t replyCount) {
    if (!Write(command)) return {};
    return Read(replyCount);
  }

 private:
  static int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<long long>(0, left.count()));
  }

  int fd_;
  Clock::duration timeout_;
};

}  // namespace vc::testing
