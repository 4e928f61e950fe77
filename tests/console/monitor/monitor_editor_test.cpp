/*
 * Drives a MonitorEditor over a real MonitorLog and checks that the two stay in step. Edits go
 * through the editor and must arrive in the log as changed parts; lines prepended to the log wait
 * until ShowPending, and only then push the shown text down. A listener hears of waiting lines, of
 * lines dropped at the bottom and of a new text, while the shift made by ShowPending comes back as
 * its return value. The remaining tests cover the mapping between places (line and column) and
 * offsets, both counted in UTF-16 units, and the selection. Tests fill the log first, since
 * setting its text sends the caret back to the start.
 */
#include "console/monitor/monitor_editor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/monitor/monitor_log.h"
#include "tests/support/named_rows.h"

namespace vc {

// Has to be in vc, the namespace of MonitorEditor, for GoogleTest to find it by argument-dependent
// lookup and print places in failures.
void PrintTo(const MonitorEditor::Position& p, std::ostream* out) {
  *out << "(" << p.line << ", " << p.column << ")";
}

namespace {

using Position = MonitorEditor::Position;
using vc::testing::PrintTo;

// The log's parts: lines newest first, the tail last.
std::vector<std::string> Parts(const MonitorLog& log) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < log.PartCount(); ++i) parts.push_back(log.Part(i));
  return parts;
}

// The log becomes `parts`, of which the first `waiting` lines came in after the rest and wait
// for the view's next batch.
void Fill(MonitorLog& log, const std::vector<std::string>& parts, std::size_t waiting = 0) {
  std::string text;
  for (std::size_t i = waiting; i < parts.size(); ++i) {
    // Line ends go between parts, with none after the last. A last part of "" therefore means that
    // the text ends with a line end and the tail is empty.
    if (i > waiting) text += "\r\n";
    text += parts[i];
  }
  log.SetText(text);
  // Prepend puts a line in front of all others, so the waiting ones go in from the last to the
  // first. With {"N2", "N1", "A", "B", ""} and two waiting, the text is A and B, then N1 arrives,
  // then N2, and the log reads as the list does.
  for (std::size_t i = waiting; i-- > 0;) log.Prepend(parts[i]);
}

// What the view hears of the log through the editor.
class HeardChanges : public MonitorEditor::Listener {
 public:
  void LineWaiting() override { heard.push_back("waiting"); }
  void LinesMoved(const MonitorEditor::LineShift& shift) override {
    // The number is the dropped line's place among the shown lines, with waiting ones not counted;
    // -1 would mean a shift that dropped nothing.
    heard.push_back("dropped " + std::to_string(shift.dropped.value_or(-1)));
  }
  void TextReset() override { heard.push_back("reset"); }
  std::vector<std::string> heard;
};

// --- Edits ---------------------------------------------------------------------------------

// Each kind of edit reaches the log as the parts it replaced, and leaves the caret after what
// went in.
struct EditCase {
  const char* name;
  std::vector<std::string> parts;  // the log before
  std::size_t waiting;             // its first lines, not shown yet
  Position anchor, caret;
  // Returns what the editor's method returned: whether the edit changed anything.
  std::function<bool(MonitorEditor&)> edit;
  std::vector<std::string> want;  // the log after
  Position wantCaret;
};

class EditCases : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCases, ReachTheLogAsReplacedParts) {
  const EditCase& c = GetParam();
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, c.parts, c.waiting);
  // Comes after Fill, because SetText puts the anchor and the caret at the start and would undo an
  // earlier selection.
  editor.Select(c.anchor, c.caret);
  // The expected return value follows from the table: a row whose log is the same before and
  // after, such as Backspace at the very start, must report false.
  const bool changes = c.want != c.parts;
  EXPECT_EQ(c.edit(editor), changes);
  EXPECT_EQ(Parts(log), c.want);
  EXPECT_EQ(editor.Caret(), c.wantCaret);
  EXPECT_EQ(editor.Anchor(), c.wantCaret) << "nothing is selected after an edit";
  // The lines still map to the parts: the next line goes in front of the edited text.
  log.Prepend("N");
  // Shows N together with any lines of the case that were still waiting, so from here on the
  // editor's lines and the log's parts must agree one to one.
  editor.ShowPending();
  std::vector<std::string> lines;
  for (int line = 0; line < editor.LineCount(); ++line) lines.emplace_back(editor.Line(line));
  std::vector<std::string> want = c.want;
  want.insert(want.begin(), "N");
  EXPECT_EQ(lines, want);
}

