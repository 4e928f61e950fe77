/*
 * Starts, watches and stops child processes, and brings up an X server and a D-Bus bus on top of
 * that. A Process forks into its own group and enters that group in a table which KillAllChildren
 * reads from a signal handler. Running and Stop reap the child and keep its exit status, from
 * which HowEnded makes its text. Stop takes the group out of the table again.
 */
#include "bench/console/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace vc::bench {
namespace {

namespace fs = std::filesystem;

// Process groups of children still alive, for the signal handler (which may read only this).
constexpr int kMaxChildren = 64;
// A 0 marks a free slot.
volatile sig_atomic_t liveGroups[kMaxChildren] = {};

void AddGroup(pid_t group) {
  for (auto& slot : liveGroups) {
    if (slot == 0) {
      slot = group;
      return;
    }
  }
}

void RemoveGroup(pid_t group) {
  for (auto& slot : liveGroups)
    if (slot == group) slot = 0;
}

// This process's environment with `changes` applied, as NAME=VALUE strings.
std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied over the inherited values: nullopt removes a name, while an empty string keeps it with
  // an empty value.
  for (const auto& [name, value] : changes) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  return envStrings;
}

// The pointers reach into `strings`, which must stay alive and unchanged while they are used. The
// null at the end is what exec takes as the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Makes only calls that are allowed in a signal handler. _exit skips destructors, so no Process
// gets its graceful stop here.
void KillAllChildren(int) {
  for (const auto& group : liveGroups)
    if (group > 0) ::kill(-group, SIGKILL);
  ::_exit(130);
}

Process::Process(const Launch& launch) {
  // The argument and environment arrays are built before the fork, so the child need not allocate
  // memory for them.
  std::vector<std::string> envStrings = Environment(launch.env);
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv = Pointers(args);

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) Die("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; the changed parent
    // pid gives that away.
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(127);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  // Parent and child both call setpgid, since either may run first; the group must exist before it
  // can be killed by its number.
  AddGroup(pid_);
}

// waitpid hands out a status only once, so it is kept for HowEnded and later calls return early.
bool Process::Running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return !reaped_;
}

// Does not ask the system: it says "still running" until Running or Stop has reaped the child.
std::string Process::HowEnded() const {
  if (!reaped_) return "still running";
  if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return std::string("killed by ") + strsignal(WTERMSIG(status_));
  return "ended";
}

void Process::Stop(uint64_t grace) {
  // After a first Stop pid_ is -1, so the destructor's call does nothing.
  if (pid_ <= 0) return;
  if (Running()) {
    ::kill(pid_, SIGTERM);
    // With a grace of 0 the SIGKILL follows the SIGTERM at once.
    const uint64_t deadline = NowNs() + grace;
    while (Running() && NowNs() < deadline) ::usleep(10'000);
  }
  ::kill(-pid_, SIGKILL);  // leftovers of the group, or the process itself
  if (!reaped_) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = status;
  }
  RemoveGroup(pid_);
  pid_ = -1;
}

Xvfb::Xvfb(const std::string& logPath) {
  // The write end is inherited by the server, which picks a free display number and writes it
  // there, ending with a newline, once it is ready.
  int fds[2];
  if (::pipe(fds) != 0) Die("pipe");
  process_ = std::make_unique<Process>(
      Process::Launch{{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp", "-noreset"},
                      {},
                      {},
                      logPath});
  ::close(fds[1]);
  // With our copy of the write end closed, a server that dies shows up as end of file and ends the
  // loop before the 15 s are over.
  std::string number;
  const uint64_t deadline = NowNs() + 15 * kSec;
  while (NowNs() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) Die("Xvfb did not start (see " + logPath + ")");
  // For example, "99\n" read from the pipe becomes ":99".
  display_ = ":" + number;
}

std::unique_ptr<Process> StartSessionBus(const std::string& tmp, std::string& address) {
  const std::string socket = tmp + "/bus";
  auto dbus = std::make_unique<Process>(Process::Launch{
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
      {},
      {},
      tmp + "/dbus.txt"});
  // The socket file's appearance is the sign that the bus is up; a daemon that ends early cuts the
  // wait short.
  const uint64_t deadline = NowNs() + 5 * kSec;
  while (!fs::exists(socket) && dbus->Running() && NowNs() < deadline) ::usleep(10'000);
  if (fs::exists(socket)) {
    address = "unix:path=" + socket;
  } else {
    std::printf("(no private D-Bus session: %s)\n", dbus->HowEnded().c_str());
    address = "disabled:";
  }
  return dbus;
}

}  // namespace vc::bench
