// The script language of --script: which lines read as which steps, which are refused and why,
// captions as a script names them, line matching, and the run's report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/script/captions.h"
#include "console/script/report.h"
#include "console/script/script.h"
#include "console/script/window_controls.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc::script {
namespace {

using namespace std::chrono_literals;
using vc::testing::PrintTo;

// One row of the step-reading table: a script line and what the Step read from it must hold. Parts
// a command has no use for carry plain fillers, so the "wait 2s" row expects empty text, no
// pattern, lamp 0 and a duration of 2000ms.
struct StepCase {
  const char* name;
  const char* line;
  Command command;
  const char* text;
  // True when the text stood between slashes; `text` then holds what is inside them, so `/^Low
  // Inhibit  0+1$/` is expected back without its slashes.
  bool pattern;
  // 1 to 16 in the lamp rows. 0 stands for "names no lamp" and cannot be mistaken for one, since a
  // line asking for lamp 0 is refused.
  int lamp;
  // Looked at only when the step read says it is an expectation.
  Want want;
  // For a wait, its length; for an expectation, the time it is given: what follows "within", or
  // 2000ms when the line has none. Rows for the other commands expect 0ms.
  Duration duration;
};

// googletest finds this overload through the argument's namespace and uses it to show the
// parameter of a failing row; its fallback for an unknown struct is a dump of bytes.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name << ": " << c.line; }

class ReadsAStep : public ::testing::TestWithParam<StepCase> {};

// The line number 7 is handed in with a single line of text, so finding it in the step shows that
// ParseLine passes the caller's number on and does not count for itself.
TEST_P(ReadsAStep, WithEveryPartInPlace) {
  const StepCase& c = GetParam();
  const ParsedLine parsed = ParseLine(c.line, 7);
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  // Has to be an ASSERT: going on to dereference an empty optional would be undefined behaviour,
  // not a failed row.
  ASSERT_TRUE(parsed.step.has_value());
  const Step& step = *parsed.step;
  EXPECT_EQ(step.line, 7);
  EXPECT_EQ(step.command, c.command);
  EXPECT_EQ(step.text, c.text);
  EXPECT_EQ(step.pattern, c.pattern);
  EXPECT_EQ(step.lamp, c.lamp);
  // Compared through WantWord, so a mismatch is told in the words of the script language.
  if (step.IsExpectation()) {
    EXPECT_EQ(WantWord(step.want), WantWord(c.want));
  }
  EXPECT_EQ(step.duration, c.duration);
}

// Filler for rows whose line names no state. It is no wildcard: its value is Ticked, so wherever
// the test does compare `want`, the step must give the same word as Ticked.
constexpr Want kAny = Want::Ticked;

// Blanks around a line go, those inside its text stay: "tick   Channel  1  " gives "Channel  1". A
// closing "within" and its duration are cut from the text, so "... Vend Channel 3 within 10s"
// leaves "... Vend Channel 3" and 10000ms. Inside slashes "within" is part of the pattern. A
// single slash is plain text, as a pattern needs one at each end.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadsAStep,
    ::testing::Values(
        StepCase{"Tick", "tick Channel 3", Command::Tick, "Channel 3", false, 0, kAny, 0ms},
        StepCase{"TickKeepsInnerBlanksForTheCaptionMatch", "tick   Channel  1  ", Command::Tick,
                 "Channel  1", false, 0, kAny, 0ms},
        StepCase{"Untick", "untick Enable Escrow", Command::Untick, "Enable Escrow", false, 0, kAny,
                 0ms},
        StepCase{"Click", "click Check &Status", Command::Click, "Check &Status", false, 0, kAny,
                 0ms},
        StepCase{"IndentedWithTabAndCrLf", "\t click Accept\r", Command::Click, "Accept", false, 0,
                 kAny, 0ms},
        StepCase{"Special", "special 0x1F", Command::Special, "0x1F", false, 0, kAny, 0ms},
        StepCase{"SpecialKeepsInnerBlanks", "special 1 2", Command::Special, "1 2", false, 0, kAny,
                 0ms},
        StepCase{"WaitMilliseconds", "wait 500ms", Command::Wait, "", false, 0, kAny, 500ms},
        StepCase{"WaitSeconds", "wait 2s", Command::Wait, "", false, 0, kAny, 2000ms},
        StepCase{"LineDefaultsToTwoSeconds", "expect line Send 133  - Inhibit Channel 3",
                 Command::ExpectLine, "Send 133  - Inhibit Channel 3", false, 0, kAny, 2000ms},
        StepCase{"LineWithin", "expect line Receive 3  - Vend Channel 3 within 10s",
                 Command::ExpectLine, "Receive 3  - Vend Channel 3", false, 0, kAny, 10000ms},
        StepCase{"LinePattern", "expect line /^Low Inhibit  0+1$/ within 750ms",
                 Command::ExpectLine, "^Low Inhibit  0+1$", true, 0, kAny, 750ms},
        StepCase{"LineThatIsOneSlash", "expect line /", Command::ExpectLine, "/", false, 0, kAny,
                 2000ms},
        StepCase{"PatternHoldingWithin", "expect line /within 2 sec/", Command::ExpectLine,
                 "within 2 sec", true, 0, kAny, 2000ms},
        StepCase{"WithinInSeconds", "expect line Escrow Status 1 within 1.5s", Command::ExpectLine,
                 "Escrow Status 1", false, 0, kAny, 1500ms},
        StepCase{"BoxTicked", "expect box Channel 16 ticked", Command::ExpectBox, "Channel 16",
                 false, 0, Want::Ticked, 2000ms},
        StepCase{"BoxClearWithin", "expect box Enable Escrow clear within 1s", Command::ExpectBox,
                 "Enable Escrow", false, 0, Want::Clear, 1000ms},
        StepCase{"LampRed", "expect lamp 3 red", Command::ExpectLamp, "", false, 3, Want::Red,
                 2000ms},
        StepCase{"LampBlackWithin", "expect lamp 16 black within 3s", Command::ExpectLamp, "",
                 false, 16, Want::Black, 3000ms},
        StepCase{"LampGrey", "expect lamp 1 grey", Command::ExpectLamp, "", false, 1, Want::Grey,
                 2000ms},
        StepCase{"BusyShown", "expect busy shown within 10s", Command::ExpectBusy, "", false, 0,
                 Want::Shown, 10000ms},
        StepCase{"BusyHidden", "expect busy hidden", Command::ExpectBusy, "", false, 0,
                 Want::Hidden, 2000ms},
        StepCase{"PortEnabled", "expect port enabled", Command::ExpectPort, "", false, 0,
                 Want::Enabled, 2000ms},
        StepCase{"PortDisabledAtOnce", "expect port disabled within 0ms", Command::ExpectPort, "",
                 false, 0, Want::Disabled, 0ms},
        StepCase{"ControlDisabled", "expect control Check Status disabled", Command::ExpectControl,
                 "Check Status", false, 0, Want::Disabled, 2000ms}),
    vc::testing::RowName());

