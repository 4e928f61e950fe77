#include "console/ui/main_window/log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QTextLine>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view_accessible.h"

namespace vc {
namespace {

// Layouts kept at most; the lines in sight and those the scroll bar measures at the bottom are a
// few dozen.
constexpr int kMaxLayouts = 512;
// The mouse beyond the top or bottom edge while selecting scrolls a row this often.
constexpr int kDragScrollMs = 50;

// What a key may type, as an ordinary text box decides it: not Ctrl with a letter, but AltGr's
// characters and format characters.
bool TypesText(const QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint() || c.category() == QChar::Other_PrivateUse) return true;
  return c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

}  // namespace

LogView::LogView(MonitorLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), log_(log), editor_(log) {
  InstallLogViewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);

  batchTimer_.setSingleShot(true);
  batchTimer_.setInterval(kBatchIntervalMs);
  connect(&batchTimer_, &QTimer::timeout, this, &LogView::FlushPendingLines);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(kScrollBarIntervalMs);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &LogView::ReleaseScrollBarPaint);
  sliceTimer_.setSingleShot(true);
  sliceTimer_.setInterval(0);
  connect(&sliceTimer_, &QTimer::timeout, this, &LogView::RunSlice);

  // Made now, hidden, so that it stands in the focus chain right after the view.
  findBar_ = new LogFindBar(this);
  findBar_->hide();
  connect(findBar_, &LogFindBar::queryChanged, this, &LogView::QueryChanged);
  connect(findBar_, &LogFindBar::nextRequested, this, &LogView::FindNext);
  connect(findBar_, &LogFindBar::previousRequested, this, &LogView::FindPrevious);
  connect(findBar_, &LogFindBar::closeRequested, this, &LogView::CloseFind);

  editor_.SetListener(this);
  TextReset();
}

LogView::~LogView() = default;

// --- Batches -------------------------------------------------------------------------------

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

void LogView::LineWaiting() {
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

void LogView::ShiftKeptPositions(const MonitorEditor::LineShift& shift) {
  // A match whose line dropped off the bottom is gone with it: what took its place is no match,
  // and the count it was counted in has let it go. There is no current match until the next
  // search, which starts where the caret now stands.
  if (currentMatch_ && shift.dropped && currentMatch_->first.line == *shift.dropped)
    currentMatch_.reset();
  shift.Apply(dragBegin_);
  shift.Apply(dragEnd_);
  shift.Apply(findOrigin_);
  if (hunt_) shift.Apply(hunt_->at);
  if (currentMatch_) {
    shift.Apply(currentMatch_->first);
    shift.Apply(currentMatch_->second);
  }
}

void LogView::FlushPendingLines() {
  batchTimer_.stop();
  RepaintBatchedWidgets();
  if (editor_.Pending() == 0) return;
  HoldScrollBarPaint();
  const MonitorEditor::LineShift shift = editor_.ShowPending();
  const int added = shift.down;
  topSerial_ += added;
  ShiftKeptPositions(shift);
  // At the top the newest line stays in sight; scrolled down, the lines being read stay put.
  if (top_ != Row{}) top_.line += added;
  UpdateScrollBar();
  viewport()->update();
  if (search_) {
    countDone_ = false;
    if (!sliceTimer_.isActive()) sliceTimer_.start();
  }
  if (QAccessible::isActive()) {
    QString lines;
    for (int i = 0; i < added; ++i) lines += LineText(i) + QLatin1Char('\n');
    NotifyInserted(0, lines);
  }
  emit linesShown(added);
}

void LogView::LinesMoved(const MonitorEditor::LineShift& shift) {
  ShiftKeptPositions(shift);
  // The rows in sight follow their lines as places do.
  const int gone = *shift.dropped;
  if (top_.line > gone)
    --top_.line;
  else if (top_.line == gone)
    top_ = {gone, 0};
  if (!batchTimer_.isActive()) batchTimer_.start();
}

void LogView::TextReset() {
  batchTimer_.stop();
  RepaintBatchedWidgets();
  top_ = {};
  dragBegin_ = dragEnd_ = findOrigin_ = {};
  caretX_.reset();
  dragUnit_ = DragUnit::None;
  hunt_.reset();
  currentMatch_.reset();
  UpdateScrollBar();
  viewport()->update();
  if (search_) StartCount();
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent changed(this, 0, QString(), QString());
    QAccessible::updateAccessibility(&changed);
  }
}

