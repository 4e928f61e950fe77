#pragma once

// The real validator-tap and validator-sim as child processes, for the tap's process tests: the
// tap's standard output and error read as they come, the simulator typed at.

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "tests/support/scratch_dir.h"

namespace vc::tap::testing {

using vc::harness::ChildProcess;
using vc::harness::Clock;
using vc::testing::ScratchDir;

// Every wait is bounded by this; the programs answer in well under a second, the margin is for
// a loaded machine.
inline constexpr auto kDeadline = std::chrono::seconds(15);

std::string TapPath();
std::string SimPath();
std::string ReadFile(const std::string& path);

// Polls `done` until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& done, Clock::duration timeout = kDeadline);

// The virtual validator on a pseudo-terminal linked at `link`, its output in a file.
class Sim {
 public:
  Sim(const std::string& link, const std::string& outputPath, std::vector<std::string> args = {});
  [[nodiscard]] bool WaitReady();
  bool Type(const std::string& line) { return child_.WriteStdin(line + "\n"); }
  std::string Output() const { return ReadFile(outputPath_); }
  bool WaitOutput(const std::string& text) const;
  // The codes it received, in order, read from its "<- N" lines.
  std::vector<int> Received() const;
  ChildProcess& process() { return child_; }

 private:
  std::string link_;
  std::string outputPath_;
  ChildProcess child_;
};

// validator-tap with its standard output and error in pipes of their own, read only while a
// test waits on them.
class Tap {
 public:
  explicit Tap(std::vector<std::string> args);
  // Reads what has come on both streams until `text` is in standard output (or error).
  bool WaitOut(const std::string& text);
  bool WaitErr(const std::string& text);
  // Ends it with `signo` and reads everything it wrote; the exit status.
  std::optional<int> End(int signo);
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // The texts of its standard output's lines, the time stamps taken off; false in `wellFormed`
  // when a line lacks the record's time stamp.
  std::vector<std::string> Texts(bool* wellFormed = nullptr) const;
  ChildProcess& process() { return child_; }
  std::string Shown() const { return "\n--- tap stdout:\n" + out_ + "--- tap stderr:\n" + err_; }

 private:
  void Pump(Clock::duration wait);
  bool WaitIn(const std::string& stream, const std::string& text);

  ChildProcess child_;
  std::string out_, err_;
};

// The texts of record lines (a session record, the tap's output) without their time stamps.
std::vector<std::string> RecordTexts(const std::string& record, bool* wellFormed = nullptr);

}  // namespace vc::tap::testing