// One row of the refusal table: a line that must give no step, and words its reason must hold.
struct RefusedCase {
  const char* name;
  // A std::string and not a const char*, because some rows build their line at run time; a pointer
  // into such a temporary would dangle by the time the test runs.
  std::string line;
  // Only a part of the message is looked for, so the wording around it may change without touching
  // the row.
  const char* reasonPart;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name << ": " << c.line; }

class RefusesALine : public ::testing::TestWithParam<RefusedCase> {};

// A refused line must do both: leave the step empty and say why. The text of the error is streamed
// so that a failing row shows the reason actually given.
TEST_P(RefusesALine, SayingWhy) {
  const ParsedLine parsed = ParseLine(GetParam().line, 1);
  EXPECT_FALSE(parsed.step.has_value());
  EXPECT_NE(parsed.error.find(GetParam().reasonPart), std::string::npos) << parsed.error;
}

// Many rows sit just past a limit: lamps 0 and 17 around 1 to 16, 3601s one second over the hour,
// 1.2345s which is 1234.5ms and no whole millisecond. The last word is taken as the state, so
// "expect box Channel 3" complains of '3'. "within 2s" is cut off first, which leaves "expect line
// within 2s" without a line. Reasons show control bytes as \x1b and double a backslash.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusesALine,
    ::testing::Values(
        RefusedCase{"UnknownCommand", "tik Channel 3", "unknown command 'tik'"},
        RefusedCase{"UnknownCommandShownEscaped", "\x1b[2Jtick Channel 3",
                    R"(unknown command '\x1b[2Jtick')"},
        RefusedCase{"CommandsAreLowerCase", "Tick Channel 3", "unknown command 'Tick'"},
        RefusedCase{"TickWithoutCaption", "tick", "tick needs the caption"},
        RefusedCase{"ClickWithoutCaption", "click   ", "click needs the caption"},
        RefusedCase{"SpecialWithoutText", "special", "special needs the text"},
        RefusedCase{"WaitWithoutDuration", "wait", "wait needs one duration"},
        RefusedCase{"WaitWithoutUnit", "wait 5", "not '5'"},
        RefusedCase{"WaitNegative", "wait -1s", "not '-1s'"},
        RefusedCase{"WaitFinerThanAMillisecond", "wait 1.2345s", "not '1.2345s'"},
        RefusedCase{"WaitTwoDurations", "wait 1s 2s", "not '1s 2s'"},
        RefusedCase{"WaitBeyondAnHour", "wait 3601s", "up to 1 hour"},
        RefusedCase{"ExpectNothing", "expect", "expect needs what to expect"},
        RefusedCase{"ExpectUnknownKind", "expect colour red", "expect 'colour'"},
        RefusedCase{"LineWithoutText", "expect line", "expect line needs the line"},
        RefusedCase{"LineOnlyWithin", "expect line within 2s", "expect line needs the line"},
        RefusedCase{"LineBadPattern", "expect line /Send (/",
                    "the pattern /Send (/ does not read: missing ): Send ("},
        // The syntax is RE2's: what needs backtracking is not in it.
        RefusedCase{"LineBackreference", R"(expect line /(a)\1/)",
                    R"(the pattern /(a)\\1/ does not read: invalid escape sequence: \\1)"},
        RefusedCase{"LineLookahead", "expect line /(?=Send)/", "invalid perl operator: (?="},
        RefusedCase{"LinePatternTooLong", "expect line /" + std::string(1001, 'a') + "/",
                    "expect line: the pattern is 1001 bytes long; a pattern may be up to 1000"},
        RefusedCase{"LinePatternNotUtf8", "expect line /caf\xe9/",
                    R"(the pattern /caf\xe9/ does not read: invalid UTF-8)"},
        RefusedCase{"WithinBadDuration", "expect line Send 133 within 2x", "'2x' is no duration"},
        RefusedCase{"WithinMissingDuration", "expect busy shown within", "within needs a duration"},
        RefusedCase{"WithinTwoWords", "expect line Send 133 within 2 sec",
                    "'2 sec' is no duration"},
        RefusedCase{"WithinAfterAPattern", "expect line /Send/ within two", "'two' is no duration"},
        RefusedCase{"BoxWithoutState", "expect box Channel 3", "ticked or clear, not '3'"},
        RefusedCase{"BoxWithoutCaption", "expect box ticked", "needs the caption"},
        RefusedCase{"BoxWrongState", "expect box Channel 3 checked", "not 'checked'"},
        RefusedCase{"LampZero", "expect lamp 0 red", "1 to 16, not '0'"},
        RefusedCase{"LampSeventeen", "expect lamp 17 red", "1 to 16, not '17'"},
        RefusedCase{"LampNotANumber", "expect lamp three red", "not 'three'"},
        RefusedCase{"LampWithoutNumber", "expect lamp red", "the lamp is a number 1 to 16"},
        RefusedCase{"LampWrongColour", "expect lamp 3 green", "red, black or grey, not 'green'"},
        RefusedCase{"BusyWrongState", "expect busy on", "shown or hidden, not 'on'"},
        RefusedCase{"BusyWithSubject", "expect busy label shown", "not 'label'"},
        RefusedCase{"PortWrongState", "expect port open", "enabled or disabled, not 'open'"},
        RefusedCase{"ControlWrongState", "expect control Accept greyed",
                    "enabled or disabled, not 'greyed'"}),
    vc::testing::RowName());

