/*
 * Checks the text side of the simulator: how command lines, program options and single byte codes
 * are read or put into words. The command tests parse a line and, when it is valid, run the
 * resulting action on a new VirtualValidator whose output a RecordingLine collects, then compare
 * that record with a table row. The refusal tests look for a telling fragment of the error instead
 * of its full text. The option and word tests call plain functions and compare what they return.
 * Cases share no validator, so rows can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_set.h"
#include "sim/commands.h"
#include "sim/options.h"
#include "sim/words.h"
#include "tests/sim/recording_line.h"

namespace vc::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// What a line did when it ran on a fresh validator.
struct Outcome {
  // Compared exactly, so a row that leaves this empty asserts that the command sends nothing.
  Bytes sent = {};
  // Empty asserts that no notice appears at all; otherwise exactly this one must appear.
  std::string notice = {};
  // A line of `status` afterwards that shows what the command changed; empty: none is looked at.
  std::string statusLine = {};
  // The default stands for a line that neither holds what follows nor quits.
  Next next = {};
  // Looked for as a substring, so an empty value matches whatever was printed.
  std::string printedPart = {};  // found in what it printed
};

struct ValidLine {
  std::string line;
  Outcome expected;
};

// Carries no duration, since the hold ends with an event and not after a time.
constexpr Next kHoldUntilOpen{Next::Step::HoldUntilOpen};

// The expected result of a `wait` with a duration, in milliseconds whatever unit the line used:
// `wait 1.5s` becomes Hold(1500 ms).
Next Hold(milliseconds hold) { return {Next::Step::Hold, hold}; }

TEST(ParseCommandLineTest, ReadsEveryCommand) {
  // Besides the commands themselves, the rows fix the reading rules: case, outer blanks, a
  // trailing carriage return and anything from # on do not matter. `wait` takes a bare number as
  // milliseconds, so `wait 250` equals `wait 250ms`, and its upper bound of one hour is reached by
  // both 3600000 and 3600s. The % after a percentage is optional, and `partial` gives the same
  // result as `short-status` without a count.
  const std::vector<ValidLine> cases = {
      {"", {}},
      {"   \t", {}},
      {"# a comment", {}},
      {"vend 1", {.sent = {1}}},
      {"vend 16", {.sent = {16}}},
      {"  VEND   5  # the fiver\r", {.sent = {5}}},
      {"busy", {.sent = {120}}},
      {"ready", {.sent = {121}}},
      {"event 0", {.sent = {0}}},
      {"event 255", {.sent = {255}}},
      {"bytes 182 0 255 7", {.sent = {182, 0, 255, 7}}},
      {"noreply on",
       {.notice = "noreply on: Get Status goes unanswered", .statusLine = "noreply:        on"}},
      {"noreply OFF",
       {.notice = "noreply off: Get Status is answered", .statusLine = "noreply:        off"}},
      {"partial",
       {.notice = "short-status: the next Get Status is answered with 3 bytes",
        .statusLine = "short reply:    armed, 3 bytes"}},
      {"short-status",
       {.notice = "short-status: the next Get Status is answered with 3 bytes",
        .statusLine = "short reply:    armed, 3 bytes"}},
      {"short-status 1",
       {.notice = "short-status: the next Get Status is answered with 1 byte",
        .statusLine = "short reply:    armed, 1 bytes"}},
      {"delay 250ms",
       {.notice = "delay: every command is answered 250 ms after it came",
        .statusLine = "delay:          250 ms"}},
      {"DELAY 2s",
       {.notice = "delay: every command is answered 2000 ms after it came",
        .statusLine = "delay:          2000 ms"}},
      {"delay 1.5s",
       {.notice = "delay: every command is answered 1500 ms after it came",
        .statusLine = "delay:          1500 ms"}},
      {"delay 0",
       {.notice = "delay 0: commands are answered at once", .statusLine = "delay:          0 ms"}},
      {"delay 0ms", {.notice = "delay 0: commands are answered at once"}},
      {"late-status 1500ms",
       {.notice = "late-status: the next Get Status is answered 1500 ms after it came",
        .statusLine = "late reply:     armed, 1500 ms"}},
      {"late-status 0.25s",
       {.notice = "late-status: the next Get Status is answered 250 ms after it came"}},
      {"busy-for 1s", {.sent = {120}, .statusLine = "busy-for:       busy"}},
      {"drop-echo 30",
       {.notice = "drop-echo: 30% of the echoes are left out",
        .statusLine = "drop-echo:      30%"}},
      {"drop-echo 100%",
       {.notice = "drop-echo: 100% of the echoes are left out",
        .statusLine = "drop-echo:      100%"}},
      {"garble-echo 0",
       {.notice = "garble-echo: 0% of the echoes are changed", .statusLine = "garble-echo:    0%"}},
      {"wait 0", {.next = Hold(milliseconds(0))}},
      {"wait 250", {.next = Hold(milliseconds(250))}},
      {"wait 3600000", {.next = Hold(milliseconds(3'600'000))}},
      {"wait 250ms", {.next = Hold(milliseconds(250))}},
      {"wait 2s", {.next = Hold(milliseconds(2000))}},
      {"WAIT 1.5s", {.next = Hold(milliseconds(1500))}},
      {"wait 0s", {.next = Hold(milliseconds(0))}},
      {"wait 3600s", {.next = Hold(milliseconds(3'600'000))}},
      {"wait open", {.next = kHoldUntilOpen}},
      {"wait OPEN", {.next = kHoldUntilOpen}},
      {"status", {.printedPart = "validator:      enabled\nescrow:         disabled\n"}},
      {"help", {.printedPart = "\n  wait DURATION|open "}},
      {"quit", {.next = {Next::Step::Quit}}},
  };
  for (const auto& c : cases) {
    const SimLine parsed = ParseCommandLine(c.line);
    EXPECT_TRUE(parsed.ok()) << "'" << c.line << "': " << parsed.error;
    // Declared before the validator that is built on it, so it is destroyed after it. Being new
    // for every row, it holds nothing from earlier commands.
    RecordingLine line;
    VirtualValidator validator(1, line);
    // A blank or comment-only line is valid without having anything to run, so the action is
    // tested before it is called.
    const Next next = parsed.action ? parsed.action(validator, {}) : Next{};
    const Outcome& expected = c.expected;
    EXPECT_EQ(line.sent, expected.sent) << "'" << c.line << "'";
    // Comparing whole vectors also catches a surplus notice, which a search for the expected text
    // would let through.
    EXPECT_EQ(line.notices, expected.notice.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{expected.notice})
        << "'" << c.line << "'";
    EXPECT_EQ(next, expected.next) << "'" << c.line << "'";
    EXPECT_NE(line.printed.find(expected.printedPart), std::string::npos)
        << "'" << c.line << "' printed:\n"
        << line.printed;
    // What the command itself printed must go first; otherwise the output of a `status` row could
    // satisfy the search below.
    line.printed.clear();
    validator.PrintStatus();
    // The added newline pins the end of the status line, so a value with something extra after it
    // does not match. For a row without a statusLine the search is for a bare newline, which just
    // shows that PrintStatus printed a line.
    EXPECT_NE(line.printed.find(expected.statusLine + "\n"), std::string::npos)
        << "'" << c.line << "' left:\n"
        << line.printed;
  }
}

// The bytes are random, so the test checks how many were sent and how they were reported, not
// their values.
TEST(ParseCommandLineTest, NoiseAndFloodSendThatManyRandomBytes) {
  struct Case {
    std::string text;
    std::size_t count;
    bool flood;
  };
  // Lowest and highest accepted counts for both commands; the literals in the text must be kept
  // equal to kMaxNoise and kMaxFlood, or the last row of each command fails.
  const std::vector<Case> cases = {{"noise 1", 1, false},
                                   {"noise 1000", kMaxNoise, false},
                                   {"flood 1", 1, true},
                                   {"FLOOD 1000000", kMaxFlood, true}};
  for (const auto& [text, count, flood] : cases) {
    const SimLine parsed = ParseCommandLine(text);
    // Stops the test here on a parse error, because the action is called next without a check that
    // there is one.
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error;
    RecordingLine line;
    VirtualValidator validator(1, line);
    EXPECT_EQ(parsed.action(validator, {}), Next{}) << text;
    EXPECT_EQ(line.sent.size(), count) << text;
    // A flood is one line for the operator; noise is a line a byte.
    EXPECT_EQ(line.floods, flood ? std::vector<int>{int(count)} : std::vector<int>{}) << text;
    // So `noise 1` leaves one entry here and none in floods, while `flood 1` leaves none here and
    // a single 1 in floods.
    EXPECT_EQ(line.sentWords.size(), flood ? 0 : count) << text;
  }
}

// Pairs a line to be refused with a fragment of its error; the rest of the wording may change
// without breaking the test.
struct BadLine {
  std::string line;
  std::string errorPart;  // the error must name what is wrong
};

TEST(ParseCommandLineTest, MalformedLinesGiveAnErrorAndNoCommand) {
  // Many rows sit just outside a limit accepted above: vend 0 and 17, noise 1001, wait 3600001.
  // The twenty-digit channel exceeds 64 bits and must be reported as out of range, not wrap round
  // to a valid number. Units are strict: `delay 500` is refused although `wait 500` would be read
  // as milliseconds, `wait 2 s` counts as two arguments, and `wait 1.2345s` would be 1234.5 ms.
  const std::vector<BadLine> cases = {
      {"vend", "needs a channel 1 to 16"},
      {"vend 0", "not '0'"},
      {"vend 17", "not '17'"},
      {"vend -3", "not '-3'"},
      {"vend 3 4", "takes one channel"},
      {"vend 3x", "not '3x'"},
      {"vend 0x3", "not '0x3'"},
      {"vend 99999999999999999999", "channel must be 1 to 16"},
      {"event 256", "not '256'"},
      {"event", "needs a code"},
      {"busy now", "takes no arguments"},
      {"ready 1", "takes no arguments"},
      {"bytes", "at least one byte"},
      {"bytes 1 2 300", "not '300'"},
      {"bytes 1 two", "not 'two'"},
      {"noreply", "noreply on or noreply off"},
      {"noreply maybe", "noreply on or noreply off"},
      {"noreply on off", "noreply on or noreply off"},
      {"partial 3", "takes no arguments"},
      {"short-status 4", "byte count must be 1 to 3, not '4'"},
      {"short-status 0", "not '0'"},
      {"delay", "needs one duration"},
      {"delay 500", "like 500ms or 2s, up to 1 hour, or 0 to stop, not '500'"},
      {"delay 2h", "not '2h'"},
      {"delay 3601s", "not '3601s'"},
      {"delay 1s 2s", "needs one duration"},
      {"late-status 0", "not '0'"},
      {"late-status 0ms", "not '0ms'"},
      {"busy-for -1s", "not '-1s'"},
      {"drop-echo", "needs one percentage 0 to 100"},
      {"drop-echo 101", "percentage must be 0 to 100, not '101'"},
      {"garble-echo 5%%", "not '5%%'"},
      {"garble-echo -5", "not '-5'"},
      {"noise 0", "not '0'"},
      {"noise 1001", "not '1001'"},
      {"flood 0", "not '0'"},
      {"flood 1000001", "not '1000001'"},
      {"flood", "needs a count"},
      {"wait", "wait: needs one duration, like 500ms or 2s, up to 1 hour (or wait open)"},
      {"wait soon",
       "wait: the duration must be like 500ms or 2s, up to 1 hour, not 'soon' (or "
       "wait open)"},
      {"wait 3600001", "not '3600001'"},
      {"wait 3601s", "not '3601s'"},
      {"wait 1.2345s", "not '1.2345s'"},
      {"wait 1.5", "not '1.5'"},
      {"wait -5", "not '-5'"},
      {"wait 2 s", "needs one duration"},
      {"wait open now", "needs one duration"},
      {"status now", "takes no arguments"},
      {"quit now", "takes no arguments"},
      {"vned 3", "unknown command 'vned'"},
      {"182", "unknown command '182'"},
      // Outside bytes are named escaped, so a stray control byte cannot reach the terminal.
      {"vend \x1b[2J", "not '\\x1b[2J'"},
      {"\x1b]0;title\x07", "unknown command '\\x1b]0;title\\x07'"},
  };
  for (const auto& c : cases) {
    const SimLine parsed = ParseCommandLine(c.line);
    EXPECT_FALSE(parsed.ok()) << "'" << c.line << "'";
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos)
        << "'" << c.line << "' gave: " << parsed.error;
    // Callers can put a file name and line number before the error, which works as long as it
    // stays on a single line.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
    // A refused line must carry no action, so that a caller cannot run a command that was read
    // halfway.
    EXPECT_FALSE(parsed.action) << "'" << c.line << "'";
  }
}

TEST(ParseOptionsTest, ReadsOptions) {
  struct Case {
    std::vector<std::string> args;
    int port;
    std::string link;
    std::string script;
    bool quiet;
    bool help;
  };
  // The argument lists start at the first option, without a program name. Both `--name value` and
  // `--name=value` are accepted, and the port stays 1 when a link path is given instead.
  const std::vector<Case> cases = {
      {{}, 1, "", "", false, false},
      {{"--port", "4"}, 4, "", "", false, false},
      {{"--port=255", "-q"}, 255, "", "", true, false},
      {{"--link", "/tmp/x/com2", "--script", "s.txt"}, 1, "/tmp/x/com2", "s.txt", false, false},
      {{"--link=/tmp/y", "--quiet", "--help"}, 1, "/tmp/y", "", true, true},
  };
  // 4294967295 is 2^32 - 1, the largest seed accepted; one more is refused in the test below.
  const auto seeded = ParseOptions({"--seed", "4294967295"});
  ASSERT_TRUE(seeded.ok()) << seeded.error;
  EXPECT_EQ(seeded.options.seed, 4294967295u);
  // Without --seed the field tests false, so a caller can tell that no seed was asked for.
  EXPECT_FALSE(ParseOptions({}).options.seed);
  // A replay's speed: 1 unless given, read as a plain decimal.
  for (const auto& [text, speed] : std::vector<std::pair<std::string, double>>{
           {"", 1}, {"2", 2}, {"0", 0}, {"0.5", 0.5}, {"1000", 1000}, {"1.", 1}}) {
    // --replay is there in every round because --speed is refused without it.
    std::vector<std::string> args{"--replay", "session.log"};
    // Empty text leaves the option out, which tests the default; passing --speed with an empty
    // value would be an error.
    if (!text.empty()) args.insert(args.end(), {"--speed", text});
    const ParsedOptions parsed = ParseOptions(args);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error;
    EXPECT_EQ(parsed.options.replayPath, "session.log");
    // Exact comparison of doubles holds here because 0.5 and the whole numbers have exact binary
    // forms.
    EXPECT_EQ(parsed.options.speed, speed) << text;
  }
  for (const auto& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.port, c.port);
    EXPECT_EQ(parsed.options.linkPath, c.link);
    EXPECT_EQ(parsed.options.scriptPath, c.script);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    EXPECT_EQ(parsed.options.help, c.help);
  }
}

TEST(ParseOptionsTest, RefusesBadOptions) {
  // A missing value and an empty one give different errors: `--port` needs a value, while
  // `--port=` has one that is out of range. `1e3` is refused although it equals the permitted
  // 1000, since a speed is read as digits with at most one point. The last rows cover options that
  // are valid alone but not in that combination.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "0"}, "--port must be 1 to 255"},
      {{"--port", "256"}, "--port must be 1 to 255"},
      {{"--port", "com1"}, "not 'com1'"},
      {{"--port="}, "--port must be"},
      {{"--link"}, "--link needs a value"},
      {{"--link="}, "--link needs a path"},
      {{"--script"}, "--script needs a value"},
      {{"--port", "2", "--link", "/tmp/com2"}, "not both"},
      {{"--quiet=yes"}, "takes no value"},
      {{"--seed", "-1"}, "--seed must be 0 to 4294967295, not '-1'"},
      {{"--seed", "4294967296"}, "not '4294967296'"},
      {{"--seed="}, "--seed must be"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"com1"}, "unexpected argument 'com1'"},
      {{"--port", "\x1b[2J"}, "not '\\x1b[2J'"},
      {{"--replay="}, "--replay needs a record"},
      {{"--replay", "r.log", "--speed", "fast"}, "--speed must be a number from 0 to 1000"},
      {{"--replay", "r.log", "--speed", "1001"}, "not '1001'"},
      {{"--replay", "r.log", "--speed", "1e3"}, "not '1e3'"},
      {{"--replay", "r.log", "--speed", "-2"}, "not '-2'"},
      {{"--replay", "r.log", "--speed", ""}, "not ''"},
      {{"--replay", "r.log", "--speed", "1.2.3"}, "not '1.2.3'"},
      {{"--speed", "2"}, "--speed needs --replay"},
      {{"--replay", "r.log", "--script", "s.sim"}, "give --script or --replay, not both"},
  };
  for (const auto& [args, errorPart] : cases) {
    const ParsedOptions parsed = ParseOptions(args);
    EXPECT_FALSE(parsed.ok()) << errorPart;
    EXPECT_NE(parsed.error.find(errorPart), std::string::npos) << "gave: " << parsed.error;
  }
}

TEST(WordsTest, NamesBytesInTheConsolesWords) {
  EXPECT_EQ(ReceivedWords(133), "Inhibit Channel 3");
  EXPECT_EQ(ReceivedWords(191), "Enable Escrow timeout");
  EXPECT_EQ(ReceivedWords(7), "not a command");
  // The console's fixed event lines end in a blank; the words do not.
  EXPECT_EQ(EventWords(120), "Validator Busy");
  EXPECT_EQ(EventWords(0), "unknown");
  // The high byte comes first and the leftmost bit is the highest channel: 0x81 is 10000001, which
  // marks channels 16 and 9, and 0x04 is 00000100, which marks channel 3. Three bytes give three
  // lines, so a reply cut short is still described as far as it goes.
  EXPECT_EQ(
      ReplyWords(182, {182, 0x81, 0x04}),
      (std::vector<std::string>{"Status echo", "Status high inhibits 10000001 (channels 16..9)",
                                "Status low inhibits 00000100 (channels 8..1)"}));
  EXPECT_EQ(ReplyWords(133, {133}), std::vector<std::string>{"echo Inhibit Channel 3"});
  // The answer decides the words here, not the command: 255 reads as an error and not as an echo
  // of 7.
  EXPECT_EQ(ReplyWords(7, {255}), std::vector<std::string>{"Command Error"});
}

}  // namespace
}  // namespace vc::sim
