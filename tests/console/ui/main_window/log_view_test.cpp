#include "console/ui/main_window/log_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/main_window/lamp_widget.h"
#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/qt_file_dialogs.h"
#include "console/ui/main_window/qt_message_boxes.h"
#include "protocol/message_set.h"
#include "tests/console/ui/main_window/window_fixture.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

// Failures show the text, not its UTF-16 units one by one.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vc {

void PrintTo(const LogView::Position& p, std::ostream* out) {
  *out << "(" << p.line << ", " << p.column << ")";
}

namespace testing {
namespace {

using Position = LogView::Position;
using vc::testing::PrintTo;

// New lines reach the view in batches; the tests look once the waiting ones are in.
std::string ViewText(LogView& view) {
  view.FlushPendingLines();
  return view.Text().toStdString();
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> Parts(const MonitorLog& log) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < log.PartCount(); ++i) parts.push_back(log.Part(i));
  return parts;
}

std::vector<std::string> Lines(LogView& view) {
  view.FlushPendingLines();
  std::vector<std::string> lines;
  for (int i = 0; i < view.LineCount(); ++i) lines.push_back(view.LineText(i).toStdString());
  return lines;
}

// Runs the event loop until `done`, for 20 s at most.
bool PumpUntil(const std::function<bool()>& done) {
  const QDeadlineTimer guard(20'000);
  while (!done() && !guard.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return done();
}

// Answers the modal windows that come up while `open` runs (it returns when they have closed),
// each new one with the next of `answers`; how many were answered. Whatever is still up after
// 10 s is turned down, so that a missing answer fails the test instead of hanging it.
int AnswerModals(const std::function<void()>& open,
                 std::vector<std::function<void(QWidget&)>> answers) {
  std::size_t answered = 0;
  // A window answered once is never answered again, though it is the active one again for a
  // moment when the window over it closes (a file dialog after its question to replace a file).
  std::vector<QPointer<QWidget>> seen;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || answered == answers.size()) return;
    if (std::find(seen.begin(), seen.end(), modal) != seen.end()) return;
    seen.emplace_back(modal);
    // Queued: an answer may bring up the next window, whose own loop must see this timer again.
    // The window may be gone by then.
    QMetaObject::invokeMethod(
        qApp,
        [&answers, modal = QPointer<QWidget>(modal), i = answered] {
          if (modal) answers[i](*modal);
        },
        Qt::QueuedConnection);
    ++answered;
  });
  QTimer rescue;
  rescue.setInterval(10'000);
  QObject::connect(&rescue, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  poll.start();
  rescue.start();
  open();
  return static_cast<int>(answered);
}

// The log in the main window: the model's lines stand newest first, the operator's typing goes
// into the same text, and the next line is put in front of it.
class MonitorInWindow : public WindowTest {
 protected:
  LogView* View() { return Find<LogView>("monitor"); }
  // A point inside the character at `p`, in the viewport.
  QPoint At(Position p) {
    const std::optional<QPoint> point = View()->PointOf(p);
    EXPECT_TRUE(point.has_value()) << p.line << "," << p.column << " is out of sight";
    return point.value_or(QPoint()) + QPoint(0, 3);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(View(), key, mods);
  }
};

TEST_F(MonitorInWindow, LinesStandNewestFirstAndTypingGoesIntoTheSameText) {
  ShowActive();
  MonitorLog& log = model.monitor.Log;
  log.Prepend("Send 131  - Inhibit Channel 1");
  log.Prepend("Receive 131  - Inhibit Channel 1");
  EXPECT_EQ(ViewText(*View()), "Receive 131  - Inhibit Channel 1\nSend 131  - Inhibit Channel 1\n");

  QTest::mouseClick(Find("clearLogButton"), Qt::LeftButton);
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(ViewText(*View()), "");

  View()->setFocus();
  QTest::keyClicks(View(), "typed");
  EXPECT_EQ(log.Text(), "typed");
  log.Prepend("Send 7");
  EXPECT_EQ(log.Text(), "Send 7\r\ntyped");
  EXPECT_EQ(ViewText(*View()), "Send 7\ntyped");
}

// Each kind of edit the operator can make reaches the log as the parts it replaced.
struct Edit {
  const char* name;
  std::function<void(LogView*)> apply;
  std::string text;  // the log's text afterwards
};

class OperatorEdits : public MonitorInWindow, public ::testing::WithParamInterface<Edit> {};

TEST_P(OperatorEdits, ReachTheLogAsReplacedParts) {
  ShowActive();
  MonitorLog& log = model.monitor.Log;
  for (const char* line : {"C", "B", "A"}) log.Prepend(line);  // "A\r\nB\r\nC\r\n"
  LogView* view = View();
  view->FlushPendingLines();
  view->setFocus();
  GetParam().apply(view);
  EXPECT_EQ(log.Text(), GetParam().text);
  EXPECT_EQ(log.Text(), WithCrLf(ViewText(*view)));
  // The parts still follow the lines: a new line goes in front of the edited text.
  log.Prepend("N");
  EXPECT_EQ(log.Text(), "N\r\n" + GetParam().text);
  EXPECT_EQ(log.Text(), WithCrLf(ViewText(*view)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OperatorEdits,
    ::testing::Values(Edit{"TypeInsideALine",
                           [](LogView* v) {
                             v->SetCaret({1, 1});
                             QTest::keyClicks(v, "xy");
                           },
                           "A\r\nBxy\r\nC\r\n"},
                      Edit{"EnterSplitsALine",
                           [](LogView* v) {
                             v->SetCaret({0, 1});
                             QTest::keyClick(v, Qt::Key_Return);
                           },
                           "A\r\n\r\nB\r\nC\r\n"},
                      Edit{"ShiftEnterIsALineEndToo",
                           [](LogView* v) {
                             v->SetCaret({1, 0});
                             QTest::keyClick(v, Qt::Key_Return, Qt::ShiftModifier);
                           },
                           "A\r\n\r\nB\r\nC\r\n"},
                      Edit{"BackspaceJoinsLines",
                           [](LogView* v) {
                             v->SetCaret({2, 0});
                             QTest::keyClick(v, Qt::Key_Backspace);
                           },
                           "A\r\nBC\r\n"},
                      Edit{"DeleteAtALineEndJoinsLines",
                           [](LogView* v) {
                             v->SetCaret({0, 1});
                             QTest::keyClick(v, Qt::Key_Delete);
                           },
                           "AB\r\nC\r\n"},
                      Edit{"TypeAtTheEnd",
                           [](LogView* v) {
                             v->SetCaret({3, 0});
                             QTest::keyClicks(v, "tail");
                           },
                           "A\r\nB\r\nC\r\ntail"},
                      Edit{"PasteSeveralLines",
                           [](LogView* v) {
                             v->SetCaret({1, 0});
                             QGuiApplication::clipboard()->setText("p\r\nq\n");
                             QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
                           },
                           "A\r\np\r\nq\r\nB\r\nC\r\n"},
                      Edit{"SelectAllAndDelete",
                           [](LogView* v) {
                             QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
                             QTest::keyClick(v, Qt::Key_Delete);
                           },
                           ""},
                      Edit{"SelectWithShiftAndType",
                           [](LogView* v) {
                             v->SetCaret({0, 0});
                             QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
                             QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
                             QTest::keyClicks(v, "x");
                           },
                           "x\r\nC\r\n"},
                      Edit{"CutAcrossLines",
                           [](LogView* v) {
                             v->Select({0, 0}, {2, 0});
                             QTest::keyClick(v, Qt::Key_X, Qt::ControlModifier);
                             EXPECT_EQ(QGuiApplication::clipboard()->text(), "A\nB\n");
                           },
                           "C\r\n"},
                      Edit{"ReplaceAcrossLines",
                           [](LogView* v) {
                             v->Select({0, 1}, {2, 1});  // "\nB\nC"
                             QTest::keyClicks(v, "z");
                           },
                           "Az\r\n"}),
    vc::testing::RowName());

// The caret and the selection under the keys, as in any text box.
struct KeyMove {
  const char* name;
  Position anchor, caret;  // before
  std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
  Position wantAnchor, wantCaret;
};

class CaretKeys : public MonitorInWindow, public ::testing::WithParamInterface<KeyMove> {};

TEST_P(CaretKeys, MoveAndSelect) {
  ShowActive();
  model.monitor.Log.Prepend("Alpine");
  model.monitor.Log.Prepend("Alpha beta");  // then the empty tail
  View()->FlushPendingLines();
  View()->setFocus();
  const KeyMove& move = GetParam();
  View()->Select(move.anchor, move.caret);
  for (const auto& [key, mods] : move.keys) Key(key, mods);
  EXPECT_EQ(View()->Anchor(), move.wantAnchor);
  EXPECT_EQ(View()->Caret(), move.wantCaret);
  EXPECT_EQ(model.monitor.Log.Text(), "Alpha beta\r\nAlpine\r\n") << "moving edits nothing";
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Keys, CaretKeys,
    ::testing::Values(
        KeyMove{"RightMovesACharacter", {0, 0}, {0, 0}, {{Qt::Key_Right, kNone}}, {0, 1}, {0, 1}},
        KeyMove{
            "LeftFromALineStartGoesUp", {1, 0}, {1, 0}, {{Qt::Key_Left, kNone}}, {0, 10}, {0, 10}},
        KeyMove{"CtrlRightMovesAWord", {0, 0}, {0, 0}, {{Qt::Key_Right, kCtrl}}, {0, 6}, {0, 6}},
        KeyMove{"DownKeepsTheColumn", {0, 3}, {0, 3}, {{Qt::Key_Down, kNone}}, {1, 3}, {1, 3}},
        KeyMove{"DownAndUpKeepThePlaceAcrossAShortLine",
                {0, 8},
                {0, 8},
                {{Qt::Key_Down, kNone}, {Qt::Key_Up, kNone}},
                {0, 8},
                {0, 8}},
        KeyMove{"EndAndHome",
                {0, 3},
                {0, 3},
                {{Qt::Key_End, kNone}, {Qt::Key_Left, kNone}, {Qt::Key_Home, kNone}},
                {0, 0},
                {0, 0}},
        KeyMove{"CtrlEndGoesToTheTail", {0, 3}, {0, 3}, {{Qt::Key_End, kCtrl}}, {2, 0}, {2, 0}},
        KeyMove{"CtrlHomeGoesToTheTop", {1, 2}, {1, 2}, {{Qt::Key_Home, kCtrl}}, {0, 0}, {0, 0}},
        KeyMove{"ShiftRightSelects",
                {0, 0},
                {0, 0},
                {{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}},
                {0, 0},
                {0, 2}},
        KeyMove{"ShiftDownSelectsDown", {0, 2}, {0, 2}, {{Qt::Key_Down, kShift}}, {0, 2}, {1, 2}},
        KeyMove{"CtrlShiftEndSelectsToTheEnd",
                {1, 1},
                {1, 1},
                {{Qt::Key_End, kCtrl | kShift}},
                {1, 1},
                {2, 0}},
        KeyMove{"LeftCollapsesASelectionToItsStart",
                {0, 4},
                {0, 1},
                {{Qt::Key_Left, kNone}},
                {0, 1},
                {0, 1}},
        KeyMove{"RightCollapsesASelectionToItsEnd",
                {0, 1},
                {0, 4},
                {{Qt::Key_Right, kNone}},
                {0, 4},
                {0, 4}}),
    vc::testing::RowName());

TEST_F(MonitorInWindow, ScrollsByKeysWheelAndBar) {
  ShowActive();
  MonitorLog& log = model.monitor.Log;
  for (int i = 0; i < 200; ++i) log.Prepend("line " + std::to_string(i));
  LogView* view = View();
  view->FlushPendingLines();
  view->setFocus();
  QScrollBar* bar = view->verticalScrollBar();
  // Whole lines fill the viewport, less its margin, at the foot of the last page.
  ASSERT_GT(bar->maximum(), 150);
  EXPECT_EQ(bar->maximum() + bar->pageStep(), view->LineCount());

  // The caret went down with the text it stood in, the tail; the operator puts it on top.
  EXPECT_EQ(view->Caret(), (Position{200, 0}));
  view->SetCaret({});
  QTest::keyClick(view, Qt::Key_PageDown);
  const int page = view->TopLine();
  EXPECT_GT(page, 5);
  EXPECT_EQ(view->Caret().line, page);
  EXPECT_EQ(bar->value(), page);

  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view->TopLine(), bar->maximum());
  EXPECT_EQ(view->Caret(), (Position{200, 0}));
  EXPECT_TRUE(view->PointOf(view->Caret()).has_value()) << "the caret is in sight";

  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view->TopLine(), 0);

  // Down past the last row in sight brings the next one in.
  const int rows = bar->pageStep();
  for (int i = 0; i < rows + 2; ++i) QTest::keyClick(view, Qt::Key_Down);
  EXPECT_GT(view->TopLine(), 0);
  EXPECT_TRUE(view->PointOf(view->Caret()).has_value());

  // A notch of the wheel: three rows.
  view->verticalScrollBar()->setValue(10);
  QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(view->TopLine(), 10 + QApplication::wheelScrollLines());

  // The bar moves the text: its value is the top line.
  bar->setValue(50);
  EXPECT_EQ(view->TopLine(), 50);
  EXPECT_EQ(view->PositionAt(QPoint(2, 2)).line, 50);
  EXPECT_EQ(view->LineText(50), "line 149");
}

TEST_F(MonitorInWindow, ScrollPositionStaysSensibleWhileLinesArrive) {
  ShowActive();
  MonitorLog& log = model.monitor.Log;
  for (int i = 0; i < 200; ++i) log.Prepend("line " + std::to_string(i));
  LogView* view = View();
  view->FlushPendingLines();
  QScrollBar* bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 60);

  // At the top the newest line stays in sight.
  bar->setValue(0);
  log.Prepend("newest");
  view->FlushPendingLines();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(view->LineText(view->PositionAt(QPoint(2, 2)).line), "newest");

  // Scrolled down, the line being read stays where it is, and so does the operator's caret.
  bar->setValue(50);
  const QString reading = view->LineText(view->PositionAt(QPoint(2, 2)).line);
  view->SetCaret({60, 2});
  log.Prepend("another");
  log.Prepend("and another");
  view->FlushPendingLines();
  EXPECT_EQ(bar->value(), 52);
  EXPECT_EQ(view->LineText(view->PositionAt(QPoint(2, 2)).line), reading);
  EXPECT_EQ(view->Caret(), (Position{62, 2}));
}

TEST_F(MonitorInWindow, MouseClicksDragsAndMultipleClicksSelect) {
  ShowActive();
  model.monitor.Log.Prepend("Receive 5  - Vend Channel 5");
  model.monitor.Log.Prepend("Send 131  - Inhibit Channel 1");
  LogView* view = View();
  view->FlushPendingLines();
  QWidget* area = view->viewport();

  QTest::mouseClick(area, Qt::LeftButton, {}, At({1, 8}));
  EXPECT_EQ(view->Caret(), (Position{1, 8}));
  EXPECT_FALSE(view->HasSelection());
  EXPECT_EQ(QApplication::focusWidget(), view) << "a click gives the monitor the focus";

  QTest::mousePress(area, Qt::LeftButton, {}, At({0, 5}));
  QTest::mouseMove(area, At({1, 4}));
  QTest::mouseRelease(area, Qt::LeftButton, {}, At({1, 4}));
  EXPECT_EQ(view->Anchor(), (Position{0, 5}));
  EXPECT_EQ(view->Caret(), (Position{1, 4}));
  EXPECT_EQ(view->SelectedText(), "131  - Inhibit Channel 1\nRece");

  QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, At({1, 10}));
  EXPECT_EQ(view->SelectedText(), "131  - Inhibit Channel 1\nReceive 5 ");

