#include "console/ui/main_window/qt_program_end.h"

#include <QCoreApplication>

namespace vc {

void QtProgramEnd::EndProgram() {
  ended_ = true;
  // Also from inside the window's own close event: a close under way is not started again.
  if (window_) window_->close();
  QCoreApplication::exit(0);
}

}  // namespace vc
