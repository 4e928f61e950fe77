#pragma once

// A pseudo-terminal pair for tests and benchmarks that need a real serial line, the one the
// simulator and the tap offer (host/pseudo_terminal.h): the test holds the master end and plays
// the far side, the code under test opens the slave as its serial device.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/pseudo_terminal.h"

namespace vc::harness {

class PtyPair {
 public:
  PtyPair() {
    std::string error;
    std::optional<PseudoTerminal> terminal = PseudoTerminal::Open(error);
    if (!terminal) throw std::runtime_error("pty: " + error);
    slavePath_ = terminal->slavePath();
    terminal_.emplace(std::move(*terminal));
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return terminal_ ? terminal_->master() : -1; }

  // Makes `linkPath` a symbolic link to the slave, as an operator links comN to a device.
  bool LinkSlaveAs(const std::string& linkPath) const {
    return ::symlink(slavePath_.c_str(), linkPath.c_str()) == 0;
  }

  // Writes what the line takes now without blocking; returns how many bytes went.
  size_t WriteSome(std::string_view bytes) {
    if (Master() < 0 || bytes.empty()) return 0;
    const ssize_t n = ::write(Master(), bytes.data(), bytes.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  // Writes everything, waiting for room; only for amounts the line buffers on its own (a few
  // hundred bytes), since nobody reads the other end while this blocks.
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t n = WriteSome(bytes);
      bytes.remove_prefix(n);
      if (n == 0) {
        pollfd p{Master(), POLLOUT, 0};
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
      if (Master() < 0) return out;
      const ssize_t n = ::read(Master(), chunk, sizeof chunk);
      if (n <= 0) return out;  // EAGAIN: nothing more now; EIO: the slave is closed
      out.append(chunk, static_cast<size_t>(n));
    }
  }

  // The line as the slave has it now (on Linux the master reports the slave's settings).
  termios SlaveTermios() const {
    termios tio{};
    ::tcgetattr(Master(), &tio);
    return tio;
  }

  // The far side goes away: the slave sees a hang-up, and its device node disappears.
  void CloseMaster() { terminal_.reset(); }

 private:
  std::optional<PseudoTerminal> terminal_;
  std::string slavePath_;
};

}  // namespace vc::harness
