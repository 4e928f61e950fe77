// The real console on a pseudo-terminal, side by side with a general serial terminal (CuteCom):
//
//   flood    N random bytes written as fast as the line takes them: bytes per second decoded and
//            shown, CPU seconds per MB, peak memory, and (ours) every byte found as a log line;
//   paced    random bytes at line rate (1920 bytes/s at 19200 baud) for a while: CPU share of one
//            core and (ours) the delay from a byte's arrival to its line in the log;
//   idle     the port open and nothing on the line for a while: CPU share and wake-ups;
//   query    (ours) CPU used while a status query waits its second for a reply that never comes;
//   startup  launch to first mapped window, and memory after 2 s idle; median of several runs.
//
// Both programs run under one Xvfb of our own (or offscreen for ours, --ours-platform), each with
// its own HOME and XDG_RUNTIME_DIR and a private D-Bus session bus. Our console runs from a copy
// beside its own prog.cfg and a com1 link to the pseudo-terminal; the log probe (LD_PRELOAD)
// counts and stamps its log lines through a shared file. Every child runs in its own process
// group and dies with this program; every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/probe_shared.h"

#ifdef VC_BENCH_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char** environ;

namespace vc::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSec = 1'000'000'000;
constexpr uint8_t kGetStatus = 182;
constexpr double kLineRate = 1920.0;  // bytes per second at 19200 baud, 8N1

uint64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * kSec + static_cast<uint64_t>(ts.tv_nsec);
}

double Sec(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "console_bench: %s\n", what.c_str());
  std::exit(2);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Die("cannot write " + path);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const auto hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

// ---------------------------------------------------------------------------------------------
// Child processes

// Process groups of children still alive, for the signal handler (which may read only this).
constexpr int kMaxChildren = 64;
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

void KillAllChildren(int) {
  for (const auto& group : liveGroups)
    if (group > 0) ::kill(-group, SIGKILL);
  ::_exit(130);
}

class Process {
 public:
  struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::optional<std::string>> env = {};  // nullopt: removed
    std::string cwd = {};
    std::string output = "/dev/null";
  };

  explicit Process(const Launch& launch) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : launch.env) {
      if (value)
        env[name] = *value;
      else
        env.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) Die("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    AddGroup(pid_);
  }
  ~Process() { Stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  bool Running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = status;
    }
    return !reaped_;
  }
  std::string HowEnded() const {
    if (!reaped_) return "still running";
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return std::string("killed by ") + strsignal(WTERMSIG(status_));
    return "ended";
  }

  // SIGTERM (the programs save their settings on it), then SIGKILL for the whole group.
  void Stop(uint64_t grace = 3 * kSec) {
    if (pid_ <= 0) return;
    if (Running()) {
      ::kill(pid_, SIGTERM);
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

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// ---------------------------------------------------------------------------------------------
// /proc

struct Cpu {
  double seconds = 0;   // utime + stime, all threads (clock-tick resolution)
  uint64_t ns = 0;      // sum of the threads' run time (nanoseconds)
  uint64_t slices = 0;  // times the threads were put on a CPU: wake-ups, roughly
};

Cpu CpuOf(pid_t pid) {
  Cpu cpu;
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    std::string word;
    while (fields >> word) f.push_back(word);
    // After the command: state is field 3, utime 14, stime 15 (1-based over the whole line).
    if (f.size() > 12) {
      cpu.seconds = static_cast<double>(std::stoull(f[11]) + std::stoull(f[12])) /
                    static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream in(ReadText(task.path().string() + "/schedstat"));
    uint64_t runNs = 0, waitNs = 0, slices = 0;
    if (in >> runNs) cpu.ns += runNs;
    if (in >> waitNs >> slices) cpu.slices += slices;
  }
  return cpu;
}

// A "Vm...:" figure of /proc/PID/status in MiB.
double StatusMiB(pid_t pid, const std::string& key) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream value(line.substr(key.size() + 1));
      double kb = 0;
      value >> kb;
      return kb / 1024.0;
    }
  }
  return NAN;
}

bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(fd.path(), ec2).string() == path) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The line: a pseudo-terminal whose master we hold. The program under test opens the slave.

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) Die("posix_openpt");
    char name[256] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) Die("ptsname_r");
    slavePath_ = name;
    // Raw from the start, so nothing is echoed or translated before the program sets the line;
    // and held open by us, so the master never sees a hang-up between two programs.
    keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep_ < 0) Die("open " + slavePath_);
    termios tio{};
    ::tcgetattr(keep_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(keep_, TCSANOW, &tio);
  }
  ~Pty() {
    ::close(master_);
    ::close(keep_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // The peer's side of the protocol, run in every wait: takes what the program sent and, while
  // `answer` is on, replies to each status request with a status of all channels enabled and
  // escrow off, so that start-up queries end at once instead of timing out.
  bool answer = true;
  uint64_t requests = 0;       // status requests seen
  uint64_t lastRequestNs = 0;  // when the last one was read

  void Service() {
    uint8_t buf[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != kGetStatus) continue;
        ++requests;
        lastRequestNs = NowNs();
        if (answer) {
          const uint8_t reply[4] = {kGetStatus, 0, 0, 0};
          [[maybe_unused]] const ssize_t w = ::write(master_, reply, sizeof reply);
        }
      }
    }
  }

  // Waits up to `ns` (or until `until` holds), serving the line meanwhile.
  void Wait(uint64_t ns, const std::function<bool()>& until = nullptr) {
    const uint64_t deadline = NowNs() + ns;
    for (;;) {
      Service();
      if (until && until()) return;
      const uint64_t now = NowNs();
      if (now >= deadline) return;
      const uint64_t step = std::min<uint64_t>(deadline - now, 2 * kMs);
      pollfd p{master_, POLLIN, 0};
      const timespec ts{0, static_cast<long>(step)};
      ::ppoll(&p, 1, &ts, nullptr);
    }
  }

  // Writes all of `bytes` as fast as the line takes them; false when it stopped taking them for
  // `stall` (the reader is gone or stuck).
  bool Flood(std::string_view bytes, uint64_t stall = 30 * kSec) {
    uint64_t lastProgress = NowNs();
    while (!bytes.empty()) {
      pollfd p{master_, POLLIN | POLLOUT, 0};
      ::poll(&p, 1, 100);
      if (p.revents & POLLIN) Service();
      if (p.revents & POLLOUT) {
        const ssize_t n = ::write(master_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (n > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          lastProgress = NowNs();
        }
      }
      if (NowNs() - lastProgress > stall) return false;
    }
    return true;
  }

  // One byte every 1/perSecond s from `start` (CLOCK_MONOTONIC); returns when each went.
  std::vector<uint64_t> Paced(std::string_view bytes, uint64_t start, double perSecond) {
    std::vector<uint64_t> written(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const uint64_t due = start + static_cast<uint64_t>(static_cast<double>(i) * 1e9 / perSecond);
      for (;;) {
        Service();
        const uint64_t now = NowNs();
        if (now >= due) break;
        pollfd p{master_, POLLIN, 0};
        const timespec ts{static_cast<time_t>((due - now) / kSec),
                          static_cast<long>((due - now) % kSec)};
        ::ppoll(&p, 1, &ts, nullptr);
      }
      written[i] = NowNs();
      while (::write(master_, bytes.data() + i, 1) != 1) {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
    return written;
  }

 private:
  int master_ = -1;
  int keep_ = -1;
  std::string slavePath_;
};

bool ChangesWindow(uint8_t code) { return (code >= 1 && code <= 16) || code == 120 || code == 121; }

// `plain`: no byte that does more than log a line (no vend lamp, no busy or ready lock-out), to
// tell the log's own cost from the rest of the window's.
std::string RandomBytes(std::size_t n, uint32_t seed, bool plain = false) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (auto& c : out) {
    auto code = static_cast<uint8_t>(byte(gen));
    while (plain && ChangesWindow(code)) code = static_cast<uint8_t>(byte(gen));
    c = static_cast<char>(code);
  }
  return out;
}

std::size_t VendCount(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b >= 1 && b <= 16;
  }));
}

// ---------------------------------------------------------------------------------------------
// The display: our own Xvfb, and a watch for the first window a process maps.

class Xvfb {
 public:
  explicit Xvfb(const std::string& logPath) {
    int fds[2];
    if (::pipe(fds) != 0) Die("pipe");
    process_ = std::make_unique<Process>(
        Process::Launch{{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                        {},
                        {},
                        logPath});
    ::close(fds[1]);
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
    display_ = ":" + number;
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Process> process_;
  std::string display_;
};

#ifdef VC_BENCH_X11
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class MapWatch {
 public:
  // Armed before the program starts, so its first map is not missed.
  explicit MapWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) Die("cannot open display " + display);
    XSetErrorHandler(IgnoreXError);
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    netWmPid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    XSync(dpy_, False);
  }
  ~MapWatch() { XCloseDisplay(dpy_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  struct Mapped {
    unsigned long window;
    uint64_t when;
  };

  // The first top-level window of `pid` to be mapped (there is no window manager: top-level
  // windows are the root's children). The line is served meanwhile; gives up when `alive` fails.
  std::optional<Mapped> Wait(pid_t pid, uint64_t timeout, Pty* line,
                             const std::function<bool()>& alive) {
    const uint64_t deadline = NowNs() + timeout;
    while (NowNs() < deadline && alive()) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type != MapNotify || ev.xmap.override_redirect) continue;
        const uint64_t when = NowNs();
        if (PidOf(ev.xmap.window) == pid) return Mapped{ev.xmap.window, when};
      }
      if (line) line->Service();
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      if (line) {
        pollfd both[2] = {p, {line->master(), POLLIN, 0}};
        ::poll(both, 2, 5);
      } else {
        ::poll(&p, 1, 5);
      }
    }
    return std::nullopt;
  }

 private:
  long PidOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy_, window, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  Display* dpy_ = nullptr;
  Atom netWmPid_ = None;
};
#endif

// ---------------------------------------------------------------------------------------------
// The two programs

struct Setup {
  std::string tmp;  // scratch root, removed by the caller
  std::string consoleExe;
  std::string probeLib;
  std::string cutecomExe;  // empty: not compared
  std::string display;     // empty: no X display (ours offscreen only)
  std::string dbusAddress;
  bool oursOffscreen = false;
};

