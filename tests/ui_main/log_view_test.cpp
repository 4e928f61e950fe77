#include "ui/main/log_view.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui_main/window_fixture.h"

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
