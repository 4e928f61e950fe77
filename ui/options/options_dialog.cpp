#include "ui/options/options_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>
#include <utility>
#include <vector>

#include "settings/frm_options.h"
#include "ui/form_metrics.h"

namespace vc {
namespace {

// The classic gap between an option button's indicator and its caption, as the main window's
// check boxes have it; today's wider gap would break "9600 baud (no parity," in two.
constexpr int kIndicatorCaptionGap = 3;

// The caption without its access-key marks ("&&" stands for one "&"), and where the key's letter
// is (-1 for none).
std::pair<QString, int> WithoutAccessKey(const QString& caption) {
  QString text;
  int key = -1;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != QLatin1Char('&') && key < 0) key = static_cast<int>(text.size());
    }
    text += caption[i];
  }
  return {text, key};
}

// An option button as the operator and assistive technology know one: auto-exclusive, so that it
// is announced as a radio button and the arrow keys move and select within its frame. The model
// keeps the group rule: the widget shows the model's selection and the binding hands every
// selection the operator makes to the model. The caption wraps inside the button's box, as the
// speed captions must to fit their width, and a click anywhere in the box counts.
class OptionButtonWidget final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

  // An auto-exclusive button refuses to untick itself while it is its group's ticked one; a group
  // the model leaves empty (a port number with no button) must still show empty.
  void ShowSelected(bool selected) {
    if (isChecked() == selected) return;
    if (selected) return setChecked(true);
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
  }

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
    const auto [text, key] = WithoutAccessKey(option.text);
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
    setWindowTitle(Text(frmOptions::kCaption));
    setFont(FormFont());
    setFixedSize(Px(frmOptions::kClientWidth), Px(frmOptions::kClientHeight));

    QGroupBox* ports = BindFrame(model_.fraCommPOrt);
    for (std::size_t i = 0; i < model_.optComm.size(); ++i) {
      QRadioButton* button = BindOption(ports, model_.optComm[i], QString::number(i));
      const int portNumber = static_cast<int>(i) + 1;
      if (deviceForPort) button->setToolTip(deviceForPort(portNumber));
    }
    QGroupBox* speeds = BindFrame(model_.fraTransmission);
    for (OptionButton* speed : {&model_.opt300baud, &model_.opt9600baud, &model_.opt19200baud})
      BindOption(speeds, *speed);

    QPushButton* ok = BindButton(model_.cmdOK);
    ok->setDefault(true);
    cancel_ = BindButton(model_.cmdCancel);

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
  QGroupBox* BindFrame(const Frame& frame) {
    auto* box = new QGroupBox(Text(frame.Caption()), this);
    box->setObjectName(Text(frame.Name()));
    box->setGeometry(PxRect(frame.Geometry()));
    return box;
  }

  QRadioButton* BindOption(QGroupBox* frame, OptionButton& option, const QString& index = {}) {
    auto* button = new OptionButtonWidget(Text(option.Caption()), frame);
    button->setObjectName(Text(option.Name()) + index);
    button->setGeometry(PxRect(option.Geometry()));
    options_.push_back({button, &option});
    auto show = [this, button, &option] {
      QScopedValueRollback showing(showing_, true);
      button->ShowSelected(option.Selected());
      button->setEnabled(option.Enabled());
      button->setVisible(option.Visible());
    };
    show();
    option.Observe(show);
    // Whatever ticked the button, a click, an arrow key or assistive technology, the selection
    // is the model's to make. The widget ticks itself and unticks its neighbour first; the model
    // then has the last word on the whole dialog.
    connect(button, &QAbstractButton::toggled, this, [this, &option](bool ticked) {
      if (showing_ || !ticked) return;
      model_.Select(option);
      ShowSelections();
    });
    return button;
  }

  void ShowSelections() {
    QScopedValueRollback showing(showing_, true);
    for (const auto& [widget, option] : options_) widget->ShowSelected(option->Selected());
  }

  QPushButton* BindButton(CommandButton& command) {
    auto* button = new QPushButton(Text(command.Caption()), this);
    button->setObjectName(Text(command.Name()));
    button->setGeometry(PxRect(command.Geometry()));
    connect(button, &QPushButton::clicked, this, [&command] { command.OperatorClick(); });
    return button;
  }

  frmOptions model_;
  QPushButton* cancel_ = nullptr;
  std::vector<std::pair<OptionButtonWidget*, OptionButton*>> options_;
  // True while the widgets take the model's state, so that their signals are not the operator's.
  bool showing_ = false;
};

}  // namespace

void RunOptionsDialog(QWidget* mainWindow, SerialPort& port, MessageBoxes& boxes,
                      std::function<QString(int)> deviceForPort) {
  OptionsDialog dialog(mainWindow, port, boxes, deviceForPort);
  if (mainWindow) {
    const QPoint corner = mainWindow->frameGeometry().topLeft();
    const TwipsPoint place = PlaceOptionsDialog({static_cast<int>(corner.x() * kTwipsPerPixel),
                                                 static_cast<int>(corner.y() * kTwipsPerPixel)});
    dialog.move(Px(place.left), Px(place.top));
  }
  dialog.exec();
}

}  // namespace vc
