#include "console/ui/options/options_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>

#include "console/settings/options_model.h"
#include "console/ui/binding/form_binding.h"

namespace vc {
namespace {

// The classic gap between an option button's indicator and its caption, as the main window's
// check boxes have it; today's wider gap would break "9600 baud (no parity," in two.
constexpr int kIndicatorCaptionGap = 3;

// An option button as the operator and assistive technology know one: auto-exclusive, so that it
// is announced as a radio button and the arrow keys move and select within its frame. The model
// keeps the group rule: the widget shows the model's selection and the binding hands every
// selection the operator makes to the model. The caption wraps inside the button's box, as the
// speed captions must to fit their width, and a click anywhere in the box counts.
class OptionButtonWidget final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  // Qt moves the selection along with the focus only out of a selected button; an option button
  // is selected by moving onto it, out of a group that showed none selected as well.
  void keyPressEvent(QKeyEvent* event) override {
    QRadioButton::keyPressEvent(event);
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Left:
      case Qt::Key_Right:
        break;
      default:
        return;
    }
    auto* reached = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    if (reached && reached != this && reached->parentWidget() == parentWidget() &&
        !reached->isChecked())
      reached->click();
  }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    QRect area = rect();
    area.setLeft(indicator.rect.right() + 1 + kIndicatorCaptionGap);
    const QRectF caption = PaintCaption(painter, option, area);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = caption.toAlignedRect().adjusted(-1, 0, 1, 0);
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }

 private:
  // Breaks the caption into lines at word boundaries to the width of `area` and paints them
  // centred on its height; returns where they stand. The lines stand one font height apart on
  // whole pixels, without the font's extra leading: so two lines of the designed face fit the
  // designed 25-pixel box at every scale, descenders included.
  QRectF PaintCaption(QPainter& painter, const QStyleOptionButton& option, const QRect& area) {
    const auto [text, key] = StripAccessKey(option.text);
    QTextLayout layout(text, font(), this);
    QTextOption wrapping(Qt::AlignLeft);
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    if (key >= 0 && style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this)) {
      QTextLayout::FormatRange underline;
      underline.start = key;
      underline.length = 1;
      underline.format.setFontUnderline(true);
      layout.setFormats({underline});
    }
    const QFontMetrics metrics(font());
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid();
         line = layout.createLine(), ++lines) {
      line.setLineWidth(area.width());
      line.setPosition(QPointF(0, lines * metrics.height() + metrics.ascent() - line.ascent()));
    }
    layout.endLayout();

    const QPoint origin(area.left(), area.top() + (area.height() - lines * metrics.height()) / 2);
    painter.setPen(option.palette.color(QPalette::WindowText));
    layout.draw(&painter, origin);
    QRectF extent;
    for (int i = 0; i < layout.lineCount(); ++i)
      extent = extent.united(layout.lineAt(i).naturalTextRect());
    return extent.translated(origin);
  }
};

class OptionsDialog final : public QDialog {
 public:
  OptionsDialog(QWidget* mainWindow, SerialPort& port, MessageBoxes& boxes,
                const std::function<QString(int)>& deviceForPort)
      : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                Qt::MSWindowsFixedSizeDialogHint),
        model_(port, boxes) {
    setWindowTitle(Text(OptionsModel::kCaption));
    setFont(FormFont(FormFace::Form));
    setFixedSize(Px(OptionsModel::kClientWidth), Px(OptionsModel::kClientHeight));

    QGroupBox* ports = binding_.BindFrame(new QGroupBox(this), model_.portFrame);
    for (std::size_t i = 0; i < model_.portButtons.size(); ++i) {
      QAbstractButton* button = AddOption(ports, model_.portButtons[i]);
      button->setObjectName(Text(model_.portButtons[i].Name()) + QString::number(i));
      const int portNumber = static_cast<int>(i) + 1;
      if (deviceForPort) button->setToolTip(deviceForPort(portNumber));
    }
    QGroupBox* speeds = binding_.BindFrame(new QGroupBox(this), model_.speedFrame);
    for (OptionButton* speed :
         {&model_.speed300Button, &model_.speed9600Button, &model_.speed19200Button})
      AddOption(speeds, *speed);

    binding_.BindButton(new QPushButton(this), model_.okButton)->setDefault(true);
    cancel_ = binding_.BindButton(new QPushButton(this), model_.cancelButton);

    model_.OnClose = [this] { done(QDialog::Accepted); };
  }

 protected:
  // Only the showing activates the dialog: coming back from the failure message does not.
  void showEvent(QShowEvent* event) override {
    if (!event->spontaneous()) model_.Activate();
    QDialog::showEvent(event);
  }

  // Esc presses Cancel.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      cancel_->click();
      return;
    }
    QDialog::keyPressEvent(event);
  }

  // The close box.
  void reject() override {
    if (model_.Closed()) return QDialog::reject();
    model_.CloseBox();
  }

 private:
  QAbstractButton* AddOption(QGroupBox* frame, OptionButton& option) {
    return binding_.BindOption(new OptionButtonWidget(frame), option,
                               [this, &option] { model_.Select(option); });
  }

  OptionsModel model_;
  FormBinding binding_;
  QPushButton* cancel_ = nullptr;
};

}  // namespace

void RunOptionsDialog(QWidget* mainWindow, SerialPort& port, MessageBoxes& boxes,
                      std::function<QString(int)> deviceForPort) {
  OptionsDialog dialog(mainWindow, port, boxes, deviceForPort);
  if (mainWindow) {
    const QPoint corner = mainWindow->frameGeometry().topLeft();
    const TwipsPoint place = PlaceOptionsDialog({TwipsFromPx(corner.x()), TwipsFromPx(corner.y())});
    dialog.move(Px(place.left), Px(place.top));
  }
  dialog.exec();
}

}  // namespace vc