// --- The text as shown ---------------------------------------------------------------------

int LogView::LineCount() const { return editor_.LineCount(); }

QString LogView::LineText(int line) const {
  const std::string_view part = editor_.Line(line);
  return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
}

QString LogView::Text() const { return QString::fromStdString(editor_.Text()); }

QString LogView::SelectedText() const { return QString::fromStdString(editor_.SelectedText()); }

// --- Offsets -------------------------------------------------------------------------------

int LogView::CharacterCount() const { return editor_.CharacterCount(); }

int LogView::OffsetOf(Position position) const { return editor_.OffsetOf(position); }

LogView::Position LogView::PositionAtOffset(int offset) const {
  return editor_.PositionAtOffset(offset);
}

QString LogView::TextBetween(int from, int to) const {
  return QString::fromStdString(editor_.TextBetween(from, to));
}

void LogView::ReplaceBetween(int from, int to, const QString& text) {
  Edit([&](MonitorEditor::Change* told) {
    return editor_.ReplaceBetween(from, to, text.toStdString(), told);
  });
}

// --- Layout and scrolling ------------------------------------------------------------------

qreal LogView::TextWidth() const { return std::max<qreal>(1, viewport()->width() - 2 * kMargin); }

const QTextLayout& LogView::LayoutOfText(const QString& text) const {
  const qreal width = TextWidth();
  if (width != layoutWidth_ || layouts_.size() > kMaxLayouts) {
    layouts_.clear();
    layoutWidth_ = width;
  }
  auto found = layouts_.constFind(text);
  if (found != layouts_.constEnd()) return **found;
  auto layout = std::make_shared<QTextLayout>(text, font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  qreal y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    // Rows as far apart as an ordinary text box sets them.
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return **layouts_.insert(text, std::move(layout));
}

const QTextLayout& LogView::LayoutOf(int line) const { return LayoutOfText(LineText(line)); }

int LogView::RowsOf(int line) const { return std::max(1, LayoutOf(line).lineCount()); }

qreal LogView::RowHeight(Row row) const {
  const QTextLayout& layout = LayoutOf(row.line);
  if (row.row >= layout.lineCount()) return QFontMetricsF(font()).lineSpacing();
  return layout.lineAt(row.row).height();
}

qreal LogView::TopY() const {
  if (top_ == Row{}) return kMargin;
  const QTextLayout& layout = LayoutOf(top_.line);
  if (top_.row <= 0 || top_.row >= layout.lineCount()) return 0;
  return -layout.lineAt(top_.row).y();
}

std::optional<LogView::Row> LogView::NextRow(Row row) const {
  if (row.row + 1 < RowsOf(row.line)) return Row{row.line, row.row + 1};
  if (row.line + 1 < LineCount()) return Row{row.line + 1, 0};
  return std::nullopt;
}

std::optional<LogView::Row> LogView::PreviousRow(Row row) const {
  if (row.row > 0) return Row{row.line, row.row - 1};
  if (row.line > 0) return Row{row.line - 1, RowsOf(row.line - 1) - 1};
  return std::nullopt;
}

LogView::Row LogView::RowOf(Position position) const {
  const QTextLayout& layout = LayoutOf(position.line);
  const QTextLine line = layout.lineForTextPosition(position.column);
  return {position.line, line.isValid() ? line.lineNumber() : std::max(0, layout.lineCount() - 1)};
}

// The lowest the top may go: as an ordinary text box reckons it, the last lines that fit whole
// in the viewport, less the margin and a pixel, stand at its foot.
qreal LogView::VisibleHeight() const { return viewport()->height() - kMargin - 1; }

LogView::Row LogView::MaxTop() const {
  const int lines = LineCount();
  const qreal visible = VisibleHeight();
  qreal y = 0;
  int line = lines - 1;
  for (; line >= 0; --line) {
    const qreal height = LayoutOf(line).boundingRect().height();
    if (y + height > visible) break;
    y += height;
  }
  if (line < 0) return {};
  if (line < lines - 1) return {line + 1, 0};
  // The last line alone is taller than the viewport: its last rows that fit stand at the foot.
  const QTextLayout& layout = LayoutOf(line);
  int row = layout.lineCount();
  for (y = 0; row > 0 && y + layout.lineAt(row - 1).height() <= visible; --row)
    y += layout.lineAt(row - 1).height();
  return {line, std::min(row, layout.lineCount() - 1)};
}

int LogView::RowsInSight() const {
  const qreal height = QFontMetricsF(font()).lineSpacing();
  return std::max(1, static_cast<int>(VisibleHeight() / std::ceil(height)));
}

void LogView::UpdateScrollBar() {
  const Row max = MaxTop();
  if (top_ > max) top_ = max;
  QScrollBar* bar = verticalScrollBar();
  const bool was = std::exchange(settingBar_, true);
  bar->setRange(0, max.line);
  bar->setPageStep(std::max(1, LineCount() - max.line));
  bar->setValue(top_.line);
  settingBar_ = was;
}

void LogView::scrollContentsBy(int, int) {
  if (settingBar_) return;
  // The operator moved the bar: its value is the top line.
  top_ = {verticalScrollBar()->value(), 0};
  viewport()->update();
}

void LogView::ScrollTo(Row top) {
  top = std::clamp(top, Row{}, MaxTop());
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  viewport()->update();
}

void LogView::ScrollByRows(int rows) {
  Row top = top_;
  for (; rows > 0; --rows) {
    const std::optional<Row> next = NextRow(top);
    if (!next) break;
    top = *next;
  }
  for (; rows < 0; ++rows) {
    const std::optional<Row> previous = PreviousRow(top);
    if (!previous) break;
    top = *previous;
  }
  ScrollTo(top);
}

template <class Visit>
void LogView::ForEachLineInSight(Visit&& visit) const {
  const qreal bottom = viewport()->height();
  const int lines = LineCount();
  qreal y = TopY();
  for (int line = std::min(top_.line, lines - 1); line < lines && y < bottom; ++line) {
    const QTextLayout& layout = LayoutOf(line);
    if (!visit(line, y, layout)) return;
    y += layout.boundingRect().height();
  }
}

void LogView::EnsureVisible(Position position) {
  const Row target = RowOf(editor_.Clamped(position));
  if (target < top_) return ScrollTo(target);
  // As far down as the foot of the last page: the margin below is kept clear.
  const qreal height = VisibleHeight();
  // Far below the top it cannot be in sight; near it, look.
  if (target.line - top_.line <= RowsInSight() + 1) {
    qreal y = TopY() + LayoutOf(top_.line).lineAt(std::max(0, top_.row)).y();
    for (Row row = top_;;) {
      const qreal rowHeight = RowHeight(row);
      if (row == target) {
        if (y + rowHeight <= height) return;
        break;
      }
      y += rowHeight;
      const std::optional<Row> next = NextRow(row);
      if (!next || y >= height) break;
      row = *next;
    }
  }
  // Brought in at the foot: the rows above it fill the view.
  qreal room = height - RowHeight(target);
  Row top = target;
  for (std::optional<Row> previous = PreviousRow(top); previous; previous = PreviousRow(top)) {
    const qreal rowHeight = RowHeight(*previous);
    if (room - rowHeight < 0) break;
    room -= rowHeight;
    top = *previous;
  }
  ScrollTo(top);
}

void LogView::ScrollToShow(Position from, Position to) {
  EnsureVisible(to);
  EnsureVisible(from);
}

LogView::Position LogView::PositionAt(QPoint point) const {
  std::optional<Position> found;
  int lastLine = top_.line;
  ForEachLineInSight([&](int line, qreal y, const QTextLayout& layout) {
    lastLine = line;
    const qreal bottom = y + layout.boundingRect().height();
    if (point.y() >= bottom) return true;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine row = layout.lineAt(i);
      if (point.y() < y + row.y() + row.height() || i + 1 == layout.lineCount()) {
        found = Position{line, row.xToCursor(point.x() - kMargin)};
        return false;
      }
    }
    return false;
  });
  if (found) return *found;
  // Below the last line in sight: its end, or its last row when more lines follow.
  if (lastLine + 1 >= LineCount()) return editor_.LineEnd(lastLine);
  const QTextLayout& layout = LayoutOf(lastLine);
  return {lastLine, layout.lineAt(layout.lineCount() - 1).xToCursor(point.x() - kMargin)};
}

