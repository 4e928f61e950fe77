#pragma once

// The real programs run as child processes of a test: the console, the virtual validator.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vc::harness {

using Clock = std::chrono::steady_clock;

// How a run to the end went.
struct Finished {
  std::optional<int> status;  // the exit status; nullopt when killed (then `how` says why)
  std::string how;
  std::string out, err;
};

// A child process that is killed (SIGKILL) and reaped when the object goes, unless it has
// already ended, so a failing or timed-out test leaves nothing running. It also dies with the
// test binary, and inherits none of the test's descriptors beyond its standard streams.
class ChildProcess {
 public:
  struct Launch {
    std::vector<std::string> argv = {};           // argv[0]: the executable's path
    std::map<std::string, std::string> env = {};  // added to (or replacing) this process's own
    std::vector<std::string> unset = {};          // removed from this process's own
    std::string cwd = {};                         // empty: this process's
    std::string outputPath = {};                  // stdout and stderr; empty: /dev/null
    bool pipeOutput = false;  // stdout and stderr each into a pipe of its own (ReadSome) instead
    bool stdinPipe = false;   // else /dev/null
    // A session of its own whose controlling terminal is this one (as a shell in a terminal
    // window has); empty: the test's own session.
    std::string controllingTerminal = {};
  };
  enum class Stream { Out, Err };

  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Signal(int signo) const;
  // Writes to the child's standard input (launch.stdinPipe).
  bool WriteStdin(const std::string& text);
  // The child sees the end of its standard input.
  void CloseStdin();
  // The reader of the child's standard output goes away (launch.pipeOutput), as when a pipe's
  // far end exits: the child's next write there fails with EPIPE or ends it with SIGPIPE.
  void CloseOutput();
  bool Running();
  // The exit status when the process ended normally within `timeout`; nullopt otherwise (then
  // `description` says how it ended or that it is still running).
  std::optional<int> WaitExit(Clock::duration timeout, std::string* description = nullptr);
  // As a shell tells it: the exit status, or 128 + the number of the signal that ended the
  // process; nullopt when it is still running after `timeout`.
  std::optional<int> WaitShellStatus(Clock::duration timeout);
  // Appends to `into` what the child wrote to `stream` (launch.pipeOutput), once some comes;
  // false at the end of the stream or when nothing came before `deadline`.
  bool ReadSome(Stream stream, std::string& into, Clock::time_point deadline);

 private:
  friend Finished RunToEnd(Launch launch, Clock::duration bound);
  void WaitUntilEnded(Clock::duration timeout);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  int rawStatus_ = 0;
};

// The variables that tell Qt where to show a window; unset them to run as without a display.
inline const std::vector<std::string> kDisplayVariables = {"DISPLAY", "QT_QPA_PLATFORM",
                                                           "WAYLAND_DISPLAY"};

// Runs `launch` to its end with its standard output and error kept apart (pipeOutput is
// implied), or kills the run after a generous `bound`.
Finished RunToEnd(ChildProcess::Launch launch, Clock::duration bound = std::chrono::seconds(20));

}  // namespace vc::harness
