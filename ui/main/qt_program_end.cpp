#include "ui/main/qt_program_end.h"

#include <QCoreApplication>

#include "ui/port/qt_dispatch.h"

namespace vc {

void QtProgramEnd::EndProgram() {
  ended_ = true;
  if (dispatch_) dispatch_->EndWaits();
  // Also from inside the window's own close event: a close under way is not started again.
  if (window_) window_->close();
  QCoreApplication::exit(0);
}

}  // namespace vc
