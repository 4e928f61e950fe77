// A session record turned into a script: which control plays each byte sent in the state the
// script's own run leaves the window in, what is expected of the validator and within how long,
// a tap's record as the software's side, and a record that cannot be read.
#include "console/script/make_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/script/script.h"
#include "console/script/window_controls.h"
#include "tests/support/named_rows.h"

namespace vc::script {
namespace {

using vc::testing::PrintTo;

// Record lines written "hh:mm:ss.mmm  TEXT", all of one day.
std::string Dated(const std::string& lines) {
  // The stream hands out one line at a time, so a record written as a single joined literal gets
  // the date on each of its lines. An empty string yields no lines and comes back empty.
  std::istringstream in(lines);
  std::string text;
  // getline drops only the LF, which is put back here, and a last line without one gains it.
  // Trailing spaces stay, as in "Receive 255  - Command Error ", which the console does write. The
  // date is the same for each line, so the times in one record have to rise within a single day.
  for (std::string line; std::getline(in, line);) text += "2026-12-16 " + line + "\n";
  return text;
}

// The script's steps without its comments.
std::string Steps(const std::string& script) {
  // Works on whole lines, so the steps keep their order and their exact wording, and a case can
  // list them as one string.
  std::istringstream in(script);
  std::string steps;
  // A line is dropped when it is empty or when its very first character is '#'. The test for empty
  // has to come first, before line[0] is looked at. A '#' further along a line does not make it a
  // comment here, and such a line stays among the steps.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') steps += line + "\n";
  return steps;
}

constexpr const char* kConsoleStart =
    "10:00:00.000  # validator-console 1.4.0 started: settings /b/prog.cfg; port 1 = /dev/pts/3, "
    "9600,n,8,1, open\n";
// The tap's counterpart, for a record in which the Send lines are the software's bytes. In
// TapsRecord the note at .300 does not break the pause, so the Send at .400 still gives "wait
// 400ms". The flag about the missing echo of 172 becomes a comment and no step. Of the second
// status reply only 182 and 0 came, 2 of 4 bytes, so the script expects the timeout line first and
// then those two bytes as unknown receipts.
constexpr const char* kTapStart =
    "10:00:00.000  # validator-tap 1.4.0 started: your software's line /dev/pts/4 <-> device "
    "/dev/pts/3 at 9600,n,8,1\n";

// One record and the script it must turn into. The rows are filled by position, so the order of
// the fields matters; the comment comes last because it may be left out.
struct RecordCase {
  const char* name;
  // Written without the date, which the test adds, and with a start line first. The times are part
  // of the case: they decide the waits and the limits, so moving one line in time can change
  // several steps.
  std::string record;  // Dated lines
  // Compared as a whole, so a missing, surplus or reordered step fails the case. Each step ends in
  // LF, the last one too. A wait runs from the latest byte's line, not from the last action: in
  // the first case the echo at 10:00:01.050 and the Send at 10:00:02.000 give "wait 950ms".
  std::string steps;   // every line of the script that is no comment
  // In the script's comments, when given.
  std::string comment = {};
};

// Keeps no state of its own: each row is made into a script from nothing, so what one row ticks is
// not seen by the next.
class MadeFromARecord : public ::testing::TestWithParam<RecordCase> {};

// Checks the result in three ways: the steps exactly, one comment by a fragment, and the whole
// text by reading it back with the script parser. The last catches a step that matches the
// expected wording but that the parser would turn down.
TEST_P(MadeFromARecord, PlaysItsBytesAndExpectsItsAnswers) {
  const RecordCase& c = GetParam();
  // The record goes in as text, with bench.log as its name only; the test creates no such file.
  const MadeScript made = MakeScriptFromText(Dated(c.record), "bench.log");
  // Stops here on an error, because a refused record leaves the text empty and the checks below
  // would only repeat the failure.
  ASSERT_TRUE(made.ok()) << made.error;
  // Compares without the comments but prints the script with them, since they tell which record
  // line a step came from.
  EXPECT_EQ(Steps(made.text), c.steps) << made.text;
  // Only ConsolesTimeout gives no comment. Searching for an empty string would succeed at once and
  // prove nothing.
  if (!c.comment.empty()) {
    // A search for part of the text, so a case may give just the telling words. One that ends in
    // "\n" also fixes where the comment's line ends.
    EXPECT_NE(made.text.find(c.comment), std::string::npos) << made.text;
  }
  // What is made is a script the console takes as it is.
  const Script script = ParseScript(made.text);
  // The text is parsed with its comments still in it, so those must be acceptable to the parser as
  // well. The message calls front() on the bad lines, which is sound because gtest evaluates it
  // only when the list is not empty.
  EXPECT_TRUE(BadLines(script).empty()) << BadLines(script).front().reason << "\n" << made.text;
}

// A byte is played by its box only if using the box would send it; otherwise it goes as a special
// code. Inhibit codes here are 130 plus the channel and enable codes 150 plus the channel. In a
// status reply the leftmost bit is the highest channel: High 10000000 and Low 00000100 tick
// channels 16 and 3. So 133 and 160 become special codes, as 3 is ticked and 10 clear already,
// while 166 unticks Channel 16. Limits are 2s unless the recorded delay needs more: 2370 ms gives
// 2900ms and 2700 ms gives 3200ms.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MadeFromARecord,
    ::testing::Values(
        RecordCase{"TicksAndUnticksWithTheOperatorsPauses",
                   std::string(kConsoleStart) + "10:00:01.000  Send 133  - Inhibit Channel 3\n"
                                                "10:00:01.050  Receive 133  - Inhibit Channel 3\n"
                                                "10:00:02.000  Send 153  - Enable Channel 3\n"
                                                "10:00:02.030  Send 139  - Inhibit Channel 9\n"
                                                "10:00:04.400  Receive 153  - Enable Channel 3\n",
                   "wait 1s\n"
                   "tick Channel 3\n"
                   "expect line Send 133  - Inhibit Channel 3 within 2s\n"
                   "expect line Receive 133  - Inhibit Channel 3 within 2s\n"
                   "wait 950ms\n"
                   "untick Channel 3\n"
                   "expect line Send 153  - Enable Channel 3 within 2s\n"
                   "tick Channel 9\n"
                   "expect line Send 139  - Inhibit Channel 9 within 2s\n"
                   // 2370 ms after the last action, and the margin.
                   "expect line Receive 153  - Enable Channel 3 within 2900ms\n",
                   "# line 6, 10:00:04.400, 2370ms after line 5\n"},
        // The reply sets the boxes: a box it ticked is not ticked again, nor a clear one
        // unticked; the other channels' boxes are known too.
        RecordCase{"CheckStatusAndItsReplySetTheBoxes",
                   std::string(kConsoleStart) + "10:00:00.050  Send 182  - Get Status\n"
                                                "10:00:00.110  Receive Get Status 182\n"
                                                "10:00:00.110  High Inhibit 10000000\n"
                                                "10:00:00.110  Low Inhibit  00000100\n"
                                                "10:00:00.110  Escrow Status 0\n"
                                                "10:00:00.120  Send 133  - Inhibit Channel 3\n"
                                                "10:00:00.130  Send 160  - Enable Channel 10\n"
                                                "10:00:00.140  Send 166  - Enable Channel 16\n",
                   "click Check Status\n"
                   "expect line Send 182  - Get Status within 2s\n"
                   "expect line Receive Get Status 182 within 2s\n"
                   "expect line High Inhibit 10000000 within 2s\n"
                   "expect line Low Inhibit  00000100 within 2s\n"
                   "expect line Escrow Status 0 within 2s\n"
                   "special 133\n"
                   "expect line Send 133 within 2s\n"
                   "special 160\n"
                   "expect line Send 160 within 2s\n"
                   "untick Channel 16\n"
                   "expect line Send 166  - Enable Channel 16 within 2s\n",
                   "Send 133  - Inhibit Channel 3; Channel 3 is ticked already, so it is a "
                   "special code\n"},
        // The console starts with Enable Validator ticked and Disable Escrow Timeout clear.
        RecordCase{"BoxesTheConsoleStartsWith",
                   std::string(kConsoleStart) + "10:00:00.010  Send 184  - Enable Validator\n"
                                                "10:00:00.020  Send 191  - Enable Escrow timeout\n"
                                                "10:00:00.030  Send 190  - Disable Escrow timeout\n"
                                                "10:00:00.040  Send 185  - Disable Validator\n"
                                                "10:00:00.050  Send 184  - Enable Validator\n",
                   "special 184\n"
                   "expect line Send 184 within 2s\n"
                   "special 191\n"
                   "expect line Send 191 within 2s\n"
                   "tick Disable Escrow Timeout\n"
                   "expect line Send 190  - Disable Escrow timeout within 2s\n"
                   "untick Enable Validator\n"
                   "expect line Send 185  - Disable Validator within 2s\n"
                   "tick Enable Validator\n"
                   "expect line Send 184  - Enable Validator within 2s\n",
                   "Enable Validator is ticked already"},
        RecordCase{"SpecialCodesAndACommandError",
                   std::string(kConsoleStart) +
                       "10:00:00.010  Send 99\n"
                       "10:00:00.060  Receive 255  - Command Error \n"
                       // Typed into the special-code box, though a box sends it too.
                       "10:00:00.070  Send 135\n"
                       "10:00:00.080  Receive 135  - Inhibit Channel 5\n",
                   "special 99\n"
                   "expect line Send 99 within 2s\n"
                   "expect line Receive 255  - Command Error within 2s\n"
                   "special 135\n"
                   "expect line Send 135 within 2s\n"
                   "expect line Receive 135  - Inhibit Channel 5 within 2s\n",
                   "Send 135; the special-code box sent it, so it is a special code"},
        RecordCase{"VendBetweenSteps",
                   std::string(kConsoleStart) + "10:00:00.500  Receive 2  - Vend Channel 2\n"
                                                "10:00:01.000  Send 131  - Inhibit Channel 1\n"
                                                "10:00:01.010  Receive 131  - Inhibit Channel 1\n"
                                                "10:00:03.700  Receive 5  - Vend Channel 5\n"
                                                "10:00:05.000  Send 151  - Enable Channel 1\n",
                   "expect line Receive 2  - Vend Channel 2 within 2s\n"
                   "wait 500ms\n"
                   "tick Channel 1\n"
                   "expect line Send 131  - Inhibit Channel 1 within 2s\n"
                   "expect line Receive 131  - Inhibit Channel 1 within 2s\n"
                   "expect line Receive 5  - Vend Channel 5 within 3200ms\n"
                   "wait 1300ms\n"
                   "untick Channel 1\n"
                   "expect line Send 151  - Enable Channel 1 within 2s\n",
                   "# line 5, 10:00:03.700, 2700ms after line 3\n"},
        // Greyed controls send nothing: the inhibit boxes while Enable Validator is clear,
        // Enable Escrow and Check Status while BUSY shows, Accept while escrow is off.
        RecordCase{"GreyedControlsGoAsSpecialCodes",
                   std::string(kConsoleStart) + "10:00:00.010  Send 185  - Disable Validator\n"
                                                "10:00:00.020  Send 131  - Inhibit Channel 1\n"
                                                "10:00:00.030  Receive 120  - Validator Busy \n"
                                                "10:00:00.040  Send 182  - Get Status\n"
                                                "10:00:00.050  Send 170  - Enable Escrow\n"
                                                "10:00:00.060  Receive 121  - Validator Ready \n"
                                                "10:00:00.070  Send 131  - Inhibit Channel 1\n"
                                                "10:00:00.080  Send 170  - Enable Escrow\n"
                                                "10:00:00.090  Send 172  - Accept Escrow\n"
                                                "10:00:00.100  Send 171  - Disable Escrow\n"
                                                "10:00:00.110  Send 173  - Reject Escrow\n",
                   "untick Enable Validator\n"
                   "expect line Send 185  - Disable Validator within 2s\n"
                   "special 131\n"
                   "expect line Send 131 within 2s\n"
                   "expect line Receive 120  - Validator Busy within 2s\n"
                   "special 182\n"
                   "expect line Send 182 within 2s\n"
                   "special 170\n"
                   "expect line Send 170 within 2s\n"
                   "expect line Receive 121  - Validator Ready within 2s\n"
                   // READY enables the channels whatever Enable Validator shows.
                   "tick Channel 1\n"
                   "expect line Send 131  - Inhibit Channel 1 within 2s\n"
                   "tick Enable Escrow\n"
                   "expect line Send 170  - Enable Escrow within 2s\n"
                   "click Accept\n"
                   "expect line Send 172  - Accept Escrow within 2s\n"
                   "untick Enable Escrow\n"
                   "expect line Send 171  - Disable Escrow within 2s\n"
                   "special 173\n"
                   "expect line Send 173 within 2s\n",
                   "Check Status is greyed then"},
        // The software's 182 is Check Status; a reply the console would not wait for is its
        // timeout, and the bytes that did come are events after it.
        RecordCase{"TapsRecord",
                   std::string(kTapStart) +
                       "10:00:00.300  # your software opened its line\n"
                       "10:00:00.400  Send 182  - Get Status\n"
                       "10:00:00.420  Receive Get Status 182\n"
                       "10:00:00.420  High Inhibit 00000000\n"
                       "10:00:00.420  Low Inhibit  00000001\n"
                       "10:00:00.421  Escrow Status 1\n"
                       "10:00:00.500  Send 131  - Inhibit Channel 1\n"
                       "10:00:00.510  Receive 131  - Inhibit Channel 1\n"
                       "10:00:00.520  Send 172  - Accept Escrow\n"
                       "10:00:01.600  # flag: no echo of 172 (Accept Escrow) within 1000 ms\n"
                       "10:00:01.700  Send 182  - Get Status\n"
                       "10:00:01.710  Receive Get Status 182\n"
                       "10:00:01.710  High Inhibit 00000000\n"
                       "10:00:02.710  # flag: short status reply: 2 of 4 bytes within 1000 ms\n",
                   "wait 400ms\n"
                   "click Check Status\n"
                   "expect line Send 182  - Get Status within 2s\n"
                   "expect line Receive Get Status 182 within 2s\n"
                   "expect line High Inhibit 00000000 within 2s\n"
                   "expect line Low Inhibit  00000001 within 2s\n"
                   "expect line Escrow Status 1 within 2s\n"
                   "special 131\n"
                   "expect line Send 131 within 2s\n"
                   "expect line Receive 131  - Inhibit Channel 1 within 2s\n"
                   "click Accept\n"
                   "expect line Send 172  - Accept Escrow within 2s\n"
                   "wait 1180ms\n"
                   "click Check Status\n"
                   "expect line Send 182  - Get Status within 2s\n"
                   "expect line Timeout - no reply within 2s\n"
                   "expect line Receive 182  - unknown within 2s\n"
                   "expect line Receive 0  - unknown within 2s\n",
                   "# line 11, 10:00:01.600, a note: flag: no echo of 172 (Accept Escrow) within "
                   "1000 ms\n"},
        // The console's own query that timed out: the record says so.
        RecordCase{"ConsolesTimeout",
                   std::string(kConsoleStart) + "10:00:00.090  Send 182  - Get Status\n"
                                                "10:00:01.100  Timeout - no reply \n"
                                                "10:00:01.101  Receive 182  - unknown\n",
                   "click Check Status\n"
                   "expect line Send 182  - Get Status within 2s\n"
                   "expect line Timeout - no reply within 2s\n"
                   "expect line Receive 182  - unknown within 2s\n"}),
    vc::testing::RowName());

// A record that must be turned down and the message that must come with it. There is no field for
// steps, because a refusal yields no script at all.
struct RefusedCase {
  const char* name;
  // Passed on unchanged, since a date put in front of "COMM=1" would hide the very fault that row
  // is about. A row that wants dated lines calls Dated itself, as NotesOnly does.
  std::string record;  // as it is, not Dated
  // The whole message, compared exactly. Lines are counted from 1, and the faulty line is quoted
  // without its line ending: the record has "COMM=1\r\n", the message 'COMM=1'.
  std::string error;
};

// Kept apart from the cases that succeed, as the two kinds of row have different fields and need
// opposite checks.
class RefusedRecord : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecord, MakesNoScriptAndSaysWhy) {
  const MadeScript made = MakeScriptFromText(GetParam().record, "bench.log");
  // Neither check depends on the other, so both run and a failure shows the message and any
  // leftover text together.
  EXPECT_EQ(made.error, GetParam().error);
  // Nothing may be left of a script begun before the fault was met: in BadLineByItsNumber two good
  // lines come before the bad third one.
  EXPECT_EQ(made.text, "");
}

