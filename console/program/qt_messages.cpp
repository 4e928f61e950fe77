#include "console/program/qt_messages.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <string>

#include "command_line/usage.h"
#include "console/cli/command_line.h"
#include "protocol/printable.h"

namespace vc {
namespace {

void OwnLinesOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  PrintError(kConsoleName, "Qt: " + Printable(message.toUtf8().toStdString()));
}

}  // namespace

void KeepQtNotesOffStandardError() {
  const char* all = std::getenv("VC_QT_MESSAGES");
  if (all && std::string(all) == "1") return;
  qInstallMessageHandler(OwnLinesOnly);
}

}  // namespace vc
