#include "ui/main/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <vector>

#include "link/message_set.h"
#include "ui/main/app_icon.h"
#include "ui/main/lamp_widget.h"
#include "ui/main/log_view.h"
#include "ui/main/main_status_bar.h"

namespace vc {
namespace {

// A panel whose caption sits on its top border, as the designed layout expects: the first row of
// controls stands just below the border, where a caption drawn above the border would cover it.
class PanelFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = title().isEmpty() ? 0 : metrics.height() / 2;
    const QRect border = rect().adjusted(0, top, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(border);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(border.adjusted(1, 1, 1, 1));
    if (title().isEmpty()) return;
    const QString caption = title();
    const QRect text(6, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter, caption);
  }
};


QString Qs(const std::string& text) { return QString::fromStdString(text); }

// The caption as a screen reader should say it: "&" marks an access key and is no character;
// "&&" stands for one "&".
QString WithoutAccessKeys(const std::string& caption) {
  QString text;
  const QString source = Qs(caption);
  for (qsizetype i = 0; i < source.size(); ++i) {
    if (source[i] == QLatin1Char('&')) {
      if (i + 1 < source.size() && source[i + 1] == QLatin1Char('&')) text += source[++i];
      continue;
    }
    text += source[i];
  }
  return text;
}

QColor ToQColor(const Colour& colour) { return QColor(colour.r, colour.g, colour.b); }

Qt::CheckState CheckStateOf(int value) {
  if (value == 0) return Qt::Unchecked;
  if (value == 1) return Qt::Checked;
  return Qt::PartiallyChecked;
}

void ShowValue(QCheckBox* widget, int value) {
  const Qt::CheckState state = CheckStateOf(value);
  widget->setCheckState(state);
  // Grey is shown, never offered: an operator's click moves between ticked and unticked.
  widget->setTristate(state == Qt::PartiallyChecked);
}

void ShowCommon(const Element& element, QWidget* widget) {
  widget->setEnabled(element.Enabled());
  widget->setVisible(element.Visible());
}

QFont SerifFont(const QFont& base, qreal pointSize, bool bold) {
  QFont font = base;
  // Where the designed face is missing, a metric-compatible serif and then any serif stand in.
  font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                    QStringLiteral("serif")});
  font.setStyleHint(QFont::Serif);
  font.setPointSizeF(pointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

// The designed face: the classic 8-point dialog font, here a sans-serif with the same metrics as
// the usual substitute.
QFont DialogFont(const QFont& base) {
  QFont font = base;
  font.setFamilies(
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8);
  return font;
}

// The classic gap between a check box and its caption; the wider gap of today's styles would
// cut "Enable Validator" short in its designed 1455 twips.
class CheckBoxStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_CheckBoxLabelSpacing) return 3;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

int WindowStateCode(Qt::WindowStates states) {
  if (states & Qt::WindowMinimized) return kWindowMinimized;
  if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return kWindowMaximized;
  return kWindowNormal;
}

}  // namespace

QRect MainWindow::PixelRect(const Twips& twips) {
  return QRect(twips.left / kTwipsPerPixel, twips.top / kTwipsPerPixel,
               twips.width / kTwipsPerPixel, twips.height / kTwipsPerPixel);
}

template <class Apply>
void MainWindow::Follow(Element& element, Apply apply) {
  std::weak_ptr<bool> alive = alive_;
  element.Observe([this, alive, apply] {
    if (alive.expired()) return;
    QScopedValueRollback applying(applying_, true);
    apply();
  });
  QScopedValueRollback applying(applying_, true);
  apply();
}