// Each row fails for a different reason. In the first, the third line has a good time stamp, but
// its number and wording disagree: 133 goes with Inhibit Channel 3, not with a vend. In NotesOnly
// the single line is well formed and still gives nothing to play or expect.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusedRecord,
    ::testing::Values(
        RefusedCase{"BadLineByItsNumber",
                    "2026-12-16 10:00:00.000  Send 133  - Inhibit Channel 3\n"
                    "2026-12-16 10:00:00.010  Receive 133  - Inhibit Channel 3\n"
                    "2026-12-16 10:00:00.020  Receive 133  - Vend Channel 3\n",
                    "line 3: no line the console or the tap writes: '2026-12-16 10:00:00.020  "
                    "Receive 133  - Vend Channel 3'"},
        RefusedCase{"NotARecord", "COMM=1\r\nSETTINGS=9600,n,8,1\r\n",
                    "line 1: no time stamp where a record's line begins: 'COMM=1'"},
        RefusedCase{"Empty", "", "it is empty"},
        RefusedCase{"NotesOnly", Dated(kConsoleStart),
                    "it holds notes only, no byte that passed on the line"}),
    vc::testing::RowName());

// A record that holds two runs of the console: the second's start is no pause to wait out.
TEST(MakeScript, AnotherRunInTheRecordIsNoPause) {
  // From 10:00:01.000 to the second start at 14:30:00.000 is 4 h 29 min 59 s. None of it may turn
  // up as a wait, nor in the limit for the vend that follows, which stays at 2s. Pauses inside the
  // second run still count: from 14:30:00.200 to 14:30:02.000 gives "wait 1800ms".
  const MadeScript made = MakeScriptFromText(
      Dated(std::string(kConsoleStart) + "10:00:01.000  Send 131  - Inhibit Channel 1\n" +
            "14:30:00.000  # validator-console 1.4.0 started: settings /b/prog.cfg; port 1\n" +
            "14:30:00.200  Receive 5  - Vend Channel 5\n" +
            "14:30:02.000  Send 151  - Enable Channel 1\n"),
      "bench.log");
  ASSERT_TRUE(made.ok()) << made.error;
  // The second start does not reset the boxes either. The script plays in one go, so Channel 1 is
  // still ticked from its first part and 151 is played by unticking it.
  EXPECT_EQ(Steps(made.text),
            "wait 1s\n"
            "tick Channel 1\n"
            "expect line Send 131  - Inhibit Channel 1 within 2s\n"
            "expect line Receive 5  - Vend Channel 5 within 2s\n"
            "wait 1800ms\n"
            "untick Channel 1\n"
            "expect line Send 151  - Enable Channel 1 within 2s\n")
      << made.text;
  // The tick and the untick; the two waits are not counted as actions.
  EXPECT_EQ(made.actions, 2);
  // One for each expect line: the two Send lines and the vend.
  EXPECT_EQ(made.expectations, 3);
}

}  // namespace
}  // namespace vc::script
