#pragma once

// A child process in a session of its own whose controlling terminal is a given terminal, as a
// shell in a terminal window has: a terminal no serial tool may take over.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vc::testing {

class SessionOnTerminal {
 public:
  explicit SessionOnTerminal(const std::string& terminal) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      // Opened by a session leader without one, it becomes the controlling terminal.
      const int fd = ::open(terminal.c_str(), O_RDWR);
      (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    started_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~SessionOnTerminal() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SessionOnTerminal(const SessionOnTerminal&) = delete;
  SessionOnTerminal& operator=(const SessionOnTerminal&) = delete;

  // The terminal is the child's controlling terminal.
  bool Started() const { return started_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace vc::testing