  QTest::mouseDClick(area, Qt::LeftButton, {}, At({0, 16}));
  EXPECT_EQ(view->SelectedText(), "Inhibit");
  // A third click selects the line and its line end.
  QTest::mouseClick(area, Qt::LeftButton, {}, At({0, 16}));
  EXPECT_EQ(view->SelectedText(), "Send 131  - Inhibit Channel 1\n");

  // Copy and Select All, by key and by the context menu alike.
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Send 131  - Inhibit Channel 1\n");
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelectedText(), view->Text());
}

// The monitor's own menu: its items, and each doing its work.
TEST_F(MonitorInWindow, ContextMenuOffersCopySelectAllFindAndSave) {
  ShowActive();
  model.monitor.Log.Prepend("Receive 5  - Vend Channel 5");
  LogView* view = View();
  view->FlushPendingLines();
  QContextMenuEvent click(QContextMenuEvent::Mouse, At({0, 2}),
                          view->viewport()->mapToGlobal(At({0, 2})));
  QApplication::sendEvent(view->viewport(), &click);
  ASSERT_TRUE(PumpUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  std::vector<QString> items;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) items.push_back(action->text().remove('&'));
  EXPECT_EQ(items, (std::vector<QString>{"Copy", "Select All", "Find…", "Save Monitor As…"}));
  EXPECT_FALSE(menu->findChild<QAction*>("monitorCopy")->isEnabled()) << "nothing selected";

  menu->findChild<QAction*>("monitorSelectAll")->trigger();
  menu->close();
  EXPECT_EQ(view->SelectedText(), "Receive 5  - Vend Channel 5\n");
  QMenu* again = view->CreateContextMenu();
  EXPECT_TRUE(again->findChild<QAction*>("monitorCopy")->isEnabled());
  again->findChild<QAction*>("monitorCopy")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Receive 5  - Vend Channel 5\n");
  again->findChild<QAction*>("monitorFind")->trigger();
  EXPECT_TRUE(view->FindBar()->isVisible());
  delete again;
}

