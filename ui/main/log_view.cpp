#include "ui/main/log_view.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vc {
namespace {

QString PartText(const MonitorLog& log, std::size_t index) {
  const std::string_view part = log.PartView(index);
  return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
}

QString JoinedParts(const MonitorLog& log) {
  QString text;
  for (std::size_t i = 0; i < log.PartCount(); ++i) {
    if (i) text += QLatin1Char('\n');
    text += PartText(log, i);
  }
  return text;
}

}  // namespace

LogView::LogView(MonitorLog& log, QWidget* parent) : QPlainTextEdit(parent), log_(log) {
  // A flood of lines must not pile up an undo history the operator will never use.
  document()->setUndoRedoEnabled(false);
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(document(), &QTextDocument::contentsChange, this, &LogView::OnContentsChange);
  batchTimer_.setSingleShot(true);
  batchTimer_.setInterval(kBatchIntervalMs);
  connect(&batchTimer_, &QTimer::timeout, this, &LogView::FlushPendingLines);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(kScrollBarIntervalMs);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &LogView::ReleaseScrollBarPaint);
  Reset();
  log_.SetObserver(this);
}

LogView::~LogView() { log_.SetObserver(nullptr); }

void LogView::HoldScrollBarPaint() {
  QScrollBar* bar = verticalScrollBar();
  // The operator's hand on it gets every change at once.
  if (bar->isSliderDown() || bar->underMouse()) return ReleaseScrollBarPaint();
  // The first batch after a pause paints it; the ones that follow within the interval leave it
  // as it is until the interval ends.
  if (!scrollBarTimer_.isActive()) return scrollBarTimer_.start();
  if (bar->updatesEnabled()) bar->setUpdatesEnabled(false);
}

void LogView::ReleaseScrollBarPaint() {
  scrollBarTimer_.stop();
  // Painted as it is now.
  if (!verticalScrollBar()->updatesEnabled()) verticalScrollBar()->setUpdatesEnabled(true);
}

void LogView::keyPressEvent(QKeyEvent* event) {
  // Shift+Enter would put a soft line break inside a block; in the log every line end is a line
  // of its own, so it is taken as a plain Enter.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ShiftModifier)) {
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                    event->text(), event->isAutoRepeat(), event->count());
    QPlainTextEdit::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void LogView::LinePrepended() {
  ++pendingLines_;
  if (!batchTimer_.isActive()) batchTimer_.start();
}

void LogView::RepaintWithNextBatch(QWidget* widget) {
  if (!repaintWithBatch_.contains(widget)) repaintWithBatch_.append(widget);
  if (!batchTimer_.isActive()) batchTimer_.start();
}

void LogView::RepaintBatchedWidgets() {
  // Marked for the same paint as the lines that follow.
  const QList<QPointer<QWidget>> widgets = std::exchange(repaintWithBatch_, {});
  for (const QPointer<QWidget>& widget : widgets) {
    if (!widget) continue;
    // Held back by its owner until now; enabling updates again repaints it.
    if (!widget->updatesEnabled())
      widget->setUpdatesEnabled(true);
    else
      widget->update();
  }
}

void LogView::FlushPendingLines() {
  batchTimer_.stop();
  RepaintBatchedWidgets();
  if (pendingLines_ == 0) return;
  if (static_cast<std::size_t>(pendingLines_) >= log_.PartCount()) return Reset();
  HoldScrollBarPaint();
  QScopedValueRollback applying(applying_, true);
  QScrollBar* bar = verticalScrollBar();
  const int scrolledTo = bar->value();
  const int linesBefore = document()->lineCount();

  QString lines;
  lines.reserve(pendingLines_ * 32);
  for (int i = 0; i < pendingLines_; ++i) {
    lines += PartText(log_, static_cast<std::size_t>(i));
    lines += QChar::ParagraphSeparator;
  }
  pendingLines_ = 0;
  // Plain formats given outright: asking the cursor for its current ones is a second tree walk.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.insertText(lines, QTextCharFormat());
  cursor.endEditBlock();
  blockCount_ = document()->blockCount();

  // At the top the newest line stays in sight; scrolled down, the lines being read stay put.
  if (scrolledTo > 0) bar->setValue(scrolledTo + document()->lineCount() - linesBefore);
}

