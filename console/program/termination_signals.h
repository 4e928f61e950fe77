#pragma once

#include <QObject>

#include "host/signal_pipe.h"

class QSocketNotifier;

namespace vc {

// SIGTERM, SIGHUP and SIGINT as a Qt signal on the event loop, so that a request to end from
// outside unloads the main window like its close box does (settings saved, exit code 0). The
// handler only writes the signal number into the host's signal pipe; everything else happens in
// the event loop. One instance at a time; the previous handlers come back when it goes.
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

  SignalPipe pipe_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vc