TEST(ParseScript, SkipsBlankAndCommentLinesAndKeepsTheFilesLineNumbersWhateverTheLineEnds) {
  const Script script = ParseScript(
      "# a check\r\n\r\ntick Channel 1\r\n   # indented comment\nwait 1s\rexpect busy hidden");
  // front() is safe to name here: googletest evaluates the streamed message only when the
  // assertion fails, and then the list has an entry.
  ASSERT_TRUE(script.errors.empty()) << script.errors.front().reason;
  ASSERT_EQ(script.steps.size(), 3u);
  EXPECT_EQ(script.steps[0].line, 3);
  // The source is the line without its line end, the carriage return included.
  EXPECT_EQ(script.steps[0].source, "tick Channel 1");
  EXPECT_EQ(script.steps[1].line, 5);
  EXPECT_EQ(script.steps[2].line, 6);
}

// The first mark is dropped and does not show in the source; the second becomes part of the
// command word, which is then unknown and shown escaped. Mind the literals when changing them: a
// \x escape takes in every hex digit that follows, so "click" or "expect" directly after \xBF
// would lose its first letter to the escape.
TEST(ParseScript, SkipsAByteOrderMarkAtTheStartOnly) {
  const Script script = ParseScript("\xEF\xBB\xBFtick Channel 1\n\xEF\xBB\xBFwait 1s\n");
  ASSERT_EQ(script.steps.size(), 1u);
  EXPECT_EQ(script.steps[0].line, 1);
  EXPECT_EQ(script.steps[0].source, "tick Channel 1");
  ASSERT_EQ(script.errors.size(), 1u);
  EXPECT_EQ(script.errors[0].line, 2);
  EXPECT_NE(script.errors[0].reason.find(R"(unknown command '\xef\xbb\xbfwait')"),
            std::string::npos)
      << script.errors[0].reason;
}

