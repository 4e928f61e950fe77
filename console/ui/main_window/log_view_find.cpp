// The monitor's Find, its context menu and Save Monitor As.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <string>

#include "console/main_window/monitor_save.h"
#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view.h"

namespace vc {
namespace {

// Work a slice may do before it lets the events in: a frame at 60 Hz and some.
constexpr qint64 kSliceMs = 8;
// Lines between looks at the clock.
constexpr int kLinesPerLook = 256;

}  // namespace

void LogView::LayoutFindBar() {
  const int height = findBar_->isVisibleTo(this) ? findBar_->sizeHint().height() : 0;
  if (viewportMargins().bottom() != height) setViewportMargins(0, 0, 0, height);
  if (height == 0) return;
  // Under the text, beside the scroll bar, which keeps its full height.
  const QRect text = viewport()->geometry();
  findBar_->setGeometry(text.left(), text.bottom() + 1, text.width(), height);
}

void LogView::OpenFind() {
  const Position from = editor_.SelectionStart();
  const Position to = editor_.SelectionEnd();
  findOrigin_ = from;
  const bool wasOpen = findBar_->isVisible();
  if (!wasOpen) {
    findBar_->show();
    LayoutFindBar();
    EnsureVisible(Caret());
  }
  // A selection within one line is what the operator wants to find.
  if (from != to && from.line == to.line && SelectedText() != findBar_->Query())
    findBar_->SetQuery(SelectedText());
  else if (!wasOpen)
    QueryChanged();
  findBar_->FocusQuery();
}

void LogView::CloseFind() {
  const bool hadFocus = findBar_->isAncestorOf(QApplication::focusWidget());
  findBar_->hide();
  LayoutFindBar();
  search_.reset();
  hunt_.reset();
  currentMatch_.reset();
  sliceTimer_.stop();
  // The count keeps a record for each line with a match: a search that matched a full log holds
  // 16 MB of them, let go with the search rather than at the next one.
  std::deque<Counted>().swap(counted_);
  countDone_ = false;
  UpdateScrollBar();
  viewport()->update();
  if (hadFocus || !hasFocus()) setFocus(Qt::OtherFocusReason);
}

void LogView::QueryChanged() {
  hunt_.reset();
  currentMatch_.reset();
  const std::string query = findBar_->Query().toStdString();
  auto search = std::make_shared<const LineSearch>(
      query, findBar_->PatternMode() ? LineSearch::Kind::Pattern : LineSearch::Kind::Text);
  viewport()->update();
  if (!search->Valid()) {
    search_.reset();
    sliceTimer_.stop();
    if (query.empty())
      findBar_->ShowCount(QString(), false);
    else
      findBar_->ShowCount(tr("Bad pattern"), true, QString::fromStdString(search->Error()));
    return;
  }
  search_ = std::move(search);
  StartCount();
  // As the operator types, the match grows from where the search began.
  StartSearch(Direction::Forward, findOrigin_);
}

void LogView::FindNext() {
  // F3 with the bar closed opens it on what it held, and looks for that from the caret.
  if (!search_) return OpenFind();
  StartSearch(Direction::Forward, editor_.SelectionEnd());
}

void LogView::FindPrevious() {
  if (!search_) return FindNext();
  StartSearch(Direction::Backward, editor_.SelectionStart());
}

void LogView::StartCount() {
  counted_.clear();
  countedDropped_ = 0;
  countedTotal_ = 0;
  countFrom_ = OldestSerial();
  countDone_ = false;
  tailMatches_ = 0;
  if (!sliceTimer_.isActive()) sliceTimer_.start();
}

void LogView::StartSearch(Direction direction, Position from) {
  if (!search_) return;
  hunt_ = Hunt{direction, editor_.Clamped(from), true, LineCount() + 1};
  // The first slice at once: in a log of ordinary size that is the whole search.
  RunSlice();
}

std::int64_t LogView::OldestSerial() const {
  // Lines 0 to LineCount() - 2; the last line is the tail, which has no serial.
  return SerialOf(LineCount() - 2);
}

void LogView::DropCountedBelow(std::int64_t oldest) const {
  while (!counted_.empty() && counted_.front().serial < oldest) {
    countedDropped_ = counted_.front().total;
    counted_.pop_front();
  }
}

void LogView::RunSlice() {
  sliceTimer_.stop();
  if (!search_) return;
  QElapsedTimer clock;
  clock.start();
  const bool found = !hunt_ || SearchSlice(clock);
  const bool counted = !found || countDone_ || CountSlice(clock);
  if (!found || !counted) sliceTimer_.start();
  ShowCount();
}

bool LogView::SearchSlice(const QElapsedTimer& clock) {
  for (int looked = 1; hunt_->linesLeft > 0; ++looked) {
    Hunt& hunt = *hunt_;
    hunt.at = editor_.Clamped(hunt.at);
    const std::string_view bytes = editor_.Line(hunt.at.line);
    const bool forward = hunt.direction == Direction::Forward;
    const std::size_t from = hunt.first ? Utf8Offset(bytes, hunt.at.column)
                             : forward  ? 0
                                        : bytes.size() + 1;
    const std::optional<LineSearch::Match> match =
        forward ? search_->Next(bytes, from) : search_->Previous(bytes, from);
    if (match) {
      const int line = hunt.at.line;
      hunt_.reset();
      ShowMatch({line, Utf16Length(bytes.substr(0, match->begin))},
                {line, Utf16Length(bytes.substr(0, match->end))});
      return true;
    }
    // On to the next line, round past either end.
    const int lines = LineCount();
    hunt.first = false;
    hunt.at = {forward ? (hunt.at.line + 1) % lines : (hunt.at.line + lines - 1) % lines, 0};
    --hunt.linesLeft;
    if (looked % kLinesPerLook == 0 && clock.elapsed() >= kSliceMs) return false;
  }
  hunt_.reset();
  return true;
}

bool LogView::CountSlice(const QElapsedTimer& clock) {
  const std::int64_t oldest = OldestSerial();
  DropCountedBelow(oldest);
  countFrom_ = std::max(countFrom_, oldest);
  for (int looked = 1; countFrom_ <= topSerial_; ++looked) {
    const std::size_t matches =
        search_->Count(editor_.Line(static_cast<int>(topSerial_ - countFrom_)));
    if (matches) {
      countedTotal_ += matches;
      counted_.push_back({countFrom_, countedTotal_});
    }
    ++countFrom_;
    if (looked % kLinesPerLook == 0 && clock.elapsed() >= kSliceMs) return false;
  }
  tailMatches_ = search_->Count(editor_.Line(LineCount() - 1));
  countDone_ = true;
  return true;
}

std::optional<std::size_t> LogView::MatchCount() const {
  if (!search_ || !countDone_) return std::nullopt;
  DropCountedBelow(OldestSerial());
  return static_cast<std::size_t>(countedTotal_ - countedDropped_) + tailMatches_;
}

std::optional<std::size_t> LogView::MatchOrdinal(Position begin) const {
  const std::optional<std::size_t> total = MatchCount();
  if (!total) return std::nullopt;
  // Matches in the lines above, newest first: every line counted after this one.
  std::uint64_t above = countedTotal_ - countedDropped_;
  if (begin.line < LineCount() - 1) {
    const std::int64_t serial = SerialOf(begin.line);
    const auto after =
        std::upper_bound(counted_.begin(), counted_.end(), serial,
                         [](std::int64_t s, const Counted& counted) { return s < counted.serial; });
    const std::uint64_t upTo =
        after == counted_.begin() ? countedDropped_ : std::prev(after)->total;
    above = countedTotal_ - upTo;
  }
  const std::string_view bytes = editor_.Line(begin.line);
  const std::size_t at = Utf8Offset(bytes, begin.column);
  std::size_t within = 0;
  for (std::optional<LineSearch::Match> m = search_->Next(bytes); m && m->begin < at;
       m = search_->Next(bytes, m->end))
    ++within;
  return static_cast<std::size_t>(above) + within + 1;
}

void LogView::ShowMatch(Position begin, Position end) {
  Select(begin, end);
  currentMatch_ = {begin, end};
  EnsureVisible(end);
  EnsureVisible(begin);
}

void LogView::ShowCount() {
  if (!findBar_->isVisible()) return;
  if (!search_) return;
  const std::optional<std::size_t> total = MatchCount();
  if (!total) {
    findBar_->ShowCount(tr("%L1…").arg(countedTotal_ - countedDropped_), false);
    return;
  }
  if (*total == 0) {
    findBar_->ShowCount(tr("No matches"), true);
    return;
  }
  const bool onMatch =
      currentMatch_ && currentMatch_->first == Anchor() && currentMatch_->second == Caret();
  const std::optional<std::size_t> ordinal = onMatch ? MatchOrdinal(Anchor()) : std::nullopt;
  if (ordinal)
    findBar_->ShowCount(tr("%L1/%L2").arg(*ordinal).arg(*total), false);
  else
    findBar_->ShowCount(*total == 1 ? tr("1 match") : tr("%L1 matches").arg(*total), false);
}

// --- Context menu and Save -----------------------------------------------------------------

QMenu* LogView::CreateContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("monitorMenu"));
  const auto add = [menu](const QString& text, const char* name, QKeySequence keys) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    // Shown as a reminder; the keys themselves are the monitor's.
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
  };
  QAction* copy = add(tr("&Copy"), "monitorCopy", QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  connect(copy, &QAction::triggered, this, &LogView::Copy);
  QAction* all = add(tr("Select &All"), "monitorSelectAll", QKeySequence::SelectAll);
  connect(all, &QAction::triggered, this, &LogView::SelectAll);
  menu->addSeparator();
  QAction* find = add(tr("&Find…"), "monitorFind", QKeySequence::Find);
  connect(find, &QAction::triggered, this, &LogView::OpenFind);
  QAction* save = add(tr("&Save Monitor As…"), "monitorSave", QKeySequence());
  connect(save, &QAction::triggered, this, &LogView::SaveAs);
  return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void LogView::SetSaveDialogs(FileDialogs& dialogs, MessageBoxes& boxes,
                             std::vector<KeptFile> kept) {
  save_ = std::make_unique<MonitorSave>(dialogs, boxes, files_,
                                        QFile::encodeName(QDir::homePath()).toStdString());
  save_->KeepFrom(std::move(kept));
}

void LogView::SaveAs() {
  if (save_) save_->SaveAs(log_);
}

}  // namespace vc