MainWindow::MainWindow(frmMain& model, QWidget* parent) : QMainWindow(parent), model_(model) {
  setObjectName(Qs(model_.window.Name()));
  setWindowTitle(Qs(model_.window.Caption()));
  setWindowIcon(AppIcon());
  setFont(DialogFont(font()));
  checkBoxStyle_ = std::make_unique<CheckBoxStyle>();

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("clientArea"));
  setCentralWidget(client_);

  // Inhibits.
  QGroupBox* frame1 = BindFrame(model_.Frame1);
  std::vector<QCheckBox*> channelBoxes;
  for (int i = 0; i < kChannels; ++i)
    channelBoxes.push_back(
        BindCheckBox(model_.Check1[i], frame1, QStringLiteral("Check1_%1").arg(i)));
  QCheckBox* chkEnable = BindCheckBox(model_.chkEnable, frame1, QStringLiteral("chkEnable"));

  // Vends: labels first, so that each lamp lies above the label that reaches under it.
  QGroupBox* frame2 = BindFrame(model_.Frame2);
  for (int i = 0; i < kChannels; ++i)
    BindLabel(model_.Label1[i], frame2, QStringLiteral("Label1_%1").arg(i));
  for (int i = 0; i < kChannels; ++i) BindLamp(model_.Shape1[i], frame2, i);

  // Escrow.
  QGroupBox* frame3 = BindFrame(model_.Frame3);
  QCheckBox* check2 = BindCheckBox(model_.Check2, frame3, QStringLiteral("Check2"));
  QPushButton* cmdaccept = BindButton(model_.cmdaccept, frame3);
  QPushButton* cmdreject = BindButton(model_.cmdreject, frame3);
  QCheckBox* chkDisableEscrowTime =
      BindCheckBox(model_.chkDisableEscrowTime, frame3, QStringLiteral("chkDisableEscrowTime"));

  // Special codes.
  QGroupBox* fraSpecial = BindFrame(model_.fraSpecial);
  QLabel* lblSpecial = BindLabel(model_.lblSpecial, fraSpecial, QStringLiteral("lblSpecial"));
  lblSpecial->setWordWrap(true);
  lblSpecial->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QLineEdit* txtSpecial = BindTextBox(model_.txtSpecial, fraSpecial);
  lblSpecial->setBuddy(txtSpecial);
  txtSpecial->setAccessibleName(WithoutAccessKeys(model_.lblSpecial.Caption()));
  QPushButton* cmdSendSpecial = BindButton(model_.cmdSendSpecial, fraSpecial);

  // The monitor.
  QGroupBox* frame4 = BindFrame(model_.Frame4);
  QLabel* label2 = BindLabel(model_.Label2, frame4, QStringLiteral("Label2"));
  label2->setFont(SerifFont(label2->font(), 15.75, false));
  log_ = BindLog(model_.txtLog, frame4);
  log_->setAccessibleName(Qs(model_.Label2.Text()));
  QPushButton* cmdclear = BindButton(model_.cmdclear, frame4);
  QPushButton* cmdStatus = BindButton(model_.cmdStatus, frame4);
  QLabel* label3 = BindLabel(model_.Label3, frame4, QStringLiteral("Label3"));
  label3->setFont(SerifFont(label3->font(), 24, true));
  QPalette busy = label3->palette();
  busy.setColor(QPalette::WindowText, ToQColor(kBusyRed));
  label3->setPalette(busy);

  BuildStatusBar();
  BuildMenus();
  Follow(model_.window, [this] { ApplyWindowState(); });

  std::vector<QWidget*> order(channelBoxes.begin(), channelBoxes.end());
  order.insert(order.end(), {check2, cmdaccept, cmdreject, log_, cmdclear, cmdStatus, chkEnable,
                             txtSpecial, cmdSendSpecial, chkDisableEscrowTime});
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // Given to the first channel box when the window first becomes active.
  channelBoxes.front()->setFocus(Qt::OtherFocusReason);

  const QRect client = PixelRect(model_.window.Geometry());
  resize(client.width(), client.height() + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() {
  alive_.reset();
  // The check boxes go before the style they are drawn with.
  delete takeCentralWidget();
}

QGroupBox* MainWindow::BindFrame(Frame& frame) {
  auto* widget = new PanelFrame(Qs(frame.Caption()), client_);
  widget->setObjectName(Qs(frame.Name()));
  widget->setGeometry(PixelRect(frame.Geometry()));
  Follow(frame, [widget, &frame] { ShowCommon(frame, widget); });
  return widget;
}

QCheckBox* MainWindow::BindCheckBox(CheckBox& box, QWidget* panel, const QString& objectName) {
  auto* widget = new QCheckBox(Qs(box.Caption()), panel);
  widget->setStyle(checkBoxStyle_.get());
  widget->setObjectName(objectName);
  widget->setGeometry(PixelRect(box.Geometry()));
  widget->setAccessibleName(WithoutAccessKeys(box.Caption()));
  Follow(box, [this, widget, &box] {
    PaintWithLogBatch(widget, [widget, &box] {
      ShowCommon(box, widget);
      ShowValue(widget, box.Value());
    });
  });
  // The state, not the click: a screen reader's toggle changes the state without any click.
  connect(widget, &QCheckBox::stateChanged, this, [this, widget, &box] {
    if (applying_) return;
    if (widget->checkState() != CheckStateOf(box.Value())) box.OperatorClick();
    // The model has the last word: a disabled box, or a grey one that a click unticks.
    QScopedValueRollback applying(applying_, true);
    ShowValue(widget, box.Value());
  });
  return widget;
}

QPushButton* MainWindow::BindButton(CommandButton& button, QWidget* panel) {
  auto* widget = new QPushButton(Qs(button.Caption()), panel);
  widget->setObjectName(Qs(button.Name()));
  widget->setGeometry(PixelRect(button.Geometry()));
  widget->setAccessibleName(WithoutAccessKeys(button.Caption()));
  widget->setAutoDefault(false);
  Follow(button, [this, widget, &button] {
    PaintWithLogBatch(widget, [widget, &button] { ShowCommon(button, widget); });
  });
  connect(widget, &QPushButton::clicked, this, [this, &button] {
    if (!applying_) button.OperatorClick();
  });
  return widget;
}

QLabel* MainWindow::BindLabel(Label& label, QWidget* panel, const QString& objectName) {
  auto* widget = new QLabel(panel);
  widget->setObjectName(objectName);
  widget->setTextFormat(Qt::PlainText);
  widget->setGeometry(PixelRect(label.Geometry()));
  widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Follow(label, [this, widget, &label] {
    PaintWithLogBatch(widget, [widget, &label] {
      widget->setText(Qs(label.Text()));
      widget->setAccessibleName(WithoutAccessKeys(label.Text()));
      ShowCommon(label, widget);
    });
  });
  return widget;
}

void MainWindow::PaintWithLogBatch(QWidget* widget, const std::function<void()>& apply) {
  // Busy and ready codes lock and unlock a score of controls; while bytes stream in (a batch of
  // log lines is on its way) the change is theirs at once and is painted with that batch.
  if (!log_ || !log_->BatchPending()) return apply();
  if (widget->updatesEnabled()) widget->setUpdatesEnabled(false);
  apply();
  log_->RepaintWithNextBatch(widget);
}

LampWidget* MainWindow::BindLamp(Lamp& lamp, QWidget* panel, int index) {
  auto* widget = new LampWidget(panel);
  widget->setObjectName(QStringLiteral("Shape1_%1").arg(index));
  widget->setGeometry(PixelRect(lamp.Geometry()));
  widget->setAccessibleName(tr("Vend lamp %1").arg(index + 1));
  // A vend recolours lamps with every byte; they are painted with the log's next batch, in the
  // same pass as its lines, rather than once per byte.
  widget->SetRepaint([this](QWidget* lamp) {
    if (log_)
      log_->RepaintWithNextBatch(lamp);
    else
      lamp->update();
  });
  Follow(lamp, [widget, &lamp] {
    widget->SetFillColour(ToQColor(lamp.FillColour()));
    ShowCommon(lamp, widget);
  });
  return widget;
}

QLineEdit* MainWindow::BindTextBox(TextBox& box, QWidget* panel) {
  auto* widget = new QLineEdit(panel);
  widget->setObjectName(Qs(box.Name()));
  widget->setGeometry(PixelRect(box.Geometry()));
  Follow(box, [widget, &box] {
    const QString text = Qs(box.Text());
    if (widget->text() != text) widget->setText(text);
    if (const auto& colour = box.Background()) {
      QPalette palette;
      palette.setColor(QPalette::Base, ToQColor(*colour));
      widget->setPalette(palette);
    } else {
      // An empty palette gives the widget back its natural one: an ordinary field's colour.
      widget->setPalette(QPalette());
    }
    ShowCommon(box, widget);
  });
  // Any change that is not the model's own, typed or set by a screen reader, is the operator's.
  connect(widget, &QLineEdit::textChanged, this, [this, &box](const QString& text) {
    if (!applying_) box.SetText(text.toStdString());
  });
  return widget;
}

LogView* MainWindow::BindLog(LogBox& box, QWidget* panel) {
  auto* widget = new LogView(box.Log, panel);
  widget->setObjectName(Qs(box.Name()));
  widget->setGeometry(PixelRect(box.Geometry()));
  Follow(box, [widget, &box] { ShowCommon(box, widget); });
  return widget;
}

QAction* MainWindow::BindMenuItem(MenuItem& item, QMenu* menu) {
  QAction* action = menu->addAction(Qs(item.Caption()));
  action->setObjectName(Qs(item.Name()));
  action->setMenuRole(QAction::NoRole);
  Follow(item, [action, &item] {
    action->setEnabled(item.Enabled());
    action->setVisible(item.Visible());
  });
  connect(action, &QAction::triggered, this, [this, &item] {
    if (!applying_) item.OperatorClick();
  });
  return action;
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("mnufile"));
  BindMenuItem(model_.mnuQuit, file);
  QMenu* setup = menuBar()->addMenu(tr("Set&up"));
  setup->setObjectName(QStringLiteral("mnuSetup"));
  BindMenuItem(model_.mnuSetupOptions, setup);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  BindMenuItem(model_.mnuHelpAbout, help);
}