// While lines stream in, what the bytes change elsewhere in the window (the busy lock-out, a
// vend lamp) is made to the widgets and painted with the lines' batch. However the batch ends,
// shown or cleared away, every widget then shows the model's state and none is left unpainted.
struct BatchEnd {
  const char* name;
  std::function<void(MonitorLog&, LogView&)> end;
};

class PaintedWithTheBatch : public MonitorInWindow,
                            public ::testing::WithParamInterface<BatchEnd> {};

TEST_P(PaintedWithTheBatch, ChangesShowWithTheBatchAndNothingStaysUnpainted) {
  ShowActive();
  LogView* view = View();
  model.monitor.Log.Prepend("Receive 120  - Validator Busy ");
  ASSERT_TRUE(view->BatchPending());
  model.SetBusyLabelVisible(true);
  model.SetLockoutEnabled(false);
  model.vendLamps[3].SetFillColour(kLampRed);

  GetParam().end(model.monitor.Log, *view);
  EXPECT_TRUE(Find("busyLabel")->isVisible());
  EXPECT_FALSE(Find("inhibitBox_0")->isEnabled());
  EXPECT_FALSE(Find("checkStatusButton")->isEnabled());
  EXPECT_EQ(Find<LampWidget>("vendLamp_3")->FillColour(), QColor(255, 0, 0));
  for (const char* name : {"busyLabel", "inhibitBox_0", "inhibitBox_15", "enableValidatorBox",
                           "checkStatusButton", "vendLamp_3"})
    EXPECT_TRUE(Find(name)->updatesEnabled()) << name;
  // Without lines on their way a change is painted on its own, as always.
  model.SetLockoutEnabled(true);
  EXPECT_TRUE(Find("checkStatusButton")->isEnabled());
  EXPECT_TRUE(Find("checkStatusButton")->updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PaintedWithTheBatch,
    ::testing::Values(BatchEnd{"LinesShown",
                               [](MonitorLog&, LogView& v) { v.FlushPendingLines(); }},
                      BatchEnd{"LogCleared", [](MonitorLog& log, LogView&) { log.Clear(); }}),
    vc::testing::RowName());

// Counts the paint events of some widgets, and the changes of their enabled state.
class Paints : public QObject {
 public:
  explicit Paints(const std::vector<QWidget*>& widgets) {
    for (QWidget* widget : widgets) {
      count[widget] = 0;
      enabledChanges[widget] = 0;
      widget->installEventFilter(this);
    }
  }
  std::map<QObject*, int> count;
  std::map<QObject*, int> enabledChanges;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && count.count(watched)) ++count[watched];
    if (event->type() == QEvent::EnabledChange && enabledChanges.count(watched))
      ++enabledChanges[watched];
    return false;
  }
};

// Random bytes light and put out lamps and lock and unlock the controls many times a batch: the
// batch makes and paints what ends up different from the screen, and only that, once.
TEST_F(MonitorInWindow, ABatchPaintsOnlyWhatItChanged) {
  ShowActive();
  LogView* view = View();
  QWidget* lamp = Find("vendLamp_3");
  QWidget* box = Find("inhibitBox_6");
  QWidget* button = Find("checkStatusButton");
  // Locking a box that has the keys hands them on down the row, painting each box on the way.
  view->setFocus();
  testing::RunPasses(20);  // the first paint of everything is over
  Paints paints({lamp, box, button, view->viewport()});

  // Lit and put out, locked and unlocked: the lines are painted, nothing else.
  model.monitor.Log.Prepend("Receive 4  - Vend Channel 4");
  ASSERT_TRUE(view->BatchPending());
  for (int i = 0; i < 50; ++i) {
    model.vendLamps[3].SetFillColour(kLampRed);
    model.vendLamps[3].SetFillColour(kLampGrey);
    model.SetLockoutEnabled(false);
    model.SetLockoutEnabled(true);
  }
  view->FlushPendingLines();
  ASSERT_TRUE(PumpUntil([&] { return paints.count[view->viewport()] > 0; }));
  testing::RunPasses(20);
  for (QWidget* widget : {lamp, box, button}) {
    EXPECT_EQ(paints.count[widget], 0) << widget->objectName().toStdString();
    EXPECT_EQ(paints.enabledChanges[widget], 0) << widget->objectName().toStdString();
    EXPECT_TRUE(widget->updatesEnabled()) << widget->objectName().toStdString();
  }

  // Changed for good within a batch: painted with it.
  model.monitor.Log.Prepend("Receive 120  - Validator Busy ");
  model.vendLamps[3].SetFillColour(kLampRed);
  model.SetLockoutEnabled(false);
  view->FlushPendingLines();
  EXPECT_TRUE(PumpUntil(
      [&] { return paints.count[lamp] > 0 && paints.count[box] > 0 && paints.count[button] > 0; }));
  EXPECT_EQ(paints.enabledChanges[box], 1);
  EXPECT_FALSE(box->isEnabled());
}

