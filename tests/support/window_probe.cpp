// A window inspector for the end-to-end tests, loaded into the real validator-console with
// LD_PRELOAD. The program knows nothing of it: it hooks in when the application object is built
// and, while VC_INSPECT_FILE is set, keeps a JSON snapshot of every named widget in that file.
// Commands written to VC_INSPECT_CMD let a test act as the operator. Without VC_INSPECT_FILE it
// does nothing at all.
//
// Snapshot (written whole, by rename, whenever it changes):
//   {"seq": last command taken, "done": last command finished, "error": what went wrong with it,
//    "activeWindow": title, "focus": the name of the widget that has the keyboard focus,
//    "windows": [{"class", "name", "title", "visible", "modal", and for a message box "text",
//                 "informativeText", "icon" (QMessageBox::Icon)}],
//    "widgets": {"NAME": {"class", "window", "visible", "enabled", "checked", "text", "base",
//                         "pixel", "screen"}},
//    "statusBar": [panel texts, left to right], "statusBarTips": [their tooltips, likewise]}
// "screen" is the widget's rectangle on the screen, [x, y, width, height] in device pixels, for a
// test that reads what is painted there back from the display server.
// "checked" is 0 unticked, 1 ticked, 2 grey; "pixel" is "#rrggbb" at the centre of a widget that
// carries no text of its own (the vend lamps); "base" is a line edit's background colour. The
// log's "text" holds its first lines only.
//
// Command file: one command per line, "SEQ VERB ARGS"; the file is removed when read.
//   SEQ click NAME       QAbstractButton::click(), or QAction::trigger() for a menu item
//   SEQ press-ok         press OK (or the only button) of the message box that is up
//   SEQ close NAME       close the top-level window NAME, as its close box does
//   SEQ grab NAME FILE   save the widget NAME (usually the main window) as a PNG
//   SEQ repaint NAME     paint the widget NAME and all within it afresh, on the screen, at once
//   SEQ type NAME TEXT   set the text of the line edit NAME
//   SEQ menu-item NAME ITEM   open the context menu of the widget NAME, as the keyboard's menu
//                        key does, and choose its item ITEM (by object name)
//   SEQ answer-file PATH type PATH into the file dialog that is up, as its file name, and accept
//   SEQ press-yes        press Yes of the question that is up (a file dialog's "replace it?")
//   SEQ mouse NAME       press and release the left mouse button at the centre of the widget NAME
//   SEQ key KEYS         press and release KEYS ("Return", "x", "Shift+F3", "Ctrl+V") in the window
//                        that has the keyboard
//   SEQ clipboard FILE   put the text of FILE (UTF-8) on the clipboard, for a paste
// The mouse and the keys come in as the window system hands them to the program, through the
// hooks Qt's own test library uses: the focus follows a click by each widget's focus policy, a
// key reaches the widget with the focus after the window's shortcuts have had their say.

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>

QT_BEGIN_NAMESPACE
// QtGui's entry points for input as the window system delivers it (see <QtTest/qtestmouse.h>
// and <QtTest/qtestkeyboard.h>).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key,
                                    Qt::KeyboardModifiers mods, const QString& text, bool autorep,
                                    ushort count);
QT_END_NAMESPACE

