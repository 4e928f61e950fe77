/*
 * Lets a waiting caller sleep in the Qt event loop, and ends such waits when the application
 * quits.
 */
#include "console/port/qt_dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vc {

QtEventDispatch::QtEventDispatch(QObject* parent) : QObject(parent) {
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { EndWaits(); });
  }
}

void QtEventDispatch::DispatchPendingEvents() {
  // Checked before blocking, since an ending loop may bring no further event to wake it.
  if (Ending() || QCoreApplication::closingDown() || !QCoreApplication::instance()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace vc