std::optional<QPoint> LogView::PointOf(Position position) const {
  position = editor_.Clamped(position);
  std::optional<QPoint> point;
  ForEachLineInSight([&](int line, qreal y, const QTextLayout& layout) {
    if (line != position.line) return true;
    const QTextLine row = layout.lineForTextPosition(position.column);
    if (!row.isValid()) return false;
    point = QPointF(kMargin + row.cursorToX(position.column), y + row.y()).toPoint();
    return false;
  });
  return point;
}

QRect LogView::CharacterRect(Position position) const {
  position = editor_.Clamped(position);
  QRect rect;
  ForEachLineInSight([&](int line, qreal y, const QTextLayout& layout) {
    if (line != position.line) return true;
    const QTextLine row = layout.lineForTextPosition(position.column);
    if (!row.isValid()) return false;
    const qreal x = row.cursorToX(position.column);
    const int next = layout.nextCursorPosition(position.column);
    qreal width = next > position.column ? row.cursorToX(next) - x : 0;
    if (width <= 0) width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    rect = QRectF(kMargin + x, y + row.y(), width, row.height()).toAlignedRect();
    return false;
  });
  return rect;
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  LayoutFindBar();
  UpdateScrollBar();
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    layouts_.clear();
    UpdateScrollBar();
  }
  viewport()->update();
}

