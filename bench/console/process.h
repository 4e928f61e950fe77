#pragma once

// The benchmark's children: each in a process group of its own, stopped gracefully (SIGTERM, on
// which the programs save their settings) and then killed with its whole group, and killed too
// when this program dies or is interrupted. The display (an Xvfb of our own) and the private
// D-Bus session bus are such children.
//
// Not tests/support's ChildProcess: that one has no process group, no graceful stop, no search
// of PATH and no record of live children for a signal handler; the bench needs all four.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/console/common.h"

namespace vc::bench {

// For SIGINT, SIGTERM and SIGHUP: kills every live child's group and exits with status 130.
void KillAllChildren(int);

class Process {
 public:
  struct Launch {
    std::vector<std::string> argv;                               // argv[0] is looked up in PATH
    std::map<std::string, std::optional<std::string>> env = {};  // nullopt: removed
    std::string cwd = {};
    std::string output = "/dev/null";  // standard output and error, appended
  };

  explicit Process(const Launch& launch);
  ~Process() { Stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  std::string HowEnded() const;

  // SIGTERM (the programs save their settings on it), then SIGKILL for the whole group.
  void Stop(uint64_t grace = 3 * kSec);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// An X server of our own on a free display number, for as long as the object lives.
class Xvfb {
 public:
  explicit Xvfb(const std::string& logPath);
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Process> process_;
  std::string display_;
};

// A private D-Bus session bus with its socket in `tmp`, so that no program under test finds or
// leaves anything in a bus of the machine's. `address` gets its address, or "disabled:" (said on
// standard output) when it did not come up.
std::unique_ptr<Process> StartSessionBus(const std::string& tmp, std::string& address);

}  // namespace vc::bench
