#include "ui/main/console_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <cstdio>

namespace vc {
namespace {

// How soon a silent query held back by a running one or a modal window is tried again.
constexpr int kSettleRetryMs = 200;

// One line on standard error, for whoever watches the console's output.
void Report(const QString& description) {
  std::fprintf(stderr, "validator-console: %s\n", description.toLocal8Bit().constData());
}

}  // namespace

ConsoleProgram::ConsoleProgram(const QString& directory)
    : port_(directory),
      timer_(kTimer1IntervalMs, true),
      dialogs_(port_, boxes_, sysInfo_, users_,
               [directory](int port) { return QtSerialPort::DevicePathFor(port, directory); }),
      model_(MainPlatform{port_, timer_, dispatch_, boxes_, sysInfo_, dialogs_, end_,
                          (directory + QStringLiteral("/prog.cfg")).toStdString()}),
      window_(model_) {
  boxes_.SetMainWindow(&window_);
  dialogs_.Attach(&window_, &model_);
  end_.SetMainWindow(&window_);
  // A line that went away closed the port; the port line says so.
  QObject::connect(&port_, &QtSerialPort::lineLost, &window_, [this](const QString& description) {
    Report(description);
    if (!model_.Unloaded()) model_.ShowPortStatus();
  });
  // The port reopened itself (see QtSerialPort). The port line follows at once; the boxes follow
  // through the same silent query as an activation, held back until nothing waits: the reopen
  // may come inside a status query (whose 182 went into the closed port: it times out as usual,
  // and the fresh query follows it), a vend flash, or a message box (a query's wait would run
  // nested in the box's loop). Options and About query the validator themselves when they
  // close, so a return while one of them is up leaves the query to them.
  auto* settle = new QTimer(&window_);
  settle->setSingleShot(true);
  QObject::connect(settle, &QTimer::timeout, &window_, [this, settle] {
    if (model_.Unloaded() || model_.Core().Ending() || !port_.PortOpen()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !qobject_cast<QMessageBox*>(modal)) return;
    if (modal || model_.Core().InStatusQuery || model_.Decoder().FlashDepth() > 0) {
      settle->start(kSettleRetryMs);
      return;
    }
    model_.Activate();
  });
  QObject::connect(&port_, &QtSerialPort::lineBack, &window_,
                   [this, settle](const QString& description) {
                     Report(description);
                     if (model_.Unloaded()) return;
                     model_.ShowPortStatus();
                     settle->start(0);
                   });
  QObject::connect(&terminations_, &TerminationSignals::received, &window_,
                   [this] { model_.Unload(UnloadCause::System); });
}

bool ConsoleProgram::Start() {
  model_.Load();
  if (model_.Unloaded()) return false;
  window_.ShowAndActivate();
  return true;
}

}  // namespace vc
