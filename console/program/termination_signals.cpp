/*
 * Turns signal numbers waiting in a pipe into received() emissions: a notifier on the read end
 * runs Drain from the event loop.
 */
#include "console/program/termination_signals.h"

#include <QSocketNotifier>

#include "command_line/usage.h"
#include "console/cli/command_line.h"

namespace vc {

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (!pipe_.Installed()) {
    PrintError(kConsoleName, "cannot watch SIGTERM, SIGHUP and SIGINT: no pipe for them");
    // With notifier_ left null, Installed() answers false.
    return;
  }
  notifier_ = new QSocketNotifier(pipe_.ReadEnd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);
}

// As a child object the notifier would otherwise outlive pipe_, since members go before QObject's
// destructor deletes children.
TerminationSignals::~TerminationSignals() {
  // Before the pipe it watches is closed.
  delete notifier_;
  notifier_ = nullptr;
}

void TerminationSignals::Drain() {
  for (const int signo : pipe_.Take()) emit received(signo);
}

}  // namespace vc