namespace {

constexpr int kPeriodMs = 50;
constexpr int kLogLines = 50;
// Widgets larger than this are containers or views, never lamps; grabbing them every period
// would cost more than it tells.
constexpr int kMaxPixelArea = 100 * 100;

// A multi-line text that is no QTextEdit (the log) is read as a screen reader reads it: through
// its accessible text, line by line.
QAccessibleTextInterface* MultiLineText(QWidget* widget) {
  if (qobject_cast<QTextEdit*>(widget)) return nullptr;
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (!face || !face->state().multiLine) return nullptr;
  return face->textInterface();
}

QString LeadingLines(QAccessibleTextInterface& text) {
  QStringList lines;
  const int count = text.characterCount();
  for (int offset = 0; offset < count && lines.size() < kLogLines;) {
    int start = 0;
    int end = 0;
    lines << text.textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    if (end < offset) break;
    offset = end + 1;  // past the line end
  }
  return lines.join('\n');
}

bool CarriesText(QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || MultiLineText(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QGroupBox*>(widget) ||
         qobject_cast<const QStatusBar*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
         qobject_cast<const QMenu*>(widget);
}

QJsonObject Describe(QWidget* widget) {
  QJsonObject out{{"class", widget->metaObject()->className()},
                  {"window", widget->window()->objectName()},
                  {"visible", widget->isVisible()},
                  {"enabled", widget->isEnabled()}};
  const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
  const qreal ratio = widget->devicePixelRatioF();
  out["screen"] = QJsonArray{qRound(topLeft.x() * ratio), qRound(topLeft.y() * ratio),
                             qRound(widget->width() * ratio), qRound(widget->height() * ratio)};
  // In the console's own terms: 0 unticked, 1 ticked, 2 grey.
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    const Qt::CheckState state = box->checkState();
    out["checked"] = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
             button && button->isCheckable()) {
    out["checked"] = button->isChecked() ? 1 : 0;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) out["text"] = button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) out["text"] = label->text();
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    out["text"] = line->text();
    out["base"] = line->palette().color(QPalette::Base).name();
  }
  if (QAccessibleTextInterface* log = MultiLineText(widget)) out["text"] = LeadingLines(*log);
  if (auto* edit = qobject_cast<QTextEdit*>(widget)) out["text"] = edit->toPlainText().left(4000);
  if (auto* frame = qobject_cast<QGroupBox*>(widget)) out["text"] = frame->title();

  const QSize size = widget->size();
  // Only what is on screen: rendering a widget of a window not yet shown would lay it out
  // before the program does.
  if (!CarriesText(widget) && !widget->isWindow() && widget->isVisible() && size.width() > 0 &&
      size.height() > 0 && size.width() * size.height() <= kMaxPixelArea) {
    const QImage image = widget->grab().toImage();
    if (!image.isNull())
      out["pixel"] = QColor(image.pixel(image.width() / 2, image.height() / 2)).name();
  }
  return out;
}

// The panels' texts, or with `tips` their tooltips.
QJsonArray StatusBarPanels(QWidget* window, bool tips = false) {
  QJsonArray panels;
  for (QStatusBar* bar : window->findChildren<QStatusBar*>()) {
    if (!bar->currentMessage().isEmpty()) panels.append(tips ? QString() : bar->currentMessage());
    QList<QLabel*> labels = bar->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) {
      return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
    });
    for (QLabel* label : labels) panels.append(tips ? label->toolTip() : label->text());
  }
  return panels;
}

QWidget* FindWidget(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name) return top;
    if (auto* found = top->findChild<QWidget*>(name)) return found;
  }
  return nullptr;
}

QAction* FindAction(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = top->findChild<QAction*>(name)) return found;
  return nullptr;
}

QFileDialog* VisibleFileDialog() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

// The menu a context menu event brought up: the one popup shown that holds an item `item`.
QMenu* ShownMenuWith(const QString& item) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top);
        menu && menu->isVisible() && menu->findChild<QAction*>(item))
      return menu;
  return nullptr;
}

QMessageBox* VisibleMessageBox() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) return box;
  return nullptr;
}

// The text a keyboard gives with `key`: none with Ctrl, Alt or Meta held, as a text box sees it.
QString KeyText(QKeyCombination key) {
  if (key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return QString();
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QStringLiteral("\r");
    case Qt::Key_Tab:
      return QStringLiteral("\t");
    case Qt::Key_Backspace:
      return QStringLiteral("\b");
    case Qt::Key_Escape:
      return QStringLiteral("\x1b");
    default:
      break;
  }
  const int code = static_cast<int>(key.key());
  if (code >= 0x10000 || !QChar(code).isPrint()) return QString();
  const QString text(QChar(static_cast<char16_t>(code)));
  return key.keyboardModifiers() & Qt::ShiftModifier ? text.toUpper() : text.toLower();
}

class Inspector : public QObject {
 public:
  Inspector(QString snapshotPath, QString commandPath)
      : QObject(qApp),
        snapshotPath_(std::move(snapshotPath)),
        commandPath_(std::move(commandPath)) {
    connect(&timer_, &QTimer::timeout, this, &Inspector::Tick);
    timer_.start(kPeriodMs);
  }

