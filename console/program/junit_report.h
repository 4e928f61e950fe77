#pragma once

#include <string>
#include <vector>

#include "console/script/report.h"
#include "console/script/script.h"

namespace vc {

// How one expectation of a run ended, for --junit.
struct JunitCase {
  int line = 0;
  std::string step;  // as written, printable
  enum class Result { Held, Failed, NotRun } result = Result::NotRun;
  double seconds = 0;  // from the step before it being over to this one being over
};

// The run of a script as a JUnit XML report (--junit FILE): one <testsuite> named after the
// script, a <testcase> per expectation with the script's file and line (a <failure> with what
// was expected and what was seen instead, or <skipped> for one the run never reached), and one
// per failure that was no expectation (an action refused, a message box) with an <error>.
// Written by an XML writer, so any text in a step or a line is escaped as XML needs.
[[nodiscard]] std::string JunitReport(const script::RunReport& report,
                                      const std::vector<JunitCase>& expectations, double seconds);

}  // namespace vc