void LogView::wheelEvent(QWheelEvent* event) {
  // Three rows a notch, as the desktop sets it; a fine-grained wheel adds up its small steps.
  wheelRemainder_ += event->angleDelta().y() * QApplication::wheelScrollLines();
  const int rows = wheelRemainder_ / 120;
  wheelRemainder_ -= rows * 120;
  if (rows) ScrollByRows(-rows);
  event->accept();
}

// --- Painting ------------------------------------------------------------------------------

QList<QPair<int, int>> LogView::MatchesIn(std::string_view bytes) const {
  QList<QPair<int, int>> matches;
  if (!search_) return matches;
  for (std::optional<LineSearch::Match> m = search_->Next(bytes); m;
       m = search_->Next(bytes, m->end)) {
    const int begin = Utf16Length(bytes.substr(0, m->begin));
    matches.append({begin, Utf16Length(bytes.substr(m->begin, m->end - m->begin))});
  }
  return matches;
}

void LogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRectF area = event->rect();
  const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                     : hasFocus() ? QPalette::Active
                                                  : QPalette::Inactive;
  QTextCharFormat selected;
  selected.setBackground(palette().brush(group, QPalette::Highlight));
  selected.setForeground(palette().brush(group, QPalette::HighlightedText));
  QTextCharFormat found;
  found.setBackground(QColor(255, 236, 110));
  const Position from = editor_.SelectionStart();
  const Position to = editor_.SelectionEnd();
  const Position caret = Caret();
  painter.setPen(palette().color(group, QPalette::Text));
  ForEachLineInSight([&](int line, qreal y, const QTextLayout& layout) {
    const QRectF bounds = layout.boundingRect().translated(kMargin, y);
    if (bounds.bottom() < area.top() || bounds.top() > area.bottom()) return true;
    QList<QTextLayout::FormatRange> formats;
    if (search_) {
      for (const auto& [begin, length] : MatchesIn(editor_.Line(line)))
        formats.append({begin, length, found});
    }
    if (from != to && from.line <= line && line <= to.line) {
      const int begin = line == from.line ? from.column : 0;
      // A selected line end shows as a blank's width after the line.
      const int end = line == to.line ? to.column : static_cast<int>(layout.text().size()) + 1;
      if (end > begin) formats.append({begin, end - begin, selected});
    }
    layout.draw(&painter, QPointF(kMargin, y), formats, area);
    if (caretShown_ && line == caret.line)
      layout.drawCursor(&painter, QPointF(kMargin, y), caret.column, 1);
    return true;
  });
}

