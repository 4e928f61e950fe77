/*
 * Presents a log view to Qt's accessibility layer as editable text. The adapter keeps no text,
 * caret or selection of its own: it turns each offset into a line and column, asks the view, and
 * turns the answer back into offsets. Questions about characters, words, sentences and lines rest
 * on one function that finds the piece around an offset, and the pieces before and after are
 * reached by stepping over its edges. Edits all become one replace call on the view. A factory,
 * registered once, builds the adapter when Qt asks for one.
 */
#include "console/ui/main_window/log_view_accessible.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

#include "console/ui/main_window/log_view.h"

namespace vc {
namespace {

// A text as accessibility sees it: offsets count UTF-16 units over the lines joined by "\n".
// Lines are the monitor's lines; words and sentences are found within a line, so that no
// question costs more than the lines it asks about, even in a log of a million lines.
class LogViewAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // The result is a void pointer, so each cast must first pick the matching base: with several
  // bases, their addresses within the object differ.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) return View()->Text();
    return QAccessibleWidget::text(which);
  }

  // Selection and caret.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // There is at most one selection, index 0; other indexes report 0 to 0. The anchor may lie
    // below the caret, hence the min and max.
    if (index != 0 || !View()->HasSelection()) return;
    *start = View()->OffsetOf(std::min(View()->Anchor(), View()->Caret()));
    *end = View()->OffsetOf(std::max(View()->Anchor(), View()->Caret()));
  }
  int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
  // The view holds a single selection, so adding one replaces it.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // Relies on SetCaret dropping the selection even when the caret stays where it is.
    if (index == 0) View()->SetCaret(View()->Caret());
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    // The start becomes the anchor and the end the caret.
    View()->Select(View()->PositionAtOffset(start), View()->PositionAtOffset(end));
  }
  int cursorPosition() const override { return View()->OffsetOf(View()->Caret()); }
  void setCursorPosition(int position) override {
    View()->SetCaret(View()->PositionAtOffset(position));
  }

  // Text.
  QString text(int start, int end) const override { return View()->TextBetween(start, end); }
  int characterCount() const override { return View()->CharacterCount(); }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    const auto [from, to] = Around(offset, type);
    *start = from;
    *end = to;
    return View()->TextBetween(from, to);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    *start = *end = -1;
    const int begin = Around(offset, type).first;
    // With nothing before, the result is empty and both offsets stay -1. In "ab\ncd", the line
    // before offset 4 is found from begin 3: stepping to 2 lands on the end of "ab", giving 0 to
    // 2.
    if (begin <= 0 || type == QAccessible::NoBoundary) return QString();
    return textAtOffset(Step(begin, -1, type), type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    *start = *end = -1;
    const int last = Around(offset, type).second;
    // An empty last line still counts as a piece: in "ab\n" the line after offset 0 is empty, from
    // 3 to 3, not -1.
    if (type == QAccessible::NoBoundary || last >= characterCount()) return QString();
    return textAtOffset(Step(last, +1, type), type, start, end);
  }

  // Geometry, in screen coordinates.
  QRect characterRect(int offset) const override {
    const QRect rect = View()->CharacterRect(View()->PositionAtOffset(offset));
    if (rect.isEmpty()) return QRect();
    return rect.translated(View()->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint inside = View()->viewport()->mapFromGlobal(point);
    // The scroll bar and the find bar lie outside the viewport, so points on them hit no text.
    if (!View()->viewport()->rect().contains(inside)) return -1;
    return View()->OffsetOf(View()->PositionAt(inside));
  }
  void scrollToSubstring(int start, int end) override {
    View()->ScrollToShow(View()->PositionAtOffset(start), View()->PositionAtOffset(end));
  }
  QString attributes(int offset, int* start, int* end) const override {
    // One plain run per line: the monitor has no formatting.
    const auto [from, to] = Around(offset, QAccessible::LineBoundary);
    *start = from;
    *end = to;
    return QString();
  }

  // Editing, as the operator's keys edit.
  void deleteText(int start, int end) override { View()->ReplaceBetween(start, end, QString()); }
  void insertText(int offset, const QString& text) override {
    View()->ReplaceBetween(offset, offset, text);
  }
  void replaceText(int start, int end, const QString& text) override {
    View()->ReplaceBetween(start, end, text);
  }

 private:
  // The cast holds because the constructor accepts only a LogView. Callers don't check for null,
  // so the view must be alive.
  LogView* View() const { return static_cast<LogView*>(widget()); }

  // The piece of `type` that holds `offset`: [first, second). A line does not take its "\n";
  // the "\n" alone is a character, word or sentence of its own.
  std::pair<int, int> Around(int offset, QAccessible::TextBoundaryType type) const {
    const LogView& view = *View();
    if (type == QAccessible::NoBoundary) return {0, view.CharacterCount()};
    const LogView::Position at = view.PositionAtOffset(offset);
    const int lineStart = view.OffsetOf({at.line, 0});
    const QString line = view.LineText(at.line);
    const int lineEnd = lineStart + static_cast<int>(line.size());
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
      return {lineStart, lineEnd};
    // Only the line break is left here, or nothing at the end of the text. In "ab\ncd", offset 2
    // gives 2 to 3 and offset 5 gives 5 to 5.
    if (at.column >= line.size()) {
      const bool lineBreak = at.line + 1 < view.LineCount();
      return {lineEnd, lineEnd + (lineBreak ? 1 : 0)};
    }
    // Characters are graphemes, so a surrogate pair or a letter with combining marks stays whole.
    const QTextBoundaryFinder::BoundaryType finderType =
        type == QAccessible::WordBoundary       ? QTextBoundaryFinder::Word
        : type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                : QTextBoundaryFinder::Grapheme;
    QTextBoundaryFinder finder(finderType, line);
    finder.setPosition(at.column);
    int from = at.column;
    // Already on a boundary, the piece starts right here; stepping back would take in the one
    // before. In "one two", column 5 goes back to 4 and on to 7.
    if (!finder.isAtBoundary())
      from = static_cast<int>(std::max<qsizetype>(0, finder.toPreviousBoundary()));
    // The step back moved the finder, so it is set again before looking forward.
    finder.setPosition(at.column);
    int to = static_cast<int>(finder.toNextBoundary());
    if (to < 0) to = static_cast<int>(line.size());
    return {lineStart + from, lineStart + to};
  }

  // An offset in the piece before (`direction` -1) or after (+1) the one that starts or ends at
  // `edge`: a line's "\n" stands between it and the next.
  static int Step(int edge, int direction, QAccessible::TextBoundaryType type) {
    // A line piece ends before its "\n", so going forward must skip it; for smaller pieces the
    // "\n" is itself the next piece. Backward, edge - 1 suits both.
    const bool lines = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    return direction < 0 ? edge - 1 : edge + (lines ? 1 : 0);
  }
};

QAccessibleInterface* LogViewFactory(const QString& className, QObject* object) {
  // Qt offers a factory the class names up the inheritance chain; a null answer lets it go on
  // looking.
  if (className != QLatin1String(LogView::staticMetaObject.className())) return nullptr;
  auto* view = qobject_cast<LogView*>(object);
  return view ? new LogViewAccessible(view) : nullptr;
}

}  // namespace

void InstallLogViewAccessibility() {
  // A function's static is initialized once, so later calls register nothing.
  static const bool installed = [] {
    QAccessible::installFactory(LogViewFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace vc
