#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "console/line/serial_port.h"
#include "console/main_window/main_window_model.h"
#include "console/platform/platform.h"
#include "console/platform/user_name.h"

namespace vc {

// The main window's two modal dialogs: the port options and the About box, each over the main
// window, each returning when it has closed.
class QtDialogs : public Dialogs {
 public:
  QtDialogs(SerialPort& port, MessageBoxes& boxes, SystemInfo& sysInfo, UserNameSource& users,
            std::function<QString(int)> deviceForPort = {});

  // The window the dialogs stand over, and the model whose cached platform code the About box
  // shows. Both exist only after the dialogs do, since the model is built on them.
  void Attach(QWidget* mainWindow, const MainWindowModel* model);

  void ShowOptions() override;
  void ShowAbout() override;

 private:
  SerialPort& port_;
  MessageBoxes& boxes_;
  SystemInfo& sysInfo_;
  UserNameSource& users_;
  std::function<QString(int)> deviceForPort_;
  QPointer<QWidget> window_;
  const MainWindowModel* model_ = nullptr;
};

}  // namespace vc