// --- Caret and selection -------------------------------------------------------------------

void LogView::Select(Position anchor, Position caret) {
  if (editor_.Select(anchor, caret)) CaretChanged();
}

void LogView::CaretChanged() {
  currentMatch_.reset();
  RestartBlink();
  viewport()->update();
  if (findBar_->isVisible()) ShowCount();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, OffsetOf(Caret()));
    QAccessible::updateAccessibility(&moved);
    if (HasSelection()) {
      QAccessibleTextSelectionEvent selection(this, OffsetOf(editor_.SelectionStart()),
                                              OffsetOf(editor_.SelectionEnd()));
      QAccessible::updateAccessibility(&selection);
    }
  }
}

void LogView::SelectAll() {
  if (editor_.SelectAll()) CaretChanged();
}

void LogView::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void LogView::CopyToSelectionClipboard() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

void LogView::Cut() {
  if (!HasSelection()) return;
  Copy();
  Edit([&](MonitorEditor::Change* told) { return editor_.ReplaceSelection({}, told); });
}

void LogView::Paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) InsertText(text);
}

void LogView::InsertText(const QString& text) {
  Edit([&](MonitorEditor::Change* told) {
    return editor_.ReplaceSelection(text.toStdString(), told);
  });
}

LogView::Position LogView::NextCharacter(Position position, bool word) const {
  const Position end = editor_.LineEnd(position.line);
  if (position.column < end.column) {
    const QTextLayout& layout = LayoutOf(position.line);
    return {position.line,
            layout.nextCursorPosition(position.column,
                                      word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
  }
  if (position.line + 1 < LineCount()) return {position.line + 1, 0};
  return end;
}

LogView::Position LogView::PreviousCharacter(Position position, bool word) const {
  if (position.column > 0) {
    const QTextLayout& layout = LayoutOf(position.line);
    return {position.line,
            layout.previousCursorPosition(
                position.column, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
  }
  if (position.line > 0) return editor_.LineEnd(position.line - 1);
  return position;
}

LogView::Position LogView::RowStart(Position position) const {
  const QTextLine row = LayoutOf(position.line).lineForTextPosition(position.column);
  return {position.line, row.isValid() ? row.textStart() : 0};
}

LogView::Position LogView::RowEnd(Position position) const {
  const QTextLayout& layout = LayoutOf(position.line);
  const QTextLine row = layout.lineForTextPosition(position.column);
  if (!row.isValid()) return editor_.LineEnd(position.line);
  int end = row.textStart() + row.textLength();
  // A wrapped row ends before the blank it broke at.
  if (row.lineNumber() + 1 < layout.lineCount() && end > row.textStart()) --end;
  return {position.line, end};
}

LogView::Position LogView::MoveRows(Position position, int rows) {
  if (!caretX_) {
    const QTextLine row = LayoutOf(position.line).lineForTextPosition(position.column);
    caretX_ = row.isValid() ? row.cursorToX(position.column) : 0;
  }
  Row at = RowOf(position);
  for (; rows > 0; --rows) {
    const std::optional<Row> next = NextRow(at);
    if (!next) return editor_.End();
    at = *next;
  }
  for (; rows < 0; ++rows) {
    const std::optional<Row> previous = PreviousRow(at);
    if (!previous) return {};
    at = *previous;
  }
  const QTextLayout& layout = LayoutOf(at.line);
  return {at.line, layout.lineAt(at.row).xToCursor(*caretX_)};
}

std::pair<LogView::Position, LogView::Position> LogView::WordAt(Position position) const {
  const QString text = LineText(position.line);
  int begin = position.column;
  int end = position.column;
  const auto word = [&](int i) { return i >= 0 && i < text.size() && IsWordCharacter(text[i]); };
  if (word(position.column) || word(position.column - 1)) {
    while (word(begin - 1)) --begin;
    while (word(end)) ++end;
  } else if (position.column < text.size()) {
    ++end;
  }
  return {{position.line, begin}, {position.line, end}};
}

void LogView::MoveCaret(Position caret, bool select) {
  Select(select ? Anchor() : caret, caret);
  EnsureVisible(Caret());
}

void LogView::SelectDragged(Position at) {
  switch (dragUnit_) {
    case DragUnit::None:
      return;
    case DragUnit::Character:
      Select(dragBegin_, at);
      break;
    case DragUnit::Word: {
      const auto [begin, end] = WordAt(at);
      if (at < dragBegin_)
        Select(dragEnd_, begin);
      else
        Select(dragBegin_, std::max(end, dragEnd_));
      break;
    }
    case DragUnit::Line: {
      if (at.line < dragBegin_.line)
        Select(dragEnd_, {at.line, 0});
      else
        Select(dragBegin_, editor_.PastLine(at.line));
      break;
    }
  }
  EnsureVisible(Caret());
}

void LogView::RestartBlink() {
  caretShown_ = hasFocus();
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (hasFocus() && flash > 0)
    blinkTimer_.start(flash / 2, this);
  else
    blinkTimer_.stop();
}

void LogView::UpdateCaretRow() {
  const std::optional<QPoint> at = PointOf(Caret());
  if (!at) return;
  const qreal height = RowHeight(RowOf(Caret()));
  viewport()->update(QRect(at->x() - 2, at->y(), 5, static_cast<int>(std::ceil(height))));
}

void LogView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blinkTimer_.stop();
  caretShown_ = false;
  viewport()->update();
}

void LogView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blinkTimer_.timerId()) {
    caretShown_ = !caretShown_;
    UpdateCaretRow();
  } else if (event->timerId() == dragScrollTimer_.timerId()) {
    const int height = viewport()->height();
    if (dragPoint_.y() < 0)
      ScrollByRows(-1);
    else if (dragPoint_.y() >= height)
      ScrollByRows(1);
    else
      return dragScrollTimer_.stop();
    const QPoint inside(dragPoint_.x(), std::clamp(dragPoint_.y(), 0, std::max(0, height - 1)));
    SelectDragged(PositionAt(inside));
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// --- Mouse ---------------------------------------------------------------------------------

void LogView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const Position at = PositionAt(point);
  caretX_.reset();
  if (event->button() == Qt::LeftButton) {
    const bool triple =
        lastDoubleClick_.isValid() &&
        lastDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    lastDoubleClick_.invalidate();
    if (triple) {
      dragUnit_ = DragUnit::Line;
      dragBegin_ = {at.line, 0};
      dragEnd_ = editor_.PastLine(at.line);
      Select(dragBegin_, dragEnd_);
    } else if (event->modifiers() & Qt::ShiftModifier) {
      dragUnit_ = DragUnit::Character;
      dragBegin_ = dragEnd_ = Anchor();
      Select(Anchor(), at);
    } else {
      dragUnit_ = DragUnit::Character;
      dragBegin_ = dragEnd_ = at;
      SetCaret(at);
    }
    event->accept();
    return;
  }
  if (event->button() == Qt::MiddleButton) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
      const QString text = clipboard->text(QClipboard::Selection);
      SetCaret(at);
      if (!text.isEmpty()) InsertText(text);
    }
    event->accept();
    return;
  }
  event->ignore();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const QPoint point = event->position().toPoint();
  const auto [begin, end] = WordAt(PositionAt(point));
  dragUnit_ = DragUnit::Word;
  dragBegin_ = begin;
  dragEnd_ = end;
  Select(begin, end);
  lastDoubleClick_.start();
  doubleClickPoint_ = point;
  event->accept();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (dragUnit_ == DragUnit::None || !(event->buttons() & Qt::LeftButton)) return event->ignore();
  dragPoint_ = event->position().toPoint();
  if (dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height()) {
    if (!dragScrollTimer_.isActive()) dragScrollTimer_.start(kDragScrollMs, this);
  } else {
    dragScrollTimer_.stop();
  }
  SelectDragged(PositionAt(dragPoint_));
  event->accept();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  dragScrollTimer_.stop();
  if (dragUnit_ != DragUnit::None) CopyToSelectionClipboard();
  dragUnit_ = DragUnit::None;
  event->accept();
}

