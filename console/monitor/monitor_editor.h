#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/monitor/monitor_log.h"

namespace vc {

// The Serial I/O Monitor's text as the operator sees and edits it, over a MonitorLog: the lines,
// newest first, then the log's tail (where typing after the last line end goes); the caret and
// the anchor of a selection; and the operator's edits, each handed back to the log as the parts
// it replaced. Places count lines and, within a line, UTF-16 units, as the view lays the text
// out; the log keeps UTF-8. A place inside a pair of surrogates stands for the place after the
// pair, so that no edit ever splits a character.
//
// Lines that come into the log wait for the view's next batch: they are the log's first parts,
// and line i here is the log's part i + Pending(). Nothing is kept per line, and no question
// costs more than the lines it asks about.
//
// Whatever needs a text layout (rows of a wrapped line, the place under the mouse, where a
// character or a word ends as the layout finds it) is the view's, which puts the caret there.
class MonitorEditor : private MonitorLog::Observer {
 public:
  struct Position {
    int line = 0;
    int column = 0;
    auto operator<=>(const Position&) const = default;
  };

  // How the lines as shown moved when the log changed. Every place kept in them follows: the
  // caret and the anchor here, and whatever the view keeps (where a drag began, a match).
  struct LineShift {
    // Lines came into sight on top.
    int down = 0;
    // This line dropped off the bottom, and those below it (the tail) moved up; a place on it
    // stands at the start of what took its place.
    std::optional<int> dropped;
    void Apply(Position& position) const;
  };

  // The view hears of the log's changes here, once the caret and the anchor are right.
  class Listener {
   public:
    virtual ~Listener() = default;
    // A line came into the log; it waits for ShowPending.
    virtual void LineWaiting() = 0;
    // A line in sight dropped off the bottom (one never shown simply never appears).
    virtual void LinesMoved(const LineShift& shift) = 0;
    // The text is another (cleared, set afresh): every place is at its start.
    virtual void TextReset() = 0;
  };

  // What an edit did, for those who tell of it: at `offset` (see OffsetOf), `removed` went and
  // `inserted` came.
  struct Change {
    int offset = 0;
    std::string removed;
    std::string inserted;
  };

  // Observes `log` from now until it goes.
  explicit MonitorEditor(MonitorLog& log);
  ~MonitorEditor() override;
  MonitorEditor(const MonitorEditor&) = delete;
  MonitorEditor& operator=(const MonitorEditor&) = delete;

  void SetListener(Listener* listener) { listener_ = listener; }

  // Lines in the log that are not shown yet.
  int Pending() const { return pending_; }
  // The lines waiting come into sight on top; the text below moves down, and the places in it.
  LineShift ShowPending();

  // The text as shown: lines newest first, the log's tail last; never fewer than one line.
  int LineCount() const { return static_cast<int>(log_.PartCount()) - pending_; }
  // UTF-8, valid until the log next changes.
  std::string_view Line(int line) const;
  // In UTF-16 units.
  int LineLength(int line) const;
  // All lines joined by "\n".
  std::string Text() const;

  Position LineEnd(int line) const { return {line, LineLength(line)}; }
  // The start of the line after `line`, or the end of the text after the last line: what
  // selecting or deleting a whole line takes.
  Position PastLine(int line) const;
  Position End() const { return LineEnd(LineCount() - 1); }
  // The nearest place in the text.
  Position Clamped(Position position) const;

  // Caret and selection.
  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  Position SelectionStart() const { return std::min(anchor_, caret_); }
  Position SelectionEnd() const { return std::max(anchor_, caret_); }
  bool HasSelection() const { return caret_ != anchor_; }
  // The caret at `caret`, the selection running from `anchor`, both kept in the text; false if
  // that is where they were.
  bool Select(Position anchor, Position caret);
  bool SetCaret(Position caret) { return Select(caret, caret); }
  bool SelectAll() { return Select({}, End()); }
  // Lines joined by "\n".
  std::string SelectedText() const;

  // Offsets into the text as shown, in UTF-16 units with one "\n" between lines: what tools that
  // read the window through accessibility count in. Reading line after line costs a line each.
  int CharacterCount() const;
  int OffsetOf(Position position) const;
  Position PositionAtOffset(int offset) const;
  std::string TextBetween(int from, int to) const;

  // The operator's edits. Each returns whether the text changed; then the caret stands after
  // what went in and nothing is selected. `told`, when given, learns what changed where (worked
  // out only then: it costs a walk over the lines above the edit).
  //
  // The text from `from` to `to` (either way round, each kept in the text) becomes `typed`, whose
  // line ends of any kind (CR LF, CR, LF, the Unicode line and paragraph separators) end lines.
  bool Replace(Position from, Position to, std::string_view typed, Change* told = nullptr);
  bool ReplaceSelection(std::string_view typed, Change* told = nullptr) {
    return Replace(anchor_, caret_, typed, told);
  }
  bool ReplaceBetween(int from, int to, std::string_view typed, Change* told = nullptr) {
    return Replace(PositionAtOffset(from), PositionAtOffset(to), typed, told);
  }
  // What a delete key takes: the selection if there is one, else the text from `from` to `to`.
  bool Erase(Position from, Position to, Change* told = nullptr);
  // Backspace: the selection, else one code point back (so that an accent typed after its
  // letter can go alone), or the line end above at a line's start.
  bool Backspace(Change* told = nullptr);
  // The selection, else the rest of the caret's line, or its line end when nothing is left.
  bool DeleteToLineEnd(Change* told = nullptr);
  // The caret's line and its line end, whatever is selected.
  bool DeleteLine(Change* told = nullptr);

 private:
  void LinePrepended() override;
  void LineRemoved(std::size_t index) override;
  void Reset() override;

  // The text between two places in order, lines joined by "\n".
  std::string TextOf(Position from, Position to) const;

  MonitorLog& log_;
  Listener* listener_ = nullptr;
  int pending_ = 0;
  Position caret_;
  Position anchor_;
  // Grows with every change of the text as shown (batches, edits, dropped lines, resets).
  std::uint64_t version_ = 0;

  // The start of one line as an offset, so that reading line after line costs a line each.
  mutable std::uint64_t offsetVersion_ = ~std::uint64_t{0};
  mutable int offsetLine_ = 0;
  mutable int offsetValue_ = 0;
  mutable std::uint64_t countVersion_ = ~std::uint64_t{0};
  mutable int characterCount_ = 0;
};

}  // namespace vc
