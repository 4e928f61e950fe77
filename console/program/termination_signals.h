#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace vc {

// SIGTERM, SIGHUP and SIGINT as a Qt signal on the event loop, so that a request to end from
// outside unloads the main window like its close box does (settings saved, exit code 0). The
// handler only writes the signal number into a pipe; everything else happens in the event loop.
// One instance at a time; the previous handlers come back when it goes.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  bool Installed() const { return notifier_ != nullptr; }

 signals:
  void received(int signo);

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_[3] = {};
};

}  // namespace vc
