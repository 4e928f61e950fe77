#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/program/junit_report.h"
#include "console/script/script.h"
#include "console/script/script_run.h"
#include "host/background_writer.h"

namespace vc {

class ConsoleProgram;

// Plays a checked script (--script FILE) on the running console from the event loop, never
// blocking it: a short timer looks in on the run and steps it when its wait is over; another
// closes every message box that comes up, telling the run what the box said (a script has
// nobody to press OK). They are two because a timer does not fire again while its own handler
// runs, and a step's box comes up inside the stepping timer's handler. Once the run is over the
// console ends as by Quit, with "script" as the record's end note.
//
// Build it before ConsoleProgram::Start, so that a box at start-up is closed as well; the
// program must outlive it.
class ScriptDriver : public QObject {
 public:
  // `junitPath`, when given, is where Finish writes the run's JUnit XML report (--junit).
  ScriptDriver(ConsoleProgram& program, std::vector<script::Step> steps, std::string file,
               bool stopOnFailure, bool verbose = false, std::string junitPath = {});
  ~ScriptDriver() override;
  ScriptDriver(const ScriptDriver&) = delete;
  ScriptDriver& operator=(const ScriptDriver&) = delete;

  // After ConsoleProgram::Start: the first step runs once the first activation's status query
  // is over.
  void Begin();
  // Once the event loop has returned: the summary on standard output (given a bounded time to
  // be taken), the verdict in the session record, the --junit report, and the exit status, 0
  // when every expectation held and nothing failed and the report was saved, else 1.
  [[nodiscard]] int Finish();

 private:
  void Poll();
  void CloseMessageBoxes();
  // A step is over: how it ended, for the report.
  void Over(const script::Step& step, bool failed);
  // False when it could not be saved (standard error says why).
  bool SaveJunit();

  // Standard output, written by a thread of its own: a reader that takes nothing (a pipe nobody
  // reads) never holds the event loop, and SIGTERM still ends the run. Made first, as the run's
  // reports go to it.
  std::shared_ptr<BackgroundWriter> out_;
  ConsoleProgram& program_;
  // As given, for the record's verdict.
  std::string file_;
  // In the script; counted before the steps go to the run.
  int expectations_ = 0;
  std::string junitPath_;
  // Every expectation, in the script's order, as the run ends it.
  std::vector<JunitCase> cases_;
  std::chrono::steady_clock::time_point begun_{}, lastOver_{};
  script::ScriptRun run_;
  QTimer poll_;
  QTimer boxWatch_;
  bool activationPassed_ = false;
  bool ending_ = false;
};

}  // namespace vc
