/*
 * Turns the tallies and failures of a script run into the text shown for it. FailureText and
 * StepText word a single step while the run goes on; VerdictNote and SummaryText read the whole
 * RunReport. The functions only read what they are given and return a string, so printing and
 * recording it stay with the caller.
 */
#include "console/script/report.h"

#include <algorithm>

namespace vc::script {
namespace {

std::string Where(const Failure& failure) {
  if (failure.line > 0) return std::to_string(failure.line);
  return failure.beforeScript ? "before the script" : "after the script";
}

// " (line 4)", " (lines 4, 7)", " (line 4, after the script)".
std::string Lines(const std::vector<const Failure*>& failures) {
  if (failures.empty()) return {};
  // One shared "line" or "lines" in front fits only when every failure has a number; in a mixed
  // list the word goes with each number instead.
  const bool numbered =
      std::all_of(failures.begin(), failures.end(), [](const Failure* f) { return f->line > 0; });
  std::string text = numbered ? (failures.size() == 1 ? " (line " : " (lines ") : " (";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i) text += ", ";
    text +=
        numbered || failures[i]->line == 0 ? Where(*failures[i]) : "line " + Where(*failures[i]);
  }
  return text + ")";
}

}  // namespace

int RunReport::FailedExpectations() const {
  return static_cast<int>(std::count_if(failures.begin(), failures.end(),
                                        [](const Failure& f) { return f.expectation; }));
}

std::string FailureText(const std::string& file, const Failure& failure) {
  std::string text = file + ":";
  if (failure.line > 0)
    text += std::to_string(failure.line) + ": FAILED: " + failure.step + "\n";
  else
    text += std::string(" FAILED ") + (failure.beforeScript ? "before" : "after") + " the script\n";
  // Only a failure with an expected text gets the two labels, padded so both texts start in the
  // same column; otherwise `seen` stands alone as the reason.
  if (!failure.expected.empty()) text += "  expected: " + failure.expected + "\n";
  text += (failure.expected.empty() ? "  " : "  seen:     ") + failure.seen + "\n";
  return text;
}

std::string StepText(const std::string& file, int line, const std::string& result,
                     const std::string& step) {
  return file + ":" + std::to_string(line) + ": " + result + ": " + step + "\n";
}

std::string VerdictNote(const std::string& file, const RunReport& report, int expectations) {
  return "script " + file + ": " + (report.Passed() ? "passed" : "FAILED") + ", " +
         std::to_string(report.held) + " of " + std::to_string(expectations) + " held";
}

std::string SummaryText(const RunReport& report) {
  // The pointers look into report.failures, which stays unchanged for the whole call.
  std::vector<const Failure*> expectations, others;
  for (const Failure& failure : report.failures)
    (failure.expectation ? expectations : others).push_back(&failure);

  std::string text = "script: " + report.file + "\n";
  text += "steps: " + std::to_string(report.run) + " of " + std::to_string(report.steps) + " run";
  // This is tested first because a run stopped this way also counts as finished. A run the console
  // cut short has no failure of its own, yet its result is still FAILED.
  if (report.stoppedOnFailure)
    text += "; stopped at the first failure (--stop-on-failure)";
  else if (!report.finished && report.endedAt > 0)
    text += "; the console ended at line " + std::to_string(report.endedAt);
  else if (!report.finished)
    text += "; the console ended before the script began";
  text += "\n";
  text += "expectations: " + std::to_string(report.held) + " held, " +
          std::to_string(expectations.size()) + " failed" + Lines(expectations) + "\n";
  if (!others.empty())
    text += "other failures: " + std::to_string(others.size()) + Lines(others) + "\n";
  text += report.Passed() ? "result: passed\n" : "result: FAILED\n";
  return text;
}

}  // namespace vc::script
