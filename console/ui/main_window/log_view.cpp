#include "console/ui/main_window/log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view_accessible.h"

namespace vc {
namespace {

// The monitor's scroll bar remembers how it looked when it was last painted, so that a new range
// that leaves it looking the same paints nothing: a long log growing at the top keeps its slider
// at the top and at its least length, batch after batch.
class LogScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

  bool LooksAsPainted() const { return painted_ && *painted_ == Look(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    painted_ = Look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What a paint shows: the slider, the arrows at either end (greyed at the bar's ends), and
  // the operator's hand on it.
  struct Looks {
    QRect slider;
    bool atMinimum = false;
    bool atMaximum = false;
    bool enabled = false;
    bool underMouse = false;
    bool sliderDown = false;
    bool operator==(const Looks&) const = default;
  };

  Looks Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(),
        value() == maximum(),
        isEnabled(),
        underMouse(),
        isSliderDown()};
  }

  std::optional<Looks> painted_;
};

LogScrollBar* BarOf(const QAbstractScrollArea& area) {
  return static_cast<LogScrollBar*>(area.verticalScrollBar());
}

// Layouts kept at most; the lines in sight and those the scroll bar measures at the bottom are a
// few dozen. Pieces of long lines count by their characters.
constexpr int kMaxLayouts = 512;
// Memory for pictures of text: some hundreds of device lines.
constexpr qsizetype kMaxPictureBytes = 8 * 1024 * 1024;
// Room either side of a picture's text for glyphs that reach past their advance.
constexpr int kPictureSlack = 3;
constexpr qsizetype kMaxLayoutCharacters = 64 * LogView::kPieceLength;
// Long lines whose pieces are kept: they fill the view, so there are few in sight.
constexpr std::size_t kLongLinesKept = 8;
// The tail has no serial of its own; it stays the tail while lines come and go above it.
constexpr std::int64_t kTailSerial = std::numeric_limits<std::int64_t>::min();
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

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The place at or before byte `at` of `bytes` (the start of a character) where a character as
// the operator sees it begins: a letter and its accents, a flag, a joined emoji stay in one
// piece. A cluster that runs back beyond the few characters looked at is cut at `at`.
std::size_t GraphemeStart(std::string_view bytes, std::size_t at) {
  constexpr std::size_t kReach = 64;
  std::size_t from = at > kReach ? at - kReach : 0;
  while (from < at && IsContinuationByte(bytes[from])) ++from;
  std::size_t to = std::min(bytes.size(), at + kReach);
  while (to < bytes.size() && IsContinuationByte(bytes[to])) ++to;
  const QString around = QString::fromUtf8(bytes.data() + from, static_cast<qsizetype>(to - from));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
  finder.setPosition(Utf16Length(bytes.substr(from, at - from)));
  if (finder.isAtBoundary()) return at;
  const qsizetype previous = finder.toPreviousBoundary();
  if (previous <= 0) return at;
  return from + Utf8Offset(bytes.substr(from), static_cast<int>(previous));
}

// Where the pieces of a long line start (see LogView::kPieceLength). A piece ends after its last
// blank when that is near its end, so that words longer than a row are not cut where the
// line's own wrapping would never cut them; else before the character that would not fit. Each
// cut depends only on the text since the piece before, so the pieces are found again the same
// way however much of the line is in sight, and counting them is one pass over the bytes,
// counting UTF-16 units as Utf16Length does.
void CutIntoPieces(std::string_view bytes, std::vector<int>& columns,
                   std::vector<std::size_t>& starts) {
  constexpr int kBlankReach = LogView::kPieceLength / 16;
  columns.assign(1, 0);
  starts.assign(1, 0);
  int column = 0;
  int blankColumn = -1;  // just past the piece's last blank
  std::size_t blankByte = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (IsContinuationByte(bytes[i])) continue;
    const int units = byte >= 0xF0 ? 2 : 1;
    if (column + units - columns.back() > LogView::kPieceLength) {
      if (blankColumn > columns.back() && column - blankColumn <= kBlankReach) {
        columns.push_back(blankColumn);
        starts.push_back(blankByte);
      } else {
        const std::size_t cut = GraphemeStart(bytes, i);
        columns.push_back(column - Utf16Length(bytes.substr(cut, i - cut)));
        starts.push_back(cut);
      }
      blankColumn = -1;
    }
    column += units;
    if (byte == ' ' || byte == '\t') {
      blankColumn = column;
      blankByte = i + 1;
    }
  }
}

}  // namespace

