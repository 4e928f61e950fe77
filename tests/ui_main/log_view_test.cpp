#include "ui/main/log_view.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ui_main/window_fixture.h"
#include "ui/main/lamp_widget.h"

namespace vc::testing {
namespace {

// New lines reach the view in batches; the tests look once the waiting ones are in.
void Flush(QPlainTextEdit* view) {
  if (auto* log = qobject_cast<LogView*>(view)) log->FlushPendingLines();
}

std::string ViewText(const QPlainTextEdit& view) {
  Flush(const_cast<QPlainTextEdit*>(&view));
  return view.toPlainText().toStdString();
}

std::string WithCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The log in the main window: the model's lines stand newest first, the operator's typing goes
// into the same text, and the next line is put in front of it.
class MonitorInWindow : public WindowTest {
 protected:
  QPlainTextEdit* View() { return Find<QPlainTextEdit>("txtLog"); }
};

TEST_F(MonitorInWindow, LinesStandNewestFirstAndTypingGoesIntoTheSameText) {
  ShowActive();
  MonitorLog& log = model.txtLog.Log;
  log.Prepend("Send 131  - Inhibit Channel 1");
  log.Prepend("Receive 131  - Inhibit Channel 1");
  EXPECT_EQ(ViewText(*View()), "Receive 131  - Inhibit Channel 1\nSend 131  - Inhibit Channel 1\n");

  QTest::mouseClick(Find("cmdclear"), Qt::LeftButton);
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(ViewText(*View()), "");

  View()->setFocus();
  QTest::keyClicks(View(), "typed");
  EXPECT_EQ(log.Text(), "typed");
  log.Prepend("Send 7");
  EXPECT_EQ(log.Text(), "Send 7\r\ntyped");
  EXPECT_EQ(ViewText(*View()), "Send 7\ntyped");
  EXPECT_FALSE(View()->document()->isUndoRedoEnabled());
}

// Each kind of edit the operator can make reaches the log as the parts it replaced.
struct Edit {
  const char* name;
  std::function<void(QPlainTextEdit*)> apply;
  std::string text;  // the log's text afterwards
};

void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

void MoveTo(QPlainTextEdit* view, int block, int column = 0) {
  QTextCursor cursor(view->document()->findBlockByNumber(block));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
  view->setTextCursor(cursor);
}

class OperatorEdits : public MonitorInWindow, public ::testing::WithParamInterface<Edit> {};

TEST_P(OperatorEdits, ReachTheLogAsReplacedParts) {
  ShowActive();
  MonitorLog& log = model.txtLog.Log;
  for (const char* line : {"C", "B", "A"}) log.Prepend(line);  // "A\r\nB\r\nC\r\n"
  QPlainTextEdit* view = View();
  Flush(view);
  view->setFocus();
  GetParam().apply(view);
  EXPECT_EQ(log.Text(), GetParam().text);
  EXPECT_EQ(log.Text(), WithCrLf(ViewText(*view)));
  // The parts still follow the blocks: a new line goes in front of the edited text.
  log.Prepend("N");
  EXPECT_EQ(log.Text(), "N\r\n" + GetParam().text);
  EXPECT_EQ(log.Text(), WithCrLf(ViewText(*view)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OperatorEdits,
                         ::testing::Values(Edit{"TypeInsideALine",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 1, 1);
                                                  QTest::keyClicks(v, "xy");
                                                },
                                                "A\r\nBxy\r\nC\r\n"},
                                           Edit{"EnterSplitsALine",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 0, 1);
                                                  QTest::keyClick(v, Qt::Key_Return);
                                                },
                                                "A\r\n\r\nB\r\nC\r\n"},
                                           Edit{"ShiftEnterIsALineEndToo",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 1, 0);
                                                  QTest::keyClick(v, Qt::Key_Return,
                                                                  Qt::ShiftModifier);
                                                },
                                                "A\r\n\r\nB\r\nC\r\n"},
                                           Edit{"BackspaceJoinsLines",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 2, 0);
                                                  QTest::keyClick(v, Qt::Key_Backspace);
                                                },
                                                "A\r\nBC\r\n"},
                                           Edit{"TypeAtTheEnd",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 3, 0);
                                                  QTest::keyClicks(v, "tail");
                                                },
                                                "A\r\nB\r\nC\r\ntail"},
                                           Edit{"PasteSeveralLines",
                                                [](QPlainTextEdit* v) {
                                                  MoveTo(v, 1, 0);
                                                  v->insertPlainText("p\nq\n");
                                                },
                                                "A\r\np\r\nq\r\nB\r\nC\r\n"},
                                           Edit{"SelectAllAndDelete",
                                                [](QPlainTextEdit* v) {
                                                  v->selectAll();
                                                  QTest::keyClick(v, Qt::Key_Delete);
                                                },
                                                ""},
                                           Edit{"ReplaceAcrossLines",
                                                [](QPlainTextEdit* v) {
                                                  QTextCursor cursor = v->textCursor();
                                                  cursor.setPosition(1);
                                                  cursor.setPosition(
                                                      5, QTextCursor::KeepAnchor);  // "\nB\nC"
                                                  v->setTextCursor(cursor);
                                                  QTest::keyClicks(v, "z");
                                                },
                                                "Az\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorInWindow, ScrollPositionStaysSensibleWhileLinesArrive) {
  ShowActive();
  MonitorLog& log = model.txtLog.Log;
  for (int i = 0; i < 200; ++i) log.Prepend("line " + std::to_string(i));
  Flush(View());
  QScrollBar* bar = View()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 60);

  // At the top the newest line stays in sight.
  bar->setValue(0);
  log.Prepend("newest");
  Flush(View());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(View()->cursorForPosition(QPoint(2, 2)).block().text(), "newest");

  // Scrolled down, the line being read stays where it is.
  bar->setValue(50);
  const QString reading = View()->cursorForPosition(QPoint(2, 2)).block().text();
  log.Prepend("another");
  log.Prepend("and another");
  Flush(View());
  EXPECT_EQ(bar->value(), 52);
  EXPECT_EQ(View()->cursorForPosition(QPoint(2, 2)).block().text(), reading);
}