// An empty string means the pattern is accepted; otherwise the result is the reason. Both sides of
// the limit are tried, kLongestPattern bytes and one more.
TEST(PatternError, AllowsAPatternUpToTheLongestAndNoLonger) {
  EXPECT_EQ(PatternError(std::string(kLongestPattern, 'a')), "");
  EXPECT_NE(PatternError(std::string(kLongestPattern + 1, 'a')), "");
  // Refused by its length before it is compiled, however deeply it nests.
  EXPECT_NE(PatternError(std::string(30'000, '(') + std::string(30'000, ')')).find("60000 bytes"),
            std::string::npos);
}

TEST(ParseScript, ReportsEveryBadLineNotOnlyTheFirst) {
  const Script script = ParseScript("tick Channel 1\nfrobnicate\nwait 1s\nexpect lamp 99 red\n");
  ASSERT_EQ(script.errors.size(), 2u);
  EXPECT_EQ(script.errors[0].line, 2);
  EXPECT_EQ(script.errors[1].line, 4);
}

// One row of the matching table: an expectation as a script writes it, a line as the monitor shows
// it, and whether the first accepts the second.
struct MatchCase {
  const char* name;
  // The whole script line, "expect line" included, so a row covers the parsing and the matching
  // together.
  const char* stepLine;
  const char* monitorLine;
  bool matches;
};

class MatchesALine : public ::testing::TestWithParam<MatchCase> {};

// The line is parsed first and the matcher built from the step, so trimming and the cutting of
// slashes are those a real script gets.
TEST_P(MatchesALine, AsTheStepAsks) {
  const ParsedLine parsed = ParseLine(GetParam().stepLine, 1);
  ASSERT_TRUE(parsed.step) << parsed.error;
  EXPECT_EQ(LineMatcher(*parsed.step).Matches(GetParam().monitorLine), GetParam().matches);
}

// Plain text has to equal the whole monitor line, trailing blanks aside: "Send 13" does not accept
// "Send 133 ...". A pattern may match anywhere unless it is anchored. Its ends are the first and
// the last slash, so "/a/b/" is the pattern "a/b", found in "xa/by".
INSTANTIATE_TEST_SUITE_P(
    Lines, MatchesALine,
    ::testing::Values(
        MatchCase{"Equal", "expect line Send 133  - Inhibit Channel 3",
                  "Send 133  - Inhibit Channel 3", true},
        // The console's words keep their two blanks; one blank is another line.
        MatchCase{"InnerBlanksCount", "expect line Send 133 - Inhibit Channel 3",
                  "Send 133  - Inhibit Channel 3", false},
        MatchCase{"TrailingBlankOfTheMonitorLineNotCounted",
                  "expect line Receive 120  - Validator Busy", "Receive 120  - Validator Busy ",
                  true},
        MatchCase{"TrailingBlankOfTheScriptNotCounted", "expect line Escrow Status 0   ",
                  "Escrow Status 0", true},
        MatchCase{"CaseCounts", "expect line escrow status 0", "Escrow Status 0", false},
        MatchCase{"APrefixIsNotTheLine", "expect line Send 13", "Send 133  - Inhibit Channel 3",
                  false},
        MatchCase{"PatternAnywhere", "expect line /Vend Channel 1[0-6]/",
                  "Receive 12  - Vend Channel 12", true},
        MatchCase{"PatternAnchored", "expect line /^Vend/", "Receive 12  - Vend Channel 12", false},
        MatchCase{"PatternWithSlashInside", "expect line /a/b/", "xa/by", true},
        MatchCase{"PatternClassesOfRe2", R"(expect line /^Receive \d+\s+- Vend\b/)",
                  "Receive 12  - Vend Channel 12", true},
        // Exponential for a backtracking matcher; linear here.
        MatchCase{"NestedStarsAnswer", "expect line /(.*)*X/",
                  "Receive 12  - Vend Channel 12 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                  false},
        MatchCase{"NestedStarsMatch", "expect line /(a|aa)*X/",
                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaX", true}),
    vc::testing::RowName());

// The key is what two captions are compared by. A single & goes, a doubled one stays as one, a run
// of blanks or tabs becomes one blank, and the ends are trimmed: "  Fish && &Chips\t " gives "Fish
// & Chips". Letter case is kept.
TEST(CaptionKey, DropsAccessKeyMarkersAndFoldsBlanks) {
  EXPECT_EQ(CaptionKey("Check &Status"), "Check Status");
  EXPECT_EQ(CaptionKey("Send Co&de"), "Send Code");
  EXPECT_EQ(CaptionKey("Channel  1"), "Channel 1");
  EXPECT_EQ(CaptionKey("  Fish && &Chips\t "), "Fish & Chips");
  EXPECT_EQ(CaptionKey("Trailing&"), "Trailing");
}

// One row of the caption table: a line that parses well, and the complaint its caption must draw.
struct CaptionCase {
  const char* name;
  const char* line;
  const char* reason;  // empty: the caption is fine
};

void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.name << ": " << c.line; }

class ChecksCaptions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(ChecksCaptions, AgainstTheWindowsControls) {
  // The order matters. From "Channel 21" both "Channel  1" (one character dropped) and "Channel
  // 11" (one changed) are a single edit away, and the row for it expects whichever is listed
  // first. The double blank and the & markers let rows show that captions match by key but are
  // suggested as the window shows them.
  const std::vector<Control> controls = {{"Channel  1", ControlKind::CheckBox},
                                         {"Channel 11", ControlKind::CheckBox},
                                         {"Enable &Validator", ControlKind::CheckBox},
                                         {"&Accept", ControlKind::Button},
                                         {"Check &Status", ControlKind::Button}};
  const ParsedLine parsed = ParseLine(GetParam().line, 4);
  ASSERT_TRUE(parsed.step) << parsed.error;
  // The one step goes in as a list of its own, so a second error could only come from the same
  // caption being reported twice.
  const auto errors = CheckCaptions({*parsed.step}, controls);
  // A row with an empty reason is a caption that must pass. It returns here, since the checks
  // below index the first error.
  if (*GetParam().reason == '\0') {
    EXPECT_TRUE(errors.empty()) << errors.front().reason;
    return;
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 4);
  // Compared whole, unlike the parts looked for in refused lines, so a suggestion that should not
  // be there fails the row too.
  EXPECT_EQ(errors[0].reason, GetParam().reason);
}

// A tick or a box expectation needs a check box; a click or a control expectation takes a button
// as well. That is why "tick Acept" gets no suggestion while "click Acept" is offered 'Accept'. A
// caption that exists but is of the wrong kind gets a different message from one that does not
// exist.
INSTANTIATE_TEST_SUITE_P(
    Steps, ChecksCaptions,
    ::testing::Values(
        CaptionCase{"TickABoxAsShown", "tick Channel 1", ""},
        CaptionCase{"TickWithTheMarker", "tick Enable &Validator", ""},
        CaptionCase{"ClickAButton", "click Check Status", ""},
        CaptionCase{"ClickABox", "click Enable Validator", ""},
        CaptionCase{"ExpectControlOfAButton", "expect control Check Status enabled", ""},
        CaptionCase{"SlipNamesTheNearest", "click Chek Status",
                    "the main window has no check box or button 'Chek Status' (did you mean "
                    "'Check Status'?)"},
        CaptionCase{"WrongCaseNamesTheOneMeant", "click check status",
                    "the main window has no check box or button 'check status' (did you mean "
                    "'Check Status'?)"},
        // Written as the window shows it, both blanks and all.
        CaptionCase{"NearestAsTheWindowShowsIt", "tick Chanel 1",
                    "the main window has no check box 'Chanel 1' (did you mean 'Channel  1'?)"},
        CaptionCase{"NearestOfThoseEquallyNearIsTheFirst", "tick Channel 21",
                    "the main window has no check box 'Channel 21' (did you mean 'Channel  1'?)"},
        // A check box is wanted: the button nearer still is not the one meant.
        CaptionCase{"NearestOfTheKindTheStepNeeds", "tick Acept",
                    "the main window has no check box 'Acept'"},
        CaptionCase{"ClickMayMeanAButton", "click Acept",
                    "the main window has no check box or button 'Acept' (did you mean "
                    "'Accept'?)"},
        CaptionCase{"NothingNearIsNotGuessed", "click Vend 3",
                    "the main window has no check box or button 'Vend 3'"},
        CaptionCase{"ControlBytesEscaped", "click Check\x1b[2JStatus",
                    R"(the main window has no check box or button 'Check\x1b[2JStatus' (did you )"
                    "mean 'Check Status'?)"},
        CaptionCase{"TickAButton", "tick Check Status",
                    "'Check Status' is a button, not a check box; click it instead"},
        CaptionCase{"ExpectBoxOfAButton", "expect box Check Status ticked",
                    "'Check Status' is a button, not a check box; click it instead"}),
    vc::testing::RowName());

TEST(BadLines, AreEveryLineThatDoesNotReadAndEveryUnknownCaptionInTheOrderOfTheLines) {
  const Script script = ParseScript(
      "untick Chanel 1\n"
      "flick Channel 2\n"
      "click Check Status\n"
      "tick Accept\n"
      "expect lamp 99 red\n"
      "expect control Clear Lgo enabled\n");
  // Takes no list of controls, unlike CheckCaptions: the captions it suggests below, such as
  // 'Clear Log', are the main window's own.
  const std::vector<LineError> bad = BadLines(script);
  // The numbers are gathered into one vector so that a mismatch prints the full list; the size is
  // asserted afterwards, before bad[4] is read.
  std::vector<int> lines;
  for (const LineError& error : bad) lines.push_back(error.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 4, 5, 6}));
  ASSERT_EQ(bad.size(), 5u);
  EXPECT_EQ(bad[0].reason,
            "the main window has no check box 'Chanel 1' (did you mean 'Channel  1'?)");
  EXPECT_EQ(bad[4].reason,
            "the main window has no check box or button 'Clear Lgo' (did you mean 'Clear Log'?)");
}

// Three shapes of one message. A failed expectation gets "expected" and "seen" lines; another
// failed step gets only what was seen, indented; a failure before the script has neither line
// number nor step. Fields not named in the braces keep their defaults, and those named must follow
// the order in which the struct declares them.
TEST(Report, FailureNamesTheFileLineStepExpectedAndSeen) {
  EXPECT_EQ(FailureText("a.script", {.line = 4,
                                     .step = "expect lamp 3 red",
                                     .expectation = true,
                                     .expected = "lamp 3 red within 2s",
                                     .seen = "lamp 3 grey"}),
            "a.script:4: FAILED: expect lamp 3 red\n"
            "  expected: lamp 3 red within 2s\n"
            "  seen:     lamp 3 grey\n");
  EXPECT_EQ(FailureText("a.script",
                        {.line = 2, .step = "tick Channel 3", .seen = "Channel 3 is disabled"}),
            "a.script:2: FAILED: tick Channel 3\n  Channel 3 is disabled\n");
  EXPECT_EQ(FailureText("a.script", {.beforeScript = true, .seen = "a message box said 'x'"}),
            "a.script: FAILED before the script\n  a message box said 'x'\n");
}

TEST(Report, SummaryCountsAndNamesTheLinesOfEachKindOfFailure) {
  RunReport report{.file = "b.script", .steps = 9, .run = 9, .held = 5, .finished = true};
  EXPECT_EQ(SummaryText(report),
            "script: b.script\nsteps: 9 of 9 run\nexpectations: 5 held, 0 failed\n"
            "result: passed\n");
  // `held` stays at 5 throughout: the failed count is taken from this list, not worked out from
  // the number of steps.
  report.failures = {{.line = 4, .expectation = true},
                     {.line = 6, .seen = "disabled"},
                     {.line = 7, .expectation = true},
                     {.line = 0, .seen = "a message box said 'x'"}};
  EXPECT_EQ(SummaryText(report),
            "script: b.script\nsteps: 9 of 9 run\nexpectations: 5 held, 2 failed (lines 4, 7)\n"
            "other failures: 2 (line 6, after the script)\nresult: FAILED\n");
  EXPECT_FALSE(report.Passed());
  EXPECT_EQ(report.FailedExpectations(), 2);
}

// One report is changed step by step through three ways of stopping early, so each check rests on
// the fields set before it.
TEST(Report, SummaryTellsARunThatDidNotReachItsEnd) {
  RunReport report{.file = "c.script", .steps = 9, .run = 3, .held = 2};
  // The script line the console had reached when it ended; 0, set further down, means that it
  // ended before the first one.
  report.endedAt = 12;
  EXPECT_NE(SummaryText(report).find("steps: 3 of 9 run; the console ended at line 12\n"),
            std::string::npos);
  // An empty list of failures is not enough to pass: `finished` must be set as well, and it is not
  // here.
  EXPECT_FALSE(report.Passed()) << "no failure, but the script did not run to its end";
  report.endedAt = 0;
  EXPECT_NE(SummaryText(report).find("the console ended before the script began"),
            std::string::npos);
  // A stop asked for by the option counts as finished, and its wording replaces the one about the
  // console ending, although `endedAt` is still 0.
  report.finished = report.stoppedOnFailure = true;
  report.failures = {{.line = 3, .expectation = true}};
  EXPECT_NE(SummaryText(report).find("stopped at the first failure (--stop-on-failure)"),
            std::string::npos);
}

// Gives each test real files to load, kept in a scratch directory.
class ScriptFile : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given, CR LF included. The stream is a temporary, so it is
  // flushed and closed at the end of its statement, before the path goes to the loader.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A directory of each test's own: ctest runs these tests side by side in separate processes.
  vc::testing::ScratchDir scratch_{"vc-script-file"};
  // Must stay declared after `scratch_`: members are initialised in the order of declaration, and
  // this one reads the other's path.
  std::filesystem::path dir_ = scratch_.path();
};