LogView::LogView(MonitorLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), log_(log), editor_(log) {
  InstallLogViewAccessibility();
  setVerticalScrollBar(new LogScrollBar(Qt::Vertical));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);

  batchTimer_.setSingleShot(true);
  connect(&batchTimer_, &QTimer::timeout, this, &LogView::FlushPendingLines);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(kScrollBarIntervalMs);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &LogView::ScrollBarIntervalEnded);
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
  LogScrollBar* bar = BarOf(*this);
  if (bar->updatesEnabled()) return;
  // Painted as it is now, unless it still looks as it was painted last and is still there.
  const bool overpainted = std::exchange(scrollBarOverpainted_, false);
  if (bar->LooksAsPainted() && !overpainted)
    bar->setAttribute(Qt::WA_UpdatesDisabled, false);
  else
    bar->setUpdatesEnabled(true);
}

void LogView::ScrollBarIntervalEnded() {
  const bool held = !verticalScrollBar()->updatesEnabled();
  ReleaseScrollBarPaint();
  // Lines came in the interval: more may follow, and they wait for the next interval's end. An
  // interval with no batch in it ends the hold, so the first batch after a pause paints at once.
  if (held) scrollBarTimer_.start();
}

void LogView::ExpectBatch() {
  if (batchTimer_.isActive()) return;
  batchDue_ = clock_() + std::chrono::milliseconds(kBatchIntervalMs);
  batchThisTurn_ = false;
  linesUnlooked_ = 0;
  batchTimer_.start(kBatchIntervalMs + kBatchLateMs);
}

void LogView::LineWaiting() {
  if (!batchTimer_.isActive()) return ExpectBatch();
  if (batchThisTurn_ || ++linesUnlooked_ < kLinesPerLook) return;
  linesUnlooked_ = 0;
  if (clock_() < batchDue_ - std::chrono::milliseconds(kBatchEarlyMs)) return;
  // Due about now: shown once this turn has taken the rest of its burst, without a wait.
  batchThisTurn_ = true;
  batchTimer_.start(0);
}

void LogView::RepaintWithNextBatch(QWidget* widget) {
  if (!repaintWithBatch_.contains(widget)) repaintWithBatch_.append(widget);
  ExpectBatch();
}