// --- Keys ----------------------------------------------------------------------------------

bool LogView::TakesKey(QKeyEvent* event) const {
  static constexpr QKeySequence::StandardKey kKeys[] = {
      QKeySequence::Copy,
      QKeySequence::Cut,
      QKeySequence::Paste,
      QKeySequence::SelectAll,
      QKeySequence::Find,
      QKeySequence::FindNext,
      QKeySequence::FindPrevious,
      QKeySequence::Delete,
      QKeySequence::DeleteStartOfWord,
      QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteCompleteLine,
      QKeySequence::MoveToNextChar,
      QKeySequence::MoveToPreviousChar,
      QKeySequence::MoveToNextWord,
      QKeySequence::MoveToPreviousWord,
      QKeySequence::MoveToNextLine,
      QKeySequence::MoveToPreviousLine,
      QKeySequence::MoveToNextPage,
      QKeySequence::MoveToPreviousPage,
      QKeySequence::MoveToStartOfLine,
      QKeySequence::MoveToEndOfLine,
      QKeySequence::MoveToStartOfBlock,
      QKeySequence::MoveToEndOfBlock,
      QKeySequence::MoveToStartOfDocument,
      QKeySequence::MoveToEndOfDocument,
      QKeySequence::SelectNextChar,
      QKeySequence::SelectPreviousChar,
      QKeySequence::SelectNextWord,
      QKeySequence::SelectPreviousWord,
      QKeySequence::SelectNextLine,
      QKeySequence::SelectPreviousLine,
      QKeySequence::SelectNextPage,
      QKeySequence::SelectPreviousPage,
      QKeySequence::SelectStartOfLine,
      QKeySequence::SelectEndOfLine,
      QKeySequence::SelectStartOfBlock,
      QKeySequence::SelectEndOfBlock,
      QKeySequence::SelectStartOfDocument,
      QKeySequence::SelectEndOfDocument,
  };
  for (const QKeySequence::StandardKey key : kKeys)
    if (event->matches(key)) return true;
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  return TypesText(event);
}