// What a benchmark needs of a program on the line.
class Target {
 public:
  virtual ~Target() = default;
  // Starts the program and brings its port open and quiet; false with a reason in `why`.
  virtual bool Start(std::string& why) = 0;
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  void Stop() {
    if (process_) process_->Stop();
    process_.reset();
  }
  bool Running() { return process_ && process_->Running(); }
  std::string HowEnded() const { return process_ ? process_->HowEnded() : "not started"; }
  Pty& line() { return line_; }

 protected:
  Pty line_;
  std::unique_ptr<Process> process_;
};

std::string FreshDir(const Setup& setup, const std::string& name) {
  static int serial = 0;
  const std::string dir = setup.tmp + "/" + name + "-" + std::to_string(++serial);
  fs::create_directories(dir + "/home");
  fs::create_directories(dir + "/runtime");
  fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

class OurConsole : public Target {
 public:
  OurConsole(const Setup& setup, uint64_t traceCapacity, bool stampCpu)
      : setup_(setup), dir_(FreshDir(setup, "console")) {
    fs::copy_file(setup.consoleExe, dir_ + "/validator-console");
    fs::permissions(dir_ + "/validator-console", fs::perms::owner_all, fs::perm_options::add);
    fs::create_symlink(line_.slavePath(), dir_ + "/com1");
    WriteProgCfg();
    probePath_ = dir_ + "/probe";
    const std::size_t size = ProbeFileSize(traceCapacity);
    const int fd = ::open(probePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) Die("cannot make the probe file");
    void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (page == MAP_FAILED) Die("mmap probe file");
    probe_ = static_cast<ProbeShared*>(page);
    probeSize_ = size;
    probe_->traceCapacity = traceCapacity;
    probe_->stampCpu = stampCpu ? 1 : 0;
    probe_->magic = kProbeMagic;
  }
  ~OurConsole() override {
    Stop();
    ::munmap(probe_, probeSize_);
  }

  const ProbeShared& probe() const { return *probe_; }

  void WriteProgCfg() {
    WriteText(dir_ + "/prog.cfg", "COMM=1\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=0\r\n");
  }

  // Off for start-up timing, which should not include loading the probe.
  bool preload = true;

  void Launch() {
    std::map<std::string, std::optional<std::string>> env{
        {"HOME", dir_ + "/home"},
        {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", setup_.dbusAddress},
        {"LD_PRELOAD", preload ? std::optional(setup_.probeLib) : std::nullopt},
        {"VC_PROBE_FILE", probePath_},
    };
    if (setup_.oursOffscreen || setup_.display.empty()) {
      env["QT_QPA_PLATFORM"] = "offscreen";
    } else {
      env["QT_QPA_PLATFORM"] = std::nullopt;
      env["DISPLAY"] = setup_.display;
    }
    process_ = std::make_unique<Process>(
        Process::Launch{{dir_ + "/validator-console"}, env, setup_.tmp, dir_ + "/output.txt"});
  }

  bool Start(std::string& why) override {
    Launch();
    line_.answer = true;
    line_.Wait(20 * kSec, [&] { return probe_->attached.load() == 1 || !process_->Running(); });
    if (probe_->attached.load() != 1) {
      why = "the probe did not find the log (" + process_->HowEnded() + "; see " + dir_ +
            "/output.txt)";
      return false;
    }
    // The start-up status query comes with the window's activation; it is answered, and then
    // the console is left to settle. Without a window manager it may never be activated.
    line_.Wait(1500 * kMs, [&] { return line_.requests > 0; });
    line_.Wait(300 * kMs);
    if (!process_->Running()) {
      why = "the console ended: " + process_->HowEnded();
      return false;
    }
    return true;
  }

  // Waits until the probe has counted `target` lines, or no line has come for `stall`; returns
  // whether it got there.
  bool WaitLines(uint64_t target, uint64_t stall) {
    uint64_t seen = probe_->lines.load();
    uint64_t lastChange = NowNs();
    for (;;) {
      line_.Wait(5 * kMs);
      const uint64_t now = probe_->lines.load(std::memory_order_acquire);
      if (now >= target) return true;
      if (now != seen) {
        seen = now;
        lastChange = NowNs();
      } else if (NowNs() - lastChange > stall || !process_->Running()) {
        return false;
      }
    }
  }

 private:
  const Setup& setup_;
  std::string dir_;
  std::string probePath_;
  ProbeShared* probe_ = nullptr;
  std::size_t probeSize_ = 0;
};

#ifdef VC_BENCH_X11
class CuteCom : public Target {
 public:
  explicit CuteCom(const Setup& setup) : setup_(setup), dir_(FreshDir(setup, "cutecom")) {
    // A session on our line at 19200 8N1. Without flow control it fails on the pseudo-terminal's
    // modem-line request; RTS/CTS (1) means nothing to a pseudo-terminal.
    fs::create_directories(dir_ + "/home/.config/CuteCom");
    WriteText(dir_ + "/home/.config/CuteCom/CuteCom5.conf",
              "[sessions]\n"
              "1\\BaudRate=19200\n"
              "1\\DataBits=8\n"
              "1\\Device=" +
                  line_.slavePath() +
                  "\n"
                  "1\\FlowControl=1\n"
                  "1\\OpenMode=3\n"
                  "1\\Parity=0\n"
                  "1\\StopBits=1\n"
                  "1\\name=Default\n"
                  "1\\showCtrlCharacters=false\n"
                  "1\\showTimestamp=false\n"
                  "size=1\n");
  }
  ~CuteCom() override { Stop(); }

  void Launch() {
    process_ =
        std::make_unique<Process>(Process::Launch{{setup_.cutecomExe},
                                                  {{"HOME", dir_ + "/home"},
                                                   {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
                                                   {"XDG_CONFIG_HOME", std::nullopt},
                                                   {"DBUS_SESSION_BUS_ADDRESS", setup_.dbusAddress},
                                                   {"QT_QPA_PLATFORM", std::nullopt},
                                                   {"LD_PRELOAD", std::nullopt},
                                                   {"DISPLAY", setup_.display}},
                                                  setup_.tmp,
                                                  dir_ + "/output.txt"});
  }

  bool Start(std::string& why) override {
    MapWatch watch(setup_.display);
    Launch();
    const auto mapped =
        watch.Wait(process_->pid(), 20 * kSec, &line_, [&] { return process_->Running(); });
    if (!mapped) {
      why = "no window within 20 s (" + process_->HowEnded() + ")";
      return false;
    }
    // It opens the device only when Open is pressed: Alt+O, with the keyboard focus on it.
    for (int attempt = 0; attempt < 3 && !HasOpen(process_->pid(), line_.slavePath()); ++attempt) {
      line_.Wait(300 * kMs);
      Process xdotool(Process::Launch{
          {"xdotool", "windowfocus", "--sync", std::to_string(mapped->window), "key", "alt+o"},
          {{"DISPLAY", setup_.display}},
          {},
          dir_ + "/xdotool.txt"});
      const uint64_t deadline = NowNs() + 5 * kSec;
      while (xdotool.Running() && NowNs() < deadline) line_.Wait(10 * kMs);
      xdotool.Stop(0);
      line_.Wait(2 * kSec, [&] { return HasOpen(process_->pid(), line_.slavePath()); });
    }
    if (!HasOpen(process_->pid(), line_.slavePath())) {
      why = "it did not open " + line_.slavePath() + " (see " + dir_ + "/output.txt)";
      return false;
    }
    line_.Wait(300 * kMs);
    return true;
  }

 private:
  const Setup& setup_;
  std::string dir_;
};
#endif

// Waits until `pid` has stopped working: no 10 ms step in the last `quiet` in which it used a
// quarter of a core or more, at most `limit`. Returns the end of its last working step. (A
// program that merely sits there still wakes now and then, a cursor blinking say, but for well
// under a quarter of 10 ms.)
uint64_t WaitIdle(pid_t pid, Pty& line, uint64_t quiet, uint64_t limit, bool* timedOut) {
  constexpr uint64_t kStep = 10 * kMs;
  const uint64_t start = NowNs();
  uint64_t lastWorking = start;
  uint64_t lastCpu = CpuOf(pid).ns;
  uint64_t lastSample = start;
  *timedOut = false;
  for (;;) {
    line.Wait(kStep);
    const uint64_t now = NowNs();
    const uint64_t cpu = CpuOf(pid).ns;
    if ((cpu - lastCpu) * 4 >= now - lastSample) lastWorking = now;
    lastCpu = cpu;
    lastSample = now;
    if (now - lastWorking >= quiet) return lastWorking;
    if (now - start > limit) {
      *timedOut = true;
      return now;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

struct FloodResult {
  bool ok = false;
  std::string note;
  double bytesPerSecond = 0;
  double cpuSecondsPerMB = 0;
  double peakMiB = 0;
  double rssBeforeMiB = 0;
  double writeSeconds = 0;  // until the line had taken the last byte
  uint64_t lines = 0;
};

void PrintFlood(const char* who, const FloodResult& r, std::size_t n) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf(
      "  %-18s %9.0f bytes/s (%6.1fx line rate)  %6.2f CPU s/MB  peak %7.1f MiB "
      "(%.1f MiB before)  line took all bytes in %.1f s",
      who, r.bytesPerSecond, r.bytesPerSecond / kLineRate, r.cpuSecondsPerMB, r.peakMiB,
      r.rssBeforeMiB, r.writeSeconds);
  if (r.lines) std::printf("  log lines %llu of %zu", static_cast<unsigned long long>(r.lines), n);
  std::printf("%s%s\n", r.note.empty() ? "" : "  ", r.note.c_str());
}

FloodResult FloodOurs(const Setup& setup, const std::string& bytes) {
  FloodResult r;
  OurConsole console(setup, 0, false);
  if (!console.Start(r.note)) return r;
  Pty& line = console.line();
  line.answer = false;
  const uint64_t requestsBefore = line.requests;
  const uint64_t base = console.probe().lines.load();
  r.rssBeforeMiB = StatusMiB(console.pid(), "VmRSS");
  const Cpu cpu0 = CpuOf(console.pid());
  const uint64_t t0 = NowNs();
  if (!line.Flood(bytes)) {
    r.note = "the line stopped taking bytes";
    return r;
  }
  r.writeSeconds = Sec(NowNs() - t0);
  const bool all = console.WaitLines(base + bytes.size(), 20 * kSec);
  const uint64_t tDone = console.probe().lastLineNs.load();
  bool timedOut = false;
  WaitIdle(console.pid(), line, 500 * kMs, 30 * kSec, &timedOut);
  const Cpu cpu1 = CpuOf(console.pid());
  r.lines = console.probe().lines.load() - base;
  r.peakMiB = StatusMiB(console.pid(), "VmHWM");
  r.bytesPerSecond = static_cast<double>(r.lines) / Sec(tDone - t0);
  r.cpuSecondsPerMB = (cpu1.seconds - cpu0.seconds) / (static_cast<double>(bytes.size()) / 1e6);
  r.ok = true;
  if (!all) r.note += "NOT every byte reached the log; ";
  if (line.requests != requestsBefore)
    r.note += std::to_string(line.requests - requestsBefore) + " status queries during the flood; ";
  r.note += requestsBefore ? "(its start-up status query was answered)" : "(no start-up query)";
  return r;
}

#ifdef VC_BENCH_X11
FloodResult FloodCuteCom(const Setup& setup, const std::string& bytes) {
  FloodResult r;
  CuteCom cutecom(setup);
  if (!cutecom.Start(r.note)) return r;
  Pty& line = cutecom.line();
  r.rssBeforeMiB = StatusMiB(cutecom.pid(), "VmRSS");
  const Cpu cpu0 = CpuOf(cutecom.pid());
  const uint64_t t0 = NowNs();
  if (!line.Flood(bytes)) {
    r.note = "the line stopped taking bytes";
    return r;
  }
  r.writeSeconds = Sec(NowNs() - t0);
  // Nothing to count from outside: it is done when it has stopped working on what it got.
  bool timedOut = false;
  const uint64_t tDone = WaitIdle(cutecom.pid(), line, 1 * kSec, 240 * kSec, &timedOut);
  const Cpu cpu1 = CpuOf(cutecom.pid());
  r.peakMiB = StatusMiB(cutecom.pid(), "VmHWM");
  r.bytesPerSecond = static_cast<double>(bytes.size()) / Sec(tDone - t0);
  r.cpuSecondsPerMB = (cpu1.seconds - cpu0.seconds) / (static_cast<double>(bytes.size()) / 1e6);
  r.ok = true;
  r.note = timedOut ? "still busy after 240 s: a lower bound at best" : "(until idle)";
  return r;
}
#endif

struct PacedResult {
  bool ok = false;
  std::string note;
  double cpuShare = 0;  // of one core
  double cpuSeconds = 0;
  double seconds = 0;
  double wakeupsPerSecond = 0;
  std::vector<double> delaysMs;
  uint64_t lines = 0;
};

// Random bytes at line rate into a program that is up and listening; `written` gets the moment
// each byte went into the line.
PacedResult Paced(Target& target, const std::string& bytes, std::vector<uint64_t>& written) {
  PacedResult r;
  Pty& line = target.line();
  line.answer = false;
  const Cpu cpu0 = CpuOf(target.pid());
  const uint64_t t0 = NowNs();
  written = line.Paced(bytes, t0, kLineRate);
  // Up to the moment the last byte is due to have been taken (one byte time after it went).
  line.Wait(static_cast<uint64_t>(1e9 / kLineRate));
  const uint64_t t1 = NowNs();
  const Cpu cpu1 = CpuOf(target.pid());
  r.seconds = Sec(t1 - t0);
  r.cpuSeconds = cpu1.seconds - cpu0.seconds;
  r.cpuShare = static_cast<double>(cpu1.ns - cpu0.ns) / static_cast<double>(t1 - t0);
  r.wakeupsPerSecond = static_cast<double>(cpu1.slices - cpu0.slices) / r.seconds;
  r.ok = true;
  return r;
}

// Ours at line rate, with the delay from each byte's write to its line in the log.
PacedResult PacedOurs(const Setup& setup, const std::string& bytes) {
  const uint64_t n = bytes.size();
  PacedResult r;
  // Room for a few lines more than bytes, in case the start-up left some.
  const uint64_t capacity = n + 64;
  OurConsole console(setup, capacity, false);
  if (!console.Start(r.note)) return r;
  const uint64_t base = console.probe().lines.load();
  std::vector<uint64_t> written;
  r = Paced(console, bytes, written);
  console.WaitLines(base + n, 5 * kSec);
  r.lines = console.probe().lines.load() - base;
  const uint64_t traced = std::min<uint64_t>({r.lines, n, capacity > base ? capacity - base : 0});
  for (uint64_t i = 0; i < traced; ++i) {
    const auto delay =
        static_cast<int64_t>(console.probe().trace[base + i]) - static_cast<int64_t>(written[i]);
    r.delaysMs.push_back(static_cast<double>(delay) / 1e6);
  }
  if (r.lines != n) r.note = "log lines != bytes: the delays may be misaligned";
  return r;
}

void PrintPaced(const char* who, const PacedResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s CPU %5.2f%% of one core (%.2f CPU s in %.1f s, %.0f wake-ups/s)", who,
              100.0 * r.cpuShare, r.cpuSeconds, r.seconds, r.wakeupsPerSecond);
  if (!r.delaysMs.empty()) {
    std::printf("  byte-to-log delay median %.2f ms, p99 %.2f ms, max %.1f ms (%llu lines)",
                Percentile(r.delaysMs, 50), Percentile(r.delaysMs, 99), Percentile(r.delaysMs, 100),
                static_cast<unsigned long long>(r.lines));
  }
  std::printf("%s%s\n", r.note.empty() ? "" : "  ", r.note.c_str());
}

// A program with its port open and nothing on the line: what it costs to sit there (timers,
// clocks, blinking cursors), measured over `seconds` after it has settled.
struct IdleResult {
  bool ok = false;
  std::string note;
  double cpuShare = 0;  // of one core
  double wakeupsPerSecond = 0;
  double seconds = 0;
};

IdleResult Idle(Target& target, double seconds) {
  IdleResult r;
  if (!target.Start(r.note)) return r;
  Pty& line = target.line();
  line.answer = false;
  line.Wait(1 * kSec);
  const Cpu cpu0 = CpuOf(target.pid());
  const uint64_t t0 = NowNs();
  line.Wait(static_cast<uint64_t>(seconds * 1e9));
  const uint64_t t1 = NowNs();
  const Cpu cpu1 = CpuOf(target.pid());
  if (!target.Running()) {
    r.note = "it ended: " + target.HowEnded();
    return r;
  }
  r.seconds = Sec(t1 - t0);
  r.cpuShare = static_cast<double>(cpu1.ns - cpu0.ns) / static_cast<double>(t1 - t0);
  r.wakeupsPerSecond = static_cast<double>(cpu1.slices - cpu0.slices) / r.seconds;
  r.ok = true;
  return r;
}

void PrintIdle(const char* who, const IdleResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s CPU %6.3f%% of one core over %.1f s, %.1f wake-ups/s\n", who,
              100.0 * r.cpuShare, r.seconds, r.wakeupsPerSecond);
}

struct QueryResult {
  bool ok = false;
  std::string note;
  std::vector<double> sharePercent;
  std::vector<double> waitMs;
};

QueryResult QueryWait(const Setup& setup, int queries) {
  QueryResult r;
  OurConsole console(setup, 0, true);
  Pty& line = console.line();
  line.answer = false;  // the validator never answers
  console.Launch();
  line.Wait(20 * kSec, [&] { return console.probe().attached.load() == 1; });
  if (console.probe().attached.load() != 1) {
    r.note = "the probe did not find the log";
    return r;
  }
  // Let a start-up query that nobody answers run out.
  line.Wait(1500 * kMs);
  for (int q = 0; q < queries; ++q) {
    const uint64_t base = console.probe().lines.load();
    ::kill(console.pid(), SIGUSR1);
    // "Send 182  - Get Status" when the wait begins, "Timeout - no reply " when it ends.
    if (!console.WaitLines(base + 1, 3 * kSec)) {
      r.note = "the query did not start";
      return r;
    }
    const uint64_t c0 = console.probe().lastLineCpuNs.load();
    const uint64_t t0 = console.probe().lastLineNs.load();
    if (!console.WaitLines(base + 2, 3 * kSec)) {
      r.note = "the query did not end";
      return r;
    }
    const uint64_t c1 = console.probe().lastLineCpuNs.load();
    const uint64_t t1 = console.probe().lastLineNs.load();
    r.sharePercent.push_back(100.0 * static_cast<double>(c1 - c0) / static_cast<double>(t1 - t0));
    r.waitMs.push_back(static_cast<double>(t1 - t0) / 1e6);
    line.Wait(200 * kMs);
  }
  r.ok = true;
  return r;
}

struct StartupResult {
  bool ok = false;
  std::string note;
  std::vector<double> mapMs;
  std::vector<double> idleRssMiB;
};

#ifdef VC_BENCH_X11
template <class T>
StartupResult Startup(const Setup& setup, T& target, int runs,
                      const std::function<void()>& beforeRun) {
  StartupResult r;
  // One launch first, untimed: the first start after installation fills disk caches.
  for (int run = -1; run < runs; ++run) {
    if (beforeRun) beforeRun();
    MapWatch watch(setup.display);
    const uint64_t t0 = NowNs();
    target.Launch();
    const auto mapped =
        watch.Wait(target.pid(), 20 * kSec, &target.line(), [&] { return target.Running(); });
    if (!mapped) {
      r.note = "no window within 20 s (" + target.HowEnded() + ")";
      target.Stop();
      return r;
    }
    target.line().Wait(2 * kSec);
    const double rss = StatusMiB(target.pid(), "VmRSS");
    target.Stop();
    if (run < 0) continue;
    r.mapMs.push_back(static_cast<double>(mapped->when - t0) / 1e6);
    r.idleRssMiB.push_back(rss);
  }
  r.ok = true;
  return r;
}
#endif

std::string List(const std::vector<double>& values, const char* format) {
  std::string out;
  char buf[32];
  for (double v : values) {
    std::snprintf(buf, sizeof buf, format, v);
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

void PrintStartup(const char* who, const StartupResult& r) {
  if (!r.ok) {
    std::printf("  %-18s FAILED: %s\n", who, r.note.c_str());
    return;
  }
  std::printf("  %-18s first window %6.0f ms (median; runs %s)  idle RSS %6.1f MiB (median; %s)\n",
              who, Percentile(r.mapMs, 50), List(r.mapMs, "%.0f").c_str(),
              Percentile(r.idleRssMiB, 50), List(r.idleRssMiB, "%.1f").c_str());
}

// ---------------------------------------------------------------------------------------------

struct Options {
  Setup setup;
  std::set<std::string> only;
  std::size_t floodBytes = 1'000'000;
  double pacedSeconds = 20;
  double idleSeconds = 20;
  int startupRuns = 5;
  int queries = 5;
  bool pacedPlain = true;
  uint32_t seed = 20240601;
  bool ownDisplay = true;
};

void Usage() {
  std::fprintf(stderr,
               "usage: console_bench --console EXE --probe LIB --tmp DIR [--cutecom EXE|none]\n"
               "         [--only flood,paced,idle,query,startup] [--flood-bytes N]\n"
               "         [--paced-seconds S] [--idle-seconds S] [--startup-runs N] [--queries N]\n"
               "         [--ours-platform xcb|offscreen] [--no-plain]\n"
               "         [--display :N (default: start an Xvfb of our own)]\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--console")
      o.setup.consoleExe = value();
    else if (arg == "--probe")
      o.setup.probeLib = value();
    else if (arg == "--tmp")
      o.setup.tmp = value();
    else if (arg == "--cutecom")
      o.setup.cutecomExe = value();
    else if (arg == "--flood-bytes")
      o.floodBytes = std::stoull(value());
    else if (arg == "--paced-seconds")
      o.pacedSeconds = std::stod(value());
    else if (arg == "--idle-seconds")
      o.idleSeconds = std::stod(value());
    else if (arg == "--startup-runs")
      o.startupRuns = std::stoi(value());
    else if (arg == "--no-plain")
      o.pacedPlain = false;
    else if (arg == "--queries")
      o.queries = std::stoi(value());
    else if (arg == "--ours-platform")
      o.setup.oursOffscreen = value() == "offscreen";
    else if (arg == "--display") {
      o.setup.display = value();
      o.ownDisplay = false;
    } else if (arg == "--only") {
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) o.only.insert(item);
    } else {
      Usage();
    }
  }
  if (o.setup.cutecomExe == "none") o.setup.cutecomExe.clear();
  if (o.setup.consoleExe.empty() || o.setup.probeLib.empty() || o.setup.tmp.empty()) Usage();
  if (o.only.empty()) o.only = {"flood", "paced", "idle", "query", "startup"};
  return o;
}

int Run(int argc, char** argv) {
  Options o = Parse(argc, argv);
  Setup& setup = o.setup;
  setup.consoleExe = fs::absolute(setup.consoleExe).string();
  setup.probeLib = fs::absolute(setup.probeLib).string();
  if (!fs::exists(setup.consoleExe)) Die("no console at " + setup.consoleExe);
  if (!fs::exists(setup.probeLib)) Die("no probe at " + setup.probeLib);
  fs::create_directories(setup.tmp);

  std::unique_ptr<Xvfb> xvfb;
#ifdef VC_BENCH_X11
  if (o.ownDisplay) {
    xvfb = std::make_unique<Xvfb>(setup.tmp + "/xvfb.txt");
    setup.display = xvfb->display();
  }
#else
  setup.display.clear();
  setup.cutecomExe.clear();
  std::printf("(built without Xlib: no CuteCom, no start-up figures, ours offscreen)\n");
#endif
  // One private session bus for both programs, so that neither finds nor leaves anything in a
  // bus of the machine's.
  std::unique_ptr<Process> dbus;
  {
    const std::string socket = setup.tmp + "/bus";
    dbus = std::make_unique<Process>(Process::Launch{
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
        {},
        {},
        setup.tmp + "/dbus.txt"});
    const uint64_t deadline = NowNs() + 5 * kSec;
    while (!fs::exists(socket) && dbus->Running() && NowNs() < deadline) ::usleep(10'000);
    if (fs::exists(socket)) {
      setup.dbusAddress = "unix:path=" + socket;
    } else {
      std::printf("(no private D-Bus session: %s)\n", dbus->HowEnded().c_str());
      setup.dbusAddress = "disabled:";
    }
  }

  const bool withCuteCom = !setup.cutecomExe.empty() && !setup.display.empty();
  std::printf("Display: %s; ours %s; CuteCom %s\n",
              setup.display.empty() ? "none" : ("Xvfb " + setup.display).c_str(),
              setup.oursOffscreen || setup.display.empty() ? "offscreen" : "on it",
              withCuteCom ? setup.cutecomExe.c_str() : "not compared");

  if (o.only.count("flood")) {
    const std::string bytes = RandomBytes(o.floodBytes, o.seed);
    std::printf(
        "\nFlood: %zu random bytes (%zu vend codes among them) at full speed into the "
        "line\n",
        bytes.size(), VendCount(bytes));
    std::fflush(stdout);
    const FloodResult ours = FloodOurs(setup, bytes);
    PrintFlood("validator-console", ours, bytes.size());
    std::fflush(stdout);
#ifdef VC_BENCH_X11
    if (withCuteCom) {
      const FloodResult theirs = FloodCuteCom(setup, bytes);
      PrintFlood("cutecom", theirs, bytes.size());
      if (ours.ok && theirs.ok) {
        std::printf("  ratios: ours/CuteCom rate %.2f, CPU s/MB %.2f, peak memory %.2f\n",
                    ours.bytesPerSecond / theirs.bytesPerSecond,
                    ours.cpuSecondsPerMB / theirs.cpuSecondsPerMB, ours.peakMiB / theirs.peakMiB);
      }
    }
#endif
    if (ours.ok) {
      std::printf("  goal: >= 100x line rate (192,000 bytes/s): %s (%.1fx)\n",
                  ours.bytesPerSecond >= 100 * kLineRate ? "met" : "MISSED",
                  ours.bytesPerSecond / kLineRate);
    }
    std::fflush(stdout);
  }

  if (o.only.count("paced")) {
    const auto n = static_cast<std::size_t>(o.pacedSeconds * kLineRate);
    const std::string bytes = RandomBytes(n, o.seed + 1);
    std::printf("\nLine rate: %zu random bytes at %.0f bytes/s (%.0f s)\n", n, kLineRate,
                o.pacedSeconds);
    std::fflush(stdout);
    const PacedResult ours = PacedOurs(setup, bytes);
    PrintPaced("validator-console", ours);
    std::fflush(stdout);
    if (o.pacedPlain) {
      const PacedResult plain = PacedOurs(setup, RandomBytes(n, o.seed + 1, true));
      PrintPaced("  (no lamp/BUSY)", plain);
      std::fflush(stdout);
    }
#ifdef VC_BENCH_X11
    if (withCuteCom) {
      CuteCom cutecom(setup);
      PacedResult theirs;
      std::vector<uint64_t> written;
      if (cutecom.Start(theirs.note)) theirs = Paced(cutecom, bytes, written);
      PrintPaced("cutecom", theirs);
      if (ours.ok && theirs.ok) {
        const double ratio = ours.cpuShare / theirs.cpuShare;
        std::printf("  goal: ours at most half of CuteCom's CPU: %s (ours/CuteCom %.2f)\n",
                    ratio <= 0.5 ? "met" : "MISSED", ratio);
      }
    }
#endif
    std::fflush(stdout);
  }

  if (o.only.count("idle")) {
    std::printf("\nIdle: port open, nothing on the line, %.0f s\n", o.idleSeconds);
    std::fflush(stdout);
    IdleResult ours;
    {
      OurConsole console(setup, 0, false);
      ours = Idle(console, o.idleSeconds);
    }
    PrintIdle("validator-console", ours);
#ifdef VC_BENCH_X11
    if (withCuteCom) {
      CuteCom cutecom(setup);
      PrintIdle("cutecom", Idle(cutecom, o.idleSeconds));
    }
#endif
    if (ours.ok) {
      std::printf("  goal: under 0.1%% of one core: %s (%.3f%%)\n",
                  ours.cpuShare < 0.001 ? "met" : "MISSED", 100.0 * ours.cpuShare);
    }
    std::fflush(stdout);
  }

  if (o.only.count("query")) {
    std::printf("\nStatus query waiting for a reply that never comes (%d queries)\n", o.queries);
    std::fflush(stdout);
    const QueryResult q = QueryWait(setup, o.queries);
    if (!q.ok) {
      std::printf("  validator-console  FAILED: %s\n", q.note.c_str());
    } else {
      const double median = Percentile(q.sharePercent, 50);
      std::printf(
          "  validator-console  CPU %.2f%% of one core while waiting (median; %s %%), "
          "wait %.0f ms (median)\n",
          median, List(q.sharePercent, "%.2f").c_str(), Percentile(q.waitMs, 50));
      std::printf("  goal: a few percent of one core: %s\n", median <= 5 ? "met" : "MISSED");
    }
    std::fflush(stdout);
  }

#ifdef VC_BENCH_X11
  if (o.only.count("startup") && !setup.display.empty()) {
    std::printf(
        "\nStart-up under Xvfb: launch to first mapped window, RSS after 2 s idle "
        "(%d runs after one untimed)\n",
        o.startupRuns);
    std::fflush(stdout);
    StartupResult ours, theirs;
    {
      Setup onDisplay = setup;
      onDisplay.oursOffscreen = false;
      OurConsole console(onDisplay, 0, false);
      console.preload = false;
      ours = Startup(onDisplay, console, o.startupRuns, [&] { console.WriteProgCfg(); });
    }
    PrintStartup("validator-console", ours);
    std::fflush(stdout);
    if (withCuteCom) {
      CuteCom cutecom(setup);
      theirs = Startup(setup, cutecom, o.startupRuns, nullptr);
      PrintStartup("cutecom", theirs);
      if (ours.ok && theirs.ok) {
        const double t = Percentile(ours.mapMs, 50) / Percentile(theirs.mapMs, 50);
        const double m = Percentile(ours.idleRssMiB, 50) / Percentile(theirs.idleRssMiB, 50);
        std::printf(
            "  goal: no worse than CuteCom: time %s (ours/CuteCom %.2f), memory %s "
            "(ours/CuteCom %.2f)\n",
            t <= 1 ? "met" : "MISSED", t, m <= 1 ? "met" : "MISSED", m);
      }
    }
    std::fflush(stdout);
  }
#endif
  dbus.reset();
  xvfb.reset();
  return 0;
}

}  // namespace
}  // namespace vc::bench

int main(int argc, char** argv) {
  ::signal(SIGINT, vc::bench::KillAllChildren);
  ::signal(SIGTERM, vc::bench::KillAllChildren);
  ::signal(SIGHUP, vc::bench::KillAllChildren);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return vc::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    // Bad numbers on the command line, a file system refusal: the children die with us.
    std::fprintf(stderr, "console_bench: %s\n", e.what());
    return 2;
  }
}
