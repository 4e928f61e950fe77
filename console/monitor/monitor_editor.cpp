/*
 * Keeps the text shown to the operator as a window on the log that starts below the waiting lines,
 * with a caret, an anchor and edits on top. Log callbacks adjust pending_ and the two places
 * before the listener hears of a change. Edits pass through Replace, which builds whole new lines
 * and hands them to the log. Offset questions walk the lines and remember one result, which holds
 * as long as version_ stays the same, so whatever changes the shown text must raise version_.
 */
#include "console/monitor/monitor_editor.h"

#include <utility>
#include <vector>

#include "console/monitor/log_search.h"

namespace vc {
namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every kind of line end the clipboard or an input method may bring is one line end here.
std::string Normalized(std::string_view typed) {
  std::string text;
  text.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::string_view rest = typed.substr(i);
    if (rest.front() == '\r') {
      text += '\n';
      if (rest.size() > 1 && rest[1] == '\n') ++i;
    } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
      text += '\n';
      i += kLineSeparator.size() - 1;
    } else {
      text += rest.front();
    }
  }
  return text;
}

}  // namespace

void MonitorEditor::LineShift::Apply(Position& position) const {
  position.line += down;
  if (!dropped) return;
  if (position.line > *dropped)
    --position.line;
  else if (position.line == *dropped)
    position = {*dropped, 0};
}

MonitorEditor::MonitorEditor(MonitorLog& log) : log_(log) { log_.SetObserver(this); }

MonitorEditor::~MonitorEditor() { log_.SetObserver(nullptr); }

// --- The log's changes ---------------------------------------------------------------------

void MonitorEditor::LinePrepended() {
  // The log already holds the line, so its part count and pending_ rise together: line i still
  // reads the same text, and version_ can stay as it is.
  ++pending_;
  if (listener_) listener_->LineWaiting();
}

MonitorEditor::LineShift MonitorEditor::ShowPending() {
  // From here on Line and LineCount take in the new lines. The listener is not called; the caller
  // gets the shift for the places it keeps itself.
  const LineShift shift{std::exchange(pending_, 0), std::nullopt};
  if (shift.down == 0) return shift;
  ++version_;
  // The text the operator is working on moves down with its lines.
  shift.Apply(caret_);
  shift.Apply(anchor_);
  return shift;
}

// The log calls this after removing its last line. If that line was still waiting, the lines left
// above it wait too, so index is the new count: with four waiting and index 3, three remain.
void MonitorEditor::LineRemoved(std::size_t index) {
  // Lines the view never showed simply never appear.
  if (index < static_cast<std::size_t>(pending_)) {
    pending_ = static_cast<int>(index);
    return;
  }
  // The log's last line went; the tail below it moves up into its place.
  const LineShift shift{0, static_cast<int>(index) - pending_};
  ++version_;
  shift.Apply(caret_);
  shift.Apply(anchor_);
  if (listener_) listener_->LinesMoved(shift);
}

void MonitorEditor::Reset() {
  pending_ = 0;
  ++version_;
  caret_ = anchor_ = {};
  if (listener_) listener_->TextReset();
}

// --- The text as shown ---------------------------------------------------------------------

std::string_view MonitorEditor::Line(int line) const {
  return log_.PartView(static_cast<std::size_t>(line + pending_));
}

int MonitorEditor::LineLength(int line) const { return Utf16Length(Line(line)); }

std::string MonitorEditor::Text() const {
  const int lines = LineCount();
  std::size_t size = static_cast<std::size_t>(lines - 1);
  for (int line = 0; line < lines; ++line) size += Line(line).size();
  std::string text;
  text.reserve(size);
  for (int line = 0; line < lines; ++line) {
    if (line) text += '\n';
    text += Line(line);
  }
  return text;
}

MonitorEditor::Position MonitorEditor::PastLine(int line) const {
  return line + 1 < LineCount() ? Position{line + 1, 0} : LineEnd(line);
}

MonitorEditor::Position MonitorEditor::Clamped(Position position) const {
  position.line = std::clamp(position.line, 0, LineCount() - 1);
  position.column = std::clamp(position.column, 0, LineLength(position.line));
  return position;
}

std::string MonitorEditor::TextOf(Position from, Position to) const {
  const std::string_view first = Line(from.line);
  const std::size_t begin = Utf8Offset(first, from.column);
  if (from.line == to.line) {
    const std::size_t end = Utf8Offset(first, to.column);
    return end > begin ? std::string(first.substr(begin, end - begin)) : std::string();
  }
  std::string text(first.substr(begin));
  for (int line = from.line + 1; line < to.line; ++line) (text += '\n') += Line(line);
  const std::string_view last = Line(to.line);
  return (text += '\n') += last.substr(0, Utf8Offset(last, to.column));
}

// --- Caret and selection -------------------------------------------------------------------

bool MonitorEditor::Select(Position anchor, Position caret) {
  anchor = Clamped(anchor);
  caret = Clamped(caret);
  if (anchor == anchor_ && caret == caret_) return false;
  anchor_ = anchor;
  caret_ = caret;
  return true;
}

std::string MonitorEditor::SelectedText() const { return TextOf(SelectionStart(), SelectionEnd()); }

