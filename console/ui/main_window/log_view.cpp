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
#include <vector>

#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view_accessible.h"

namespace vc {
namespace {

// Layouts kept at most; the lines in sight and those the scroll bar measures at the bottom are a
// few dozen.
constexpr int kMaxLayouts = 512;
// The mouse beyond the top or bottom edge while selecting scrolls a row this often.
constexpr int kDragScrollMs = 50;

QString Normalized(QString text) {
  // Every kind of line end the clipboard or an input method may bring is one line end here.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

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

LogView::LogView(MonitorLog& log, QWidget* parent) : QAbstractScrollArea(parent), log_(log) {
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

  Reset();
  log_.SetObserver(this);
}

LogView::~LogView() { log_.SetObserver(nullptr); }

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

void LogView::LinePrepended() {
  ++pending_;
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

template <class Change>
void LogView::ForEachPosition(Change&& change) {
  change(caret_);
  change(anchor_);
  change(dragBegin_);
  change(dragEnd_);
  change(findOrigin_);
  if (hunt_) change(hunt_->at);
  if (currentMatch_) {
    change(currentMatch_->first);
    change(currentMatch_->second);
  }
}

void LogView::FlushPendingLines() {
  batchTimer_.stop();
  RepaintBatchedWidgets();
  if (pending_ == 0) return;
  HoldScrollBarPaint();
  const int added = std::exchange(pending_, 0);
  topSerial_ += added;
  ++version_;
  // The text the operator is working on moves down with its lines.
  ForEachPosition([added](Position& p) { p.line += added; });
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

void LogView::LineRemoved(std::size_t index) {
  // Lines the view never showed simply never appear.
  if (index < static_cast<std::size_t>(pending_)) {
    pending_ = static_cast<int>(index);
    return;
  }
  // The log's last line went; the tail below it moves up into its place.
  const int gone = static_cast<int>(index) - pending_;
  ++version_;
  ForEachPosition([gone](Position& p) {
    if (p.line > gone)
      --p.line;
    else if (p.line == gone)
      p = {gone, 0};
  });
  if (top_.line > gone)
    --top_.line;
  else if (top_.line == gone)
    top_ = {gone, 0};
  if (!batchTimer_.isActive()) batchTimer_.start();
}

void LogView::Reset() {
  pending_ = 0;
  batchTimer_.stop();
  RepaintBatchedWidgets();
  ++version_;
  top_ = {};
  caret_ = anchor_ = dragBegin_ = dragEnd_ = findOrigin_ = {};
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

int LogView::LineCount() const { return static_cast<int>(log_.PartCount()) - pending_; }

std::string_view LogView::PartOf(int line) const {
  return log_.PartView(static_cast<std::size_t>(line + pending_));
}

QString LogView::LineText(int line) const {
  const std::string_view part = PartOf(line);
  return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
}

QString LogView::Text() const {
  QString text;
  for (int line = 0; line < LineCount(); ++line) {
    if (line) text += QLatin1Char('\n');
    text += LineText(line);
  }
  return text;
}

LogView::Position LogView::LineEnd(int line) const { return {line, Utf16Length(PartOf(line))}; }

LogView::Position LogView::Clamped(Position position) const {
  position.line = std::clamp(position.line, 0, LineCount() - 1);
  position.column = std::clamp(position.column, 0, LineEnd(position.line).column);
  return position;
}

QString LogView::SelectedText() const {
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  if (from == to) return {};
  if (from.line == to.line) return LineText(from.line).mid(from.column, to.column - from.column);
  QString text = LineText(from.line).mid(from.column);
  for (int line = from.line + 1; line < to.line; ++line) text += QLatin1Char('\n') + LineText(line);
  return text + QLatin1Char('\n') + LineText(to.line).left(to.column);
}

// --- Offsets -------------------------------------------------------------------------------

int LogView::CharacterCount() const {
  if (countVersion_ != version_) {
    const int lines = LineCount();
    int count = lines - 1;
    for (int line = 0; line < lines; ++line) count += Utf16Length(PartOf(line));
    characterCount_ = count;
    countVersion_ = version_;
  }
  return characterCount_;
}

int LogView::OffsetOf(Position position) const {
  position = Clamped(position);
  int line = 0;
  int offset = 0;
  if (offsetVersion_ == version_ && offsetLine_ <= position.line) {
    line = offsetLine_;
    offset = offsetValue_;
  }
  for (; line < position.line; ++line) offset += Utf16Length(PartOf(line)) + 1;
  offsetVersion_ = version_;
  offsetLine_ = line;
  offsetValue_ = offset;
  return offset + position.column;
}

LogView::Position LogView::PositionAtOffset(int offset) const {
  offset = std::max(offset, 0);
  int line = 0;
  int start = 0;
  if (offsetVersion_ == version_ && offsetValue_ <= offset) {
    line = offsetLine_;
    start = offsetValue_;
  }
  const int lines = LineCount();
  for (;; ++line) {
    const int length = Utf16Length(PartOf(line));
    if (offset <= start + length || line + 1 == lines) {
      offsetVersion_ = version_;
      offsetLine_ = line;
      offsetValue_ = start;
      return {line, std::min(offset - start, length)};
    }
    start += length + 1;
  }
}

QString LogView::TextBetween(int from, int to) const {
  if (to < from) std::swap(from, to);
  const Position begin = PositionAtOffset(from);
  const Position end = PositionAtOffset(to);
  if (begin.line == end.line)
    return LineText(begin.line).mid(begin.column, end.column - begin.column);
  QString text = LineText(begin.line).mid(begin.column);
  for (int line = begin.line + 1; line < end.line; ++line)
    text += QLatin1Char('\n') + LineText(line);
  return text + QLatin1Char('\n') + LineText(end.line).left(end.column);
}

void LogView::ReplaceBetween(int from, int to, const QString& text) {
  Replace(PositionAtOffset(from), PositionAtOffset(to), text);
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
  const Row target = RowOf(Clamped(position));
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
  if (lastLine + 1 >= LineCount()) return LineEnd(lastLine);
  const QTextLayout& layout = LayoutOf(lastLine);
  return {lastLine, layout.lineAt(layout.lineCount() - 1).xToCursor(point.x() - kMargin)};
}

std::optional<QPoint> LogView::PointOf(Position position) const {
  position = Clamped(position);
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
  position = Clamped(position);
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
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  painter.setPen(palette().color(group, QPalette::Text));
  ForEachLineInSight([&](int line, qreal y, const QTextLayout& layout) {
    const QRectF bounds = layout.boundingRect().translated(kMargin, y);
    if (bounds.bottom() < area.top() || bounds.top() > area.bottom()) return true;
    QList<QTextLayout::FormatRange> formats;
    if (search_) {
      for (const auto& [begin, length] : MatchesIn(PartOf(line)))
        formats.append({begin, length, found});
    }
    if (from != to && from.line <= line && line <= to.line) {
      const int begin = line == from.line ? from.column : 0;
      // A selected line end shows as a blank's width after the line.
      const int end = line == to.line ? to.column : static_cast<int>(layout.text().size()) + 1;
      if (end > begin) formats.append({begin, end - begin, selected});
    }
    layout.draw(&painter, QPointF(kMargin, y), formats, area);
    if (caretShown_ && line == caret_.line)
      layout.drawCursor(&painter, QPointF(kMargin, y), caret_.column, 1);
    return true;
  });
}

// --- Caret and selection -------------------------------------------------------------------

void LogView::Select(Position anchor, Position caret) {
  anchor = Clamped(anchor);
  caret = Clamped(caret);
  if (anchor == anchor_ && caret == caret_) return;
  anchor_ = anchor;
  caret_ = caret;
  CaretChanged();
}

void LogView::CaretChanged() {
  currentMatch_.reset();
  RestartBlink();
  viewport()->update();
  if (findBar_->isVisible()) ShowCount();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, OffsetOf(caret_));
    QAccessible::updateAccessibility(&moved);
    if (HasSelection()) {
      QAccessibleTextSelectionEvent selection(this, OffsetOf(std::min(anchor_, caret_)),
                                              OffsetOf(std::max(anchor_, caret_)));
      QAccessible::updateAccessibility(&selection);
    }
  }
}

void LogView::SelectAll() { Select({}, LineEnd(LineCount() - 1)); }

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
  Replace(anchor_, caret_, QString());
}

void LogView::Paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) InsertText(text);
}

void LogView::InsertText(const QString& text) { Replace(anchor_, caret_, text); }

LogView::Position LogView::NextCharacter(Position position, bool word) const {
  const Position end = LineEnd(position.line);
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
  if (position.line > 0) return LineEnd(position.line - 1);
  return position;
}

LogView::Position LogView::RowStart(Position position) const {
  const QTextLine row = LayoutOf(position.line).lineForTextPosition(position.column);
  return {position.line, row.isValid() ? row.textStart() : 0};
}

LogView::Position LogView::RowEnd(Position position) const {
  const QTextLayout& layout = LayoutOf(position.line);
  const QTextLine row = layout.lineForTextPosition(position.column);
  if (!row.isValid()) return LineEnd(position.line);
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
    if (!next) return LineEnd(LineCount() - 1);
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
  Select(select ? anchor_ : caret, caret);
  EnsureVisible(caret_);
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
      const Position next = at.line + 1 < LineCount() ? Position{at.line + 1, 0} : LineEnd(at.line);
      if (at.line < dragBegin_.line)
        Select(dragEnd_, {at.line, 0});
      else
        Select(dragBegin_, next);
      break;
    }
  }
  EnsureVisible(caret_);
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
  const std::optional<QPoint> at = PointOf(caret_);
  if (!at) return;
  const qreal height = RowHeight(RowOf(caret_));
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
      dragEnd_ = at.line + 1 < LineCount() ? Position{at.line + 1, 0} : LineEnd(at.line);
      Select(dragBegin_, dragEnd_);
    } else if (event->modifiers() & Qt::ShiftModifier) {
      dragUnit_ = DragUnit::Character;
      dragBegin_ = dragEnd_ = anchor_;
      Select(anchor_, at);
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
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    Position target = caret_;
    switch (move.to) {
      case To::NextChar:
        // A selection collapses to its end first, as in any text box.
        target = !select && from != to ? to : NextCharacter(caret_, false);
        break;
      case To::PreviousChar:
        target = !select && from != to ? from : PreviousCharacter(caret_, false);
        break;
      case To::NextWord:
        target = NextCharacter(caret_, true);
        break;
      case To::PreviousWord:
        target = PreviousCharacter(caret_, true);
        break;
      case To::NextRow:
        target = MoveRows(caret_, 1);
        break;
      case To::PreviousRow:
        target = MoveRows(caret_, -1);
        break;
      case To::NextPage:
      case To::PreviousPage: {
        // The page moves and the caret with it, keeping its place on the screen.
        const int rows = move.to == To::NextPage ? RowsInSight() : -RowsInSight();
        ScrollByRows(rows);
        target = MoveRows(caret_, rows);
        break;
      }
      case To::RowStart:
        target = RowStart(caret_);
        break;
      case To::RowEnd:
        target = RowEnd(caret_);
        break;
      case To::LineStart:
        target = {caret_.line, 0};
        break;
      case To::LineEnd:
        target = LineEnd(caret_.line);
        break;
      case To::Start:
        target = {};
        break;
      case To::End:
        target = LineEnd(LineCount() - 1);
        break;
    }
    const std::optional<qreal> keptX = caretX_;
    MoveCaret(target, select);
    caretX_ = keptX;
    return true;
  }
  return false;
}