// Bytes come in bursts, each read in a turn of its own: a batch about due is shown in the turn of
// the burst that comes then, with all of that burst's lines, and no timer is waited for. The
// view's clock is the test's; the batch's own timer runs on real time, so what must still wait
// is looked at only while the real time is short of the batch's. Each burst brings enough lines
// for the view to look at its clock.
TEST_F(MonitorInWindow, ABatchAboutDueIsShownWithTheBurstThatComesThen) {
  ShowActive();
  LogView* view = View();
  auto now = std::chrono::steady_clock::now();
  view->SetClock([&] { return now; });
  std::vector<int> batches;
  QObject::connect(view, &LogView::linesShown, [&](int count) { batches.push_back(count); });
  MonitorLog& log = model.monitor.Log;
  const auto burst = [&](std::chrono::milliseconds at, int lines) {
    now += at;
    for (int i = 0; i < lines; ++i) log.Prepend("Receive 120  - Validator Busy ");
    testing::RunPasses(3);
  };
  using std::chrono::milliseconds;
  const int lines = LogView::kLinesPerLook;
  const QDeadlineTimer real(LogView::kBatchIntervalMs);

  burst(milliseconds(0), lines);
  burst(milliseconds(LogView::kBatchIntervalMs - LogView::kBatchEarlyMs - 12), lines);
  if (!real.hasExpired()) {
    EXPECT_TRUE(view->LinesPending()) << "a burst long before the batch is due waits for it";
  }
  burst(milliseconds(12), lines);  // just short of due
  EXPECT_FALSE(view->LinesPending());
  EXPECT_EQ(batches, (std::vector<int>{3 * lines}));

  // The next burst begins the next batch, however late the clock.
  const QDeadlineTimer again(LogView::kBatchIntervalMs);
  burst(milliseconds(LogView::kBatchIntervalMs), lines);
  if (!again.hasExpired()) {
    EXPECT_TRUE(view->LinesPending());
  }
  // Overdue, yet still within the batch's own timer.
  burst(milliseconds(LogView::kBatchIntervalMs + LogView::kBatchLateMs - 1), lines);
  EXPECT_FALSE(view->LinesPending());
  EXPECT_EQ(batches, (std::vector<int>{3 * lines, 2 * lines}));

  // With no burst to go with, the timer shows it.
  burst(milliseconds(0), 1);
  EXPECT_TRUE(PumpUntil([&] { return !view->LinesPending(); }));
  EXPECT_EQ(batches, (std::vector<int>{3 * lines, 2 * lines, 1}));
}

// The scroll bar, whose range grows with every batch, is held back while lines stream in and
// painted again a moment later.
TEST_F(MonitorInWindow, ScrollBarIsPaintedAgainAfterAStream) {
  ShowActive();
  LogView* view = View();
  QScrollBar* bar = view->verticalScrollBar();
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 50; ++k) model.monitor.Log.Prepend("line " + std::to_string(k));
    view->FlushPendingLines();
  }
  EXPECT_TRUE(PumpUntil([bar] { return bar->updatesEnabled(); }));
}

// A line painted from a picture of its text is, pixel for pixel, the line drawn as text, on
// whatever it is painted: the window's picture, a grab, an image of either format. Lines with a
// selection, a match or more than one row are drawn as text.
struct PaintTarget {
  const char* name;
  std::function<QImage(QWidget*)> paint;
};

class TextPictures : public MonitorInWindow, public ::testing::WithParamInterface<PaintTarget> {};

TEST_P(TextPictures, PaintWhatDrawingTheTextPaints) {
  ShowActive();
  LogView* view = View();
  model.monitor.Log.Prepend(std::string(30, 'W') + " wrapped over more than one row");
  for (int code : {0, 1, 16, 120, 121, 131, 170, 182, 190, 255})
    model.monitor.Log.Prepend(ClassifyEvent(static_cast<uint8_t>(code)).line);
  for (int code : {131, 151, 172, 184, 191, 7})
    model.monitor.Log.Prepend(SendLine(static_cast<uint8_t>(code)));
  model.monitor.Log.Prepend("jÿ ƒ  gq|}{ - Wj ¿ ∫ 𝄞 tail ");
  view->FlushPendingLines();
  view->Select({3, 2}, {4, 5});
  view->verticalScrollBar()->setValue(0);
  testing::RunPasses(10);
  ASSERT_GT(view->LineCount(), 15);

  const auto both = [&] {
    view->SetTextPictures(true);
    const QImage pictures = GetParam().paint(view->viewport());
    EXPECT_GE(view->TextPictureCount(), 10);
    view->SetTextPictures(false);
    const QImage drawn = GetParam().paint(view->viewport());
    EXPECT_EQ(view->TextPictureCount(), 0);
    view->SetTextPictures(true);
    return std::pair{pictures, drawn};
  };
  const auto [pictures, drawn] = both();
  ASSERT_EQ(pictures.size(), drawn.size());
  EXPECT_TRUE(pictures == drawn);

  // Scrolled by a row, and with the keys elsewhere (the colours of an inactive view).
  view->verticalScrollBar()->setValue(1);
  view->clearFocus();
  testing::RunPasses(10);
  const auto [scrolled, scrolledDrawn] = both();
  EXPECT_TRUE(scrolled == scrolledDrawn);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, TextPictures,
    ::testing::Values(PaintTarget{"Grab", [](QWidget* w) { return w->grab().toImage(); }},
                      PaintTarget{"Rgb32",
                                  [](QWidget* w) {
                                    QImage image(w->size(), QImage::Format_RGB32);
                                    w->render(&image);
                                    return image;
                                  }},
                      PaintTarget{"Argb32Premultiplied",
                                  [](QWidget* w) {
                                    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
                                    image.fill(Qt::transparent);
                                    w->render(&image);
                                    return image;
                                  }}),
    vc::testing::RowName());

// Once a long log's slider stands at the top at its least length, a growing range changes
// nothing the bar shows: a stream of batches paints it no more, while the hold each batch
// starts is still let go. A range that changes its look is painted at once.
TEST_F(MonitorInWindow, TheScrollBarIsPaintedOnlyWhenItLooksDifferent) {
  ShowActive();
  LogView* view = View();
  QScrollBar* bar = view->verticalScrollBar();
  for (int k = 0; k < 2000; ++k) model.monitor.Log.Prepend("line " + std::to_string(k));
  view->FlushPendingLines();
  ASSERT_TRUE(PumpUntil([bar] { return bar->updatesEnabled(); }));
  testing::RunPasses(20);
  Paints paints({bar, view->viewport()});

  for (int batch = 0; batch < 10; ++batch) {
    for (int k = 0; k < 40; ++k) model.monitor.Log.Prepend("line " + std::to_string(k));
    view->FlushPendingLines();
    testing::RunPasses(5);
  }
  ASSERT_TRUE(PumpUntil([bar] { return bar->updatesEnabled(); }));
  testing::RunPasses(20);
  EXPECT_GT(paints.count[view->viewport()], 0);
  EXPECT_EQ(paints.count[bar], 0);
  EXPECT_EQ(bar->maximum(), view->LineCount() - bar->pageStep());

  // Cleared, the slider fills the groove; three screens of lines make it shorter again.
  model.monitor.Log.Clear();
  EXPECT_TRUE(PumpUntil([&] { return paints.count[bar] > 0; }));
  const int afterClear = paints.count[bar];
  for (int k = 0; k < 60; ++k) model.monitor.Log.Prepend("line");
  view->FlushPendingLines();
  EXPECT_TRUE(PumpUntil([&] { return paints.count[bar] > afterClear; }));
}

