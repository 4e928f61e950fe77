#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/main_window/monitor_save.h"
#include "console/monitor/log_search.h"
#include "console/monitor/monitor_editor.h"
#include "console/monitor/monitor_log.h"
#include "console/platform/platform.h"
#include "host/file_layer.h"

class QMenu;
class QPainter;

namespace vc {

class LogFindBar;

// The Serial I/O Monitor: a view that paints the lines in sight straight from a MonitorLog, and
// routes the operator's keys and mouse to the caret, selection and edits of a MonitorEditor over
// it; only what needs the lines laid out (rows, the place under the mouse, characters and words
// as the layout finds them) is worked out here. Nothing is kept per line, so a line costs the
// view the same with a million lines in the log as with a thousand, and only lines on the screen
// are ever laid out.
//
// A line far longer than any the device sends (the operator's paste, a loaded text) is laid out
// in pieces of about kPieceLength characters, each a layout of its own that wraps on its own
// rows: only the pieces in sight are laid out, and Find highlights what they hold, so painting
// such a line costs what is in sight, never the whole line.
//
// New lines reach the screen together, a few tens of times a second at most: one repaint for
// however many bytes came in meanwhile (see MonitorEditor::ShowPending). The last line is the
// log's tail (normally empty), where the operator's typing after the last line end goes.
//
// Find (Ctrl+F) opens a bar at the view's foot. The count of matches and the way to the next one
// are worked out in slices between events, so that a million lines never freeze the window.
class LogView : public QAbstractScrollArea, private MonitorEditor::Listener {
  Q_OBJECT

 public:
  static constexpr int kBatchIntervalMs = 30;
  // Bytes come in bursts (a UART's FIFO, a USB adapter's latency timer), each burst read in a
  // turn of its own. A batch is shown with the lines of the first burst that comes from
  // kBatchEarlyMs before it is due to kBatchLateMs after, in that burst's turn, rather than woken
  // for on its own between two bursts; the timer shows it when no burst comes by then.
  static constexpr int kBatchEarlyMs = 2;
  static constexpr int kBatchLateMs = 6;
  // The clock is looked at every this many lines: a burst at line rate brings tens of them, and
  // a flood a million, where a look at every line would cost a tenth of what a line costs.
  static constexpr int kLinesPerLook = 8;
  // While lines stream in, the scroll bar (whose range grows with every batch) is repainted this
  // often at most; a batch paints the text alone.
  static constexpr int kScrollBarIntervalMs = 250;
  // Blank space around the text, as an ordinary text box has.
  static constexpr int kMargin = 4;
  // A line longer than this, in UTF-16 units, is laid out in pieces about this long. Laying out
  // a line without a blank costs the square of its length; a piece this long, a few
  // milliseconds. Device lines and ordinary text are far shorter and are laid out whole.
  static constexpr int kPieceLength = 4096;

  // A place in the text as shown: a line and a column in UTF-16 units.
  using Position = MonitorEditor::Position;

  explicit LogView(MonitorLog& log, QWidget* parent = nullptr);
  ~LogView() override;

  // Shows the lines that wait for the next batch now.
  void FlushPendingLines();

  // Repaints `widget` with the next batch of lines (within one batch interval when no line is
  // due), so that the window is painted once per batch however many bytes changed it.
  void RepaintWithNextBatch(QWidget* widget);
  // Asked of each such widget as the batch paints: true when it looks as it was painted last
  // (a lamp lit and put out again, a box locked and unlocked within the batch). Such a widget is
  // left as it is on the screen, not painted again.
  void SetUnchangedTest(std::function<bool(QWidget*)> unchanged) {
    unchanged_ = std::move(unchanged);
  }
  // Run first thing in each batch, before its widgets are asked and painted: changes held for
  // the batch are made to the widgets then.
  void SetBatchStart(std::function<void()> start) { batchStart_ = std::move(start); }
  // A batch is on its way, of lines or of widgets to repaint.
  bool BatchPending() const { return batchTimer_.isActive(); }
  // The time a batch's due time is reckoned in; the steady clock unless a test sets its own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Lines have come that the next batch shows.
  bool LinesPending() const { return editor_.Pending() > 0; }

