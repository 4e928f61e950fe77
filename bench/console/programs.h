#pragma once

// The two programs on the line: our console (from a copy beside its own prog.cfg and a com1 link
// to the pseudo-terminal, its log counted by the probe) and CuteCom (with a session preset to
// the pseudo-terminal). Each runs with its own HOME and XDG_RUNTIME_DIR on the private bus.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/console/line.h"
#include "bench/console/process.h"
#include "bench/probe_shared.h"

namespace vc::bench {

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

class OurConsole : public Target {
 public:
  OurConsole(const Setup& setup, uint64_t traceCapacity, bool stampCpu);
  ~OurConsole() override;

  const ProbeShared& probe() const { return *probe_; }

  void WriteProgCfg();

  // Off for start-up timing, which should not include loading the probe.
  bool preload = true;
  // Whether the start-up status query is answered; unanswered, Start waits until it has timed
  // out.
  bool answerStartupQuery = true;
  // Given to the console after its path, e.g. {"--log", FILE}.
  std::vector<std::string> arguments;
  // Its own scratch folder: the copy, prog.cfg, com1, its output.
  const std::string& dir() const { return dir_; }

  void Launch();
  bool Start(std::string& why) override;

  // Waits until the probe has counted `target` lines, or no line has come for `stall`; returns
  // whether it got there.
  bool WaitLines(uint64_t target, uint64_t stall);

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
  explicit CuteCom(const Setup& setup);
  ~CuteCom() override { Stop(); }

  void Launch();
  bool Start(std::string& why) override;

 private:
  // Presses Open (Alt+O with the keyboard focus on `window`) until the device is open, three
  // times at most; whether it is.
  bool PressOpen(unsigned long window);

  const Setup& setup_;
  std::string dir_;
};
#endif

}  // namespace vc::bench