// A stream of batches, each growing the scroll bar's range, posts the monitor nothing: every
// event posted is a wake-up of the program for nothing. The bar still stands where the view
// does, and the operator's hand on it still scrolls the view.
TEST_F(MonitorInWindow, ABatchPostsTheMonitorNothing) {
  ShowActive();
  LogView* view = View();
  QScrollBar* bar = view->verticalScrollBar();
  testing::RunPasses(20);
  testing::PostedCalls posted(view);
  for (int batch = 0; batch < 10; ++batch) {
    for (int k = 0; k < 40; ++k) model.monitor.Log.Prepend("line " + std::to_string(k));
    view->FlushPendingLines();
    testing::RunPasses(5);
  }
  EXPECT_EQ(posted.count, 0);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_GT(bar->maximum(), 300);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(view->TopLine(), 0);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->TopLine(), 1);
  bar->setValue(bar->maximum());
  EXPECT_EQ(view->TopLine(), bar->maximum());
}

// --- Find ----------------------------------------------------------------------------------

class MonitorFind : public MonitorInWindow {
 protected:
  void SetUp() override {
    ShowActive();
    for (const char* line : {"Receive 120  - Validator Busy ", "Receive 12  - Vend Channel 12",
                             "Send 131  - Inhibit Channel 1", "Receive 5  - Vend Channel 5"})
      model.monitor.Log.Prepend(line);
    View()->FlushPendingLines();
    View()->setFocus();
  }
  LogFindBar* Bar() { return View()->FindBar(); }
  QLineEdit* Query() { return Bar()->findChild<QLineEdit*>("findText"); }
  QString Count() { return Bar()->findChild<QLabel*>("findCount")->text(); }
  // Lines 0 to 3: "...Vend Channel 5", "...Inhibit Channel 1", "...Vend Channel 12", "...Busy ".
};

TEST_F(MonitorFind, CtrlFOpensABarAtTheFootAndFindsAsYouType) {
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Query());
  // Inside the monitor, under its text: no window of its own.
  EXPECT_EQ(Bar()->parentWidget(), View());
  EXPECT_FALSE(Bar()->isWindow());
  EXPECT_TRUE(View()->rect().contains(Bar()->geometry()));
  EXPECT_LE(View()->viewport()->geometry().bottom(), Bar()->geometry().top());
  EXPECT_TRUE(View()->rect().contains(Bar()->childrenRect().translated(Bar()->pos())));

  QTest::keyClicks(Query(), "VEND");  // whatever the case
  EXPECT_EQ(View()->SelectedText(), "Vend");
  EXPECT_EQ(View()->Anchor(), (Position{0, 13}));
  EXPECT_EQ(Count(), "1/2");

  // Enter and F3 go on, wrapping at the end; Shift goes back.
  QTest::keyClick(Query(), Qt::Key_Return);
  EXPECT_EQ(View()->Anchor(), (Position{2, 14}));
  EXPECT_EQ(Count(), "2/2");
  QTest::keyClick(Query(), Qt::Key_F3);
  EXPECT_EQ(View()->Anchor(), (Position{0, 13}));
  QTest::keyClick(Query(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(View()->Anchor(), (Position{2, 14}));
  QTest::mouseClick(Bar()->findChild<QToolButton*>("findPrevious"), Qt::LeftButton);
  EXPECT_EQ(View()->Anchor(), (Position{0, 13}));
  QTest::mouseClick(Bar()->findChild<QToolButton*>("findNext"), Qt::LeftButton);
  EXPECT_EQ(View()->Anchor(), (Position{2, 14}));

  // Nothing there: the caret stays, the bar says so.
  QTest::keyClicks(Query(), "x");
  EXPECT_EQ(Count(), "No matches");
  EXPECT_EQ(View()->Anchor(), (Position{2, 14}));

  // Escape closes it; the monitor has its room and the focus back.
  QTest::keyClick(Query(), Qt::Key_Escape);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), View());
  EXPECT_EQ(View()->viewport()->geometry().bottom(), View()->contentsRect().bottom());
}

TEST_F(MonitorFind, F3InTheMonitorGoesOnFromTheCaret) {
  View()->SetCaret({1, 0});
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Query(), "channel");
  EXPECT_EQ(View()->Anchor(), (Position{1, 20}));
  EXPECT_EQ(Count(), "2/3");
  View()->setFocus();
  QTest::keyClick(View(), Qt::Key_F3);
  EXPECT_EQ(View()->Anchor(), (Position{2, 19}));
  QTest::keyClick(View(), Qt::Key_F3, Qt::ShiftModifier);
  QTest::keyClick(View(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(View()->Anchor(), (Position{0, 18}));
  EXPECT_EQ(Count(), "1/3");
  // A selected word is what Ctrl+F looks for.
  View()->Select({3, 0}, {3, 7});
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(Query()->text(), "Receive");
  EXPECT_EQ(Count(), "3/3");
}

struct PatternCase {
  const char* name;
  const char* pattern;
  QString count;  // after the first match from the top
  Position anchor, caret;
};

class FindPattern : public MonitorFind, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(FindPattern, MatchesAsWritten) {
  View()->SetCaret({});
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  QTest::mouseClick(Bar()->findChild<QToolButton*>("findPattern"), Qt::LeftButton);
  Query()->setText(GetParam().pattern);
  EXPECT_EQ(Count(), GetParam().count);
  EXPECT_EQ(View()->Anchor(), GetParam().anchor);
  EXPECT_EQ(View()->Caret(), GetParam().caret);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FindPattern,
    ::testing::Values(PatternCase{"TwoDigitChannels", "Channel [0-9]{2}", "1/1", {2, 19}, {2, 29}},
                      PatternCase{"CaseAsWritten", "vend", "No matches", {}, {}},
                      PatternCase{"AnchoredAtTheEnd", "Busy $", "1/1", {3, 25}, {3, 30}},
                      PatternCase{"Alternatives", "^Send|^Receive 5 ", "1/2", {0, 0}, {0, 10}},
                      PatternCase{"BadPattern", "Channel (", "Bad pattern", {}, {}},
                      PatternCase{"OnlyEmptyMatches", "x*", "No matches", {}, {}}),
    vc::testing::RowName());

// Matches other than the current one are highlighted where they stand.
TEST_F(MonitorFind, MatchesAreHighlighted) {
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Query(), "Vend");
  ASSERT_EQ(View()->Anchor(), (Position{0, 13}));
  const QImage image = View()->viewport()->grab().toImage();
  const auto colourAt = [&](Position p) {
    const QRect cell = View()->CharacterRect(p);
    // A spot of background in the character's box, below the glyph's baseline.
    return QColor(image.pixel(cell.left() + 1, cell.bottom()));
  };
  EXPECT_EQ(colourAt({2, 14}), QColor(255, 236, 110)) << "the other match";
  EXPECT_EQ(colourAt({0, 13}), View()->palette().color(QPalette::Inactive, QPalette::Highlight))
      << "the current match is the selection";
  EXPECT_EQ(colourAt({1, 2}), View()->palette().color(QPalette::Base)) << "no match";
}

