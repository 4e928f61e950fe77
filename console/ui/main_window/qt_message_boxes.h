#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "console/platform/platform.h"

namespace vc {

// Modal message boxes over QMessageBox: the text, its icon, the caption and one OK button. A box
// belongs to the main window while that is on the screen; before it is shown (a settings-file
// failure at start-up) the box stands on its own, so it comes up before the window.
class QtMessageBoxes : public MessageBoxes {
 public:
  void SetMainWindow(QWidget* window) { window_ = window; }

  void Show(const std::string& text, MessageIcon icon, const std::string& caption) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace vc
