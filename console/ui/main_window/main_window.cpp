#include "console/ui/main_window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "console/ui/binding/form_binding.h"
#include "console/ui/main_window/app_icon.h"
#include "console/ui/main_window/control_pictures.h"
#include "console/ui/main_window/lamp_widget.h"
#include "console/ui/main_window/log_view.h"
#include "console/ui/main_window/main_status_bar.h"
#include "protocol/message_set.h"

namespace vc {
namespace {

// A panel whose caption sits on its top border, as the designed layout expects: the first row of
// controls stands just below the border, where a caption drawn above the border would cover it.
class PanelFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QFontMetrics metrics(font());
    const int top = title().isEmpty() ? 0 : metrics.height() / 2;
    const QRect border = rect().adjusted(0, top, -1, -1);
    // A control repainted inside the panel (a box locked, a lamp lit) lays bare none of its
    // lines and not its caption: nothing of the panel's own is to be drawn there.
    const QRect exposed = event->rect();
    if (border.adjusted(2, 2, -2, -2).contains(exposed) && exposed.top() >= metrics.height())
      return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(border);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(border.adjusted(1, 1, 1, 1));
    if (title().isEmpty()) return;
    const QString caption = title();
    const QRect text(6, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter, caption);
  }
};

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

QString Indexed(const char* name, int index) {
  return QStringLiteral("%1_%2").arg(name).arg(index);
}

}  // namespace

MainWindow::MainWindow(MainWindowModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model) {
  setObjectName(Text(model_.window.Name()));
  setWindowTitle(Text(model_.window.Caption()));
  setWindowIcon(AppIcon());
  setFont(FormFont(FormFace::Form, font()));
  checkBoxStyle_ = std::make_unique<CheckBoxStyle>();
  binding_.SetPaintHook([this](QWidget* widget, const std::function<void()>& apply) {
    PaintWithLogBatch(widget, apply);
  });

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("clientArea"));
  setCentralWidget(client_);

  BuildInhibits();
  BuildVends();
  BuildEscrow();
  BuildSpecialCodes();
  BuildMonitor();
  BuildStatusBar();
  BuildMenus();
  binding_.Follow(model_.window, [this] { ApplyWindowState(); });

  OrderTabStops();
  SizeToModel();
}

MainWindow::~MainWindow() {
  binding_.StopFollowing();
  // The check boxes go before the style they are drawn with.
  delete takeCentralWidget();
}

void MainWindow::BuildInhibits() {
  QGroupBox* frame = binding_.BindFrame(new PanelFrame(client_), model_.inhibitsFrame);
  for (int i = 0; i < kChannels; ++i)
    AddCheckBox(model_.inhibitBoxes[i], frame)->setObjectName(Indexed("inhibitBox", i));
  AddCheckBox(model_.enableValidatorBox, frame);
}

void MainWindow::BuildVends() {
  // Labels first, so that each lamp lies above the label that reaches under it.
  QGroupBox* frame = binding_.BindFrame(new PanelFrame(client_), model_.vendsFrame);
  for (int i = 0; i < kChannels; ++i)
    binding_.BindLabel(new QLabel(frame), model_.vendLabels[i])
        ->setObjectName(Indexed("vendLabel", i));
  for (int i = 0; i < kChannels; ++i) AddLamp(model_.vendLamps[i], frame, i);
}

void MainWindow::BuildEscrow() {
  QGroupBox* frame = binding_.BindFrame(new PanelFrame(client_), model_.escrowFrame);
  AddCheckBox(model_.escrowBox, frame);
  AddButton(model_.acceptButton, frame);
  AddButton(model_.rejectButton, frame);
  AddCheckBox(model_.disableEscrowTimeoutBox, frame);
}

void MainWindow::BuildSpecialCodes() {
  QGroupBox* frame = binding_.BindFrame(new PanelFrame(client_), model_.specialCodesFrame);
  QLabel* caption = binding_.BindLabel(new QLabel(frame), model_.specialCodeLabel);
  caption->setWordWrap(true);
  caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QLineEdit* code = binding_.BindTextBox(new QLineEdit(frame), model_.specialCodeText);
  caption->setBuddy(code);
  code->setAccessibleName(WithoutAccessKeys(model_.specialCodeLabel.Caption()));
  AddButton(model_.sendCodeButton, frame);
}

