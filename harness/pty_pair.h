#pragma once

// A pseudo-terminal pair for tests that need a real serial line: the test holds the master end
// and plays the far side, the code under test opens the slave as its serial device.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vc::harness {

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      Fail("posix_openpt");
    }
    char name[256] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
    slavePath_ = name;
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
    // Raw from the start, so that nothing written before the port configures the line is
    // echoed back or translated.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) Fail("open slave");
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_; }

  // Makes `linkPath` a symbolic link to the slave, as an operator links comN to a device.
  bool LinkSlaveAs(const std::string& linkPath) const {
    return ::symlink(slavePath_.c_str(), linkPath.c_str()) == 0;
  }

  // Writes what the line takes now without blocking; returns how many bytes went.
  size_t WriteSome(std::string_view bytes) {
    if (master_ < 0 || bytes.empty()) return 0;
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  // Writes everything, waiting for room; only for amounts the line buffers on its own (a few
  // hundred bytes), since nobody reads the other end while this blocks.
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = WriteSome(bytes);
      bytes.remove_prefix(n);
      if (n == 0) {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
      }
    }
    return true;
  }

  // What the port under test has sent and nobody read yet; never blocks.
  std::string ReadAvailable() {
    std::string out;
    char chunk[4096];
    for (;;) {
      if (master_ < 0) return out;
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) return out;  // EAGAIN: nothing more now; EIO: the slave is closed
      out.append(chunk, static_cast<size_t>(n));
    }
  }

  // The line as the slave has it now (on Linux the master reports the slave's settings).
  termios SlaveTermios() const {
    termios tio{};
    ::tcgetattr(master_, &tio);
    return tio;
  }

  // The far side goes away: the slave sees a hang-up, and its device node disappears.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    throw std::runtime_error(std::string("pty: ") + what + " failed, errno " +
                             std::to_string(errno));
  }

  int master_ = -1;
  std::string slavePath_;
};

}  // namespace vc::harness
