#pragma once

#include <QPointer>
#include <QWidget>

#include "console/main_window/main_window_model.h"

namespace vc {

// Ends the program once the main window has unloaded (which has ended every wait): the window
// closes and every event loop, the nested ones of waits and dialogs included, returns with 0.
class QtProgramEnd : public ProgramEnd {
 public:
  void SetMainWindow(QWidget* window) { window_ = window; }

  void EndProgram() override;
  bool Ended() const { return ended_; }

 private:
  QPointer<QWidget> window_;
  bool ended_ = false;
};

}  // namespace vc