TEST_F(MonitorFind, CountFollowsNewLines) {
  QTest::keyClick(View(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(Query(), "vend");
  ASSERT_EQ(View()->MatchCount(), 2u);
  model.monitor.Log.Prepend("Receive 7  - Vend Channel 7");
  View()->FlushPendingLines();
  ASSERT_TRUE(PumpUntil([&] { return !View()->Searching(); }));
  EXPECT_EQ(View()->MatchCount(), 3u);
  // The current match moved down with its line, and is the second now.
  EXPECT_EQ(View()->Anchor(), (Position{1, 13}));
  EXPECT_EQ(Count(), "2/3");
  model.monitor.Log.Clear();
  ASSERT_TRUE(PumpUntil([&] { return !View()->Searching(); }));
  EXPECT_EQ(View()->MatchCount(), 0u);
}

// --- Save Monitor As -----------------------------------------------------------------------

class MonitorSave : public MonitorInWindow {
 protected:
  void SetUp() override {
    // The dialogs of the program itself, over this window.
    fileDialogs.SetMainWindow(&window);
    messageBoxes.SetMainWindow(&window);
    window.SetMonitorSaveDialogs(fileDialogs, messageBoxes);
    ShowActive();
    model.monitor.Log.Prepend("Send 131  - Inhibit Channel 1");
    model.monitor.Log.Prepend("Receive 131  - Inhibit Channel 1");
  }
  // Save Monitor As from the monitor's own menu: the file dialog answered with `path`, then the
  // windows that follow with `then`.
  int SaveFromMenu(const QString& path, std::vector<std::function<void(QWidget&)>> then) {
    std::unique_ptr<QMenu> menu(View()->CreateContextMenu());
    then.insert(then.begin(), [path](QWidget& window) {
      auto* dialog = qobject_cast<QFileDialog*>(&window);
      ASSERT_NE(dialog, nullptr) << window.metaObject()->className();
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      dialog->selectFile(path);
      // As the operator's Save does (accept() itself is the dialog's own).
      QMetaObject::invokeMethod(dialog, "accept");
    });
    return AnswerModals([&] { menu->findChild<QAction*>("monitorSave")->trigger(); },
                        std::move(then));
  }
  // The file dialog's question whether to replace a file that is there: yes.
  static void Replace(QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    ASSERT_NE(box, nullptr) << window.metaObject()->className();
    box->button(QMessageBox::Yes)->click();
  }
  QStringList Files() const {
    return QDir(QString::fromStdString(dir.path()))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }

  QtFileDialogs fileDialogs;
  QtMessageBoxes messageBoxes;
  ScratchDir dir{"vc-monitor-save"};
};

TEST_F(MonitorSave, WritesTheTextAsShownInOneStep) {
  const QString path = QString::fromStdString(dir / "monitor.txt");
  ASSERT_EQ(SaveFromMenu(path, {}), 1);
  // Lines as shown, newest first, each ended as this system ends a text line; nothing else.
  EXPECT_EQ(Read(path), "Receive 131  - Inhibit Channel 1\nSend 131  - Inhibit Channel 1\n");

  // Saved again over a longer file: the new text alone, and no temporary file left.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older file, longer than the new text will be, which must not show through");
  old.close();
  model.monitor.Log.Prepend("Escrow Status 0");
  ASSERT_EQ(SaveFromMenu(path, {Replace}), 2);
  EXPECT_EQ(Read(path),
            "Escrow Status 0\nReceive 131  - Inhibit Channel 1\nSend 131  - Inhibit Channel 1\n");
  EXPECT_EQ(Files(), QStringList{"monitor.txt"});
}

TEST_F(MonitorSave, AFailureSaysSoAndLeavesWhatWasThere) {
  // Anything but a regular file is refused unopened: here a named pipe, which would block.
  const std::string pipe = dir / "monitor.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const QString path = QString::fromStdString(pipe);
  QString said;
  const int answered = SaveFromMenu(path, {Replace, [&](QWidget& window) {
                                             auto* box = qobject_cast<QMessageBox*>(&window);
                                             ASSERT_NE(box, nullptr);
                                             said = box->text();
                                             EXPECT_EQ(box->icon(), QMessageBox::Critical);
                                             box->accept();
                                           }});
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(said, "Unable to save the monitor to " + path + ": it is no regular file");
  EXPECT_EQ(Files(), QStringList{"monitor.txt"});
  EXPECT_EQ(QFileInfo(path).isFile(), false) << "the pipe is still a pipe";
}

// --- Accessibility -------------------------------------------------------------------------

TEST_F(MonitorInWindow, ScreenReadersReadTheTextLineByLineAndMayEditIt) {
  ShowActive();
  model.monitor.Log.Prepend("Send 7");
  model.monitor.Log.Prepend("Receive 5");  // "Receive 5\nSend 7\n"
  LogView* view = View();
  view->FlushPendingLines();
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::EditableText);
  EXPECT_EQ(face->text(QAccessible::Name), "Serial I/O Monitor");
  EXPECT_TRUE(face->state().multiLine);
  EXPECT_TRUE(face->state().editable);
  QAccessibleTextInterface* text = face->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 17);
  EXPECT_EQ(text->text(0, 17), "Receive 5\nSend 7\n");
  EXPECT_EQ(face->text(QAccessible::Value), "Receive 5\nSend 7\n");

  int start = -1, end = -1;
  EXPECT_EQ(text->textAtOffset(3, QAccessible::LineBoundary, &start, &end), "Receive 5");
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 9));
  EXPECT_EQ(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), "Send 7");
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(10, 16));
  EXPECT_EQ(text->textBeforeOffset(12, QAccessible::LineBoundary, &start, &end), "Receive 5");
  EXPECT_EQ(text->textAtOffset(12, QAccessible::WordBoundary, &start, &end), "Send");
  EXPECT_EQ(text->textAtOffset(9, QAccessible::CharBoundary, &start, &end), "\n");
  EXPECT_EQ(text->textAtOffset(8, QAccessible::CharBoundary, &start, &end), "5");

  text->setCursorPosition(12);
  EXPECT_EQ(view->Caret(), (Position{1, 2}));
  EXPECT_EQ(text->cursorPosition(), 12);
  text->setSelection(0, 0, 7);
  EXPECT_EQ(view->SelectedText(), "Receive");
  EXPECT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 7));
  const QRect rect = text->characterRect(10);
  EXPECT_FALSE(rect.isEmpty());
  EXPECT_EQ(text->offsetAtPoint(rect.topLeft() + QPoint(1, 1)), 10);

  QAccessibleEditableTextInterface* edit = face->editableTextInterface();
  ASSERT_NE(edit, nullptr);
  edit->insertText(10, "x");
  EXPECT_EQ(model.monitor.Log.Text(), "Receive 5\r\nxSend 7\r\n");
  edit->replaceText(0, 7, "Got");
  EXPECT_EQ(model.monitor.Log.Text(), "Got 5\r\nxSend 7\r\n");
}

// --- A line far longer than the device's ----------------------------------------------------

// A line of several pieces' length, as the operator may paste one: laid out in pieces, it is
// still one line to the caret, the mouse, the selection, Find and a screen reader. Each shape
// cuts its pieces its own way: anywhere, after a blank, never inside a character of two UTF-16
// units or a letter with its accent.
struct LongLineShape {
  const char* name;
  QString unit;  // repeated to make the line
};