void MainWindow::BuildMonitor() {
  QGroupBox* frame = binding_.BindFrame(new PanelFrame(client_), model_.monitorFrame);
  QLabel* caption = binding_.BindLabel(new QLabel(frame), model_.monitorTitle);
  caption->setFont(FormFont(FormFace::Monitor, caption->font()));
  log_ = new LogView(model_.monitor.Log, frame);
  // A batch repaints what it changed: a lamp whose colour changed, a control whose state did.
  log_->SetUnchangedTest([this](QWidget* widget) { return UnchangedInBatch(widget); });
  log_->SetBatchStart([this] { ApplyHeldChanges(); });
  qApp->installEventFilter(this);
  log_->setObjectName(Text(model_.monitor.Name()));
  binding_.BindGeometry(log_, model_.monitor);
  binding_.BindElementState(log_, model_.monitor);
  log_->setAccessibleName(Text(model_.monitorTitle.Text()));
  AddButton(model_.clearLogButton, frame);
  AddButton(model_.checkStatusButton, frame);
  QLabel* busy = binding_.BindLabel(new QLabel(frame), model_.busyLabel);
  busy->setFont(FormFont(FormFace::Busy, busy->font()));
  QPalette palette = busy->palette();
  palette.setColor(QPalette::WindowText, ToQColor(kBusyRed));
  busy->setPalette(palette);
}

void MainWindow::SetMonitorSaveDialogs(FileDialogs& dialogs, MessageBoxes& boxes,
                                       std::vector<KeptFile> kept) {
  log_->SetSaveDialogs(dialogs, boxes, std::move(kept));
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  file->addAction(binding_.BindMenuItem(new QAction(file), model_.quitItem));
  QMenu* setup = menuBar()->addMenu(tr("Set&up"));
  setup->setObjectName(QStringLiteral("setupMenu"));
  setup->addAction(binding_.BindMenuItem(new QAction(setup), model_.optionsItem));
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->setObjectName(QStringLiteral("helpMenu"));
  help->addAction(binding_.BindMenuItem(new QAction(help), model_.aboutItem));
}

void MainWindow::BuildStatusBar() {
  statusBar_ = new MainStatusBar(this);
  statusBar_->setObjectName(Text(model_.statusBar.Name()));
  setStatusBar(statusBar_);
  binding_.Follow(model_.statusBar,
                  [this] { statusBar_->SetPanel1(Text(model_.statusBar.Panel1())); });
  binding_.BindElementState(statusBar_, model_.statusBar);
}