 private:
  void Tick() {
    ReadCommands();
    WriteSnapshot();
  }

  // Commands run from the event queue, not inside the timer's slot: a click may start one of
  // the program's wait loops, and a timer is not delivered again while its own slot is running,
  // which would freeze the snapshots for the length of the wait.
  void ReadCommands() {
    if (commandPath_.isEmpty() || !QFile::exists(commandPath_)) return;
    QFile file(commandPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    file.close();
    file.remove();
    for (const QString& line : lines)
      QMetaObject::invokeMethod(
          this, [this, line] { Run(line); }, Qt::QueuedConnection);
  }

  void Run(const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.size() < 2) return;
    const int seq = words[0].toInt();
    const QString verb = words[1];
    const QString name = words.value(2);
    // A command is acknowledged as taken ("seq") before it runs and as done ("done") after: an
    // action may open a modal loop that returns only when a later command, run inside that
    // loop, has closed it. Both only ever grow, so the outer command's end hides nothing.
    seq_ = std::max(seq_, seq);
    lastError_.clear();
    WriteSnapshot();
    if (verb == "click") {
      if (auto* button = qobject_cast<QAbstractButton*>(FindWidget(name)))
        button->click();
      else if (QAction* action = FindAction(name))
        action->trigger();
      else
        lastError_ = "no button or menu item " + name;
    } else if (verb == "press-ok") {
      if (QMessageBox* box = VisibleMessageBox()) {
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (!ok && !box->buttons().isEmpty()) ok = box->buttons().first();
        if (ok) ok->click();
      } else {
        lastError_ = "no message box is up";
      }
    } else if (verb == "press-yes") {
      QMessageBox* box = VisibleMessageBox();
      if (QAbstractButton* yes = box ? box->button(QMessageBox::Yes) : nullptr)
        yes->click();
      else
        lastError_ = "no question with Yes is up";
    } else if (verb == "menu-item") {
      MenuItem(name, words.value(3));
    } else if (verb == "answer-file") {
      // The path as the operator types it, whole, into the file name box.
      const QString path = line.section(' ', 2);
      QFileDialog* dialog = VisibleFileDialog();
      auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (edit) {
        edit->setText(path);
        // As the dialog's own Save button does; a question it asks runs in a loop of its own.
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        lastError_ = "no file dialog is up";
      }
    } else if (verb == "close") {
      if (QWidget* window = FindWidget(name); window && window->isWindow())
        window->close();
      else
        lastError_ = "no window " + name;
    } else if (verb == "grab") {
      QWidget* widget = FindWidget(name);
      const QString path = words.mid(3).join(' ');
      if (!widget || !widget->grab().save(path, "PNG")) lastError_ = "cannot grab " + name;
    } else if (verb == "repaint") {
      if (QWidget* widget = FindWidget(name))
        widget->repaint();
      else
        lastError_ = "no widget " + name;
    } else if (verb == "type") {
      if (auto* edit = qobject_cast<QLineEdit*>(FindWidget(name)))
        edit->setText(words.mid(3).join(' '));
      else
        lastError_ = "no line edit " + name;
    } else if (verb == "mouse") {
      Click(name);
    } else if (verb == "key") {
      PressKeys(name);
    } else if (verb == "clipboard") {
      QFile file(words.mid(2).join(' '));
      if (file.open(QIODevice::ReadOnly))
        QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
      else
        lastError_ = "cannot read " + file.fileName();
    } else {
      lastError_ = "unknown command " + verb;
    }
    done_ = std::max(done_, seq);
    WriteSnapshot();
  }

  // The widget's context menu, brought up as the keyboard's menu key does (a scroll area takes a
  // mouse's context menu event on its viewport only), then its item chosen as a click on it
  // does: the menu closes first, then the item acts.
  void MenuItem(const QString& name, const QString& item) {
    QWidget* widget = FindWidget(name);
    if (!widget) {
      lastError_ = "no widget " + name;
      return;
    }
    const QPoint centre = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    QPointer<QMenu> menu = ShownMenuWith(item);
    if (!menu) {
      lastError_ = "no context menu with " + item + " over " + name;
      return;
    }
    QAction* action = menu->findChild<QAction*>(item);
    menu->hide();
    action->trigger();
    if (menu) menu->close();
  }

