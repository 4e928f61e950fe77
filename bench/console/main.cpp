// The real console on a pseudo-terminal, side by side with a general serial terminal (CuteCom):
//
//   flood    N random bytes written as fast as the line takes them: bytes per second decoded and
//            shown, CPU seconds per MB, peak memory, and (ours) every byte found as a log line;
//   flood-record  the same bytes into ours started with a session record (--log FILE) and
//            without: both figures, their ratio, and one line in the record per byte;
//   paced    random bytes at line rate (1920 bytes/s at 19200 baud) for a while: CPU share of one
//            core and (ours) the delay from a byte's arrival to its line in the log;
//   paced-record  ours at line rate once more with a session record (--log FILE), and the ratio;
//   paced-bursts  the same stream as an adapter delivers it: every 10 ms, and every 16 ms, the
//            bytes due by then in one write; ours and CuteCom for each;
//   idle     the port open and nothing on the line for a while: CPU share and wake-ups;
//   query    (ours) CPU used while a status query waits its second for a reply that never comes;
//   startup  launch to first mapped window, and memory after 2 s idle; median of several runs.
//
// Both programs run under one Xvfb of our own (or offscreen for ours, --ours-platform), each with
// its own HOME and XDG_RUNTIME_DIR and a private D-Bus session bus. Our console runs from a copy
// beside its own prog.cfg and a com1 link to the pseudo-terminal; the log probe (LD_PRELOAD)
// counts and stamps its log lines through a shared file. Every child runs in its own process
// group and dies with this program; every wait is bounded.

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bench/console/benchmarks.h"
#include "bench/console/common.h"
#include "bench/console/process.h"
#include "bench/console/programs.h"

namespace vc::bench {
namespace {

namespace fs = std::filesystem;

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

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: console_bench --console EXE --probe LIB --tmp DIR [--cutecom EXE|none]\n"
               "         [--only flood,flood-record,paced,paced-record,paced-bursts,idle,query,\n"
               "                startup]\n"
               "         [--flood-bytes N]\n"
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
  if (o.only.empty())
    o.only = {"flood",        "flood-record", "paced", "paced-record",
              "paced-bursts", "idle",         "query", "startup"};
  return o;
}

// The display the programs show on: an Xvfb of our own unless one was named (none without Xlib).
std::unique_ptr<Xvfb> StartDisplay(const Options& o, Setup& setup) {
  std::unique_ptr<Xvfb> xvfb;
#ifdef VC_BENCH_X11
  if (o.ownDisplay) {
    xvfb = std::make_unique<Xvfb>(setup.tmp + "/xvfb.txt");
    setup.display = xvfb->display();
  }
#else
  (void)o;
  setup.display.clear();
  setup.cutecomExe.clear();
  std::printf("(built without Xlib: no CuteCom, no start-up figures, ours offscreen)\n");
#endif
  return xvfb;
}

void RunSelected(const Options& o, const Setup& setup, bool withCuteCom) {
  const FloodChoice floods{o.floodBytes, o.seed, o.only.count("flood") > 0,
                           o.only.count("flood-record") > 0};
  if (floods.compared || floods.recorded) RunFlood(setup, floods, withCuteCom);
  if (o.only.count("paced") || o.only.count("paced-record"))
    RunPaced(setup, o.pacedSeconds, o.seed + 1, o.pacedPlain, withCuteCom,
             o.only.count("paced-record") > 0);
  if (o.only.count("paced-bursts")) RunPacedBursts(setup, o.pacedSeconds, o.seed + 1, withCuteCom);
  if (o.only.count("idle")) RunIdle(setup, o.idleSeconds, withCuteCom);
  if (o.only.count("query")) RunStatusQuery(setup, o.queries);
#ifdef VC_BENCH_X11
  if (o.only.count("startup") && !setup.display.empty())
    RunStartup(setup, o.startupRuns, withCuteCom);
#endif
}

int Run(int argc, char** argv) {
  Options o = Parse(argc, argv);
  Setup& setup = o.setup;
  setup.consoleExe = fs::absolute(setup.consoleExe).string();
  setup.probeLib = fs::absolute(setup.probeLib).string();
  if (!fs::exists(setup.consoleExe)) Die("no console at " + setup.consoleExe);
  if (!fs::exists(setup.probeLib)) Die("no probe at " + setup.probeLib);
  fs::create_directories(setup.tmp);

  std::unique_ptr<Xvfb> xvfb = StartDisplay(o, setup);
  // One private session bus for both programs, so that neither finds nor leaves anything in a
  // bus of the machine's.
  std::unique_ptr<Process> dbus = StartSessionBus(setup.tmp, setup.dbusAddress);

  const bool withCuteCom = !setup.cutecomExe.empty() && !setup.display.empty();
  std::printf("Display: %s; ours %s; CuteCom %s\n",
              setup.display.empty() ? "none" : ("Xvfb " + setup.display).c_str(),
              setup.oursOffscreen || setup.display.empty() ? "offscreen" : "on it",
              withCuteCom ? setup.cutecomExe.c_str() : "not compared");
  RunSelected(o, setup, withCuteCom);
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