// Makes an edit that types over the selection, or at the caret when nothing is selected. The
// pointer is captured, not the characters, so the text has to outlive the case, as string literals
// do.
const auto kType = [](const char* text) {
  return [text](MonitorEditor& e) { return e.ReplaceSelection(text); };
};

// A column inside a surrogate pair moves behind it: in "a😀b" the pair spans columns 1 to 3, so
// typing at 2 lands at 3 and leaves the caret at 4. Backspace takes a pair whole, but of e with a
// combining accent only the accent. "\r\n" is one line end, not two. DeleteLine goes by the
// caret's line and ignores the selection. ReplaceBetween takes its offsets in either order: 8 to
// 11 in "Receive 5\nSend 7" is "5\nS", which leaves "Receive -end 7".
INSTANTIATE_TEST_SUITE_P(
    Kinds, EditCases,
    ::testing::Values(EditCase{"TypeInsideALine",
                               {"Send 7", "Receive 5", ""},
                               0,
                               {1, 3},
                               {1, 3},
                               kType("xy"),
                               {"Send 7", "Recxyeive 5", ""},
                               {1, 5}},
                      EditCase{"TypeOverASelectionInALine",
                               {"Receive 5", ""},
                               0,
                               {0, 7},
                               {0, 0},
                               kType("Got"),
                               {"Got 5", ""},
                               {0, 3}},
                      EditCase{"TypeOverASelectionAcrossLines",
                               {"A", "B", "C", ""},
                               0,
                               {0, 1},
                               {2, 1},
                               kType("z"),
                               {"Az", ""},
                               {0, 2}},
                      EditCase{"LineEndsOfEveryKindEndLines",
                               {"AB", ""},
                               0,
                               {0, 1},
                               {0, 1},
                               kType("1\r\n2\r3\n4\xE2\x80\xA8"
                                     "5\xE2\x80\xA9"
                                     "6"),
                               {"A1", "2", "3", "4", "5", "6B", ""},
                               {5, 1}},
                      EditCase{"TypeIntoTheTail",
                               {"A", ""},
                               0,
                               {1, 0},
                               {1, 0},
                               kType("typed"),
                               {"A", "typed"},
                               {1, 5}},
                      EditCase{"EnterAfterTheTailMakesItALine",
                               {"A", "tail"},
                               0,
                               {1, 4},
                               {1, 4},
                               kType("\n"),
                               {"A", "tail", ""},
                               {2, 0}},
                      EditCase{"EditTakingInTheTail",
                               {"A", "B", "tail"},
                               0,
                               {1, 1},
                               {2, 4},
                               kType("x"),
                               {"A", "Bx"},
                               {1, 2}},
                      EditCase{"SelectAllAndErase",
                               {"A", "B", "tail"},
                               0,
                               {1, 0},
                               {1, 0},
                               [](MonitorEditor& e) {
                                 e.SelectAll();
                                 // The stretch given is empty, so whatever goes is the selection.
                                 // Taking everything still leaves one part, the empty tail.
                                 return e.Erase(e.Caret(), e.Caret());
                               },
                               {""},
                               {0, 0}},
                      EditCase{"EraseWithoutASelectionTakesTheStretch",
                               {"Hello", ""},
                               0,
                               {0, 0},
                               {0, 0},
                               [](MonitorEditor& e) {
                                 // With nothing selected the stretch itself goes: columns 1 to 3
                                 // of "Hello" are "el", and the caret stays where they began.
                                 return e.Erase({0, 1}, {0, 3});
                               },
                               {"Hlo", ""},
                               {0, 1}},
                      EditCase{"EraseWithASelectionTakesIt",
                               {"Hello", ""},
                               0,
                               {0, 4},
                               {0, 5},
                               [](MonitorEditor& e) {
                                 // The selected "o" goes and the stretch over "H" is ignored,
                                 // because a selection takes precedence.
                                 return e.Erase({0, 0}, {0, 1});
                               },
                               {"Hell", ""},
                               {0, 4}},
                      EditCase{"BackspaceJoinsLines",
                               {"A", "B", ""},
                               0,
                               {1, 0},
                               {1, 0},
                               [](MonitorEditor& e) { return e.Backspace(); },
                               {"AB", ""},
                               {0, 1}},
                      EditCase{"BackspaceAtTheStartTakesNothing",
                               {"A", ""},
                               0,
                               {0, 0},
                               {0, 0},
                               [](MonitorEditor& e) { return e.Backspace(); },
                               {"A", ""},
                               {0, 0}},
                      EditCase{"BackspaceTakesASurrogatePairWhole",
                               {"\xF0\x9F\x98\x80"
                                "a",
                                ""},
                               0,
                               {0, 2},
                               {0, 2},
                               [](MonitorEditor& e) { return e.Backspace(); },
                               {"a", ""},
                               {0, 0}},
                      EditCase{"BackspaceLeavesTheLetterOfAnAccent",
                               {"e\xCC\x81x", ""},
                               0,
                               {0, 2},
                               {0, 2},
                               [](MonitorEditor& e) { return e.Backspace(); },
                               {"ex", ""},
                               {0, 1}},
                      EditCase{"BackspaceTakesTheSelection",
                               {"AB", "CD", ""},
                               0,
                               {0, 1},
                               {1, 1},
                               [](MonitorEditor& e) { return e.Backspace(); },
                               {"AD", ""},
                               {0, 1}},
                      EditCase{"DeleteToLineEndTakesTheRest",
                               {"Send 7", "B", ""},
                               0,
                               {0, 4},
                               {0, 4},
                               [](MonitorEditor& e) { return e.DeleteToLineEnd(); },
                               {"Send", "B", ""},
                               {0, 4}},
                      EditCase{"DeleteToLineEndAtItsEndJoins",
                               {"Send 7", "B", ""},
                               0,
                               {0, 6},
                               {0, 6},
                               [](MonitorEditor& e) { return e.DeleteToLineEnd(); },
                               {"Send 7B", ""},
                               {0, 6}},
                      EditCase{"DeleteLineTakesItsLineEnd",
                               {"A", "B", "C", ""},
                               0,
                               {0, 0},
                               {1, 1},
                               [](MonitorEditor& e) { return e.DeleteLine(); },
                               {"A", "C", ""},
                               {1, 0}},
                      EditCase{"DeleteLineOfTheTail",
                               {"A", "tail"},
                               0,
                               {1, 2},
                               {1, 2},
                               [](MonitorEditor& e) { return e.DeleteLine(); },
                               {"A", ""},
                               {1, 0}},
                      EditCase{"ReplaceBetweenOffsetsAcrossALineEnd",
                               {"Receive 5", "Send 7", ""},
                               0,
                               {0, 0},
                               {0, 0},
                               [](MonitorEditor& e) { return e.ReplaceBetween(11, 8, "-"); },
                               {"Receive -end 7", ""},
                               {0, 9}},
                      EditCase{"EditWhileLinesWaitLeavesThemAlone",
                               {"N2", "N1", "A", "B", ""},
                               2,
                               {0, 1},
                               {1, 0},
                               kType("x"),
                               {"N2", "N1", "AxB", ""},
                               {0, 2}},
                      EditCase{"ColumnsCountUtf16Units",
                               {"\xE2\x82\xAC"
                                "5\xF0\x9F\x98\x80!",
                                ""},
                               0,
                               {0, 4},
                               {0, 4},
                               kType("x"),
                               {"\xE2\x82\xAC"
                                "5\xF0\x9F\x98\x80x!",
                                ""},
                               {0, 5}},
                      EditCase{"InsideASurrogatePairIsAfterIt",
                               {"a\xF0\x9F\x98\x80"
                                "b",
                                ""},
                               0,
                               {0, 2},
                               {0, 2},
                               kType("x"),
                               {"a\xF0\x9F\x98\x80xb", ""},
                               {0, 4}},
                      EditCase{"PlacesPastTheEndAreClamped",
                               {"A", "B"},
                               0,
                               {0, 0},
                               {0, 0},
                               [](MonitorEditor& e) {
                                 // Column 99 is brought back to the end of its own line, so x
                                 // follows A and does not run on into the tail.
                                 return e.Replace({0, 99}, {0, 99}, "x");
                               },
                               {"Ax", "B"},
                               {0, 2}},
                      EditCase{"LinesPastTheEndAreTheTail",
                               {"A", "B"},
                               0,
                               {0, 0},
                               {0, 0},
                               [](MonitorEditor& e) {
                                 // A line past the last one means the end of the tail, whatever
                                 // its column: both places become {1, 1}, and x goes in there.
                                 return e.Replace({7, 3}, {9, 5}, "x");
                               },
                               {"A", "Bx"},
                               {1, 2}},
                      EditCase{"NothingForNothingIsNoEdit",
                               {"A", ""},
                               0,
                               {0, 1},
                               {0, 1},
                               kType(""),
                               {"A", ""},
                               {0, 1}}),
    vc::testing::RowName());