void LogView::RepaintBatchedWidgets() {
  if (batchStart_) {
    batchStart_();
    // What it changed is marked for this batch, not the next one.
    batchTimer_.stop();
  }
  // Marked for the same paint as the lines that follow.
  const QList<QPointer<QWidget>> widgets = std::exchange(repaintWithBatch_, {});
  for (const QPointer<QWidget>& widget : widgets) {
    if (!widget) continue;
    // What it shows is still right: its updates (held back without children) come back without
    // a paint.
    if (unchanged_ && unchanged_(widget) && widget->findChildren<QWidget*>().isEmpty()) {
      widget->setAttribute(Qt::WA_UpdatesDisabled, false);
      continue;
    }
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
    top_ = {gone, 0, 0};
  ExpectBatch();
}

void LogView::TextReset() {
  batchTimer_.stop();
  RepaintBatchedWidgets();
  top_ = {};
  dragBegin_ = dragEnd_ = findOrigin_ = {};
  ++textGeneration_;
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

void LogView::ForgetLayouts() const {
  pictures_.clear();
  pictureBytes_ = 0;
  layouts_.clear();
  layoutCharacters_ = 0;
}

void LogView::SetTextPictures(bool on) {
  textPictures_ = on;
  pictures_.clear();
  pictureBytes_ = 0;
  viewport()->update();
}

bool LogView::DrawPicture(QPainter& painter, const QTextLayout& layout, QPointF origin) const {
  if (!textPictures_ || layout.lineCount() != 1 || viewport()->devicePixelRatioF() != 1.0)
    return false;
  const QBrush& background = viewport()->palette().brush(viewport()->backgroundRole());
  if (background.style() != Qt::SolidPattern) return false;
  // Painted in the format of what the painter paints on (the window's picture, or a grab), so
  // that the text blends as it would there.
  const QPaintDevice* device =
      painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  QImage::Format format = QImage::Format_Invalid;
  if (device && device->devType() == QInternal::Image)
    format = static_cast<const QImage*>(device)->format();
  else if (device && device->devType() == QInternal::Pixmap)
    format = static_cast<const QPixmap*>(device)->hasAlphaChannel()
                 ? QImage::Format_ARGB32_Premultiplied
                 : QImage::Format_RGB32;
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
  const QPointF fraction = origin - whole;
  const QRgb pen = painter.pen().color().rgba();
  const QRgb base = background.color().rgba();
  auto found = pictures_.find(&layout);
  if (found == pictures_.end() || found->fraction != fraction || found->pen != pen ||
      found->base != base || found->image.format() != format) {
    if (found != pictures_.end()) {
      pictureBytes_ -= found->image.sizeInBytes();
      pictures_.erase(found);
    }
    if (pictureBytes_ > kMaxPictureBytes) {
      pictures_.clear();
      pictureBytes_ = 0;
    }
    // The row's full height, and the width of its text with some slack: the text is drawn on
    // the background as the view's own paint would draw it there.
    const QTextLine row = layout.lineAt(0);
    const QRect box = QRectF(row.x(), row.y(), row.naturalTextWidth(), row.height())
                          .translated(fraction)
                          .toAlignedRect()
                          .adjusted(-kPictureSlack, 0, kPictureSlack, 0);
    if (box.isEmpty()) return false;
    TextPicture picture{QImage(box.size(), format), box.topLeft(), fraction, pen, base};
    picture.image.fill(background.color());
    QPainter text(&picture.image);
    text.setRenderHints(painter.renderHints());
    text.setPen(painter.pen());
    layout.draw(&text, fraction - QPointF(box.topLeft()));
    text.end();
    pictureBytes_ += picture.image.sizeInBytes();
    found = pictures_.insert(&layout, std::move(picture));
  }
  painter.drawImage(whole.toPoint() + found->offset, found->image);
  return true;
}

const QTextLayout& LogView::LayoutOfText(const QString& text) const {
  const qreal width = TextWidth();
  if (width != layoutWidth_ || layouts_.size() > kMaxLayouts ||
      layoutCharacters_ > kMaxLayoutCharacters) {
    ForgetLayouts();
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
  layoutCharacters_ += text.size();
  return **layouts_.insert(text, std::move(layout));
}

const LogView::Pieces* LogView::LongLine(int line) const {
  const std::string_view bytes = editor_.Line(line);
  // No more bytes than kPieceLength, no more characters either.
  if (bytes.size() <= static_cast<std::size_t>(kPieceLength)) return nullptr;
  const LongLineKey key{line + 1 == LineCount() ? kTailSerial : SerialOf(line), textGeneration_};
  for (const auto& [kept, pieces] : longLines_)
    if (kept == key) return pieces.get();
  std::erase_if(longLines_,
                [&](const auto& kept) { return kept.first.generation != key.generation; });
  if (longLines_.size() >= kLongLinesKept) longLines_.erase(longLines_.begin());
  auto pieces = std::make_shared<Pieces>();
  CutIntoPieces(bytes, pieces->columns, pieces->bytes);
  return longLines_.emplace_back(key, std::move(pieces)).second.get();
}

int LogView::PieceCount(int line) const {
  const Pieces* pieces = LongLine(line);
  return pieces ? static_cast<int>(pieces->columns.size()) : 1;
}

LogView::Span LogView::PieceSpan(int line, int piece) const {
  const std::size_t size = editor_.Line(line).size();
  const Pieces* pieces = LongLine(line);
  if (!pieces) return {0, 0, size};
  const std::size_t i =
      std::min(static_cast<std::size_t>(std::max(piece, 0)), pieces->bytes.size() - 1);
  return {pieces->columns[i], pieces->bytes[i],
          i + 1 < pieces->bytes.size() ? pieces->bytes[i + 1] : size};
}

int LogView::PieceAt(int line, int column) const {
  const Pieces* pieces = LongLine(line);
  if (!pieces) return 0;
  const auto after = std::upper_bound(pieces->columns.begin(), pieces->columns.end(), column);
  return std::max(0, static_cast<int>(after - pieces->columns.begin()) - 1);
}

const QTextLayout& LogView::PieceLayout(int line, int piece) const {
  const Span span = PieceSpan(line, piece);
  const std::string_view bytes = editor_.Line(line).substr(span.begin, span.end - span.begin);
  return LayoutOfText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

int LogView::RowsOf(int line, int piece) const {
  return std::max(1, PieceLayout(line, piece).lineCount());
}

LogView::Row LogView::LastRow(int line) const {
  const int piece = PieceCount(line) - 1;
  return {line, piece, RowsOf(line, piece) - 1};
}

qreal LogView::HeightWithin(int line, qreal room) const {
  qreal height = 0;
  for (int piece = PieceCount(line) - 1; piece >= 0 && height <= room; --piece)
    height += PieceLayout(line, piece).boundingRect().height();
  return height;
}

int LogView::CursorAt(int line, int piece, const QTextLayout& layout, int row, qreal x) const {
  const QTextLine at = layout.lineAt(row);
  const int cursor = at.xToCursor(x);
  const int end = at.textStart() + at.textLength();
  // The layout keeps the cursor off the end of its own wrapped rows; a piece's last row is one
  // when the line goes on in the next piece, whose first row starts at that place.
  if (row + 1 == layout.lineCount() && piece + 1 < PieceCount(line) && cursor >= end &&
      end > at.textStart())
    return end - 1;
  return cursor;
}

qreal LogView::RowHeight(Row row) const {
  const QTextLayout& layout = PieceLayout(row.line, row.piece);
  if (row.row >= layout.lineCount()) return QFontMetricsF(font()).lineSpacing();
  return layout.lineAt(row.row).height();
}

qreal LogView::TopY() const {
  if (top_ == Row{}) return kMargin;
  const QTextLayout& layout = PieceLayout(top_.line, top_.piece);
  if (top_.row <= 0 || top_.row >= layout.lineCount()) return 0;
  return -layout.lineAt(top_.row).y();
}

std::optional<LogView::Row> LogView::NextRow(Row row) const {
  if (row.row + 1 < RowsOf(row.line, row.piece)) return Row{row.line, row.piece, row.row + 1};
  if (row.piece + 1 < PieceCount(row.line)) return Row{row.line, row.piece + 1, 0};
  if (row.line + 1 < LineCount()) return Row{row.line + 1, 0, 0};
  return std::nullopt;
}

std::optional<LogView::Row> LogView::PreviousRow(Row row) const {
  if (row.row > 0) return Row{row.line, row.piece, row.row - 1};
  if (row.piece > 0) return Row{row.line, row.piece - 1, RowsOf(row.line, row.piece - 1) - 1};
  if (row.line > 0) return LastRow(row.line - 1);
  return std::nullopt;
}

LogView::Row LogView::RowOf(Position position) const {
  const int piece = PieceAt(position.line, position.column);
  const QTextLayout& layout = PieceLayout(position.line, piece);
  const QTextLine line =
      layout.lineForTextPosition(position.column - PieceSpan(position.line, piece).column);
  return {position.line, piece,
          line.isValid() ? line.lineNumber() : std::max(0, layout.lineCount() - 1)};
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
    const qreal height = HeightWithin(line, visible - y);
    if (y + height > visible) break;
    y += height;
  }
  if (line < 0) return {};
  if (line < lines - 1) return {line + 1, 0, 0};
  // The last line alone is taller than the viewport: its last rows that fit stand at the foot.
  Row top = LastRow(line);
  y = RowHeight(top);
  for (std::optional<Row> previous = PreviousRow(top);
       previous && previous->line == line && y + RowHeight(*previous) <= visible;
       previous = PreviousRow(top)) {
    y += RowHeight(*previous);
    top = *previous;
  }
  return top;
}

int LogView::RowsInSight() const {
  const qreal height = QFontMetricsF(font()).lineSpacing();
  return std::max(1, static_cast<int>(VisibleHeight() / std::ceil(height)));
}

void LogView::UpdateScrollBar() {
  const Row max = MaxTop();
  if (top_ > max) top_ = max;
  // An edit may leave the line the top stands on with fewer pieces than before.
  if (const int pieces = PieceCount(top_.line); top_.piece >= pieces)
    top_ = {top_.line, pieces - 1, 0};
  LogScrollBar* bar = BarOf(*this);
  // Set without its signals: the scroll area answers a change of range with a queued call to
  // show or hide its bars, an event posted to itself with every batch, and this view's bars are
  // shown or hidden for good. A value the view sets itself is the top it already stands on.
  const QSignalBlocker quiet(bar);
  // And without the repaint each change asks for, which the bar gets only if it looks different
  // now (unless a batch holds it back, see HoldScrollBarPaint).
  const bool painting = bar->updatesEnabled();
  if (painting) bar->setAttribute(Qt::WA_UpdatesDisabled, true);
  bar->setRange(0, max.line);
  bar->setPageStep(std::max(1, LineCount() - max.line));
  bar->setValue(top_.line);
  if (!painting) return;
  bar->setAttribute(Qt::WA_UpdatesDisabled, false);
  if (!bar->LooksAsPainted()) bar->update();
}

void LogView::scrollContentsBy(int, int) {
  // The operator moved the bar: its value is the top line.
  top_ = {verticalScrollBar()->value(), 0, 0};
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
void LogView::ForEachPieceInSight(Visit&& visit) const {
  const qreal bottom = viewport()->height();
  const int lines = LineCount();
  qreal y = TopY();
  for (int line = std::min(top_.line, lines - 1); line < lines && y < bottom; ++line) {
    const int pieces = PieceCount(line);
    for (int piece = line == top_.line ? std::min(top_.piece, pieces - 1) : 0;
         piece < pieces && y < bottom; ++piece) {
      const QTextLayout& layout = PieceLayout(line, piece);
      if (!visit(line, piece, PieceSpan(line, piece).column, y, layout)) return;
      y += layout.boundingRect().height();
    }
  }
}

void LogView::EnsureVisible(Position position) {
  const Row target = RowOf(editor_.Clamped(position));
  if (target < top_) return ScrollTo(target);
  // As far down as the foot of the last page: the margin below is kept clear.
  const qreal height = VisibleHeight();
  // Far below the top it cannot be in sight; near it, look.
  if (target.line - top_.line <= RowsInSight() + 1) {
    qreal y = TopY() + PieceLayout(top_.line, top_.piece).lineAt(std::max(0, top_.row)).y();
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
  int lastPiece = top_.piece;
  ForEachPieceInSight([&](int line, int piece, int column, qreal y, const QTextLayout& layout) {
    lastLine = line;
    lastPiece = piece;
    const qreal bottom = y + layout.boundingRect().height();
    if (point.y() >= bottom) return true;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine row = layout.lineAt(i);
      if (point.y() < y + row.y() + row.height() || i + 1 == layout.lineCount()) {
        found = Position{line, column + CursorAt(line, piece, layout, i, point.x() - kMargin)};
        return false;
      }
    }
    return false;
  });
  if (found) return *found;
  // Below the last line in sight: its end, or its last row when more lines follow.
  if (lastLine + 1 >= LineCount() && lastPiece + 1 >= PieceCount(lastLine))
    return editor_.LineEnd(lastLine);
  const QTextLayout& layout = PieceLayout(lastLine, lastPiece);
  const int row = layout.lineCount() - 1;
  return {lastLine, PieceSpan(lastLine, lastPiece).column +
                        CursorAt(lastLine, lastPiece, layout, row, point.x() - kMargin)};
}

std::optional<QPoint> LogView::PointOf(Position position) const {
  position = editor_.Clamped(position);
  const int piece = PieceAt(position.line, position.column);
  std::optional<QPoint> point;
  ForEachPieceInSight([&](int line, int at, int column, qreal y, const QTextLayout& layout) {
    if (line < position.line || (line == position.line && at < piece)) return true;
    if (line != position.line || at != piece) return false;
    const QTextLine row = layout.lineForTextPosition(position.column - column);
    if (!row.isValid()) return false;
    point = QPointF(kMargin + row.cursorToX(position.column - column), y + row.y()).toPoint();
    return false;
  });
  return point;
}

QRect LogView::CharacterRect(Position position) const {
  position = editor_.Clamped(position);
  const int piece = PieceAt(position.line, position.column);
  QRect rect;
  ForEachPieceInSight([&](int line, int at, int column, qreal y, const QTextLayout& layout) {
    if (line < position.line || (line == position.line && at < piece)) return true;
    if (line != position.line || at != piece) return false;
    const int cursor = position.column - column;
    const QTextLine row = layout.lineForTextPosition(cursor);
    if (!row.isValid()) return false;
    const qreal x = row.cursorToX(cursor);
    const int next = layout.nextCursorPosition(cursor);
    qreal width = next > cursor ? row.cursorToX(next) - x : 0;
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
    ForgetLayouts();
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

QList<QPair<int, int>> LogView::MatchesIn(int line, int piece) const {
  QList<QPair<int, int>> matches;
  if (!search_) return matches;
  const std::string_view bytes = editor_.Line(line);
  const Span span = PieceSpan(line, piece);
  // Looked for from the start of the piece before, so that a match begun there shows here too,
  // each in the whole line, so that a pattern's anchors and word boundaries read the line as it
  // is. (A match of a pattern that begins further back than that is not highlighted here.)
  const Span from = piece > 0 ? PieceSpan(line, piece - 1) : span;
  const int length = Utf16Length(bytes.substr(span.begin, span.end - span.begin));
  // Columns counted on from match to match, relative to the piece.
  std::size_t at = from.begin;
  int column = from.column - span.column;
  const auto columnOf = [&](std::size_t byte) {
    column += Utf16Length(bytes.substr(at, byte - at));
    at = byte;
    return column;
  };
  for (std::optional<LineSearch::Match> m = search_->Next(bytes, from.begin);
       m && m->begin < span.end; m = search_->Next(bytes, m->end)) {
    const int begin = std::max(0, columnOf(m->begin));
    const int end = std::min(length, columnOf(m->end));
    if (end > begin) matches.append({begin, end - begin});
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
  const int caretPiece = PieceAt(caret.line, caret.column);
  ForEachPieceInSight([&](int line, int piece, int column, qreal y, const QTextLayout& layout) {
    const QRectF bounds = layout.boundingRect().translated(kMargin, y);
    if (bounds.bottom() < area.top() || bounds.top() > area.bottom()) return true;
    QList<QTextLayout::FormatRange> formats;
    if (search_) {
      for (const auto& [begin, length] : MatchesIn(line, piece))
        formats.append({begin, length, found});
    }
    if (from != to && from.line <= line && line <= to.line) {
      const int length = static_cast<int>(layout.text().size());
      // A selected line end shows as a blank's width after the line.
      const int past = piece + 1 == PieceCount(line) ? length + 1 : length;
      const int begin = line == from.line ? std::max(0, from.column - column) : 0;
      const int end = line == to.line ? std::min(past, to.column - column) : past;
      if (end > begin) formats.append({begin, end - begin, selected});
    }
    const bool single = PieceCount(line) == 1;
    if (!single || !formats.isEmpty() || !DrawPicture(painter, layout, QPointF(kMargin, y)))
      DrawPiece(painter, layout, QPointF(kMargin, y), formats, area, !single);
    if (caretShown_ && line == caret.line && piece == caretPiece)
      layout.drawCursor(&painter, QPointF(kMargin, y), caret.column - column, 1);
    return true;
  });
}

void LogView::DrawPiece(QPainter& painter, const QTextLayout& layout, QPointF origin,
                        const QList<QTextLayout::FormatRange>& formats, const QRectF& area,
                        bool rowByRow) const {
  // A format paints something only where its text is on a row drawn: the layout walks every
  // format over every row it draws.
  const auto touching = [&](int from, int to) {
    QList<QTextLayout::FormatRange> kept;
    for (const QTextLayout::FormatRange& format : formats)
      if (format.start < to && format.start + format.length > from) kept.append(format);
    return kept;
  };
  int first = layout.lineCount();
  int last = -1;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine row = layout.lineAt(i);
    if (origin.y() + row.y() > area.bottom()) break;
    if (origin.y() + row.y() + row.height() < area.top()) continue;
    first = std::min(first, i);
    last = i;
  }
  if (last < 0) return;
  if (!rowByRow) {
    // The rows next to those in the area too, which the layout draws as well; a selected line
    // end stands one place past the text.
    const QTextLine from = layout.lineAt(std::max(0, first - 1));
    const QTextLine to = layout.lineAt(std::min(layout.lineCount() - 1, last + 1));
    layout.draw(&painter, origin, touching(from.textStart(), to.textStart() + to.textLength() + 1),
                area);
    return;
  }
  // A piece of a long line may hold a match every few characters: each row is drawn with the
  // formats on it alone, clipped to itself, so that drawing costs what is on each row.
  for (int i = first; i <= last; ++i) {
    const QTextLine row = layout.lineAt(i);
    const QRectF band =
        QRectF(area.left(), origin.y() + row.y(), area.width(), row.height()).intersected(area);
    painter.save();
    painter.setClipRect(band, Qt::IntersectClip);
    layout.draw(&painter, origin, touching(row.textStart(), row.textStart() + row.textLength() + 1),
                band);
    painter.restore();
  }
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
    const int piece = PieceAt(position.line, position.column);
    const int column = PieceSpan(position.line, piece).column;
    const QTextLayout& layout = PieceLayout(position.line, piece);
    return {position.line, column + layout.nextCursorPosition(position.column - column,
                                                              word ? QTextLayout::SkipWords
                                                                   : QTextLayout::SkipCharacters)};
  }
  if (position.line + 1 < LineCount()) return {position.line + 1, 0};
  return end;
}

LogView::Position LogView::PreviousCharacter(Position position, bool word) const {
  if (position.column > 0) {
    // At a piece's start, what goes before it is the end of the piece before.
    const int piece = PieceAt(position.line, position.column - 1);
    const int column = PieceSpan(position.line, piece).column;
    const QTextLayout& layout = PieceLayout(position.line, piece);
    return {position.line,
            column + layout.previousCursorPosition(
                         position.column - column,
                         word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters)};
  }
  if (position.line > 0) return editor_.LineEnd(position.line - 1);
  return position;
}

LogView::Position LogView::RowStart(Position position) const {
  const int piece = PieceAt(position.line, position.column);
  const int column = PieceSpan(position.line, piece).column;
  const QTextLine row =
      PieceLayout(position.line, piece).lineForTextPosition(position.column - column);
  return {position.line, column + (row.isValid() ? row.textStart() : 0)};
}

LogView::Position LogView::RowEnd(Position position) const {
  const int piece = PieceAt(position.line, position.column);
  const int column = PieceSpan(position.line, piece).column;
  const QTextLayout& layout = PieceLayout(position.line, piece);
  const QTextLine row = layout.lineForTextPosition(position.column - column);
  if (!row.isValid()) return editor_.LineEnd(position.line);
  int end = row.textStart() + row.textLength();
  // A wrapped row ends before the blank it broke at; so does a piece's last row when the line
  // goes on in the next piece, whose first row starts at its end.
  const bool wrapped =
      row.lineNumber() + 1 < layout.lineCount() || piece + 1 < PieceCount(position.line);
  if (wrapped && end > row.textStart()) --end;
  return {position.line, column + end};
}

LogView::Position LogView::MoveRows(Position position, int rows) {
  if (!caretX_) {
    const int piece = PieceAt(position.line, position.column);
    const int column = position.column - PieceSpan(position.line, piece).column;
    const QTextLine row = PieceLayout(position.line, piece).lineForTextPosition(column);
    caretX_ = row.isValid() ? row.cursorToX(column) : 0;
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
  const QTextLayout& layout = PieceLayout(at.line, at.piece);
  return {at.line, PieceSpan(at.line, at.piece).column +
                       CursorAt(at.line, at.piece, layout, at.row, *caretX_)};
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
  // The frame repainted over a held scroll bar (the focus coming or going, the panel behind
  // repainted) leaves the bar's place painted without it: it is painted again when let go,
  // however it looks.
  if (event->type() == QEvent::Paint && !verticalScrollBar()->updatesEnabled()) {
    const QWidget* bar = verticalScrollBar();
    const QRect place(bar->mapTo(this, QPoint(0, 0)), bar->size());
    if (static_cast<QPaintEvent*>(event)->region().intersects(place)) scrollBarOverpainted_ = true;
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
  ++textGeneration_;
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
