/*
 * Runs the options and About dialogs modally over the attached window, with services held by
 * reference that must outlive this object.
 */
#include "console/ui/main_window/qt_dialogs.h"

#include <utility>

#include "console/ui/about/about_dialog.h"
#include "console/ui/options/options_dialog.h"

namespace vc {

QtDialogs::QtDialogs(SerialPort& port, MessageBoxes& boxes, SystemInfo& sysInfo,
                     UserNameSource& users, std::function<QString(int)> deviceForPort)
    : port_(port),
      boxes_(boxes),
      sysInfo_(sysInfo),
      users_(users),
      deviceForPort_(std::move(deviceForPort)) {}

void QtDialogs::Attach(QWidget* mainWindow, const MainWindowModel* model) {
  window_ = mainWindow;
  // Unlike window_, this plain pointer does not clear itself when its target dies.
  model_ = model;
}

void QtDialogs::ShowOptions() { RunOptionsDialog(window_, port_, boxes_, deviceForPort_); }

void QtDialogs::ShowAbout() {
  // Without a model the platform code is 0.
  RunAboutDialog(window_, model_ ? model_->osPlatform : 0, sysInfo_, users_);
}

}  // namespace vc