  // The text as shown: lines newest first, the log's tail last.
  int LineCount() const;
  QString LineText(int line) const;
  // All lines joined by "\n".
  QString Text() const;

  Position Caret() const { return editor_.Caret(); }
  Position Anchor() const { return editor_.Anchor(); }
  bool HasSelection() const { return editor_.HasSelection(); }
  QString SelectedText() const;
  // Puts the caret at `caret`, the selection running from `anchor`; both are kept in the text.
  void Select(Position anchor, Position caret);
  void SetCaret(Position caret) { Select(caret, caret); }
  void SelectAll();
  void Copy() const;
  void Cut();
  void Paste();
  // Types `text` over the selection, as the operator's keys and pastes do.
  void InsertText(const QString& text);

  // The first line in sight.
  int TopLine() const { return top_.line; }
  // The position under `point` (viewport coordinates), and the top left of the caret's place at
  // `position` when its line is in sight.
  Position PositionAt(QPoint point) const;
  std::optional<QPoint> PointOf(Position position) const;

  // Offsets into the text as shown, in UTF-16 units with one "\n" between lines: what tools that
  // read the window through accessibility count in.
  int CharacterCount() const;
  int OffsetOf(Position position) const;
  Position PositionAtOffset(int offset) const;
  QString TextBetween(int from, int to) const;
  // Replaces the text between two offsets, as an edit of the operator's.
  void ReplaceBetween(int from, int to, const QString& text);
  // The rectangle of the character at `position`, in viewport coordinates; empty when out of
  // sight.
  QRect CharacterRect(Position position) const;
  void ScrollToShow(Position from, Position to);

  // Find.
  LogFindBar* FindBar() const { return findBar_; }
  void OpenFind();
  void CloseFind();
  void FindNext();
  void FindPrevious();
  // Matches in the whole text once counted; nullopt while the count is under way or nothing is
  // looked for.
  std::optional<std::size_t> MatchCount() const;
  // A search or a count is under way, in slices between events.
  bool Searching() const { return sliceTimer_.isActive(); }

  // Save Monitor As asks for its file in `dialogs` and tells of a failure in `boxes`, and is
  // refused onto the `kept` files (see MonitorSave); until they are given it does nothing.
  void SetSaveDialogs(FileDialogs& dialogs, MessageBoxes& boxes, std::vector<KeptFile> kept = {});
  void SaveAs();

  // The context menu: Copy, Select All, Find…, Save Monitor As…; made afresh each time.
  QMenu* CreateContextMenu();

  // A line of one row with nothing on it (no selection, no match) is painted from a picture of
  // its text, made the first time it is in sight, rather than glyph by glyph: device lines
  // repeat, and a stream brings a screen of new ones with every batch. Off, every line is drawn
  // as text (for a comparison of the two).
  void SetTextPictures(bool on);
  int TextPictureCount() const { return static_cast<int>(pictures_.size()); }

 signals:
  // `count` new lines came into sight at the top with a batch. The benchmarks' probe counts the
  // lines the log gains, from outside the program, by this.
  void linesShown(int count);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // A visual row: row `row` of piece `piece` of the wrapped line `line`.
  struct Row {
    int line = 0;
    int piece = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };
  // A piece of a line: its first column, and its bytes in the line.
  struct Span {
    int column = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // Where the pieces of a long line start, in columns and in bytes; the first at 0.
  struct Pieces {
    std::vector<int> columns;
    std::vector<std::size_t> bytes;
  };
  // How the mouse extends a selection it started.
  enum class DragUnit { None, Character, Word, Line };
  enum class Direction { Forward, Backward };

  void LineWaiting() override;
  // A batch on its way, due kBatchIntervalMs from now, unless one is already.
  void ExpectBatch();
  void LinesMoved(const MonitorEditor::LineShift& shift) override;
  void TextReset() override;