void LogView::LineRemoved(std::size_t index) {
  QScopedValueRollback applying(applying_, true);
  if (index < static_cast<std::size_t>(pendingLines_)) return Reset();
  // The log drops its last line; it joins the stale lines, which follow it.
  if (index + 1 != log_.PartCount()) {
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(index) - pendingLines_);
    if (!block.isValid() || !block.next().isValid()) return Reset();
    QTextCursor cursor(block);
    cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    blockCount_ = document()->blockCount();
    RemoveStaleLines();
    return;
  }
  ++staleLines_;
  const std::size_t batch = std::max<std::size_t>(1, log_.Capacity() / 16);
  if (static_cast<std::size_t>(staleLines_) >= batch) RemoveStaleLines();
}

void LogView::RemoveStaleLines() {
  if (staleLines_ == 0) return;
  QScopedValueRollback applying(applying_, true);
  const int first = static_cast<int>(log_.PartCount()) - 1 - pendingLines_;
  const QTextBlock from = document()->findBlockByNumber(first);
  const QTextBlock to = document()->findBlockByNumber(first + staleLines_);
  staleLines_ = 0;
  if (!from.isValid() || !to.isValid()) return Reset();
  QTextCursor cursor(from);
  cursor.setPosition(to.position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  blockCount_ = document()->blockCount();
}

void LogView::Reset() {
  QScopedValueRollback applying(applying_, true);
  staleLines_ = 0;
  pendingLines_ = 0;
  batchTimer_.stop();
  RepaintBatchedWidgets();
  setPlainText(JoinedParts(log_));
  blockCount_ = document()->blockCount();
}

void LogView::TakeWholeDocument() {
  std::vector<std::string> parts;
  parts.reserve(static_cast<std::size_t>(pendingLines_ + document()->blockCount()));
  // The lines waiting for the next batch stay the log's first parts.
  for (int i = 0; i < pendingLines_; ++i) parts.push_back(log_.Part(static_cast<std::size_t>(i)));
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
    parts.push_back(block.text().toStdString());
  log_.ReplaceParts(0, log_.PartCount(), std::move(parts));
  staleLines_ = 0;
}

void LogView::OnContentsChange(int position, int removed, int added) {
  (void)removed;
  if (applying_) return;
  QTextDocument* doc = document();
  const int newCount = doc->blockCount();
  const int lastPosition = std::max(0, doc->characterCount() - 1);
  const int first = doc->findBlock(std::clamp(position, 0, lastPosition)).blockNumber();
  const int last = doc->findBlock(std::clamp(position + added, 0, lastPosition)).blockNumber();
  const int oldCount = (last - first + 1) - (newCount - blockCount_);
  blockCount_ = newCount;

  // Where the edit stands in the log: after the lines waiting to be shown, and past the stale
  // lines shifted back.
  const int staleFrom = static_cast<int>(log_.PartCount()) - 1 - pendingLines_;
  int partIndex = first + pendingLines_;
  if (staleLines_ > 0 && first + oldCount > staleFrom) {
    // An edit that reaches into the stale lines brings them back into the log.
    if (first < staleFrom + staleLines_) return TakeWholeDocument();
    partIndex = first - staleLines_ + pendingLines_;
  }
  if (first < 0 || last < first || oldCount < 0 ||
      static_cast<std::size_t>(partIndex + oldCount) > log_.PartCount())
    return TakeWholeDocument();

  std::vector<std::string> parts;
  parts.reserve(static_cast<std::size_t>(last - first + 1));
  QTextBlock block = doc->findBlockByNumber(first);
  for (int i = first; i <= last && block.isValid(); ++i, block = block.next())
    parts.push_back(block.text().toStdString());
  log_.ReplaceParts(static_cast<std::size_t>(partIndex), static_cast<std::size_t>(oldCount),
                    std::move(parts));
}

}  // namespace vc
