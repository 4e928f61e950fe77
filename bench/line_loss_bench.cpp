// What a pulled adapter that never comes back costs: the real console, offscreen, on a
// pseudo-terminal linked as com1, first idle with the line open, then after the line is gone
// (the far end closed, com1 left dangling) while it watches for the device. For each phase the
// CPU time over the same span: utime+stime of the whole process from /proc/PID/stat (clock
// ticks), and the main thread's run time from schedstat (nanoseconds) and its voluntary context
// switches (wake-ups); the other threads are Qt's, idle.
//
//   line_loss_bench --console EXE --tmp DIR [--seconds S]
//
// Plain C++ and POSIX, with the tests' pseudo-terminal and child process. The console dies with
// this program; every wait is bounded.

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/console/common.h"
#include "command_line/options.h"
#include "harness/child_process.h"
#include "harness/pty_pair.h"

namespace {

namespace fs = std::filesystem;

using vc::bench::Die;
using vc::bench::kMs;
using vc::bench::kSec;
using vc::bench::NowNs;
using vc::bench::ReadText;

pid_t consolePid = 0;  // for the signal handler

void KillConsole(int) {
  if (consolePid > 0) ::kill(consolePid, SIGKILL);
  ::_exit(130);
}

struct Sample {
  uint64_t at = 0;         // CLOCK_MONOTONIC, ns
  double statSeconds = 0;  // utime + stime
  uint64_t runNs = 0;      // the main thread's run time
  uint64_t wakeups = 0;    // the main thread's voluntary context switches
};

Sample Take(pid_t pid) {
  Sample s;
  s.at = NowNs();
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = ReadText(proc + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() > 12) {  // utime and stime are fields 14 and 15 of the whole line
      s.statSeconds = static_cast<double>(std::stoull(f[11]) + std::stoull(f[12])) /
                      static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  // The main thread alone: Qt's pooled threads end after a while idle, taking their counts.
  std::istringstream run(ReadText(proc + "/task/" + std::to_string(pid) + "/schedstat"));
  run >> s.runNs;
  std::istringstream status(ReadText(proc + "/task/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      s.wakeups = std::stoull(line.substr(line.find(':') + 1));
  }
  return s;
}

void Print(const char* what, const Sample& a, const Sample& b) {
  const double span = static_cast<double>(b.at - a.at) / 1e9;
  const double run = static_cast<double>(b.runNs - a.runNs) / 1e9;
  std::printf(
      "  %-34s %.2f CPU s by /proc/PID/stat over %.1f s; main thread ran %.4f s (%.3f%% of one "
      "core), %.1f wake-ups/s\n",
      what, b.statSeconds - a.statSeconds, span, run, 100.0 * run / span,
      static_cast<double>(b.wakeups - a.wakeups) / span);
}

// Reads what the console sends until `done` holds or `timeout` passes; answers each status
// request (182) with all channels enabled and escrow off.
bool Serve(int master, uint64_t timeout, const std::function<bool()>& done) {
  const uint64_t deadline = NowNs() + timeout;
  for (;;) {
    uint8_t buf[256];
    for (ssize_t n; master >= 0 && (n = ::read(master, buf, sizeof buf)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != 182) continue;
        const uint8_t reply[4] = {182, 0, 0, 0};
        [[maybe_unused]] const ssize_t w = ::write(master, reply, sizeof reply);
      }
    }
    if (done && done()) return true;
    if (NowNs() >= deadline) return !done;
    pollfd p{master, POLLIN, 0};
    ::poll(&p, master >= 0 ? 1 : 0, 20);
  }
}

struct Options {
  std::string consoleExe, tmp;
  double seconds = 15;
};

Options Parse(int argc, char** argv) {
  static constexpr vc::OptionSpec kSpecs[] = {
      {"--console", {}, "EXE"}, {"--tmp", {}, "DIR"}, {"--seconds", {}, "S"}, {"--help", "-h"}};
  const vc::GivenOptions given = vc::ReadOptions({argv + 1, argv + argc}, kSpecs);
  if (!given.ok() || given.Has("--help"))
    Die(given.ok() ? "usage: line_loss_bench --console EXE --tmp DIR [--seconds S]" : given.error);
  Options o;
  o.consoleExe = given.Value("--console").value_or("");
  o.tmp = given.Value("--tmp").value_or("");
  if (const auto value = given.Value("--seconds")) o.seconds = std::stod(*value);
  if (o.consoleExe.empty() || o.tmp.empty() || o.seconds <= 0)
    Die("usage: line_loss_bench --console EXE --tmp DIR [--seconds S]");
  return o;
}

int Run(int argc, char** argv) {
  const auto [consoleExe, tmp, seconds] = Parse(argc, argv);
  const std::string dir = tmp + "/line-loss";
  fs::create_directories(dir);
  const std::string exe = dir + "/validator-console";
  fs::copy_file(consoleExe, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(dir + "/prog.cfg", std::ios::binary | std::ios::trunc)
      << "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n";

  vc::harness::PtyPair line;
  fs::remove(dir + "/com1");
  if (!line.LinkSlaveAs(dir + "/com1")) Die("cannot link " + dir + "/com1");
  int master = line.Master();

  const std::string output = dir + "/output.txt";
  fs::remove(output);
  vc::harness::ChildProcess console(
      {.argv = {exe}, .env = {{"QT_QPA_PLATFORM", "offscreen"}}, .cwd = tmp, .outputPath = output});
  const pid_t pid = console.pid();
  consolePid = pid;
  const auto alive = [&console] { return console.Running(); };

  // Up, its start-up query answered, then left to settle.
  Serve(master, 3 * kSec, nullptr);
  if (!alive()) Die("the console ended at start-up (see " + output + ")");
  const auto span = static_cast<uint64_t>(seconds * 1e9);
  std::printf("Line lost for good: the console offscreen, %.0f s per phase\n", seconds);
  const Sample idle0 = Take(pid);
  Serve(master, span, nullptr);
  const Sample idle1 = Take(pid);

  // The adapter goes: com1 dangles from now on, and the far end closes.
  fs::remove(dir + "/com1");
  fs::create_symlink(dir + "/unplugged", dir + "/com1");
  line.CloseMaster();
  master = -1;
  if (!Serve(master, 10 * kSec,
             [&] { return ReadText(output).find(") lost: ") != std::string::npos; }))
    Die("no loss line from the console (see " + output + ")");
  Serve(master, 1 * kSec, nullptr);
  const Sample lost0 = Take(pid);
  Serve(master, span, nullptr);
  const Sample lost1 = Take(pid);
  if (!alive()) Die("the console ended while watching (see " + output + ")");

  Print("idle, line open", idle0, idle1);
  Print("line lost, watching for the device", lost0, lost1);
  console.Signal(SIGTERM);
  console.WaitExit(std::chrono::seconds(5));
  return 0;  // a console still running is killed as `console` goes
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGINT, KillConsole);
  ::signal(SIGTERM, KillConsole);
  ::signal(SIGHUP, KillConsole);
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "line_loss_bench: %s\n", e.what());
    return 2;
  }
}