  // Batches and the scroll bar.
  void HoldScrollBarPaint();
  void ReleaseScrollBarPaint();
  // The interval is over: a bar held back meanwhile is painted, and holds the batches of the next
  // interval, so a stream paints it once an interval, not again with the batch that follows.
  void ScrollBarIntervalEnded();
  void RepaintBatchedWidgets();
  void UpdateScrollBar();
  // The places the view keeps besides the editor's caret and anchor follow moved lines.
  void ShiftKeptPositions(const MonitorEditor::LineShift& shift);

  std::int64_t SerialOf(int line) const { return topSerial_ - line; }

  // A line no longer than kPieceLength is one piece, the whole line, and LongLine gives nullptr
  // for it; for a longer line it gives the line's pieces. The layouts of the pieces in sight are
  // kept by their text.
  const Pieces* LongLine(int line) const;
  int PieceCount(int line) const;
  Span PieceSpan(int line, int piece) const;
  // The piece that holds `column`: a piece's end is the next one's start.
  int PieceAt(int line, int column) const;
  const QTextLayout& PieceLayout(int line, int piece) const;
  const QTextLayout& LayoutOfText(const QString& text) const;
  // Draws `layout` at `origin` from its picture; false when it has none to be drawn from.
  bool DrawPicture(QPainter& painter, const QTextLayout& layout, QPointF origin) const;
  void ForgetLayouts() const;
  int RowsOf(int line, int piece) const;
  Row LastRow(int line) const;
  // The height of `line`, laid out no further than needed to find it taller than `room`.
  qreal HeightWithin(int line, qreal room) const;
  // The column in a piece under `x` on its row `row`, kept off the piece's end when more rows
  // follow, as on a wrapped row.
  int CursorAt(int line, int piece, const QTextLayout& layout, int row, qreal x) const;
  qreal RowHeight(Row row) const;
  qreal TextWidth() const;
  qreal TopY() const;
  std::optional<Row> NextRow(Row row) const;
  std::optional<Row> PreviousRow(Row row) const;
  Row RowOf(Position position) const;
  // The height rows may fill: the viewport less its margin and a pixel, as a text box reckons.
  qreal VisibleHeight() const;
  Row MaxTop() const;
  int RowsInSight() const;
  void ScrollTo(Row top);
  void ScrollByRows(int rows);
  void EnsureVisible(Position position);
  // Calls visit(line, piece, its first column, y of its layout's origin, layout) for each piece
  // in sight, top down, until it returns false.
  template <class Visit>
  void ForEachPieceInSight(Visit&& visit) const;

  // Caret and selection, where the layout finds the place.
  Position NextCharacter(Position position, bool word) const;
  Position PreviousCharacter(Position position, bool word) const;
  Position RowStart(Position position) const;
  Position RowEnd(Position position) const;
  Position MoveRows(Position position, int rows);
  std::pair<Position, Position> WordAt(Position position) const;
  void MoveCaret(Position caret, bool select);
  void SelectDragged(Position at);
  void CopyToSelectionClipboard() const;
  void CaretChanged();
  void RestartBlink();
  void UpdateCaretRow();

  // Editing: runs `edit`, one of the editor's edits, handed where to say what it changed while a
  // tool listens, and shows what it did.
  template <class EditCall>
  void Edit(EditCall&& edit);
  bool HandleEditKey(QKeyEvent* event);
  bool HandleMoveKey(QKeyEvent* event);
  bool TakesKey(QKeyEvent* event) const;

  // Find.
  void LayoutFindBar();
  void QueryChanged();
  void StartCount();
  void StartSearch(Direction direction, Position from);
  void RunSlice();
  bool CountSlice(const QElapsedTimer& clock);
  bool SearchSlice(const QElapsedTimer& clock);
  void ShowMatch(Position begin, Position end);
  void ShowCount();
  void DropCountedBelow(std::int64_t oldest) const;
  std::int64_t OldestSerial() const;
  std::optional<std::size_t> MatchOrdinal(Position begin) const;
  // Draws the rows of `layout` that are in `area`, one by one with `rowByRow`.
  void DrawPiece(QPainter& painter, const QTextLayout& layout, QPointF origin,
                 const QList<QTextLayout::FormatRange>& formats, const QRectF& area,
                 bool rowByRow) const;
  // Matches that show in a piece, as columns of the piece and lengths.
  QList<QPair<int, int>> MatchesIn(int line, int piece) const;

