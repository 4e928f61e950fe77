/*
 * Shows a modal box whose text and behaviour come from a model. The constructor builds the
 * picture, labels, dividing lines and OK button, and binds the labels and button to the model's
 * elements; showing the dialog then activates the model. Esc and the close box become a click on
 * OK, which the binding hands to the model, and the model's OnUnload ends the dialog.
 */
#include "console/ui/about/about_dialog.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QString>
#include <algorithm>

#include "console/about/about_model.h"
#include "console/ui/binding/form_binding.h"

namespace vc {

namespace {

// The maker's mark: a stylised "V" on white, 32 x 37 pixels.
QPixmap MakerLogo() {
  QPixmap logo(32, 37);
  // A new pixmap holds undefined pixels until filled. The shapes mirror around x = 16, half the
  // width: 3 and 29, 11 and 21, 13 and 19.
  logo.fill(Qt::white);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath vee;
  vee.moveTo(3, 5);
  vee.lineTo(11, 5);
  vee.lineTo(16, 24);
  vee.lineTo(21, 5);
  vee.lineTo(29, 5);
  vee.lineTo(19, 33);
  vee.lineTo(13, 33);
  vee.closeSubpath();
  painter.fillPath(vee, QColor(0, 70, 120));
  painter.fillRect(QRectF(12, 1, 8, 2), QColor(220, 120, 0));
  return logo;
}

class AboutDialog final : public QDialog {
 public:
  AboutDialog(QWidget* owner, int32_t osPlatform, SystemInfo& sysInfo, UserNameSource& users)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
        model_(osPlatform, sysInfo, users) {
    setWindowTitle(Text(AboutModel::kCaption));
    // Set before the labels are made: those without a font of their own inherit it, and auto-sized
    // ones are measured with it.
    setFont(FormFont(FormFace::Form));
    setFixedSize(Px(AboutModel::kClientWidth), Px(AboutModel::kClientHeight));

    AddPicture();
    for (AboutLabel* label : {&model_.makerLabel, &model_.titleLabel, &model_.versionLabel,
                              &model_.userLabel, &model_.platformLabel, &model_.descriptionLabel,
                              &model_.addressLabel, &model_.phoneLabel, &model_.websiteLabel}) {
      AddLabel(*label);
    }
    for (const FormLine& line : model_.dividers) AddLine(line);
    ok_ = binding_.BindButton(new QPushButton(this), model_.okButton);
    ok_->setDefault(true);
    ok_->setFocus();

    model_.OnUnload = [this] { done(QDialog::Accepted); };
  }

 protected:
  // Activation comes with each showing, and before the first paint, so no placeholder is seen.
  void showEvent(QShowEvent* event) override {
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // must not activate the model again.
    if (!event->spontaneous()) model_.Activate();
    QDialog::showEvent(event);
  }

  // Esc and the close box press OK, the dialog's cancel button.
  void reject() override {
    // Once the model has unloaded, closing goes straight to QDialog; another click would hand the
    // model a second OK.
    if (model_.Unloaded()) {
      QDialog::reject();
      return;
    }
    ok_->click();
  }

 private:
  void AddPicture() {
    auto* picture = new QLabel(this);
    picture->setObjectName(Text(model_.logo.Name()));
    picture->setBackgroundRole(QPalette::Base);
    picture->setAutoFillBackground(true);
    const QPixmap logo = MakerLogo();
    picture->setPixmap(logo);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The picture box sizes itself to its picture.
    picture->setGeometry(QRect(PxRect(model_.logo.Geometry()).topLeft(), logo.size()));
  }

  void AddLabel(AboutLabel& label) {
    auto* widget = new QLabel(this);
    // Font and wrapping are set before adjustSize() runs, because both change the size that fits
    // the text.
    if (label.Look().font == LabelFont::Arial12Bold) widget->setFont(FormFont(FormFace::Heading));
    widget->setWordWrap(!label.Look().autoSize);
    binding_.BindLabel(widget, label);
    // After the text, which it fits.
    if (label.Look().autoSize) binding_.Follow(label, [widget] { widget->adjustSize(); });
  }

  void AddLine(const FormLine& line) {
    auto* widget = new QWidget(this);
    widget->setObjectName(Text(line.name));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(line.colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    // The pen is centred on the line, its end points included.
    const int left = Px(std::min(line.x1, line.x2));
    const int top = Px(std::min(line.y1, line.y2));
    const int right = Px(std::max(line.x1, line.x2));
    const int bottom = Px(std::max(line.y1, line.y2));
    // Rounded down: a vertical line at x = 10 with width 3 starts at 9 and covers 9 to 11. Lines
    // must be horizontal or vertical, as a slanted one would fill its bounding box.
    const int half = line.width / 2;
    widget->setGeometry(
        QRect(QPoint(left - (left == right ? half : 0), top - (top == bottom ? half : 0)),
              QSize(left == right ? line.width : right - left + 1,
                    top == bottom ? line.width : bottom - top + 1)));
  }

  // Declared before binding_, so destroyed after it. The child widgets go later still, with the
  // QDialog base; by then the binding's state has expired, so their bound signals no longer reach
  // the model.
  AboutModel model_;
  FormBinding binding_;
  QPushButton* ok_ = nullptr;
};

}  // namespace

void RunAboutDialog(QWidget* owner, int32_t osPlatform, SystemInfo& sysInfo,
                    UserNameSource& users) {
  AboutDialog dialog(owner, osPlatform, sysInfo, users);
  dialog.exec();
}

}  // namespace vc