  void Click(const QString& name) {
    QWidget* widget = FindWidget(name);
    QWindow* window = widget && widget->isVisible() ? widget->window()->windowHandle() : nullptr;
    if (!window) {
      lastError_ = "no widget on screen " + name;
      return;
    }
    const QPoint centre = widget->rect().center();
    const QPointF local = widget->mapTo(widget->window(), centre);
    const QPointF global = widget->mapToGlobal(centre);
    // Clicks a second apart, never taken for a double click.
    timestamp_ += 1000;
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, timestamp_);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, timestamp_ + 1);
  }

  void PressKeys(const QString& keys) {
    const QKeySequence sequence(keys, QKeySequence::PortableText);
    QWindow* window = QGuiApplication::focusWindow();
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
      lastError_ = "no keys " + keys;
      return;
    }
    if (!window) {
      lastError_ = "no window has the keyboard";
      return;
    }
    const QKeyCombination key = sequence[0];
    const QString text = KeyText(key);
    qt_handleKeyEvent(window, QEvent::KeyPress, key.key(), key.keyboardModifiers(), text, false, 1);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key.key(), key.keyboardModifiers(), text, false,
                      1);
  }

  void WriteSnapshot() {
    QJsonArray windows;
    QJsonObject widgets;
    QJsonArray statusBar, statusBarTips;
    // Visible windows first, so that a name met twice is reported from the window on screen.
    QWidgetList tops = QApplication::topLevelWidgets();
    std::stable_partition(tops.begin(), tops.end(), [](QWidget* w) { return w->isVisible(); });
    for (QWidget* top : tops) {
      if (qobject_cast<QMenu*>(top)) continue;
      QJsonObject window{{"class", top->metaObject()->className()},
                         {"name", top->objectName()},
                         {"title", top->windowTitle()},
                         {"visible", top->isVisible()},
                         {"modal", top->isModal()}};
      if (auto* box = qobject_cast<QMessageBox*>(top)) {
        window["text"] = box->text();
        window["informativeText"] = box->informativeText();
        window["icon"] = int(box->icon());
      }
      windows.append(window);
      QList<QWidget*> named = top->findChildren<QWidget*>();
      named.prepend(top);
      for (QWidget* widget : named) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith("qt_") || widgets.contains(name)) continue;
        widgets[name] = Describe(widget);
      }
      if (top->isVisible()) {
        for (const auto& panel : StatusBarPanels(top)) statusBar.append(panel);
        for (const auto& tip : StatusBarPanels(top, true)) statusBarTips.append(tip);
      }
    }
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    const QJsonObject snapshot{{"seq", seq_},
                               {"done", done_},
                               {"error", lastError_},
                               {"activeWindow", active ? active->windowTitle() : QString()},
                               {"focus", focus ? focus->objectName() : QString()},
                               {"windows", windows},
                               {"widgets", widgets},
                               {"statusBar", statusBar},
                               {"statusBarTips", statusBarTips}};
    const QByteArray bytes = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
    if (bytes == lastWritten_) return;
    QSaveFile file(snapshotPath_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(bytes);
    if (file.commit()) lastWritten_ = bytes;
  }

  QString snapshotPath_;
  QString commandPath_;
  QTimer timer_;
  int seq_ = 0;
  int done_ = 0;
  int timestamp_ = 0;
  QString lastError_;
  QByteArray lastWritten_;
};

void StartInspector() {
  const QString snapshotPath = qEnvironmentVariable("VC_INSPECT_FILE");
  if (snapshotPath.isEmpty()) return;
  // The application object is still being built here; the inspector starts with its first
  // event loop (which may be a message box during start-up), when it is known to have widgets.
  const QString commandPath = qEnvironmentVariable("VC_INSPECT_CMD");
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [snapshotPath, commandPath] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
          new Inspector(snapshotPath, commandPath);
      },
      Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInspector)
