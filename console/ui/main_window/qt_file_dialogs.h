#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "console/platform/platform.h"

namespace vc {

// The file dialogs over QFileDialog, each over the main window and returning when it has closed.
class QtFileDialogs : public FileDialogs {
 public:
  void SetMainWindow(QWidget* window) { window_ = window; }

  std::string AskSavePath(const std::string& caption, const std::string& suggested,
                          const std::string& filter) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace vc
