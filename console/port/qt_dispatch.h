#pragma once

#include <QObject>

#include "console/line/timing.h"

namespace vc {

// DispatchPendingEvents over the Qt event loop. It blocks until at least one event has been
// handled, since every condition a wait tests (a timer tick, a received byte, an operator's
// click) changes only in an event handler; so a wait sleeps instead of spinning a core.
//
// Once the program is ending (EndWaits, also on QCoreApplication::aboutToQuit, or the application
// object going away) it returns at once without blocking, so no wait can keep the process alive.
class QtEventDispatch : public QObject, public EventDispatch {
  Q_OBJECT

 public:
  explicit QtEventDispatch(QObject* parent = nullptr);

  void DispatchPendingEvents() override;
};

}  // namespace vc
