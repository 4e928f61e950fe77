#include "console/program/qt_messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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
  // A line of ours for each of its lines, none of them able to forge another.
  for (const QString& line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    PrintError(kConsoleName, "Qt: " + Printable(line.toUtf8().toStdString()));
}

}  // namespace

void KeepQtNotesOffStandardError() {
  const char* all = std::getenv("VC_QT_MESSAGES");
  if (all && std::string(all) == "1") return;
  qInstallMessageHandler(OwnLinesOnly);
}

}  // namespace vc
