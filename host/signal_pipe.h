#pragma once

#include <csignal>
#include <vector>

namespace vc {

// SIGINT, SIGTERM and SIGHUP turned into a byte (the signal's number) on a pipe, so that a poll
// loop or an event loop sees them among its descriptors and ends the program from there, never
// from inside a handler. One at a time in a process; the handlers that were there before come
// back when it goes.
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // False when the pipe could not be made, or another SignalPipe is installed.
  [[nodiscard]] bool Installed() const { return installed_; }
  // The end to wait on for something to read; -1 when not installed.
  [[nodiscard]] int ReadEnd() const;
  // The signals that came since the last call, oldest first; never blocks.
  [[nodiscard]] std::vector<int> Take();

 private:
  bool installed_ = false;
  struct sigaction previous_[3] = {};
};

// "SIGTERM", "SIGHUP", "SIGINT"; "a signal" for any other.
[[nodiscard]] const char* SignalName(int signo);

// A write that fails (a reader of standard output that went away, a limit on file sizes) fails
// as a write, with an error the program reports, instead of ending the program.
void SurviveFailedWrites();

}  // namespace vc
