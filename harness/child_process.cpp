/*
 * Starts a program with fork and execve, feeds and reads it through pipes, and collects how it
 * ended. The constructor prepares everything that allocates memory before the fork, so that the
 * child makes only system calls. Afterwards Running is the one place that reaps during normal use:
 * it stores the raw wait status and sets reaped_, which the waiting methods, Signal and the
 * destructor rely on. RunToEnd drives the same class from launch to end, emptying both output
 * pipes before it waits for the exit status.
 */
#include "harness/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vc::harness {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(10);

// A deadline already past gives 0, so poll only looks and returns; a negative number would make it
// wait without end. The upper bound keeps the value within an int.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Setting the caller's descriptor to -1 makes a second close do nothing, so the destructor can
// follow CloseStdin or CloseOutput without closing a number that has since been reused.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const Launch& launch) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Removals come before additions, so a name in both unset and env ends up with the value from
  // env.
  for (const auto& name : launch.unset) env.erase(name);
  for (const auto& [name, value] : launch.env) env[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  // These pointers lead into the strings of envText, which must not grow or change from here until
  // execve.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (args.empty()) throw std::runtime_error("no program to run");

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
  // write end would hold back the end of the stream. The copies dup2 makes in the child lack the
  // flag and survive execve.
  if (launch.stdinPipe && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (launch.pipeOutput && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  const std::string output = launch.outputPath.empty() ? "/dev/null" : launch.outputPath;
  const std::string terminal = launch.controllingTerminal;

  // Taken before the fork: if the parent dies before the child's prctl takes effect, no death
  // signal comes, and the changed parent id is the only sign of it.
  const pid_t parent = ::getpid();
  // Past this point the child can report trouble only by its exit status: 126 when the setup
  // fails, 127 when execve does. The constructor returns normally in both cases.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on. A test binary killed outright (a ctest
    // timeout) takes its children with it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
    const int stdinFd = launch.stdinPipe ? in[0] : ::open("/dev/null", O_RDONLY);
    if (stdinFd < 0 || ::dup2(stdinFd, 0) < 0) ::_exit(126);
    if (launch.pipeOutput) {
      if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(126);
    } else {
      // Both streams share one open file in append mode, so their output lands in the order
      // written and earlier content stays.
      const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0) ::_exit(126);
    }
    // Nothing of the test's own may leak in: a child holding the master of a test's
    // pseudo-terminal would keep that line alive after the test has hung it up.
    ::closefrom(3);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    if (!terminal.empty()) {
      // Opened by a session leader without one, it becomes the controlling terminal.
      if (::setsid() < 0) ::_exit(126);
      const int fd = ::open(terminal.c_str(), O_RDWR);
      if (fd < 0) ::_exit(126);
      ::close(fd);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent gives up the child's ends. If it kept a write end of an output pipe, reading would
  // never reach the end of the stream.
  if (launch.stdinPipe) {
    ::close(in[0]);
    stdinFd_ = in[1];
  }
  if (launch.pipeOutput) {
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
}

ChildProcess::~ChildProcess() {
  CloseFd(stdinFd_);
  // Once reaped, the process number may belong to another process, so it must be neither signalled
  // nor waited for again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
}

bool ChildProcess::Signal(int signo) const { return !reaped_ && ::kill(pid_, signo) == 0; }

bool ChildProcess::WriteStdin(const std::string& text) {
  if (stdinFd_ < 0) return false;
  // The child may already be gone; a broken pipe is a failed write, not the end of the test.
  struct sigaction ignore {
  }, old{};
  // The disposition belongs to the whole process, so the previous one is put back right after the
  // write.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  const ssize_t written = ::write(stdinFd_, text.data(), text.size());
  ::sigaction(SIGPIPE, &old, nullptr);
  // A short write counts as failure, though the child may already have received the first part.
  return written == ssize_t(text.size());
}

void ChildProcess::CloseStdin() { CloseFd(stdinFd_); }

void ChildProcess::CloseOutput() { CloseFd(outFd_); }

bool ChildProcess::Running() {
  if (reaped_) return false;
  // With WNOHANG, waitpid gives 0 while the child runs and its number once it has ended. That
  // succeeds only once per child, so the status is kept in rawStatus_.
  if (::waitpid(pid_, &rawStatus_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// Looks every 10 ms, and at least once even with a zero timeout, so a child that has already ended
// is still noticed.
void ChildProcess::WaitUntilEnded(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running() && Clock::now() < deadline) ::poll(nullptr, 0, int(kPollPeriod.count()));
}

std::optional<int> ChildProcess::WaitExit(Clock::duration timeout, std::string* description) {
  WaitUntilEnded(timeout);
  std::string how;
  std::optional<int> status;
  if (!reaped_) {
    how = "still running";
  } else if (WIFEXITED(rawStatus_)) {
    status = WEXITSTATUS(rawStatus_);
    how = "exited with " + std::to_string(*status);
  } else if (WIFSIGNALED(rawStatus_)) {
    how = std::string("killed by signal ") + ::strsignal(WTERMSIG(rawStatus_));
  }
  if (description) *description = how;
  return status;
}

std::optional<int> ChildProcess::WaitShellStatus(Clock::duration timeout) {
  WaitUntilEnded(timeout);
  if (!reaped_) return std::nullopt;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(rawStatus_) ? WEXITSTATUS(rawStatus_) : 128 + WTERMSIG(rawStatus_);
}

bool ChildProcess::ReadSome(Stream stream, std::string& into, Clock::time_point deadline) {
  const int fd = stream == Stream::Out ? outFd_ : errFd_;
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // A closed far end also wakes poll; the read then returns 0 and the result is false, as it is on
  // a timeout.
  if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
  char buffer[4096];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count <= 0) return false;
  into.append(buffer, std::size_t(count));
  return true;
}

Finished RunToEnd(ChildProcess::Launch launch, Clock::duration bound) {
  launch.pipeOutput = true;
  const auto deadline = Clock::now() + bound;
  ChildProcess child(launch);
  Finished finished;
  // Both streams are read as they come, so that a child writing much to one never blocks.
  pollfd fds[2] = {{child.outFd_, POLLIN, 0}, {child.errFd_, POLLIN, 0}};
  std::string* into[2] = {&finished.out, &finished.err};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    // Waits in slices of 100 ms so that the deadline is checked again even when the child stays
    // silent.
    if (::poll(fds, 2, 100) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with text still in the pipe, so reading goes on until read itself
      // returns 0 or fails.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;  // poll skips it; the child's destructor closes it
        --open;
      }
    }
  }
  // A stream can end before its process does, so the rest of the bound goes to the exit. With none
  // left, WaitExit still looks once.
  const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
  finished.status = child.WaitExit(left, &finished.how);
  if (child.Running()) finished.how = "still running; killed";  // by the destructor
  return finished;
}

}  // namespace vc::harness
