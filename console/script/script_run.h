#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/main_window/main_window_model.h"
#include "console/monitor/monitor_log.h"
#include "console/script/captions.h"
#include "console/script/report.h"
#include "console/script/script.h"
#include "console/script/window_controls.h"

namespace vc::script {

// Plays a script on the main window model, through the same handlers as the operator's clicks and
// keys, so the monitor, the lamps, the boxes and a session record show each step as if done by
// hand.
//
// It never waits itself: Advance runs what can run now and returns when a step has to wait (an
// expectation that does not hold yet, a wait) or after each action, so the window can show it
// before the next; whoever drives it calls Advance again soon. An action's handler may wait
// inside (a status query, a vend flash) and the driver's next call may come from that nested
// wait: such a call does nothing, and the run goes on once the handler has returned.
//
// An expect line step looks at the lines the monitor has gained since the last action began (or,
// before the first action, since the run was built), so the echo of a tick may come before or
// after the expectation of its send line. Every expectation gives its condition until its
// within-duration has passed from the moment the step began.
//
// Each line is matched as it comes, once against each expect line step that may still look at
// it, so a step's check costs the same however many lines came while the window was busy: a
// flood cannot hold up Advance and make a step overrun its within-duration.
//
// The steps are taken as checked (BadLines): a caption the window lacks acts on nothing.
class ScriptRun : public MonitorLog::LineListener {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::string file;  // as named on the command line, for reports
    bool stopOnFailure = false;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Told each failure the moment it happens.
    std::function<void(const Failure&)> failed;
    // Told each step that is over without failing, with "done" (an action, a wait) or "held"
    // (an expectation); a failed step is told through `failed`.
    std::function<void(const Step&, const std::string& result)> stepOver = {};
  };

  // The model must outlive the run; its monitor's lines reach the run through LineLogged.
  ScriptRun(std::vector<Step> steps, MainWindowModel& model, Options options);

  void LineLogged(std::string_view line) override;

  // The first step runs at the next Advance.
  void Begin();
  [[nodiscard]] bool Begun() const { return begun_; }
  void Advance();
  // A message box came up and the script closed it: a failure of the action under way, else of
  // the step under way, else of the run before or after its steps.
  void MessageBoxClosed(const std::string& text);
  // The console ended (closed, a signal) before the script did.
  void ConsoleEnded();

  // Every step has run, or the first failure stopped the run with stopOnFailure.
  [[nodiscard]] bool Finished() const { return report_.finished; }
  [[nodiscard]] const RunReport& Report() const { return report_; }

  // Lines kept to show what an expect line step saw instead; a flood beyond them drops the
  // oldest (a line is matched whether kept or not).
  static constexpr std::size_t kLinesKept = 100'000;

 private:
  using Target = NamedControl;

  // A new window of lines opens before the step at `from`: the expect line steps up to the next
  // action will look at its lines.
  void OpenWindow(std::size_t from);
  void Act(const Step& step);
  // Empty when the step's condition holds; otherwise what there is instead.
  std::string Unmet(const Step& step);
  std::string Expected(const Step& step) const;
  std::string SeenLines() const;
  const Target& TargetOf(const Step& step) const;
  std::string CaptionOf(const Step& step) const;
  void Fail(Failure failure);
  void NextStep();
  void Told(const Step& step, const char* result) const;

  std::vector<Step> steps_;
  MainWindowModel& model_;
  Options options_;
  std::vector<Control> controls_;
  std::vector<Target> targets_;

  RunReport report_;
  bool begun_ = false;
  bool advancing_ = false;
  bool acting_ = false;
  std::vector<std::string> actionBoxes_;
  std::size_t next_ = 0;
  bool stepStarted_ = false;
  Clock::time_point stepStart_{};

  // The monitor's lines since the last action began, oldest first.
  std::deque<std::string> lines_;
  std::size_t linesDropped_ = 0;
  // The action that opened the window of lines; 0 before the first.
  int windowFrom_ = 0;
  std::vector<std::optional<LineMatcher>> matchers_;  // one per step, for expect line steps
  // Per step: an expect line step whose line has come in the window.
  std::vector<bool> lineSeen_;
  // The expect line steps of the open window that no line has matched yet, in order.
  std::vector<std::size_t> awaited_;
};

}  // namespace vc::script