void MainWindow::OrderTabStops() {
  std::vector<const Element*> order;
  for (const CheckBox& box : model_.inhibitBoxes) order.push_back(&box);
  order.insert(order.end(),
               {&model_.escrowBox, &model_.acceptButton, &model_.rejectButton, &model_.monitor,
                &model_.clearLogButton, &model_.checkStatusButton, &model_.enableValidatorBox,
                &model_.specialCodeText, &model_.sendCodeButton, &model_.disableEscrowTimeoutBox});
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(binding_.WidgetOf(*order[i - 1]), binding_.WidgetOf(*order[i]));
  // Given to the first channel box when the window first becomes active.
  binding_.WidgetOf(model_.inhibitBoxes.front())->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SizeToModel() {
  const QRect client = PxRect(model_.window.Geometry());
  resize(client.width(), client.height() + menuBar()->sizeHint().height());
}

QCheckBox* MainWindow::AddCheckBox(CheckBox& box, QWidget* panel) {
  QCheckBox* widget = NewPicturedCheckBox(panel);
  widget->setStyle(checkBoxStyle_.get());
  return binding_.BindCheckBox(widget, box);
}

QPushButton* MainWindow::AddButton(CommandButton& button, QWidget* panel) {
  QPushButton* widget = binding_.BindButton(NewPicturedButton(panel), button);
  widget->setAutoDefault(false);
  return widget;
}

void MainWindow::AddLamp(Lamp& lamp, QWidget* panel, int index) {
  auto* widget = new LampWidget(panel);
  widget->setObjectName(Indexed("vendLamp", index));
  binding_.BindGeometry(widget, lamp);
  widget->setAccessibleName(tr("Vend lamp %1").arg(index + 1));
  // A vend recolours lamps with every byte; they are painted with the log's next batch, in the
  // same pass as its lines, rather than once per byte.
  widget->SetRepaint([this](QWidget* shown) {
    if (log_)
      log_->RepaintWithNextBatch(shown);
    else
      shown->update();
  });
  binding_.FollowPainted(lamp, widget,
                         [widget, &lamp] { widget->SetFillColour(ToQColor(lamp.FillColour())); });
  binding_.BindElementState(widget, lamp);
}

void MainWindow::PaintWithLogBatch(QWidget* widget, const std::function<void()>& apply) {
  // Busy and ready codes lock and unlock a score of controls, and vends recolour the lamps.
  // Without a batch on its way the change is made and painted at once.
  if (applyingHeld_ || !log_ || !log_->BatchPending()) return apply();
  // As it is on the screen, before the batch's first change to it.
  if (!qobject_cast<LampWidget*>(widget) && !heldLooks_.contains(widget))
    heldLooks_.insert(widget, HeldLook{LookOf(widget)});
  log_->RepaintWithNextBatch(widget);
  // While bytes stream in (lines are waiting for the batch) the change waits with them: the
  // batch makes it once, however many codes changed the control meanwhile, as it shows the
  // lines that told of them.
  if (log_->LinesPending()) {
    const bool held = std::any_of(heldChanges_.begin(), heldChanges_.end(),
                                  [widget](const auto& change) { return change.first == widget; });
    if (!held) heldChanges_.emplace_back(widget, apply);
    return;
  }
  // Otherwise it is made now and painted with the batch.
  ApplyForBatch(widget, apply);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (!heldChanges_.empty()) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
        ApplyHeldChanges();
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ApplyHeldChanges() {
  const QScopedValueRollback applying(applyingHeld_, true);
  for (const auto& [widget, apply] : std::exchange(heldChanges_, {}))
    if (widget) ApplyForBatch(widget, apply);
}

void MainWindow::ApplyForBatch(QWidget* widget, const std::function<void()>& apply) {
  const bool wasVisible = widget->isVisible();
  if (widget->updatesEnabled()) widget->setUpdatesEnabled(false);
  apply();
  if (const auto look = heldLooks_.find(widget);
      look != heldLooks_.end() && wasVisible != widget->isVisible())
    look->moved = true;
  // A widget hidden while its updates are off leaves its last picture on the screen: Qt
  // repaints the area it covered only for a widget whose updates are on. That area is its
  // parent's to paint, at once.
  if (wasVisible && !widget->isVisible() && widget->parentWidget())
    widget->parentWidget()->update(widget->geometry());
}

MainWindow::Look MainWindow::LookOf(const QWidget* widget) {
  Look look;
  look.enabled = widget->isEnabled();
  look.visible = widget->isVisible();
  look.focus = widget->hasFocus();
  look.hover = widget->underMouse();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    look.down = button->isDown();
    look.text = button->text();
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
      look.check = static_cast<int>(box->checkState());
    else
      look.check = button->isChecked() ? 1 : 0;
  }
  return look;
}

bool MainWindow::UnchangedInBatch(QWidget* widget) {
  if (auto* lamp = qobject_cast<LampWidget*>(widget)) return lamp->TakeUnchanged();
  const auto held = heldLooks_.find(widget);
  if (held == heldLooks_.end()) return false;
  const bool same = !held->moved && held->before == LookOf(widget);
  heldLooks_.erase(held);
  return same;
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
  model_.window.OperatorMoved(static_cast<float>(TwipsFromPx(frame.x())),
                              static_cast<float>(TwipsFromPx(frame.y())));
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