bool LogView::event(QEvent* event) {
  // Keys the monitor acts on are its own, not a shortcut's elsewhere in the window.
  if (event->type() == QEvent::ShortcutOverride && TakesKey(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

bool LogView::HandleMoveKey(QKeyEvent* event) {
  enum class To {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextRow,
    PreviousRow,
    NextPage,
    PreviousPage,
    RowStart,
    RowEnd,
    LineStart,
    LineEnd,
    Start,
    End
  };
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    To to;
  };
  static constexpr Move kMoves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, To::NextChar},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, To::PreviousChar},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, To::NextWord},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, To::PreviousWord},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, To::NextRow},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, To::PreviousRow},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, To::NextPage},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, To::PreviousPage},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, To::RowStart},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, To::RowEnd},
      {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, To::LineStart},
      {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, To::LineEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, To::Start},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, To::End},
  };
  for (const Move& move : kMoves) {
    const bool select = event->matches(move.select);
    if (!select && !event->matches(move.move)) continue;
    const bool vertical = move.to == To::NextRow || move.to == To::PreviousRow ||
                          move.to == To::NextPage || move.to == To::PreviousPage;
    if (!vertical) caretX_.reset();
    const Position caret = Caret();
    const Position from = editor_.SelectionStart();
    const Position to = editor_.SelectionEnd();
    Position target = caret;
    switch (move.to) {
      case To::NextChar:
        // A selection collapses to its end first, as in any text box.
        target = !select && from != to ? to : NextCharacter(caret, false);
        break;
      case To::PreviousChar:
        target = !select && from != to ? from : PreviousCharacter(caret, false);
        break;
      case To::NextWord:
        target = NextCharacter(caret, true);
        break;
      case To::PreviousWord:
        target = PreviousCharacter(caret, true);
        break;
      case To::NextRow:
        target = MoveRows(caret, 1);
        break;
      case To::PreviousRow:
        target = MoveRows(caret, -1);
        break;
      case To::NextPage:
      case To::PreviousPage: {
        // The page moves and the caret with it, keeping its place on the screen.
        const int rows = move.to == To::NextPage ? RowsInSight() : -RowsInSight();
        ScrollByRows(rows);
        target = MoveRows(caret, rows);
        break;
      }
      case To::RowStart:
        target = RowStart(caret);
        break;
      case To::RowEnd:
        target = RowEnd(caret);
        break;
      case To::LineStart:
        target = {caret.line, 0};
        break;
      case To::LineEnd:
        target = editor_.LineEnd(caret.line);
        break;
      case To::Start:
        target = {};
        break;
      case To::End:
        target = editor_.End();
        break;
    }
    const std::optional<qreal> keptX = caretX_;
    MoveCaret(target, select);
    caretX_ = keptX;
    return true;
  }
  return false;
}

