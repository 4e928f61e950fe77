/*
 * Shows a one-button message box and blocks until it is dismissed, translating the icon and line
 * breaks for Qt.
 */
#include "console/ui/main_window/qt_message_boxes.h"

#include <QMessageBox>
#include <QString>

namespace vc {
namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop:
      return QMessageBox::Critical;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBoxes::Show(const std::string& text, MessageIcon icon, const std::string& caption) {
  // The QPointer reads null once the window is destroyed, so the box then has no parent either.
  QWidget* parent = window_ && window_->isVisible() ? window_.data() : nullptr;
  // The texts break their lines with CR LF; a label wants LF alone.
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), shown, QMessageBox::Ok, parent);
  // Keeps Qt from detecting rich text, so tags in a message appear literally.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace vc