// --- Offsets -------------------------------------------------------------------------------

int MonitorEditor::CharacterCount() const {
  if (countVersion_ != version_) {
    const int lines = LineCount();
    int count = lines - 1;
    for (int line = 0; line < lines; ++line) count += LineLength(line);
    characterCount_ = count;
    countVersion_ = version_;
  }
  return characterCount_;
}

int MonitorEditor::OffsetOf(Position position) const {
  position = Clamped(position);
  int line = 0;
  int offset = 0;
  if (offsetVersion_ == version_ && offsetLine_ <= position.line) {
    line = offsetLine_;
    offset = offsetValue_;
  }
  for (; line < position.line; ++line) offset += LineLength(line) + 1;
  offsetVersion_ = version_;
  offsetLine_ = line;
  offsetValue_ = offset;
  return offset + position.column;
}

MonitorEditor::Position MonitorEditor::PositionAtOffset(int offset) const {
  offset = std::max(offset, 0);
  int line = 0;
  int start = 0;
  if (offsetVersion_ == version_ && offsetValue_ <= offset) {
    line = offsetLine_;
    start = offsetValue_;
  }
  const int lines = LineCount();
  for (;; ++line) {
    const int length = LineLength(line);
    // An offset equal to the line's end belongs to this line, one more to the next. For "ab", "c":
    // 2 gives {0, 2}, 3 gives {1, 0}, and 99 stops on the last line at {1, 1}.
    if (offset <= start + length || line + 1 == lines) {
      offsetVersion_ = version_;
      offsetLine_ = line;
      offsetValue_ = start;
      return {line, std::min(offset - start, length)};
    }
    start += length + 1;
  }
}

std::string MonitorEditor::TextBetween(int from, int to) const {
  if (to < from) std::swap(from, to);
  return TextOf(PositionAtOffset(from), PositionAtOffset(to));
}

// --- Editing -------------------------------------------------------------------------------

bool MonitorEditor::Replace(Position from, Position to, std::string_view typed, Change* told) {
  from = Clamped(from);
  to = Clamped(to);
  if (to < from) std::swap(from, to);
  std::string text = Normalized(typed);
  if (from == to && text.empty()) return false;
  // Must come before the log changes, as both calls read the old lines.
  if (told) *told = {OffsetOf(from), TextOf(from, to), text};

  // The lines from `from` to `to` become the typed lines, the first after what stood before
  // `from`, the last before what stood after `to`.
  const std::string_view first = Line(from.line);
  const std::string_view last = Line(to.line);
  std::vector<std::string> parts;
  std::string piece(first.substr(0, Utf8Offset(first, from.column)));
  std::string_view rest = text;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    piece += rest.substr(0, end);
    parts.push_back(std::exchange(piece, {}));
    rest.remove_prefix(end + 1);
  }
  piece += rest;
  // Taken before the text after `to` is added, so the caret lands behind the typed text. Typing
  // "X\nY" over columns 1 to 3 of "hello" gives "hX" and "Ylo", with the caret one line down at
  // column 1.
  const Position caret{from.line + static_cast<int>(parts.size()), Utf16Length(piece)};
  piece += last.substr(Utf8Offset(last, to.column));
  parts.push_back(std::move(piece));
  // first and last point into the log's storage, so they must not be used after this call.
  // ReplaceParts does not call the observer, which is why version_ and the caret are set below.
  log_.ReplaceParts(static_cast<std::size_t>(from.line + pending_),
                    static_cast<std::size_t>(to.line - from.line + 1), std::move(parts));
  ++version_;
  anchor_ = caret_ = caret;
  return true;
}

bool MonitorEditor::Erase(Position from, Position to, Change* told) {
  // With a selection the key deletes it; without, the stretch it names.
  if (HasSelection()) return Replace(anchor_, caret_, {}, told);
  return from != to && Replace(from, to, {}, told);
}

bool MonitorEditor::Backspace(Change* told) {
  Position from = caret_;
  if (from.column > 0) {
    const std::string_view line = Line(from.line);
    // Back over the continuation bytes of the code point before the caret, and its first byte.
    std::size_t at = Utf8Offset(line, from.column);
    while (at > 0 && IsContinuationByte(line[at - 1])) --at;
    if (at > 0) --at;
    from.column = Utf16Length(line.substr(0, at));
  } else if (from.line > 0) {
    from = LineEnd(from.line - 1);
  }
  // At the very start of the text `from` equals the caret, so Erase changes nothing unless there
  // is a selection.
  return Erase(from, caret_, told);
}

bool MonitorEditor::DeleteToLineEnd(Change* told) {
  const Position end = LineEnd(caret_.line);
  // At the end of the last line PastLine gives back the caret's own place, so without a selection
  // Erase finds nothing to take.
  return Erase(caret_, caret_ == end ? PastLine(caret_.line) : end, told);
}

bool MonitorEditor::DeleteLine(Change* told) {
  // Goes straight to Replace because Erase would take a selection instead. On the last line only
  // its text goes; the line end above it stays.
  return Replace({caret_.line, 0}, PastLine(caret_.line), {}, told);
}

}  // namespace vc