void MainWindow::BuildStatusBar() {
  statusBar_ = new MainStatusBar(this);
  statusBar_->setObjectName(Qs(model_.stamain.Name()));
  setStatusBar(statusBar_);
  Follow(model_.stamain, [this] {
    statusBar_->SetPanel1(Qs(model_.stamain.Panel1()));
    ShowCommon(model_.stamain, statusBar_);
  });
}

void MainWindow::ShowAndActivate() {
  ShowInModelState();
  if (activationQueued_) return;
  activationQueued_ = true;
  // Once the window is up; the model runs its later activations itself, after its dialogs.
  QTimer::singleShot(0, this, [this] { model_.Activate(); });
}

void MainWindow::ShowInModelState() {
  ApplyWindowState();
  show();
}

void MainWindow::ApplyWindowState() {
  Qt::WindowStates states =
      windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (model_.window.State() == kWindowMinimized) states |= Qt::WindowMinimized;
  if (model_.window.State() == kWindowMaximized) states |= Qt::WindowMaximized;
  if (states != windowState()) setWindowState(states);
}

void MainWindow::ReportPosition() {
  if (isMinimized()) return;
  const QRect frame = frameGeometry();
  model_.window.OperatorMoved(static_cast<float>(frame.x() * kTwipsPerPixel),
                              static_cast<float>(frame.y() * kTwipsPerPixel));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ReportPosition();
  // Unloading is never refused; the model saves its settings and ends the program.
  model_.Unload();
  event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange)
    model_.window.OperatorStateChanged(static_cast<int16_t>(WindowStateCode(windowState())));
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  ReportPosition();
}

}  // namespace vc