  // Accessibility: told only while a tool listens.
  void NotifyInserted(int offset, const QString& text);
  void NotifyRemoved(int offset, const QString& text);

  MonitorLog& log_;
  MonitorEditor editor_;
  // Each line that comes into sight takes the next serial; the serial of the view's line 0.
  std::int64_t topSerial_ = 0;
  QTimer batchTimer_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  // When the batch on its way is due, and whether it goes with the turn now being handled.
  std::chrono::steady_clock::time_point batchDue_;
  bool batchThisTurn_ = false;
  int linesUnlooked_ = 0;
  QList<QPointer<QWidget>> repaintWithBatch_;
  std::function<bool(QWidget*)> unchanged_;
  std::function<void()> batchStart_;
  // Runs while the scroll bar's repaints are held back.
  QTimer scrollBarTimer_;
  // Something was painted over the bar's place while it was held back.
  bool scrollBarOverpainted_ = false;

  Row top_;
  // Where Up and Down keep the caret across rows of different lengths.
  std::optional<qreal> caretX_;
  bool caretShown_ = false;
  QBasicTimer blinkTimer_;

  // Mouse selection: the word or line the drag began on, and where the mouse is.
  DragUnit dragUnit_ = DragUnit::None;
  Position dragBegin_;
  Position dragEnd_;
  QPoint dragPoint_;
  QBasicTimer dragScrollTimer_;
  QElapsedTimer lastDoubleClick_;
  QPoint doubleClickPoint_;
  int wheelRemainder_ = 0;

  // Layouts by text: lines repeat, and those in sight are laid out once. Cleared when the width
  // or the font changes, and when it grows past a few screens.
  mutable QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
  mutable qsizetype layoutCharacters_ = 0;
  mutable qreal layoutWidth_ = -1;
  // Pictures of laid-out text, by layout; they go with the layouts.
  struct TextPicture {
    QImage image;
    // Where the picture's corner stands from the layout's origin, in whole pixels.
    QPoint offset;
    // What it was painted with: the part of a pixel the origin stood past a whole one, the
    // pen, the background and the picture's format.
    QPointF fraction;
    QRgb pen;
    QRgb base;
  };
  mutable QHash<const QTextLayout*, TextPicture> pictures_;
  mutable qsizetype pictureBytes_ = 0;
  bool textPictures_ = true;
  // The pieces of the long lines lately in sight. A line keeps its serial while lines come and
  // go around it, and its text until an edit or a reset, which start a new generation.
  struct LongLineKey {
    std::int64_t serial;
    std::uint64_t generation;
    bool operator==(const LongLineKey&) const = default;
  };
  mutable std::vector<std::pair<LongLineKey, std::shared_ptr<const Pieces>>> longLines_;
  std::uint64_t textGeneration_ = 0;

  // Find: the bar, what is looked for, and the matches counted per line, oldest first.
  LogFindBar* findBar_ = nullptr;
  std::shared_ptr<const LineSearch> search_;
  struct Counted {
    std::int64_t serial;
    std::uint64_t total;  // matches in this line and in every line counted before it
  };
  mutable std::deque<Counted> counted_;
  mutable std::uint64_t countedDropped_ = 0;  // `total` of the last line dropped
  std::uint64_t countedTotal_ = 0;
  std::int64_t countFrom_ = 0;  // the serial counted next
  bool countDone_ = false;
  std::size_t tailMatches_ = 0;
  // A search for the next or previous match under way.
  struct Hunt {
    Direction direction = Direction::Forward;
    Position at;
    bool first = true;
    int linesLeft = 0;
  };
  std::optional<Hunt> hunt_;
  std::optional<std::pair<Position, Position>> currentMatch_;
  // Where the search as you type starts: the start of the selection when Find opened.
  Position findOrigin_;
  QTimer sliceTimer_;

  PosixFileLayer files_;
  std::unique_ptr<MonitorSave> save_;
};

}  // namespace vc