void LogView::DeleteOr(Position from, Position to) {
  // With a selection the key deletes it; without, the stretch it names.
  if (HasSelection())
    Replace(anchor_, caret_, QString());
  else if (from != to)
    Replace(from, to, QString());
}

bool LogView::HandleEditKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Delete)) {
    DeleteOr(caret_, NextCharacter(caret_, false));
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    DeleteOr(caret_, NextCharacter(caret_, true));
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    DeleteOr(PreviousCharacter(caret_, true), caret_);
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    const Position end = LineEnd(caret_.line);
    DeleteOr(caret_, caret_ == end ? NextCharacter(caret_, false) : end);
  } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
    const int line = caret_.line;
    const Position next = line + 1 < LineCount() ? Position{line + 1, 0} : LineEnd(line);
    Replace({line, 0}, next, QString());
  } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
    // One code point back, as a text box does, so that an accent typed after its letter can go
    // alone.
    Position from = caret_;
    if (from.column > 0) {
      const QString text = LineText(from.line);
      from.column -= (from.column >= 2 && text[from.column - 1].isLowSurrogate() &&
                      text[from.column - 2].isHighSurrogate())
                         ? 2
                         : 1;
    } else {
      from = PreviousCharacter(from, false);
    }
    DeleteOr(from, caret_);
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
    Position from = anchor_;
    Position to = caret_;
    if (event->replacementLength() > 0 && !HasSelection()) {
      from = Clamped({caret_.line, caret_.column + event->replacementStart()});
      to = Clamped({caret_.line, from.column + event->replacementLength()});
    }
    Replace(from, to, event->commitString());
  }
  event->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle: {
      const QRect rect = CharacterRect(caret_);
      return QRect(viewport()->mapTo(this, rect.topLeft()), QSize(1, rect.height()));
    }
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return caret_.column;
    case Qt::ImAnchorPosition:
      return anchor_.line == caret_.line ? anchor_.column : caret_.column;
    case Qt::ImSurroundingText:
      return LineText(caret_.line);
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