bool LogView::HandleEditKey(QKeyEvent* event) {
  using Told = MonitorEditor::Change*;
  const Position caret = Caret();
  if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Delete)) {
    const Position next = NextCharacter(caret, false);
    Edit([&](Told told) { return editor_.Erase(caret, next, told); });
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    const Position next = NextCharacter(caret, true);
    Edit([&](Told told) { return editor_.Erase(caret, next, told); });
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    const Position previous = PreviousCharacter(caret, true);
    Edit([&](Told told) { return editor_.Erase(previous, caret, told); });
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    Edit([&](Told told) { return editor_.DeleteToLineEnd(told); });
  } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
    Edit([&](Told told) { return editor_.DeleteLine(told); });
  } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
    Edit([&](Told told) { return editor_.Backspace(told); });
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Shift+Enter too: in the log every line end is a line of its own.
    InsertText(QStringLiteral("\n"));
  } else if (TypesText(event)) {
    InsertText(event->text());
  } else {
    return false;
  }
  caretX_.reset();
  return true;
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Find)) {
    OpenFind();
  } else if (event->matches(QKeySequence::FindNext)) {
    FindNext();
  } else if (event->matches(QKeySequence::FindPrevious)) {
    FindPrevious();
  } else if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
    CloseFind();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (!HandleMoveKey(event) && !HandleEditKey(event)) {
    return event->ignore();
  }
  event->accept();
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
    const Position caret = Caret();
    Position from = Anchor();
    Position to = caret;
    if (event->replacementLength() > 0 && !HasSelection()) {
      from = editor_.Clamped({caret.line, caret.column + event->replacementStart()});
      to = editor_.Clamped({caret.line, from.column + event->replacementLength()});
    }
    const std::string text = event->commitString().toStdString();
    Edit([&](MonitorEditor::Change* told) { return editor_.Replace(from, to, text, told); });
  }
  event->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle: {
      const QRect rect = CharacterRect(Caret());
      return QRect(viewport()->mapTo(this, rect.topLeft()), QSize(1, rect.height()));
    }
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return Caret().column;
    case Qt::ImAnchorPosition:
      return Anchor().line == Caret().line ? Anchor().column : Caret().column;
    case Qt::ImSurroundingText:
      return LineText(Caret().line);
    case Qt::ImCurrentSelection:
      return SelectedText();
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImEnabled:
      return isEnabled();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// --- Editing -------------------------------------------------------------------------------

template <class EditCall>
void LogView::Edit(EditCall&& edit) {
  const bool telling = QAccessible::isActive();
  MonitorEditor::Change change;
  if (!edit(telling ? &change : nullptr)) return;
  const Position caret = Caret();
  // What follows the edit moved; the places kept in it are found afresh.
  dragUnit_ = DragUnit::None;
  hunt_.reset();
  findOrigin_ = caret;
  UpdateScrollBar();
  if (search_) StartCount();
  CaretChanged();
  EnsureVisible(caret);
  if (telling) {
    if (!change.removed.empty())
      NotifyRemoved(change.offset, QString::fromStdString(change.removed));
    if (!change.inserted.empty())
      NotifyInserted(change.offset, QString::fromStdString(change.inserted));
  }
}

void LogView::NotifyInserted(int offset, const QString& text) {
  QAccessibleTextInsertEvent inserted(this, offset, text);
  QAccessible::updateAccessibility(&inserted);
}

void LogView::NotifyRemoved(int offset, const QString& text) {
  QAccessibleTextRemoveEvent removed(this, offset, text);
  QAccessible::updateAccessibility(&removed);
}

}  // namespace vc
