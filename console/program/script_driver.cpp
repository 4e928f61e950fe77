#include "console/program/script_driver.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

#include "command_line/usage.h"
#include "console/cli/command_line.h"
#include "console/program/console_program.h"
#include "console/script/report.h"
#include "host/file_layer.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// How often the driver looks in: often enough that a vend lamp's one red second is seen many
// times over, seldom enough to cost nothing.
constexpr int kPollMs = 10;
// At the end, what standard output has not taken yet gets this long.
constexpr std::chrono::seconds kOutputBound{2};

}  // namespace

ScriptDriver::ScriptDriver(ConsoleProgram& program, std::vector<script::Step> steps,
                           std::string file, bool stopOnFailure, bool verbose,
                           std::string junitPath)
    : out_(std::make_shared<BackgroundWriter>(STDOUT_FILENO, kConsoleName, "standard output",
                                              "the script goes on without it", false, true)),
      program_(program),
      file_(file),
      expectations_(static_cast<int>(
          std::count_if(steps.begin(), steps.end(),
                        [](const script::Step& step) { return step.IsExpectation(); }))),
      junitPath_(std::move(junitPath)),
      cases_([&steps] {
        std::vector<JunitCase> cases;
        for (const script::Step& step : steps)
          if (step.IsExpectation())
            cases.push_back({.line = step.line, .step = Printable(step.source)});
        return cases;
      }()),
      // The file as the reports name it: a path may hold any byte but NUL.
      run_(std::move(steps), program.Model(),
           {.file = Printable(file),
            .stopOnFailure = stopOnFailure,
            .failed =
                [this, out = out_, shown = Printable(file)](const script::Failure& failure) {
                  out->Append(script::FailureText(shown, failure));
                  if (!failure.expectation) return;
                  script::Step step;
                  step.line = failure.line;
                  Over(step, true);
                },
            .stepOver =
                [this, verbose, out = out_, shown = Printable(file)](const script::Step& step,
                                                                     const std::string& result) {
                  Over(step, false);
                  if (verbose)
                    out->Append(script::StepText(shown, step.line, result, Printable(step.source)));
                }}) {
  program_.AddLineListener(&run_);
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_.start();
  boxWatch_.setInterval(kPollMs);
  connect(&boxWatch_, &QTimer::timeout, this, [this] { CloseMessageBoxes(); });
  boxWatch_.start();
}

ScriptDriver::~ScriptDriver() { program_.RemoveLineListener(&run_); }

void ScriptDriver::Begin() {
  begun_ = lastOver_ = std::chrono::steady_clock::now();
  // The window queued its first activation as it showed; this comes after it. Should it come
  // from inside the activation's wait, the status query is still under way and Poll waits.
  QTimer::singleShot(0, this, [this] { activationPassed_ = true; });
}

void ScriptDriver::Poll() {
  MainWindowModel& model = program_.Model();
  if (!run_.Begun() && !run_.Finished()) {
    if (!activationPassed_ || model.Core().InStatusQuery || model.Unloaded()) return;
    run_.Begin();
  }
  run_.Advance();
  if (!run_.Finished() || ending_) return;
  ending_ = true;
  // From the event loop, not from inside a step.
  QTimer::singleShot(0, this, [this] { program_.End("script"); });
}

void ScriptDriver::CloseMessageBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible()) continue;
    QString text = box->text();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    run_.MessageBoxClosed(text.toStdString());
    if (!box) continue;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->done(QMessageBox::Ok);
  }
}

int ScriptDriver::Finish() {
  poll_.stop();
  boxWatch_.stop();
  run_.ConsoleEnded();
  out_->Append(script::SummaryText(run_.Report()));
  if (!out_->Drain(kOutputBound))
    PrintError(kConsoleName, "standard output did not take the script's last lines");
  program_.Note(script::VerdictNote(file_, run_.Report(), expectations_));
  const bool saved = junitPath_.empty() || SaveJunit();
  return run_.Report().Passed() && saved ? 0 : 1;
}

void ScriptDriver::Over(const script::Step& step, bool failed) {
  const auto now = std::chrono::steady_clock::now();
  // Steps run one after another: this one began as the one before it was over.
  const double seconds = std::chrono::duration<double>(now - lastOver_).count();
  lastOver_ = now;
  // In the order of their lines.
  const auto it = std::lower_bound(cases_.begin(), cases_.end(), step.line,
                                   [](const JunitCase& c, int line) { return c.line < line; });
  if (it == cases_.end() || it->line != step.line) return;
  it->result = failed ? JunitCase::Result::Failed : JunitCase::Result::Held;
  it->seconds = seconds;
}

bool ScriptDriver::SaveJunit() {
  const double seconds =
      run_.Begun() ? std::chrono::duration<double>(lastOver_ - begun_).count() : 0.0;
  PosixFileLayer files;
  const FileOutcome saved =
      ReplaceFile(files, junitPath_, JunitReport(run_.Report(), cases_, seconds));
  if (saved) return true;
  PrintError(kConsoleName,
             "cannot save the JUnit report " + Printable(junitPath_) + ": " + saved.Error().text);
  return false;
}

}  // namespace vc
