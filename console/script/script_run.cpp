/*
 * Plays a list of script steps against the main window model and gathers the outcome in a report.
 * Advance works from next_ on: an action goes through Act and ends the call, while an expectation
 * is polled through Unmet until it holds or its time runs out. Monitor lines arrive separately
 * through LineLogged, which sets lineSeen_ for the expect line steps listed in awaited_, so Unmet
 * only has to read a flag. Failures of actions, expectations and message boxes pass through Fail,
 * which can end the run. Advance does nothing until Begin has been called.
 */
#include "console/script/script_run.h"

#include <algorithm>
#include <utility>

#include "console/form/colour.h"
#include "protocol/printable.h"

namespace vc::script {
namespace {

// Lines shown of a window that lacks the expected one.
constexpr std::size_t kLinesShown = 5;

// A colour other than the three lamp colours is given by its numbers, such as rgb(0,128,0), so a
// report still shows what the lamp had.
std::string ColourWord(const Colour& colour) {
  if (colour == kLampRed) return "red";
  if (colour == kLampBlack) return "black";
  if (colour == kLampGrey) return "grey";
  return "rgb(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
         std::to_string(colour.b) + ")";
}

const Colour& LampColourOf(Want want) {
  switch (want) {
    case Want::Red:
      return kLampRed;
    case Want::Black:
      return kLampBlack;
    default:
      return kLampGrey;
  }
}

std::string BoxWord(CheckState value) {
  switch (value) {
    case CheckState::Ticked:
      return "ticked";
    case CheckState::Unticked:
      return "clear";
    case CheckState::Grey:
      break;
  }
  return "grey";
}

// Sets a flag for as long as the object lives.
class Raised {
 public:
  // The destructor lowers the flag rather than restoring its old value, so two of these must not
  // nest on one flag; the advancing_ test in Advance prevents that.
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  bool& flag_;
};

}  // namespace

ScriptRun::ScriptRun(std::vector<Step> steps, MainWindowModel& model, Options options)
    : steps_(std::move(steps)),
      model_(model),
      options_(std::move(options)),
      targets_(NamedControls(model_)),
      lineSeen_(steps_.size(), false) {
  // Kept index for index with targets_, because TargetOf uses the index found in controls_ to pick
  // from targets_.
  for (const Target& target : targets_) controls_.push_back(target.control);
  report_.file = options_.file;
  report_.steps = static_cast<int>(steps_.size());
  // Patterns were read when the script was; each is built once here.
  for (const Step& step : steps_) {
    // Steps of other kinds get an empty entry, so that a step's index is also its matcher's index.
    matchers_.emplace_back();
    if (step.command == Command::ExpectLine) matchers_.back().emplace(step);
  }
  // Opened here rather than in Begin, so lines logged before the script begins count for the
  // expectations ahead of the first action.
  OpenWindow(0);
}

// Stops at the next action, whose own window replaces this one. With click, expect line, wait,
// expect line, click as steps 0 to 4, the call from step 0 starts at 1 and awaits steps 1 and 3.
void ScriptRun::OpenWindow(std::size_t from) {
  awaited_.clear();
  for (std::size_t i = from; i < steps_.size() && !steps_[i].IsAction(); ++i) {
    lineSeen_[i] = false;
    if (steps_[i].command == Command::ExpectLine) awaited_.push_back(i);
  }
}

void ScriptRun::LineLogged(std::string_view line) {
  if (report_.finished) awaited_.clear();
  // A step already over (held or failed) looks no more.
  std::erase_if(awaited_, [&](std::size_t step) {
    // This test comes first so that no pattern is run for a step that is already over.
    if (step < next_) return true;
    if (!matchers_[step]->Matches(line)) return false;
    lineSeen_[step] = true;
    return true;
  });
  // Kept even when it matched, since SeenLines shows the whole window; past kLinesKept the oldest
  // goes and only its count remains.
  lines_.emplace_back(line);
  if (lines_.size() <= kLinesKept) return;
  lines_.pop_front();
  ++linesDropped_;
}

void ScriptRun::Begin() {
  begun_ = true;
  // NextStep, which otherwise finishes a run that reaches its end, is never called for an empty
  // script.
  if (steps_.empty()) report_.finished = true;
}

void ScriptRun::Advance() {
  if (!begun_ || report_.finished || advancing_) return;
  const Raised advancing(advancing_);
  // Looked at again on each pass, because a failure may have finished the run and an action may
  // have unloaded the window.
  while (next_ < steps_.size() && !report_.finished && !model_.Unloaded()) {
    const Step& step = steps_[next_];
    if (!stepStarted_) {
      stepStarted_ = true;
      stepStart_ = options_.now();
      ++report_.run;
      if (step.IsAction()) {
        // Act returns nothing; an unchanged number of failures is the sign that the action went
        // through.
        const std::size_t failuresBefore = report_.failures.size();
        Act(step);
        if (report_.failures.size() == failuresBefore) Told(step, "done");
        NextStep();
        // The window shows what the action did before the next step runs.
        return;
      }
    }
    // The clock is read before the condition, and a late check still counts. With 2000 ms allowed
    // and calls at 1990 and 2050 ms, the second call tests the condition once more and fails the
    // step only if it is still unmet.
    const bool timeUp = options_.now() - stepStart_ >= step.duration;
    if (step.command == Command::Wait) {
      if (!timeUp) return;
      Told(step, "done");
      NextStep();
      continue;
    }
    const std::string unmet = Unmet(step);
    if (unmet.empty()) {
      ++report_.held;
      Told(step, "held");
      NextStep();
      continue;
    }
    if (!timeUp) return;
    Fail({.line = step.line,
          .step = Printable(step.source),
          .expectation = true,
          .expected = Expected(step),
          .seen = unmet});
    NextStep();
  }
}

void ScriptRun::Told(const Step& step, const char* result) const {
  if (options_.stepOver) options_.stepOver(step, result);
}

void ScriptRun::NextStep() {
  ++next_;
  stepStarted_ = false;
  if (next_ >= steps_.size()) report_.finished = true;
}

void ScriptRun::Act(const Step& step) {
  // A new window of lines opens as the action begins: its own send line is the first.
  lines_.clear();
  linesDropped_ = 0;
  windowFrom_ = step.line;
  // next_ is still the action itself here, so its window begins at the step after it.
  OpenWindow(next_ + 1);
  actionBoxes_.clear();
  std::string refused;
  {
    // While this is raised, MessageBoxClosed collects texts in actionBoxes_ instead of failing at
    // once, so an action yields at most one failure, made below.
    const Raised acting(acting_);
    if (step.command == Command::Special) {
      if (!model_.specialCodeText.Enabled() || !model_.sendCodeButton.Enabled()) {
        refused = "the special-code box or Send Code is disabled";
      } else {
        model_.specialCodeText.SetText(step.text);
        model_.sendCodeButton.OperatorClick();
      }
    } else {
      const Target& target = TargetOf(step);
      const Element& element =
          target.box ? static_cast<const Element&>(*target.box) : *target.button;
      if (!element.Enabled()) {
        refused = CaptionOf(step) + " is disabled";
      } else if (step.command == Command::Click) {
        if (target.box)
          target.box->OperatorClick();
        else
          target.button->OperatorClick();
      } else {
        // Unticking a grey box takes one click and ticking it takes two. The loop gives up early
        // if a click's handler disables the box or unloads the window.
        const CheckState wanted =
            step.command == Command::Tick ? CheckState::Ticked : CheckState::Unticked;
        // A grey box goes to clear at the first click, then to ticked.
        for (int clicks = 0; clicks < 2 && target.box->Value() != wanted && target.box->Enabled() &&
                             !model_.Unloaded();
             ++clicks)
          target.box->OperatorClick();
        // An unloaded window is no refusal: the click may have been what ended it.
        if (target.box->Value() != wanted && !model_.Unloaded())
          refused = CaptionOf(step) + " stayed " + BoxWord(target.box->Value());
      }
    }
  }
  if (refused.empty() && actionBoxes_.empty()) return;
  std::string seen = refused;
  for (const std::string& text : actionBoxes_)
    seen += (seen.empty() ? "" : "; ") + std::string("a message box said ") + QuotedPrintable(text);
  Fail({.line = step.line, .step = Printable(step.source), .seen = seen});
}

std::string ScriptRun::Unmet(const Step& step) {
  switch (step.command) {
    case Command::ExpectLine:
      // Reads the flag by next_, not by the step passed in, so Unmet may only be asked about the
      // current step.
      return lineSeen_[next_] ? std::string() : SeenLines();
    case Command::ExpectBox: {
      const CheckState value = TargetOf(step).box->Value();
      // A grey box satisfies neither ticked nor clear.
      if (value == (step.want == Want::Ticked ? CheckState::Ticked : CheckState::Unticked))
        return {};
      return CaptionOf(step) + " " + BoxWord(value);
    }
    case Command::ExpectControl: {
      const Target& target = TargetOf(step);
      const bool enabled = target.box ? target.box->Enabled() : target.button->Enabled();
      if (enabled == (step.want == Want::Enabled)) return {};
      return CaptionOf(step) + (enabled ? " enabled" : " disabled");
    }
    case Command::ExpectLamp: {
      // Lamps count from 1 in a script and from 0 in the model: lamp 16 is element 15.
      const Colour colour = model_.vendLamps[static_cast<std::size_t>(step.lamp - 1)].FillColour();
      if (colour == LampColourOf(step.want)) return {};
      return "lamp " + std::to_string(step.lamp) + " " + ColourWord(colour);
    }
    case Command::ExpectBusy: {
      const bool shown = model_.busyLabel.Visible();
      if (shown == (step.want == Want::Shown)) return {};
      return shown ? "BUSY shown" : "BUSY hidden";
    }
    case Command::ExpectPort: {
      const std::string& panel = model_.statusBar.Panel1();
      // The state is taken from the status bar's wording, so a change of that text changes this
      // check. A panel without ": enabled" counts as disabled.
      const bool enabled = panel.find(": enabled") != std::string::npos;
      if (enabled == (step.want == Want::Enabled)) return {};
      return "the port line says " + QuotedPrintable(panel);
    }
    default:
      return {};
  }
}

std::string ScriptRun::Expected(const Step& step) const {
  std::string text;
  switch (step.command) {
    case Command::ExpectLine:
      text = step.pattern ? "a line matching /" + Printable(step.text) + "/"
                          : "the line " + QuotedPrintable(step.text);
      break;
    case Command::ExpectBox:
    case Command::ExpectControl:
      text = CaptionOf(step) + " " + std::string(WantWord(step.want));
      break;
    case Command::ExpectLamp:
      text = "lamp " + std::to_string(step.lamp) + " " + std::string(WantWord(step.want));
      break;
    case Command::ExpectBusy:
      text = "BUSY " + std::string(WantWord(step.want));
      break;
    case Command::ExpectPort:
      text = "the port " + std::string(WantWord(step.want));
      break;
    default:
      break;
  }
  return text + " within " + DurationText(step.duration);
}

std::string ScriptRun::SeenLines() const {
  const std::string since =
      windowFrom_ > 0 ? " since line " + std::to_string(windowFrom_) : " since the console started";
  if (lines_.empty()) return "no new monitor line" + since;
  // Dropped lines are counted too: 100,000 kept and 20 dropped are reported as 100,020, though
  // only the last five are quoted.
  const std::size_t count = lines_.size() + linesDropped_;
  std::string text =
      std::to_string(count) + (count == 1 ? " monitor line" : " monitor lines") + since + ": ";
  const std::size_t shown = std::min(lines_.size(), kLinesShown);
  for (std::size_t i = lines_.size() - shown; i < lines_.size(); ++i) {
    if (i != lines_.size() - shown) text += ", ";
    text += QuotedPrintable(lines_[i]);
  }
  if (count > shown) text += " (the last " + std::to_string(shown) + ")";
  return text;
}

const ScriptRun::Target& ScriptRun::TargetOf(const Step& step) const {
  // BadLines has made sure that the caption is there; a run is only begun on a checked script.
  static const Target kNone;
  const int index = FindControl(step.text, controls_);
  return index < 0 ? kNone : targets_[static_cast<std::size_t>(index)];
}

std::string ScriptRun::CaptionOf(const Step& step) const {
  return Printable(CaptionKey(step.text));
}

// Outside an action each box is a failure of its own. Once the run has finished, it is recorded
// without a line or a step.
void ScriptRun::MessageBoxClosed(const std::string& text) {
  if (acting_) {
    actionBoxes_.push_back(text);
    return;
  }
  Failure failure{.seen = "a message box said " + QuotedPrintable(text)};
  if (!begun_) {
    failure.beforeScript = true;
  } else if (!report_.finished) {
    // The step under way, or between steps the one just run.
    if (stepStarted_ || next_ > 0) {
      // Between steps next_ already points past the last one run: with next_ at 3 and nothing
      // started, the box is put down to step 2.
      const Step& step = steps_[stepStarted_ ? next_ : next_ - 1];
      failure.line = step.line;
      failure.step = Printable(step.source);
    } else {
      failure.beforeScript = true;
    }
  }
  Fail(std::move(failure));
}

void ScriptRun::ConsoleEnded() {
  if (report_.finished) return;
  // Names the step that was due or under way; 0 stands for a run that never began.
  report_.endedAt = begun_ && next_ < steps_.size() ? steps_[next_].line : 0;
}

void ScriptRun::Fail(Failure failure) {
  // Recorded before the listener is told and before the run is stopped, so failures after the
  // finish still reach the report.
  report_.failures.push_back(failure);
  if (options_.failed) options_.failed(report_.failures.back());
  if (options_.stopOnFailure && !report_.finished) {
    report_.finished = true;
    report_.stoppedOnFailure = true;
  }
}

}  // namespace vc::script
