#include "ui/main/console_program.h"

#include <QObject>

namespace vc {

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
  QObject::connect(&port_, &QtSerialPort::lineLost, &window_, [this] {
    if (!model_.Unloaded()) model_.ShowPortStatus();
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
