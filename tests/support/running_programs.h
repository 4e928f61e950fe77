#pragma once

// What the end-to-end tests need to run the real programs: the virtual validator, the console
// copied beside its own prog.cfg, and the window as the preloaded inspector reports it.

#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "harness/pty_pair.h"
#include "tests/support/scratch_dir.h"

namespace vc::e2e {

using namespace std::chrono_literals;
using harness::ChildProcess;
using harness::Clock;
using testing::ScratchDir;

// Every wait in these tests is bounded by this; the programs normally answer in well under a
// second, the margin is for a loaded machine.
inline constexpr auto kDeadline = 10s;

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Polls `done` until it holds or `timeout` passes; true when it held.
bool WaitFor(const std::function<bool()>& done, Clock::duration timeout = kDeadline);

// The virtual validator on a pseudo-terminal linked at `linkPath`; its byte lines go to a file.
class SimulatorProcess {
 public:
  SimulatorProcess(const std::string& linkPath, const std::string& outputPath);
  // True once the link is there and the simulator said so.
  [[nodiscard]] bool WaitReady();
  // One command line on the simulator's standard input ("vend 3", "busy", ...).
  bool Type(const std::string& line) { return child_.WriteStdin(line + "\n"); }
  std::string Output() const { return ReadFile(outputPath_); }
  bool WaitOutput(const std::string& text, Clock::duration timeout = kDeadline) const;
  // Plays the console's part before the console starts: opens the line, sends `commands` and
  // takes the validator's answers, so the simulator starts the test in a known state.
  [[nodiscard]] bool Preset(const std::vector<uint8_t>& commands, std::string& error);
  ChildProcess& process() { return child_; }

 private:
  std::string linkPath_;
  std::string outputPath_;
  ChildProcess child_;
};

// The real console copied into `dir` (it looks for prog.cfg and comN beside its executable),
// run headless with the inspector preloaded, from a working directory elsewhere.
class Console {
 public:
  // `arguments` follow the executable; `environment` adds to, or replaces, what the console is
  // given (offscreen, the inspector); `controllingTerminal`, when given, is the terminal of the
  // console's session, as a shell's is when it starts the console.
  explicit Console(const ScratchDir& dir, std::vector<std::string> arguments = {},
                   std::map<std::string, std::string> environment = {},
                   std::string controllingTerminal = {});
  ChildProcess& process() { return *child_; }
  std::string Output() const { return ReadFile(outputPath_); }
  const std::string& snapshotPath() const { return snapshotPath_; }
  const std::string& commandPath() const { return commandPath_; }

 private:
  std::string outputPath_;
  std::string snapshotPath_;
  std::string commandPath_;
  std::optional<ChildProcess> child_;
};

// One snapshot of the console's windows, as the inspector wrote it.
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(QJsonObject json) : json_(std::move(json)) {}
  bool valid() const { return !json_.isEmpty(); }
  int seq() const;
  int done() const;
  std::string error() const;

  bool Has(const std::string& name) const;
  // Every widget reported, by name, sorted.
  std::vector<std::string> Names() const;
  // Its Qt class ("QCheckBox") and the name of the top-level window it is in.
  std::string Class(const std::string& name) const;
  std::string WindowOf(const std::string& name) const;
  bool Visible(const std::string& name) const;
  bool Enabled(const std::string& name) const;
  // 0 unticked, 1 ticked, 2 grey; -1 when the widget is missing or is no check box.
  int Checked(const std::string& name) const;
  std::string Text(const std::string& name) const;
  // The name of the widget with the keyboard focus; empty when none has it.
  std::string Focus() const;
  // Where the widget is on the screen: x, y, width, height in pixels; empty when not reported.
  std::vector<int> ScreenRect(const std::string& name) const;
  // "#rrggbb" at the widget's centre; empty when not reported.
  std::string Pixel(const std::string& name) const;
  // A line edit's background, "#rrggbb".
  std::string Base(const std::string& name) const;
  // The title of a visible modal window other than a message box (a dialog), if one is up.
  std::optional<std::string> DialogTitle() const;
  std::vector<std::string> LogLines() const;
  std::string TopLogLine() const;
  std::vector<std::string> StatusBar() const;
  // Their tooltips, likewise.
  std::vector<std::string> StatusBarTips() const;
  bool MainWindowVisible() const;
  // The text of the message box that is up, if any.
  std::optional<std::string> MessageBoxText() const;
  std::optional<std::string> MessageBoxTitle() const;
  std::string Dump() const;

 private:
  QJsonObject Widget(const std::string& name) const;
  std::optional<QJsonObject> MessageBox() const;
  QJsonObject json_;
};

// The test's side of the inspector: snapshots in, operator actions out.
class WindowDriver {
 public:
  WindowDriver(std::string snapshotPath, std::string commandPath)
      : snapshotPath_(std::move(snapshotPath)), commandPath_(std::move(commandPath)) {}
  Snapshot Read();
  // Reads snapshots until `done` holds for one, within `timeout`.
  bool WaitUntil(const std::function<bool(const Snapshot&)>& done,
                 Clock::duration timeout = kDeadline);
  // Reads snapshots until the status bar's first panel (the port line) reads `text`.
  bool WaitPortLine(const std::string& text, Clock::duration timeout = kDeadline);
  // Hands one command to the inspector and waits until it has run it without error, or, with
  // `waitDone` false, only until it has taken it (for an action that opens a modal loop).
  [[nodiscard]] bool Do(const std::string& command, bool waitDone = true);
  // The last snapshot read, for failure messages.
  const Snapshot& last() const { return last_; }

 private:
  std::string snapshotPath_;
  std::string commandPath_;
  int seq_ = 0;
  Snapshot last_;
};

std::string ConsoleExecutable();

// What the console sent on `line` (the far end of its port), once something came or `timeout`
// passed.
std::string ReadSent(harness::PtyPair& line, Clock::duration timeout = kDeadline);

}  // namespace vc::e2e