// Accessibility tells of each edit: where it was, what went and what came.
struct ToldCase {
  const char* name;
  // Offsets in UTF-16 units over the whole shown text, where each line end counts as one although
  // the log is given "\r\n".
  int from, to;
  const char* typed;
  MonitorEditor::Change want;
};

class ToldEdits : public ::testing::TestWithParam<ToldCase> {};

TEST_P(ToldEdits, SayWhatChangedWhere) {
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, {"Receive 5", "\xF0\x9F\x98\x80 7", ""});  // "Receive 5\n😀 7\n"
  MonitorEditor::Change told;
  // The edit must succeed before its report is worth comparing, hence ASSERT and not EXPECT.
  ASSERT_TRUE(editor.ReplaceBetween(GetParam().from, GetParam().to, GetParam().typed, &told));
  EXPECT_EQ(told.offset, GetParam().want.offset);
  EXPECT_EQ(told.removed, GetParam().want.removed);
  EXPECT_EQ(told.inserted, GetParam().want.inserted);
}

// In the sample text "5" is at 8, the line end at 9 and 😀 at 10 and 11, so 8 to 12 takes "5\n😀".
// The space is at 12, which puts the last case just before "7". What came in is reported with the
// editor's own line ends: "x\r\n" is told as "x\n".
INSTANTIATE_TEST_SUITE_P(
    Edits, ToldEdits,
    ::testing::Values(ToldCase{"WithinALine", 0, 7, "Got", {0, "Receive", "Got"}},
                      ToldCase{"AcrossALineEnd", 8, 12, "", {8, "5\n\xF0\x9F\x98\x80", ""}},
                      ToldCase{"PastASurrogatePair", 13, 13, "x\r\n", {13, "", "x\n"}}),
    vc::testing::RowName());

