/*
 * Sets up and drives the two programs under test, our console and CuteCom, each in a fresh
 * directory with its own home and settings and with a pseudo-terminal as its serial line.
 * Constructors prepare the files, Launch starts the process with a controlled environment, and
 * Start waits until the program is ready or says why it is not. Our console reports through a
 * shared memory file filled in by a preloaded probe, on which Start and WaitLines rely. CuteCom
 * has no probe, so its Start watches for its window and for the open device instead.
 */
#include "bench/console/programs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "bench/console/common.h"
#include "bench/console/map_watch.h"
#include "bench/console/measure.h"

namespace vc::bench {
namespace {

namespace fs = std::filesystem;

// The counter is shared by all names, so repeated runs never meet: "console-1" may be followed by
// "cutecom-2".
std::string FreshDir(const Setup& setup, const std::string& name) {
  static int serial = 0;
  const std::string dir = setup.tmp + "/" + name + "-" + std::to_string(++serial);
  fs::create_directories(dir + "/home");
  fs::create_directories(dir + "/runtime");
  // The XDG rules want the runtime directory open to its owner only, and Qt checks that.
  fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

}  // namespace

OurConsole::OurConsole(const Setup& setup, uint64_t traceCapacity, bool stampCpu)
    : setup_(setup), dir_(FreshDir(setup, "console")) {
  fs::copy_file(setup.consoleExe, dir_ + "/validator-console");
  fs::permissions(dir_ + "/validator-console", fs::perms::owner_all, fs::perm_options::add);
  // The pseudo-terminal's path changes from run to run; the link gives it a fixed name next to the
  // copied program.
  fs::create_symlink(line_.slavePath(), dir_ + "/com1");
  WriteProgCfg();
  probePath_ = dir_ + "/probe";
  const std::size_t size = ProbeFileSize(traceCapacity);
  // A file that is emptied and then extended reads as zeros, so the probe's counters start from
  // zero.
  const int fd = ::open(probePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) Die("cannot make the probe file");
  // Shared, so that what another process writes through its own mapping of the file is seen here.
  // The mapping outlives the descriptor closed below.
  void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (page == MAP_FAILED) Die("mmap probe file");
  probe_ = static_cast<ProbeShared*>(page);
  probeSize_ = size;
  // These fields are in place before Launch passes the file's path on in VC_PROBE_FILE.
  probe_->traceCapacity = traceCapacity;
  probe_->stampCpu = stampCpu ? 1 : 0;
  probe_->magic = kProbeMagic;
}

OurConsole::~OurConsole() {
  Stop();
  ::munmap(probe_, probeSize_);
}

void OurConsole::WriteProgCfg() {
  WriteText(dir_ + "/prog.cfg", "COMM=1\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=0\r\n");
}

void OurConsole::Launch() {
  // nullopt removes what this process would pass on: an inherited XDG_CONFIG_HOME would take
  // precedence over .config in the private home.
  std::map<std::string, std::optional<std::string>> env{
      {"HOME", dir_ + "/home"},
      {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"DBUS_SESSION_BUS_ADDRESS", setup_.dbusAddress},
      {"LD_PRELOAD", preload ? std::optional(setup_.probeLib) : std::nullopt},
      {"VC_PROBE_FILE", probePath_},
  };
  // Without a display Qt draws offscreen; otherwise an inherited platform choice is removed so
  // that DISPLAY decides.
  if (setup_.oursOffscreen || setup_.display.empty()) {
    env["QT_QPA_PLATFORM"] = "offscreen";
  } else {
    env["QT_QPA_PLATFORM"] = std::nullopt;
    env["DISPLAY"] = setup_.display;
  }
  std::vector<std::string> argv{dir_ + "/validator-console"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_ =
      std::make_unique<Process>(Process::Launch{argv, env, setup_.tmp, dir_ + "/output.txt"});
}

bool OurConsole::Start(std::string& why) {
  Launch();
  line_.answer = answerStartupQuery;
  // Also ends when the process does, so a failed start need not take the full 20 s. The Running
  // call reaps it too, which lets HowEnded give the reason.
  line_.Wait(20 * kSec, [&] { return probe_->attached.load() == 1 || !process_->Running(); });
  if (probe_->attached.load() != 1) {
    why = "the probe did not find the log (" + process_->HowEnded() + "; see " + dir_ +
          "/output.txt)";
    return false;
  }
  // The start-up status query comes with the window's activation; it is answered (or waits out
  // its second), and then the console is left to settle. Without a window manager it may never
  // be activated.
  line_.Wait(1500 * kMs, [&] { return line_.requests > 0; });
  // 1200 ms outlasts the query's one-second time-out, so the timed-out query does not fall into
  // the measurement.
  if (!answerStartupQuery && line_.requests > 0) line_.Wait(1200 * kMs);
  line_.Wait(300 * kMs);
  if (!process_->Running()) {
    why = "the console ended: " + process_->HowEnded();
    return false;
  }
  return true;
}

// `target` is a total since the program started, not a number of new lines. `stall` limits the
// time without progress, not the whole wait: with 5 s, a console that logs a line every 4 s is
// waited for until it reaches the target.
bool OurConsole::WaitLines(uint64_t target, uint64_t stall) {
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

#ifdef VC_BENCH_X11
CuteCom::CuteCom(const Setup& setup) : setup_(setup), dir_(FreshDir(setup, "cutecom")) {
  // A session on our line at 19200 8N1. Without flow control it fails on the pseudo-terminal's
  // modem-line request; RTS/CTS (1) means nothing to a pseudo-terminal.
  fs::create_directories(dir_ + "/home/.config/CuteCom");
  // This is Qt's settings format for an array: "1\\" is the prefix of the first entry, and size=1
  // says there is just one.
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

// Runs without the probe, and on the X display whatever platform was inherited, because Start
// needs a window it can see and send keys to.
void CuteCom::Launch() {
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

bool CuteCom::Start(std::string& why) {
  // Created before Launch, or a window mapped early could be missed.
  MapWatch watch(setup_.display);
  Launch();
  const auto mapped =
      watch.Wait(process_->pid(), 20 * kSec, &line_, [&] { return process_->Running(); });
  if (!mapped) {
    why = "no window within 20 s (" + process_->HowEnded() + ")";
    return false;
  }
  if (!PressOpen(mapped->window)) {
    why = "it did not open " + line_.slavePath() + " (see " + dir_ + "/output.txt)";
    return false;
  }
  // Lets the program settle after opening the device, before the caller sends bytes.
  line_.Wait(300 * kMs);
  return true;
}

bool CuteCom::PressOpen(unsigned long window) {
  // It opens the device only when Open is pressed: Alt+O, with the keyboard focus on it.
  for (int attempt = 0; attempt < 3 && !HasOpen(process_->pid(), line_.slavePath()); ++attempt) {
    // Gives the new window time to become ready for keys.
    line_.Wait(300 * kMs);
    Process xdotool(Process::Launch{
        {"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "alt+o"},
        {{"DISPLAY", setup_.display}},
        {},
        dir_ + "/xdotool.txt"});
    // With --sync xdotool waits for the focus to change, which may not happen, hence the limit.
    // The line is served meanwhile.
    const uint64_t deadline = NowNs() + 5 * kSec;
    while (xdotool.Running() && NowNs() < deadline) line_.Wait(10 * kMs);
    // No grace: a helper that hangs is killed at once, and one that has ended is only cleaned up.
    xdotool.Stop(0);
    line_.Wait(2 * kSec, [&] { return HasOpen(process_->pid(), line_.slavePath()); });
  }
  // Asked once more because the loop also ends when its three attempts are used up.
  return HasOpen(process_->pid(), line_.slavePath());
}
#endif

}  // namespace vc::bench
