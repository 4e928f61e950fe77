#pragma once

#include <string>
#include <vector>

namespace vc::script {

// What went wrong at one point of a run.
struct Failure {
  // The step's line in the file; 0 for what happened before the first step or after the last
  // (a message box at start-up, or when prog.cfg is saved at the end).
  int line = 0;
  bool beforeScript = false;  // with line 0: before the first step, else after the last
  std::string step = {};      // the step as written; empty with line 0
  bool expectation = false;   // an expectation that did not hold, else an action or a box
  std::string expected = {};  // what an expectation asked for
  std::string seen = {};      // what there was instead, or why the action failed
};

// A run of a script, told as it goes and summed up at its end.
struct RunReport {
  std::string file = {};  // the script as named on the command line
  int steps = 0;          // in the script
  int run = 0;            // begun
  int held = 0;           // expectations that held
  std::vector<Failure> failures = {};
  // Reached its end, or stopped at its first failure with stopOnFailure.
  bool finished = false;
  bool stoppedOnFailure = false;
  // When the console ended before the script did: the line of the step under way or next (0
  // when the script had not begun).
  int endedAt = 0;

  [[nodiscard]] bool Passed() const { return finished && failures.empty(); }
  [[nodiscard]] int FailedExpectations() const;
};

// One failure, told the moment it happens: "FILE:LINE: FAILED: STEP", then what was expected and
// what was seen, each on a line of its own; several lines, each ending in LF.
[[nodiscard]] std::string FailureText(const std::string& file, const Failure& failure);

// A step over without failing, for --verbose: "FILE:LINE: RESULT: STEP" and LF, the step as
// written (already printable).
[[nodiscard]] std::string StepText(const std::string& file, int line, const std::string& result,
                                   const std::string& step);

// The session record's note on the run: "script FILE: passed, 14 of 14 held" ("FAILED" when it
// did not pass); `file` as given (the record makes it printable), `expectations` how many the
// script has.
[[nodiscard]] std::string VerdictNote(const std::string& file, const RunReport& report,
                                      int expectations);

// The end of the run: the script, steps run, expectations held and failed with their lines,
// other failures with theirs, and "result: passed" or "result: FAILED"; each line ends in LF.
[[nodiscard]] std::string SummaryText(const RunReport& report);

}  // namespace vc::script