// --- The log's changes under the caret and the selection -----------------------------------

struct LinesCase {
  const char* name;
  // Counts lines without the tail: a capacity of 3 holds c, b and a with a tail below them, and
  // the next line pushes a out.
  std::size_t capacity;
  std::vector<std::string> parts;
  Position anchor, caret;
  std::function<void(MonitorLog&, MonitorEditor&)> change;
  Position wantAnchor, wantCaret;
  std::string wantSelected;
  // The calls to the listener in order. A line that pushes another out is heard as "waiting" first
  // and "dropped" after it.
  std::vector<std::string> heard;
};

class LogChanges : public ::testing::TestWithParam<LinesCase> {};

// Compares the selected text as well as the places, since a place may get a new line number and
// still be right, or keep its number and stand in other text.
TEST_P(LogChanges, KeepTheCaretAndTheSelectionOnTheirText) {
  const LinesCase& c = GetParam();
  MonitorLog log(c.capacity);
  MonitorEditor editor(log);
  Fill(log, c.parts);
  editor.Select(c.anchor, c.caret);
  HeardChanges listener;
  // Set only after Fill, whose SetText would otherwise put a "reset" at the head of what was
  // heard.
  editor.SetListener(&listener);
  c.change(log, editor);
  EXPECT_EQ(editor.Anchor(), c.wantAnchor);
  EXPECT_EQ(editor.Caret(), c.wantCaret);
  EXPECT_EQ(editor.SelectedText(), c.wantSelected);
  EXPECT_EQ(listener.heard, c.heard);
}