// While lines stream in, what the bytes change elsewhere in the window (the busy lock-out, a
// vend lamp) is the widgets' state at once and is painted with the lines' batch. However the
// batch ends, shown or cleared away, no widget is left unpainted.
struct BatchEnd {
  const char* name;
  std::function<void(MonitorLog&, LogView&)> end;
};

void PrintTo(const BatchEnd& end, std::ostream* os) { *os << end.name; }

class PaintedWithTheBatch : public MonitorInWindow,
                            public ::testing::WithParamInterface<BatchEnd> {};

TEST_P(PaintedWithTheBatch, ChangesShowAtOnceAndNothingStaysUnpainted) {
  ShowActive();
  auto* view = qobject_cast<LogView*>(View());
  ASSERT_NE(view, nullptr);
  model.txtLog.Log.Prepend("Receive 120  - Validator Busy ");
  ASSERT_TRUE(view->BatchPending());
  model.SetBusyLabelVisible(true);
  model.SetLockoutEnabled(false);
  model.Shape1[3].SetFillColour(kLampRed);
  EXPECT_TRUE(Find("Label3")->isVisible());
  EXPECT_FALSE(Find("Check1_0")->isEnabled());
  EXPECT_FALSE(Find("cmdStatus")->isEnabled());
  EXPECT_EQ(Find<LampWidget>("Shape1_3")->FillColour(), QColor(255, 0, 0));

  GetParam().end(model.txtLog.Log, *view);
  for (const char* name : {"Label3", "Check1_0", "Check1_15", "chkEnable", "cmdStatus", "Shape1_3"})
    EXPECT_TRUE(Find(name)->updatesEnabled()) << name;
  // Without lines on their way a change is painted on its own, as always.
  model.SetLockoutEnabled(true);
  EXPECT_TRUE(Find("cmdStatus")->isEnabled());
  EXPECT_TRUE(Find("cmdStatus")->updatesEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PaintedWithTheBatch,
    ::testing::Values(BatchEnd{"LinesShown",
                               [](MonitorLog&, LogView& v) { v.FlushPendingLines(); }},
                      BatchEnd{"LogCleared", [](MonitorLog& log, LogView&) { log.Clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The scroll bar, whose range grows with every batch, is held back while lines stream in and
// painted again a moment later.
TEST_F(MonitorInWindow, ScrollBarIsPaintedAgainAfterAStream) {
  ShowActive();
  auto* view = qobject_cast<LogView*>(View());
  ASSERT_NE(view, nullptr);
  QScrollBar* bar = view->verticalScrollBar();
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 50; ++k) model.txtLog.Log.Prepend("line " + std::to_string(k));
    view->FlushPendingLines();
  }
  const QDeadlineTimer guard(10'000);
  while (!bar->updatesEnabled() && !guard.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(bar->updatesEnabled());
}

// A small log shows the capacity rule: the oldest lines drop off the bottom. The view lets them
// go in batches, and until then they stand between the log's last line and its tail.
class CappedLog : public ::testing::Test {
 protected:
  static constexpr std::size_t kCapacity = 32;  // batches of 2

  std::vector<std::string> Parts() const {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < log.PartCount(); ++i) parts.push_back(log.Part(i));
    return parts;
  }
  std::vector<std::string> Blocks() {
    view.FlushPendingLines();
    std::vector<std::string> blocks;
    for (QTextBlock b = view.document()->firstBlock(); b.isValid(); b = b.next())
      blocks.push_back(b.text().toStdString());
    return blocks;
  }

  QApplication& app = TestApp();
  MonitorLog log{kCapacity};
  LogView view{log};
};

// Lines dropped before they were ever shown simply never appear.
TEST_F(CappedLog, LinesDroppedBeforeTheirBatchNeverShow) {
  // 33 lines: "0" drops while every line still waits; then two more drop, one whole batch.
  for (int i = 0; i < 35; ++i) log.Prepend(std::to_string(i));
  EXPECT_EQ(Blocks(), Parts());
  EXPECT_EQ(Blocks().front(), "34");
}

TEST_F(CappedLog, DroppedLinesLeaveTheViewInBatches) {
  for (int i = 0; i < 32; ++i) log.Prepend(std::to_string(i));
  view.FlushPendingLines();
  log.Prepend("32");
  ASSERT_EQ(log.PartCount(), kCapacity + 1);
  EXPECT_EQ(log.Part(kCapacity - 1), "1");
  // "0" has dropped off the log and waits for its batch.
  std::vector<std::string> blocks = Parts();
  blocks.insert(blocks.end() - 1, "0");
  EXPECT_EQ(Blocks(), blocks);

  log.Prepend("33");
  EXPECT_EQ(Blocks(), Parts());

  // An edit above the waiting lines maps as usual; an edit below them is shifted past them.
  log.Prepend("34");
  view.FlushPendingLines();
  QTextCursor top(view.document());
  top.insertText("x");
  EXPECT_EQ(log.Part(0), "x34");
  QTextCursor end(view.document());
  end.movePosition(QTextCursor::End);
  end.insertText("tail");
  EXPECT_EQ(log.Part(log.PartCount() - 1), "tail");
  EXPECT_EQ(log.Part(log.PartCount() - 2), "3");

  // Reaching into the waiting lines brings them back: the log takes the text as shown.
  QTextCursor stale(view.document()->findBlockByNumber(static_cast<int>(kCapacity)));
  stale.insertText("!");
  EXPECT_EQ(Parts(), Blocks());
  log.Prepend("35");
  log.Prepend("36");
  EXPECT_EQ(log.PartCount(), kCapacity + 1);
  log.Clear();
  EXPECT_EQ(Blocks(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vc::testing
