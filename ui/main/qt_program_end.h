#pragma once

#include <QPointer>
#include <QWidget>

#include "console/frm_main.h"

namespace vc {

class QtEventDispatch;

// Ends the program once the main window has unloaded: the window closes, no wait blocks any
// more, and every event loop, the nested ones of waits and dialogs included, returns with 0.
class QtProgramEnd : public ProgramEnd {
 public:
  explicit QtProgramEnd(QtEventDispatch* dispatch = nullptr) : dispatch_(dispatch) {}
  void SetMainWindow(QWidget* window) { window_ = window; }

  void EndProgram() override;
  bool Ended() const { return ended_; }

 private:
  QtEventDispatch* dispatch_;
  QPointer<QWidget> window_;
  bool ended_ = false;
};

}  // namespace vc