// Makes a change that prepends the lines in the order given, so the last one ends up on top.
// Without show they stay waiting, and the shown places must not move down.
const auto kPrepend = [](std::vector<std::string> lines, bool show) {
  return [lines, show](MonitorLog& log, MonitorEditor& editor) {
    for (const std::string& line : lines) log.Prepend(line);
    if (show) editor.ShowPending();
  };
};

INSTANTIATE_TEST_SUITE_P(
    Changes, LogChanges,
    ::testing::Values(LinesCase{"LinesArriveWhileASelectionIsHeld",
                                MonitorLog::kDefaultCapacity,
                                {"Bravo", "Alpha", ""},
                                {0, 2},
                                {1, 3},
                                kPrepend({"Charlie", "Delta"}, false),
                                {0, 2},
                                {1, 3},
                                "avo\nAlp",
                                {"waiting", "waiting"}},
                      LinesCase{"ShownLinesPushTheSelectionDown",
                                MonitorLog::kDefaultCapacity,
                                {"Bravo", "Alpha", ""},
                                {0, 2},
                                {1, 3},
                                kPrepend({"Charlie", "Delta"}, true),
                                {2, 2},
                                {3, 3},
                                "avo\nAlp",
                                {"waiting", "waiting"}},
                      LinesCase{"SelectedLineDropsOffTheBottom",
                                3,
                                {"c", "b", "a", ""},
                                {1, 0},
                                {2, 1},
                                kPrepend({"d"}, false),
                                {1, 0},
                                {2, 0},
                                "b\n",
                                {"waiting", "dropped 2"}},
                      LinesCase{"TheTailMovesUpIntoTheDroppedLine",
                                3,
                                {"c", "b", "a", "ta"},
                                {3, 2},
                                {3, 1},
                                kPrepend({"d", "e"}, true),
                                {3, 2},
                                {3, 1},
                                "a",
                                {"waiting", "dropped 2", "waiting", "dropped 1"}},
                      LinesCase{"ALineDroppedUnseenNeverShows",
                                2,
                                {"tail"},
                                {0, 1},
                                {0, 3},
                                kPrepend({"x", "y", "z"}, true),
                                {2, 1},
                                {2, 3},
                                "ai",
                                {"waiting", "waiting", "waiting"}},
                      LinesCase{"ClearingPutsBothAtTheStart",
                                MonitorLog::kDefaultCapacity,
                                {"Bravo", "Alpha", ""},
                                {0, 2},
                                {1, 3},
                                [](MonitorLog& log, MonitorEditor&) { log.Clear(); },
                                {0, 0},
                                {0, 0},
                                "",
                                {"reset"}},
                      LinesCase{"ANewTextPutsBothAtTheStart",
                                MonitorLog::kDefaultCapacity,
                                {"Bravo", "Alpha", ""},
                                {1, 2},
                                {1, 3},
                                [](MonitorLog& log, MonitorEditor& editor) {
                                  log.Prepend("waiting");
                                  log.SetText("x\r\ny");
                                  editor.ShowPending();
                                },
                                {0, 0},
                                {0, 0},
                                "",
                                {"waiting", "reset"}}),
    vc::testing::RowName());

