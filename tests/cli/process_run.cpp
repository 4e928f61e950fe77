/*
 * Starts a child program with an edited environment, collects its standard output and standard
 * error through two pipes, and reports how it ended. Both pipes are drained together before the
 * child is waited for, so that a child with much to say on either does not block on a full pipe.
 * Reading and waiting share one deadline; a child not reaped by then is killed.
 */
#include "tests/cli/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vc::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(20);

}  // namespace

Finished RunToEnd(const Launch& launch) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& name : launch.unset) env.erase(name);
  for (const auto& [name, value] : launch.set) env[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  // The pointers lead into envText, which is complete by now; adding to it later could leave them
  // dangling.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The signal ties the child's life to the parent's. The parent may have died before prctl took
    // effect, and then getppid no longer gives its id.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    // Copies made by dup2 do not carry close-on-exec, so these three outlive execve.
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    closefrom(3);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end open, its reads would never come to end of file.
  close(out[1]);
  close(err[1]);

  Finished finished;
  const auto deadline = Clock::now() + kBound;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&finished.out, &finished.err};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 100) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips an entry whose descriptor is negative, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);

  int raw = 0;
  pid_t reaped = 0;
  while (Clock::now() < deadline && (reaped = waitpid(pid, &raw, WNOHANG)) == 0) usleep(20000);
  if (reaped != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    finished.how = "still running; killed";
    return finished;
  }
  if (WIFEXITED(raw)) {
    finished.status = WEXITSTATUS(raw);
    finished.how = "exited with " + std::to_string(*finished.status);
  } else if (WIFSIGNALED(raw)) {
    finished.how = std::string("killed by signal ") + strsignal(WTERMSIG(raw));
  }
  return finished;
}

}  // namespace vc::cli