void LogView::Replace(Position from, Position to, const QString& typed) {
  from = Clamped(from);
  to = Clamped(to);
  if (to < from) std::swap(from, to);
  const QString text = Normalized(typed);
  if (from == to && text.isEmpty()) return;
  const bool telling = QAccessible::isActive();
  const int offset = telling ? OffsetOf(from) : 0;
  const QString removed =
      telling ? TextBetween(offset, offset + (OffsetOf(to) - OffsetOf(from))) : QString();

  const QString joined =
      LineText(from.line).left(from.column) + text + LineText(to.line).mid(to.column);
  std::vector<std::string> parts;
  for (const QString& piece : joined.split(QLatin1Char('\n'))) parts.push_back(piece.toStdString());
  log_.ReplaceParts(static_cast<std::size_t>(from.line + pending_),
                    static_cast<std::size_t>(to.line - from.line + 1), std::move(parts));

  const int breaks = static_cast<int>(text.count(QLatin1Char('\n')));
  const Position caret{from.line + breaks,
                       breaks
                           ? static_cast<int>(text.size() - text.lastIndexOf(QLatin1Char('\n')) - 1)
                           : from.column + static_cast<int>(text.size())};
  ++version_;
  // What follows the edit moved; the places kept in it are found afresh.
  dragUnit_ = DragUnit::None;
  hunt_.reset();
  findOrigin_ = caret;
  anchor_ = caret_ = caret;
  UpdateScrollBar();
  if (search_) StartCount();
  CaretChanged();
  EnsureVisible(caret_);
  if (telling) {
    if (!removed.isEmpty()) NotifyRemoved(offset, removed);
    if (!text.isEmpty()) NotifyInserted(offset, text);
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