// A place kept outside the editor follows the lines as the caret does.
TEST(LineShift, MovesAPlaceAsTheCaretMoves) {
  // Room for two lines, so the one prepended below pushes out "a" and the test sees both kinds of
  // shift: a drop, then a push down.
  MonitorLog log(2);
  MonitorEditor editor(log);
  Fill(log, {"b", "a", "tail"});
  editor.SetCaret({2, 3});
  Position kept{2, 3};
  Position above{0, 1};
  struct Follow : MonitorEditor::Listener {
    std::vector<Position*> places;
    void LineWaiting() override {}
    void LinesMoved(const MonitorEditor::LineShift& shift) override {
      for (Position* place : places) shift.Apply(*place);
    }
    void TextReset() override {}
  } follow;
  follow.places = {&kept, &above};
  editor.SetListener(&follow);
  log.Prepend("c");
  // This shift is not sent to the listener, so whoever calls ShowPending has to apply it to the
  // places it keeps.
  const MonitorEditor::LineShift shown = editor.ShowPending();
  EXPECT_EQ(shown.down, 1);
  // Applied once for each place: {1, 3} becomes {2, 3} and {0, 1} becomes {1, 1}. Had the listener
  // applied this shift too, the first would end at {3, 3}.
  shown.Apply(kept);
  shown.Apply(above);
  EXPECT_EQ(kept, editor.Caret());
  EXPECT_EQ(kept, (Position{2, 3}));
  EXPECT_EQ(above, (Position{1, 1}));
  EXPECT_EQ(editor.ShowPending().down, 0) << "nothing waits any more";
}

// --- Places and offsets --------------------------------------------------------------------

// "a€\n😀b\n": one unit for a and €, two for 😀 (a surrogate pair), one for each line end.
const std::vector<std::string> kMixed = {"a\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80"
                                         "b",
                                         ""};

struct OffsetCase {
  const char* name;
  Position position;
  int offset;
};

class Offsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(Offsets, CountUtf16UnitsWithOneUnitALineEnd) {
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, kMixed);
  EXPECT_EQ(editor.CharacterCount(), 7);
  EXPECT_EQ(editor.OffsetOf(GetParam().position), GetParam().offset);
  // The way back must give the same place. A line's start is the telling case: offset 3 is {1, 0},
  // while the end of the line above it is offset 2.
  EXPECT_EQ(editor.PositionAtOffset(GetParam().offset), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Places, Offsets,
                         ::testing::Values(OffsetCase{"TheStart", {0, 0}, 0},
                                           OffsetCase{"AfterAThreeByteCharacter", {0, 2}, 2},
                                           OffsetCase{"AfterALineEnd", {1, 0}, 3},
                                           OffsetCase{"AfterASurrogatePair", {1, 2}, 5},
                                           OffsetCase{"TheTail", {2, 0}, 7}),
                         vc::testing::RowName());

// The place asked for and the one the editor should use in its stead.
struct ClampCase {
  const char* name;
  Position asked;
  Position kept;
};

class Clamping : public ::testing::TestWithParam<ClampCase> {};

// Clamped, Select and OffsetOf must agree on where a place outside the text belongs, so each row
// is sent through all three.
TEST_P(Clamping, KeepsPlacesInTheText) {
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, {"a\xE2\x82\xAC", "tail"});
  EXPECT_EQ(editor.Clamped(GetParam().asked), GetParam().kept);
  editor.Select(GetParam().asked, GetParam().asked);
  EXPECT_EQ(editor.Caret(), GetParam().kept);
  // The column has to be clamped before it is counted. For {0, 9} the offset is 2, the end of the
  // first line; adding 9 as it stands would land in the tail.
  EXPECT_EQ(editor.PositionAtOffset(editor.OffsetOf(GetParam().asked)), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Places, Clamping,
                         ::testing::Values(ClampCase{"BeforeTheStart", {-3, -3}, {0, 0}},
                                           ClampCase{"BeforeALineStart", {1, -1}, {1, 0}},
                                           ClampCase{"PastALineEnd", {0, 9}, {0, 2}},
                                           ClampCase{"PastTheLastLine", {9, 9}, {1, 4}}),
                         vc::testing::RowName());