class LongLine : public ::testing::TestWithParam<LongLineShape> {
 protected:
  static constexpr int kLength = 2 * LogView::kPieceLength + 700;

  void SetUp() override {
    for (int i = 0; i < 5; ++i) log.Prepend("Receive 5  - Vend Channel 5");
    view.resize(300, 240);
    view.show();
    view.FlushPendingLines();
    while (text.size() < kLength) text += GetParam().unit;
    view.SetCaret({});
    view.InsertText(text + QLatin1Char('\n'));
    ASSERT_EQ(view.LineText(0), text);
    view.SetCaret({});
  }

  // Where a character as the operator sees it begins or ends, in the whole line.
  std::vector<int> Boundaries() const { return Boundaries(text); }
  static std::vector<int> Boundaries(const QString& line) {
    std::vector<int> all;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) all.push_back(int(at));
    return all;
  }

  // The point just inside the caret's place at `p`, shown first.
  QPoint Inside(Position p) {
    view.ScrollToShow(p, p);
    const std::optional<QPoint> point = view.PointOf(p);
    EXPECT_TRUE(point.has_value()) << p.column << " is out of sight";
    return point.value_or(QPoint()) + QPoint(1, 3);
  }

  QApplication& app = TestApp();
  MonitorLog log;
  LogView view{log};
  QString text;
};

TEST_P(LongLine, TheCaretStepsThroughEveryCharacterAndBack) {
  const std::vector<int> boundaries = Boundaries();
  std::vector<int> forth{0};
  for (int i = 0; i < kLength * 2 && view.Caret().line == 0 && view.Caret().column < text.size();
       ++i) {
    QTest::keyClick(&view, Qt::Key_Right);
    forth.push_back(view.Caret().column);
  }
  EXPECT_EQ(forth, boundaries);
  std::vector<int> back{int(text.size())};
  for (int i = 0; i < kLength * 2 && view.Caret().column > 0; ++i) {
    QTest::keyClick(&view, Qt::Key_Left);
    back.push_back(view.Caret().column);
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, boundaries);
}

// Down from the line's start visits the start of each of its rows in turn, and Up from the
// line below the same rows back; from the end of the first row, Down stays at the end of each
// row, and Home and End keep to the row the caret is on.
TEST_P(LongLine, DownAndUpWalkItsRowsInOrder) {
  // The columns the caret stands on in the long line, key after key, until it leaves the line
  // or reaches its start.
  const auto walk = [&](Qt::Key key) {
    std::vector<int> columns;
    for (int i = 0; i < kLength; ++i) {
      QTest::keyClick(&view, key);
      if (view.Caret().line != 0) {
        if (key == Qt::Key_Down) break;
        continue;
      }
      columns.push_back(view.Caret().column);
      if (view.Caret() == Position{}) break;
    }
    return columns;
  };
  std::vector<int> starts{0};
  for (const int column : walk(Qt::Key_Down)) starts.push_back(column);
  // At least as many rows as pieces, each further on.
  ASSERT_GT(starts.size(), 3u);
  EXPECT_TRUE(std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) ==
              starts.end());
  view.SetCaret({1, 0});
  std::vector<int> up = walk(Qt::Key_Up);
  std::reverse(up.begin(), up.end());
  EXPECT_EQ(up, starts);

  const auto rowOf = [&](int column) {
    return std::upper_bound(starts.begin(), starts.end(), column) - starts.begin() - 1;
  };
  view.SetCaret({});
  QTest::keyClick(&view, Qt::Key_End);
  std::vector<int> ends{view.Caret().column};
  for (const int column : walk(Qt::Key_Down)) ends.push_back(column);
  ASSERT_EQ(ends.size(), starts.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(rowOf(ends[i]), static_cast<std::ptrdiff_t>(i)) << "Down from a row's end, row " << i;
    view.SetCaret({0, starts[i]});
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(rowOf(view.Caret().column), static_cast<std::ptrdiff_t>(i)) << "End on row " << i;
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.Caret().column, starts[i]) << "Home on row " << i;
  }
}

// Every character stands in the view's width, after the one before it on its row or on a row
// below; a click on it puts the caret before it; a screen reader finds it where it is painted.
TEST_P(LongLine, ClicksAndAScreenReaderFindEachCharacterWhereItIsPainted) {
  QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
  ASSERT_NE(reader, nullptr);
  const std::vector<int> boundaries = Boundaries();
  const int cut = LogView::kPieceLength;
  std::optional<QRect> before;
  for (const int column : boundaries) {
    if (column + 1 >= text.size() || std::abs(column - cut) > 150) continue;
    const Position at{0, column};
    EXPECT_EQ(view.PositionAt(Inside(at)), at) << column;
    const QRect rect = view.CharacterRect(at);
    ASSERT_FALSE(rect.isEmpty()) << column;
    EXPECT_LE(rect.right(), view.viewport()->width()) << column;
    if (before && rect.top() == before->top()) {
      EXPECT_GE(rect.left(), before->right()) << column;
    } else if (before) {
      EXPECT_GE(rect.top(), before->bottom()) << column;
    }
    before = rect;
    const QRect read = reader->characterRect(view.OffsetOf(at));
    EXPECT_EQ(read.topLeft(), view.viewport()->mapToGlobal(rect.topLeft())) << column;
    EXPECT_EQ(reader->offsetAtPoint(read.center()), view.OffsetOf(at)) << column;
    // Scrolled on a row at a time, which a line of few rows would not need.
    if (column % 37 == 0) view.ScrollToShow({0, column + 200}, {0, column + 200});
  }
}

// A selection and a match across the place where one piece ends and the next begins are
// painted on both sides of it, copied whole, and edited as one.
TEST_P(LongLine, SelectionFindAndEditsReachAcrossPieces) {
  const std::vector<int> boundaries = Boundaries();
  const auto after = std::lower_bound(boundaries.begin(), boundaries.end(), LogView::kPieceLength);
  const int from = *(after - 12);
  const int to = *(after + 12);
  const QString part = text.mid(from, to - from);
  view.Select({0, from}, {0, to});
  view.Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), part);
  const auto colourAt = [&](int column) {
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.CharacterRect({0, column});
    return QColor(image.pixel(cell.left() + 1, cell.bottom()));
  };
  const QColor highlight = view.palette().color(QPalette::Inactive, QPalette::Highlight);
  view.ScrollToShow({0, to}, {0, from});
  for (const int column : {from, *(after - 1), *after, *(after + 11)})
    EXPECT_EQ(colourAt(column), highlight) << column;

  // Find the same text: the match is found, counted, highlighted on both sides once the
  // selection has left it.
  view.SetCaret({});
  view.OpenFind();
  view.FindBar()->SetQuery(part);
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_EQ(view.SelectedText(), part);
  const std::size_t count = *view.MatchCount();
  EXPECT_GE(count, 1u);
  view.SetCaret({0, from});
  view.ScrollToShow({0, to}, {0, from});
  const QColor found(255, 236, 110);
  for (const int column : {*(after - 11), *(after - 1), *after, *(after + 11)})
    EXPECT_EQ(colourAt(column), found) << column;
  // A match at the line's very end is highlighted there.
  view.CloseFind();
  view.OpenFind();
  const QString last = text.right(9);
  view.FindBar()->SetQuery(last);
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  view.SetCaret({0, int(text.size())});
  view.ScrollToShow({0, int(text.size())}, {0, int(text.size())});
  EXPECT_EQ(colourAt(boundaries[boundaries.size() - 2]), found);
  view.CloseFind();

  // Typed over, and taken back with Backspace.
  view.Select({0, from}, {0, to});
  QTest::keyClicks(&view, "xy");
  EXPECT_EQ(view.LineText(0), text.left(from) + "xy" + text.mid(to));
  EXPECT_EQ(view.Caret(), (Position{0, from + 2}));
  // The edited line is cut into pieces afresh: the caret steps through it as through any.
  const QString typed = view.LineText(0);
  const std::vector<int> edited = Boundaries(typed);
  const auto near = std::lower_bound(edited.begin(), edited.end(), from - 40);
  view.SetCaret({0, *near});
  for (auto next = near + 1; next != edited.end() && *next < to + 40; ++next) {
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.Caret().column, *next);
    EXPECT_EQ(view.PositionAt(Inside(view.Caret())), view.Caret());
  }
  view.SetCaret({0, from + 2});
  QTest::keyClick(&view, Qt::Key_Backspace);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(view.LineText(0), text.left(from) + text.mid(to));
  EXPECT_EQ(log.Part(0), (text.left(from) + text.mid(to)).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LongLine,
    ::testing::Values(LongLineShape{"Digits", QStringLiteral("0123456789")},
                      LongLineShape{"Words", QStringLiteral("Receive 20  - Note ")},
                      LongLineShape{"AstralCharacters", QStringLiteral("ab\U0001F600c")},
                      LongLineShape{"Accents", QStringLiteral("e\u0301a\u0308\u0323")}),
    vc::testing::RowName());