// `error` tells only of a file that could not be read; lines that do not parse are listed in
// `script.errors` instead.
TEST_F(ScriptFile, IsReadWithItsLines) {
  const LoadedScript loaded = LoadScriptFile(Write("a.script", "tick Channel 1\r\nwait 1s\r\n"));
  EXPECT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.script.steps.size(), 2u);
}

TEST_F(ScriptFile, ThatCannotBeReadSaysWhy) {
  EXPECT_EQ(LoadScriptFile((dir_ / "missing").string()).error, "No such file or directory");
  EXPECT_EQ(LoadScriptFile(dir_.string()).error, "it is a directory");
  // One byte over the limit and all of it '#', which is a single comment line. Nothing in it could
  // be refused by the parser, so the length alone is what the message can be about.
  const std::string longLine(kLongestScript + 1, '#');
  EXPECT_EQ(LoadScriptFile(Write("long.script", longLine)).error, "longer than 1024 KiB");
}

// Odd bytes are no reading error: the file loads, `error` stays empty, and its one line is refused
// like any other unknown command.
TEST_F(ScriptFile, WithBinaryBytesIsRefusedLineByLineNotCrashedOn) {
  // The length 10 is given because the bytes hold a NUL, at which a plain C string would end: 1
  // byte, "ELF", three, two more and the newline. The literal is split after \x7f because E is a
  // hex digit and would be read into the escape.
  const LoadedScript loaded =
      LoadScriptFile(Write("bin.script", std::string("\x7f"
                                                     "ELF\x02\x01\x00\xff\xfe\n",
                                                     10)));
  EXPECT_EQ(loaded.error, "");
  ASSERT_EQ(loaded.script.errors.size(), 1u);
  EXPECT_NE(loaded.script.errors[0].reason.find("unknown command"), std::string::npos);
}

}  // namespace
}  // namespace vc::script