TEST(Offsets, PastEitherEndStandAtIt) {
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, kMixed);
  EXPECT_EQ(editor.PositionAtOffset(-5), (Position{0, 0}));
  EXPECT_EQ(editor.PositionAtOffset(99), (Position{2, 0}));
  EXPECT_EQ(editor.TextBetween(-5, 99),
            "a\xE2\x82\xAC\n\xF0\x9F\x98\x80"
            "b\n");
  // Offsets 2 to 5 hold the first line end and the two units of 😀; given backwards they yield the
  // same text, not an empty one.
  EXPECT_EQ(editor.TextBetween(5, 2), "\n\xF0\x9F\x98\x80") << "either way round";
}

// Offsets are worked out from the last one asked for; whatever moves the text must not leave
// them stale.
TEST(Offsets, FollowEveryChangeOfTheText) {
  MonitorLog log(3);
  MonitorEditor editor(log);
  Fill(log, {"ab", "cd", "ef", ""});
  // Asking here gives the editor an offset to remember, so that each change below has something
  // that could go stale: "ab" and "cd" with their line ends make 6.
  ASSERT_EQ(editor.OffsetOf({2, 0}), 6);
  ASSERT_EQ(editor.CharacterCount(), 9);

  editor.SetCaret({0, 0});
  editor.ReplaceSelection("xyz");
  EXPECT_EQ(editor.OffsetOf({2, 0}), 9);
  EXPECT_EQ(editor.PositionAtOffset(9), (Position{2, 0}));
  EXPECT_EQ(editor.CharacterCount(), 12);

  log.Prepend("new");  // "ef" drops off the bottom
  // The waiting line is not counted yet: "xyzab" and "cd" with their line ends are 6 and 3.
  EXPECT_EQ(editor.OffsetOf({2, 0}), 9) << "the tail stands where the dropped line stood";
  EXPECT_EQ(editor.CharacterCount(), 9);
  editor.ShowPending();
  EXPECT_EQ(editor.OffsetOf({2, 0}), 10);
  EXPECT_EQ(editor.PositionAtOffset(4), (Position{1, 0}));
  EXPECT_EQ(editor.CharacterCount(), 13);
  EXPECT_EQ(editor.Text(), "new\nxyzab\ncd\n");

  log.SetText("a\r\nbc");
  // A text set anew replaces it all: a, one unit for "\r\n", then b and c, 4 in total.
  EXPECT_EQ(editor.OffsetOf({1, 0}), 2);
  EXPECT_EQ(editor.CharacterCount(), 4);
}

TEST(Selection, SelectAllRunsToTheEndOfTheTail) {
  MonitorLog log;
  MonitorEditor editor(log);
  Fill(log, kMixed);
  EXPECT_TRUE(editor.SelectAll());
  // The return value tells whether the selection changed, not whether anything is selected.
  EXPECT_FALSE(editor.SelectAll()) << "no change the second time";
  EXPECT_EQ(editor.Anchor(), (Position{0, 0}));
  EXPECT_EQ(editor.Caret(), editor.End());
  EXPECT_EQ(editor.SelectedText(), editor.Text());
  // The caret is put before the anchor, and the start and the text of the selection must still
  // come out in reading order.
  editor.Select({1, 2}, {0, 1});
  EXPECT_EQ(editor.SelectionStart(), (Position{0, 1}));
  EXPECT_EQ(editor.SelectedText(), "\xE2\x82\xAC\n\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vc