// --- The log's hidden rules ----------------------------------------------------------------

// A small log shows the capacity rule: the oldest lines drop off the bottom, and leave the view
// with them.
class CappedLog : public ::testing::Test {
 protected:
  static constexpr std::size_t kCapacity = 32;

  QApplication& app = TestApp();
  MonitorLog log{kCapacity};
  LogView view{log};
};

// Lines dropped before they were ever shown simply never appear.
TEST_F(CappedLog, LinesDroppedBeforeTheirBatchNeverShow) {
  int shown = 0;
  QObject::connect(&view, &LogView::linesShown, [&](int count) { shown += count; });
  for (int i = 0; i < 35; ++i) log.Prepend(std::to_string(i));
  EXPECT_EQ(Lines(view), Parts(log));
  EXPECT_EQ(Lines(view).front(), "34");
  EXPECT_EQ(Lines(view).size(), kCapacity + 1);
  EXPECT_EQ(shown, static_cast<int>(kCapacity));
}

TEST_F(CappedLog, DroppedLinesLeaveAtOnceAndEditsStillMap) {
  for (int i = 0; i < 32; ++i) log.Prepend(std::to_string(i));
  view.FlushPendingLines();
  // The caret at the end of the oldest line, the selection from the line above it.
  view.Select({30, 0}, {31, 1});
  log.Prepend("32");
  ASSERT_EQ(log.PartCount(), kCapacity + 1);
  EXPECT_EQ(Lines(view), Parts(log));
  EXPECT_EQ(log.Part(kCapacity - 1), "1");
  // What the caret stood on is gone: it stands where the text went on, the tail.
  EXPECT_EQ(view.Caret(), (Position{32, 0}));
  EXPECT_EQ(view.Anchor(), (Position{31, 0}));

  // Edits at the top and at the bottom map as usual.
  view.SetCaret({0, 0});
  view.InsertText("x");
  EXPECT_EQ(log.Part(0), "x32");
  view.SetCaret({32, 0});
  view.InsertText("tail");
  EXPECT_EQ(log.Part(log.PartCount() - 1), "tail");
  EXPECT_EQ(log.Part(log.PartCount() - 2), "1");
  log.Prepend("33");
  EXPECT_EQ(Lines(view), Parts(log));
  EXPECT_EQ(log.PartCount(), kCapacity + 1);
  log.Clear();
  EXPECT_EQ(Lines(view), std::vector<std::string>{""});
  EXPECT_EQ(view.Caret(), (Position{}));
}

// The current match on the oldest line: once that line drops off, the count goes on without a
// current match (never past its total), and the next search finds a real one.
TEST_F(CappedLog, AMatchThatDropsOffIsNoLongerCurrent) {
  view.resize(300, 200);
  view.show();
  for (int i = 0; i < 32; ++i) log.Prepend((i % 8 == 0 ? "note " : "") + std::to_string(i));
  view.FlushPendingLines();
  const auto count = [&] {
    return view.FindBar()->findChild<QLabel*>("findCount")->text().toStdString();
  };
  view.OpenFind();
  view.FindBar()->SetQuery(QStringLiteral("note"));
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_EQ(count(), "1/4");
  view.FindPrevious();
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  ASSERT_EQ(view.Anchor(), (Position{31, 0}));
  ASSERT_EQ(count(), "4/4");

  log.Prepend("32");
  view.FlushPendingLines();
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_EQ(view.MatchCount(), 3u);
  EXPECT_EQ(count(), "3 matches");
  view.FindNext();
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_EQ(view.SelectedText(), "note");
  EXPECT_EQ(count(), "1/3");
}

// The log at its capacity of a million lines: the view shows it all, newest on top, the oldest
// at the bottom, and a line more drops the oldest.
TEST(MillionLines, ShownWholeAndFoundWithoutFreezing) {
  TestApp();
  MonitorLog log;
  LogView view(log);
  view.resize(225, 201);
  view.show();
  const std::size_t full = MonitorLog::kDefaultCapacity;
  for (std::size_t i = 0; i < full + 3; ++i)
    log.Prepend(i % 1000 == 999 ? "Receive 120  - Validator Busy "
                                : "Receive " + std::to_string(i) + "  - Vend Channel 5");
  view.FlushPendingLines();
  ASSERT_EQ(view.LineCount(), static_cast<int>(full) + 1);
  EXPECT_EQ(view.LineText(0), "Receive 1000002  - Vend Channel 5");
  EXPECT_EQ(view.LineText(static_cast<int>(full) - 1), "Receive 3  - Vend Channel 5");

  view.setFocus();
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.TopLine(), view.verticalScrollBar()->maximum());
  EXPECT_TRUE(view.PointOf({static_cast<int>(full) - 1, 0}).has_value());
  QTest::keyClicks(&view, "tail");
  EXPECT_EQ(log.Part(full), "tail");

  // Counting a million lines goes on between events: a timer set now fires before it ends.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  bool answered = false;
  bool countingWhenAnswered = false;
  QTimer::singleShot(0, [&] {
    answered = true;
    countingWhenAnswered = !view.MatchCount().has_value();
  });
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(view.FindBar()->findChild<QLineEdit*>("findText"), "busy");
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_TRUE(answered);
  EXPECT_TRUE(countingWhenAnswered);
  EXPECT_EQ(view.MatchCount(), 1000u);
  EXPECT_EQ(view.Anchor(), (Position{3, 25}));
  EXPECT_EQ(view.FindBar()->findChild<QLabel*>("findCount")->text(),
            QStringLiteral("%L1/%L2").arg(1).arg(1000));
  // Back from the top wraps to the last match, far down.
  view.FindPrevious();
  ASSERT_TRUE(PumpUntil([&] { return !view.Searching(); }));
  EXPECT_EQ(view.Anchor(), (Position{999'003, 25}));
  EXPECT_EQ(view.FindBar()->findChild<QLabel*>("findCount")->text(),
            QStringLiteral("%L1/%L2").arg(1000).arg(1000));
  EXPECT_TRUE(view.PointOf(view.Anchor()).has_value());
}

}  // namespace
}  // namespace testing
}  // namespace vc
