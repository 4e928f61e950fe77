#include "tap/conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc::tap {
namespace {

using std::chrono::milliseconds;
using vc::testing::PrintTo;

// One thing that happens on the line, at a time in milliseconds from the start.
struct Step {
  enum Who { Software, Away, Validator, Tick } who;
  int byte;
  int ms;
};
Step S(int byte, int ms) { return {Step::Software, byte, ms}; }
// From their software while the device is away: not passed on.
Step D(int byte, int ms) { return {Step::Away, byte, ms}; }
Step V(int byte, int ms) { return {Step::Validator, byte, ms}; }
Step T(int ms) { return {Step::Tick, 0, ms}; }

const auto kStart = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
const auto kWallStart = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365);

Moment At(int ms) { return {kStart + milliseconds(ms), kWallStart + milliseconds(ms)}; }

void Play(Conversation& conversation, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.who) {
      case Step::Software:
      case Step::Away:
        conversation.FromSoftware(uint8_t(step.byte), At(step.ms), step.who == Step::Software);
        break;
      case Step::Validator:
        conversation.FromValidator(uint8_t(step.byte), At(step.ms));
        break;
      case Step::Tick:
        conversation.Tick(At(step.ms));
        break;
    }
  }
}

std::vector<std::string> Texts(const std::vector<Entry>& entries) {
  std::vector<std::string> texts;
  for (const Entry& entry : entries) texts.push_back(entry.text);
  return texts;
}

struct ConversationCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

class ConversationLines : public ::testing::TestWithParam<ConversationCase> {};

TEST_P(ConversationLines, ReadsTheLineInTheConsolesWordsAndFlagsWhatGoesWrong) {
  const ConversationCase& c = GetParam();
  Conversation conversation;
  Play(conversation, c.steps);
  const std::vector<Entry> entries = conversation.TakeEntries();
  EXPECT_EQ(Texts(entries), c.lines);
  long long flags = 0;
  for (const Entry& entry : entries) {
    EXPECT_EQ(entry.flag, entry.text.rfind("# flag: ", 0) == 0) << entry.text;
    flags += entry.flag;
  }
  EXPECT_EQ(conversation.counts().flags, flags);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConversationLines,
    ::testing::Values(
        ConversationCase{"EchoOnTime",
                         {S(133, 0), V(133, 5), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3"}},
        ConversationCase{"StatusReplyReadAsTheConsoleReadsIt",
                         {S(182, 0), V(182, 3), V(1, 4), V(128, 5), V(0, 6), T(5000)},
                         {"Send 182  - Get Status", "Receive Get Status 182",
                          "High Inhibit 00000001", "Low Inhibit  10000000", "Escrow Status 0"}},
        ConversationCase{"EventsAndSpecialCodesInTheirOwnWords",
                         {V(3, 0), V(120, 1), S(7, 2), V(255, 3), S(0, 4), T(5000)},
                         {"Receive 3  - Vend Channel 3", "Receive 120  - Validator Busy ", "Send 7",
                          "Receive 255  - Command Error ", "Send 0"}},
        // It may still come late until a second timeout has passed: only then is it missing.
        ConversationCase{"NoEchoFlaggedOnceGivenUpNotBefore",
                         {S(133, 0), T(1000), T(1999), T(2000)},
                         {"Send 133  - Inhibit Channel 3",
                          "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms"}},
        // One flag for a late answer, not one at the deadline and another when it comes.
        ConversationCase{"LateEcho",
                         {S(133, 0), T(1000), V(133, 1400)},
                         {"Send 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3",
                          "# flag: late echo of 133 (Inhibit Channel 3), 1400 ms after it was "
                          "sent"}},
        ConversationCase{"LateCommandError",
                         {S(7, 0), T(1000), V(255, 1302)},
                         {"Send 7", "Receive 255  - Command Error ",
                          "# flag: late Command Error answering 7, 1302 ms after it was sent"}},
        // After a second timeout the echo is given up: what comes then answers nothing.
        ConversationCase{"EchoGivenUp",
                         {S(133, 0), T(2000), V(133, 2100)},
                         {"Send 133  - Inhibit Channel 3",
                          "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms",
                          "Receive 133  - Inhibit Channel 3",
                          "# flag: unasked 133 (Inhibit Channel 3) from the validator"}},
        ConversationCase{"UnaskedByteFlaggedEventNot",
                         {V(68, 0), V(5, 1), V(182, 2)},
                         {"Receive 68  - unknown", "# flag: unasked 68 from the validator",
                          "Receive 5  - Vend Channel 5", "Receive 182  - unknown",
                          "# flag: unasked 182 from the validator"}},
        // The vend is one bit from the echo, but the echo came after it.
        ConversationCase{"EventBetweenCommandAndEcho",
                         {S(133, 0), V(5, 2), V(133, 3), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Receive 5  - Vend Channel 5",
                          "Receive 133  - Inhibit Channel 3"}},
        // Wrong once the echo has not come after it.
        ConversationCase{"ChangedEcho",
                         {S(133, 0), V(137, 2), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Receive 137  - Inhibit Channel 7",
                          "# flag: wrong echo: 133 (Inhibit Channel 3) was sent, 137 (Inhibit "
                          "Channel 7) came back"}},
        ConversationCase{"CommandErrorForACommand",
                         {S(170, 0), V(255, 2), T(5000)},
                         {"Send 170  - Enable Escrow", "Receive 255  - Command Error ",
                          "# flag: wrong echo: 170 (Enable Escrow) was sent, 255 (Command Error) "
                          "came back"}},
        // The validator answered the second command: the first one's echo was left out.
        ConversationCase{"SkippedEchoFlaggedAtOnce",
                         {S(133, 0), S(134, 1), V(134, 5), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Send 134  - Inhibit Channel 4",
                          "Receive 134  - Inhibit Channel 4",
                          "# flag: no echo of 133 (Inhibit Channel 3): the validator answered 134 "
                          "(Inhibit Channel 4), sent after it"}},
        ConversationCase{
            "StatusReplyAndEchoInOrder",
            {S(182, 0), S(184, 1), V(182, 2), V(0, 3), V(0, 4), V(0, 5), V(184, 6), T(5000)},
            {"Send 182  - Get Status", "Send 184  - Enable Validator", "Receive Get Status 182",
             "High Inhibit 00000000", "Low Inhibit  00000000", "Escrow Status 0",
             "Receive 184  - Validator Enabled "}},
        // Four bytes together while a reply is owed: the reply, as the console reads it.
        ConversationCase{"WrongStatusReply",
                         {S(182, 0), V(170, 2), V(0, 3), V(4, 4), V(1, 5), T(5000)},
                         {"Send 182  - Get Status", "Receive Error 170", "High Inhibit 00000000",
                          "Low Inhibit  00000100", "Escrow Status 1",
                          "# flag: wrong status reply: it begins with 170 (Enable Escrow), not "
                          "182"}},
        // A byte before the 182 is no reply's first.
        ConversationCase{
            "NoiseBeforeAStatusReply",
            {S(182, 0), V(68, 3), V(182, 5), V(0, 5), V(4, 5), V(0, 5), T(5000)},
            {"Send 182  - Get Status", "Receive 68  - unknown", "Receive Get Status 182",
             "High Inhibit 00000000", "Low Inhibit  00000100", "Escrow Status 0",
             "# flag: unasked 68 from the validator"}},
        // Cut short where the line fell quiet, however long their software waits.
        ConversationCase{
            "ShortStatusReplyThenTheNextCommand",
            {S(182, 0), V(182, 2), V(0, 3), V(4, 4), T(1000), S(133, 1100), V(133, 1105), T(5000)},
            {"Send 182  - Get Status", "Receive Get Status 182", "High Inhibit 00000000",
             "Low Inhibit  00000100",
             "# flag: short status reply: 3 of 4 bytes, then the line fell quiet",
             "Send 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3"}},
        // A reply's byte that happens to be the next echo is the reply's when the echo follows.
        ConversationCase{
            "ReplyByteLikeTheNextEchoStaysTheReplys",
            {S(182, 0), S(170, 1), V(182, 5), V(0, 5), V(170, 5), V(0, 5), V(170, 6), T(5000)},
            {"Send 182  - Get Status", "Send 170  - Enable Escrow", "Receive Get Status 182",
             "High Inhibit 00000000", "Low Inhibit  10101010", "Escrow Status 0",
             "Receive 170  - Enable Escrow "}},
        // Two queries without waiting, the first answered with two bytes: the 182 after them
        // begins the second reply.
        ConversationCase{
            "ShortReplyFollowedByTheNextReply",
            {S(182, 0), S(182, 1), V(182, 5), V(0, 5), V(182, 6), V(0, 6), V(4, 6), V(0, 6),
             T(5000)},
            {"Send 182  - Get Status", "Send 182  - Get Status", "Receive Get Status 182",
             "High Inhibit 00000000", "Receive Get Status 182", "High Inhibit 00000000",
             "Low Inhibit  00000100", "Escrow Status 0",
             "# flag: short status reply: 2 of 4 bytes; the 182 after them is read "
             "as the start of the next status reply, not as the reply's Low "
             "Inhibit"}},
        ConversationCase{"LateStatusReply",
                         {S(182, 0), T(1000), V(182, 1500), V(0, 1500), V(4, 1501), V(0, 1501)},
                         {"Send 182  - Get Status", "Receive Get Status 182",
                          "High Inhibit 00000000", "Low Inhibit  00000100", "Escrow Status 0",
                          "# flag: late status reply: its 4 bytes complete 1501 ms after the 182 "
                          "was sent"}},
        // The 182 could be the echo of 190 changed on the line, but then the reply would be cut
        // short: the reading with fewer faults is the whole reply with the echo left out.
        ConversationCase{
            "ReplyWhoseHighByteIsItsEcho",
            {S(190, 0), S(182, 1), V(182, 5), V(182, 5), V(4, 5), V(0, 5), T(5000)},
            {"Send 190  - Disable Escrow timeout", "Send 182  - Get Status",
             "Receive Get Status 182", "High Inhibit 10110110", "Low Inhibit  00000100",
             "Escrow Status 0",
             "# flag: no echo of 190 (Disable Escrow timeout): the validator answered 182 (Get "
             "Status), sent after it"}},
        // Nothing more comes: the later echo is no changed earlier one.
        ConversationCase{"DoubtfulEchoAloneIsTheLaterOnes",
                         {S(133, 0), S(134, 1), V(134, 5), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Send 134  - Inhibit Channel 4",
                          "Receive 134  - Inhibit Channel 4",
                          "# flag: no echo of 133 (Inhibit Channel 3): the validator answered 134 "
                          "(Inhibit Channel 4), sent after it"}},
        // The same echo again: the first was the earlier one's, changed.
        ConversationCase{"DoubtfulEchoTwiceIsTheEarlierOneChanged",
                         {S(132, 0), S(133, 1), V(133, 5), V(133, 6), T(5000)},
                         {"Send 132  - Inhibit Channel 2", "Send 133  - Inhibit Channel 3",
                          "Receive 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3",
                          "# flag: wrong echo: 132 (Inhibit Channel 2) was sent, 133 (Inhibit "
                          "Channel 3) came back, read as the answer changed on the line, not as "
                          "the echo of 133 (Inhibit Channel 3), sent after it"}},
        // Commands ignored while busy, then one answered: the answer is the last one's, not one
        // of theirs changed, since they would still be owed.
        ConversationCase{
            "AnswerAfterIgnoredCommands",
            {S(133, 0), S(182, 0), S(170, 500), S(134, 1000), S(184, 1240), V(184, 1241), T(5000)},
            {"Send 133  - Inhibit Channel 3", "Send 182  - Get Status", "Send 170  - Enable Escrow",
             "Send 134  - Inhibit Channel 4", "Send 184  - Enable Validator",
             "Receive 184  - Validator Enabled ",
             "# flag: no echo of 133 (Inhibit Channel 3): the validator answered 184 (Enable "
             "Validator), sent after it",
             "# flag: no status reply to 182: the validator answered 184 (Enable Validator), sent "
             "after it",
             "# flag: no echo of 170 (Enable Escrow): the validator answered 184 (Enable "
             "Validator), sent after it",
             "# flag: no echo of 134 (Inhibit Channel 4): the validator answered 184 (Enable "
             "Validator), sent after it"}},
        // A special code is owed a Command Error, but not flagged without one.
        ConversationCase{"UnansweredSpecialCode",
                         {S(7, 0), T(3000), V(5, 3100)},
                         {"Send 7", "Receive 5  - Vend Channel 5"}},
        ConversationCase{"NothingOwedWhileTheDeviceIsAway",
                         {D(133, 0), T(3000)},
                         {"Send 133  - Inhibit Channel 3"}}),
    vc::testing::RowName());

TEST(ConversationTest, LinesCarryTheWallTimeOfTheirMoment) {
  Conversation conversation;
  Play(conversation, {S(133, 10), T(2010), V(5, 2200)});
  const std::vector<Entry> entries = conversation.TakeEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].wall, At(10).wall);
  EXPECT_EQ(entries[1].wall, At(2010).wall);
  EXPECT_EQ(entries[2].wall, At(2200).wall);
  EXPECT_TRUE(conversation.TakeEntries().empty());
}

// A reply's lines wait until its bytes are read, and what came after them waits behind them:
// the lines keep the order of the line.
TEST(ConversationTest, AReplysLinesWaitUntilItIsRead) {
  Conversation conversation;
  Play(conversation, {S(182, 0), V(182, 5), V(0, 5)});
  conversation.Note(At(6), "a note of the tap's");
  Play(conversation, {S(133, 7)});
  EXPECT_EQ(Texts(conversation.TakeEntries()), std::vector<std::string>{"Send 182  - Get Status"});
  Play(conversation, {T(5 + 59)});
  EXPECT_EQ(Texts(conversation.TakeEntries()),
            (std::vector<std::string>{
                "Receive Get Status 182", "High Inhibit 00000000", "# a note of the tap's",
                "Send 133  - Inhibit Channel 3",
                "# flag: short status reply: 2 of 4 bytes, then the line fell quiet"}));
}

TEST(ConversationTest, DeadlinesFollowWhatIsOwed) {
  Conversation conversation;
  EXPECT_FALSE(conversation.NextDeadline());
  Play(conversation, {S(133, 0), S(182, 300)});
  // Each is still matched to a late answer until its second timeout.
  EXPECT_EQ(conversation.NextDeadline(), At(2000).steady);
  Play(conversation, {T(2000)});
  EXPECT_EQ(conversation.NextDeadline(), At(2300).steady);
  Play(conversation, {T(2300)});
  EXPECT_FALSE(conversation.NextDeadline());
  // A reply being read is read once the line has been quiet after its last byte.
  Play(conversation, {S(182, 3000), V(182, 3010), V(0, 3011)});
  EXPECT_EQ(conversation.NextDeadline(), At(3011 + 59).steady);
}

TEST(ConversationTest, TheTimeoutIsTheirSoftwaresWait) {
  for (const auto& [timeout, flags] :
       {std::pair<int, std::vector<std::string>>{2000, {}},
        {500, {"# flag: late echo of 133 (Inhibit Channel 3), 800 ms after it was sent"}}}) {
    Conversation conversation(Timing{milliseconds(timeout), milliseconds(59)});
    Play(conversation, {S(133, 0), V(133, 800), T(10000)});
    std::vector<std::string> flagged;
    for (const Entry& entry : conversation.TakeEntries())
      if (entry.flag) flagged.push_back(entry.text);
    EXPECT_EQ(flagged, flags) << timeout;
  }
}

TEST(ReplyQuietGapTest, TwiceTheRepliesBytesAtTheLinesSpeedAndTheHostsSlack) {
  const auto gap = [](const char* settings) {
    return ReplyQuietGap(*ParseLineSettings(settings)).count();
  };
  // Four characters of ten bits are 4.2 ms at 9600 baud.
  EXPECT_EQ(gap("9600,n,8,1"), 9 + 50);
  EXPECT_EQ(gap("19200,n,8,1"), 5 + 50);
  // Eleven bits a character.
  EXPECT_EQ(gap("9600,e,7,2"), 10 + 50);
  EXPECT_EQ(gap("110,n,8,1"), 728 + 50);
  EXPECT_EQ(gap("115200,n,8,1"), 1 + 50);
  EXPECT_EQ(Timing{}.quiet.count(), gap("9600,n,8,1"));
}

TEST(AnswerTimesTest, MinMedianP99AndMax) {
  AnswerTimes times;
  EXPECT_EQ(times.AtShare(0.5), 0);
  for (int ms = 100; ms >= 1; --ms) times.Add(ms);
  EXPECT_EQ(times.count(), 100);
  EXPECT_EQ(times.Min(), 1);
  EXPECT_EQ(times.AtShare(0.5), 50);
  EXPECT_EQ(times.AtShare(0.99), 99);
  EXPECT_EQ(times.Max(), 100);
  AnswerTimes one;
  one.Add(7);
  EXPECT_EQ(one.AtShare(0.5), 7);
  EXPECT_EQ(one.AtShare(0.99), 7);
}

TEST(ConversationTest, CountsEverythingForTheSummary) {
  Conversation conversation;
  Play(conversation, {S(133, 0), V(133, 1), S(134, 10), T(2010), S(182, 3000), V(182, 3001),
                      V(0, 3002), V(4, 3003), V(0, 3004), S(7, 4000), V(255, 4001), V(3, 4500),
                      S(170, 5000), V(171, 5001), D(184, 6000), S(182, 7000), T(9000)});
  const Counts& c = conversation.counts();
  EXPECT_EQ(c.fromSoftware, 7);
  EXPECT_EQ(c.notPassedOn, 1);
  EXPECT_EQ(c.fromValidator, 8);
  EXPECT_EQ(c.commands, 6);
  EXPECT_EQ(c.otherCodes, 1);
  EXPECT_EQ(c.echoes, (AnswerCounts{.owed = 3, .onTime = 1, .wrong = 1, .missing = 1}));
  EXPECT_EQ(c.statusReplies, (AnswerCounts{.owed = 2, .onTime = 1, .missing = 1}));
  EXPECT_EQ(c.commandErrors, (AnswerCounts{.owed = 1, .onTime = 1}));
  EXPECT_EQ(c.events, 1);
  EXPECT_EQ(c.unasked, 0);
  EXPECT_EQ(c.flags, 3);
  EXPECT_EQ(conversation.SummaryTexts(),
            (std::vector<std::string>{
                "summary: bytes from your software 7 (not passed on, the device away: 1), from "
                "the validator 8",
                "summary: echoes owed 3: on time 1, late 0, wrong 1, missing 1, still owed 0; "
                "answer times min 1, median 1, p99 1, max 1 ms",
                "summary: status replies owed 2: on time 1, late 0, short 0, wrong 0, missing 1, "
                "still owed 0; answer times min 4, median 4, p99 4, max 4 ms",
                "summary: Command Errors owed 1: on time 1, late 0, wrong 0, missing 0, still "
                "owed 0; answer times min 1, median 1, p99 1, max 1 ms",
                "summary: commands 6, other codes 1; events 1, unasked 0; flags 3"}));
}

// The times are the validator's, late answers too, so that a wait can be set from them.
TEST(ConversationTest, TheSummaryGivesTheValidatorsAnswerTimes) {
  Conversation conversation;
  Play(conversation, {S(133, 0), V(133, 20), S(170, 100), V(170, 1300), S(7, 2000), T(9000)});
  EXPECT_EQ(conversation.echoTimes().count(), 2);
  EXPECT_EQ(conversation.SummaryTexts()[1],
            "summary: echoes owed 2: on time 1, late 1, wrong 0, missing 0, still owed 0; answer "
            "times min 20, median 20, p99 1200, max 1200 ms");
  EXPECT_EQ(conversation.SummaryTexts()[3],
            "summary: Command Errors owed 1: on time 0, late 0, wrong 0, missing 1, still owed 0; "
            "answer times: none");
}

// Each fault the simulator shows on purpose, met by software that waits less than the tap
// (500 ms), as long (1000 ms), longer (2000 ms), or not at all. Their software sends 133, 182 and
// 170 in turn, each once the whole answer to the one before has come (one byte, four for 182)
// or its wait is over; the validator answers in order, each answer `after` its command at the
// earliest, and sends bytes of its own. What is flagged depends on what the validator did, not
// on when their software moved on.
constexpr int kNoWait = 0;

struct Answer {
  std::vector<int> bytes;
  int after = 5;
};

const std::vector<int> kCommands = {133, 182, 170};

std::vector<Answer> Answers(Answer first, Answer second, Answer third) {
  return {std::move(first), std::move(second), std::move(third)};
}
const Answer kEcho133{{133}};
const Answer kReply{{182, 0, 4, 0}};
const Answer kEcho170{{170}};
const Answer kNothing{{}};

std::vector<Step> Converse(int wait, const std::vector<Answer>& answers,
                           const std::vector<Step>& ownBytes,
                           const std::vector<int>& commands = kCommands) {
  std::vector<Step> steps;
  int now = 0;
  int lineFree = 0;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    steps.push_back(S(commands[k], now));
    const Answer& answer = answers[k];
    int out = now;
    if (!answer.bytes.empty()) {
      out = std::max(now + answer.after, lineFree);
      lineFree = out;
      for (const int byte : answer.bytes) steps.push_back(V(byte, out));
    }
    const bool whole = answer.bytes.size() == (commands[k] == 182 ? 4u : 1u);
    if (wait == kNoWait)
      now += 1;
    else if (whole && out <= now + wait)
      now = out + 1;
    else
      now += wait;
  }
  steps.insert(steps.end(), ownBytes.begin(), ownBytes.end());
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.ms < b.ms; });
  steps.push_back(T(std::max(now, lineFree) + 10'000));
  return steps;
}

struct ShapeCase {
  std::string name;
  int wait;
  std::vector<Answer> answers;  // one for each of kCommands
  std::vector<Step> ownBytes;   // what the validator sends of its own, at its moments
  std::vector<std::string> flags;
  std::vector<int> commands = kCommands;  // what their software sends, one answer each
};

class ConversationShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ConversationShapes, FlagsWhatTheValidatorDidAndNothingElse) {
  const ShapeCase& c = GetParam();
  Conversation conversation;
  Play(conversation, Converse(c.wait, c.answers, c.ownBytes, c.commands));
  conversation.Finish(At(100'000));
  std::vector<std::string> flags;
  for (const Entry& entry : conversation.TakeEntries())
    if (entry.flag) flags.push_back(entry.text.substr(std::string("# flag: ").size()));
  EXPECT_EQ(flags, c.flags);
}

const std::vector<Answer> kShort1 = Answers(kEcho133, {{182}}, kEcho170);
const std::vector<Answer> kShort2 = Answers(kEcho133, {{182, 0}}, kEcho170);
const std::vector<Answer> kShort3 = Answers(kEcho133, {{182, 0, 4}}, kEcho170);
const std::vector<Answer> kLateReply = Answers(kEcho133, {{182, 0, 4, 0}, 1300}, kEcho170);
const std::vector<Answer> kDelayed = Answers({{133}, 1300}, {{182, 0, 4, 0}, 1300}, {{170}, 1300});
// A bit of the echo turned: the vend of channel 5.
const std::vector<Answer> kGarbled = Answers({{5}}, kReply, kEcho170);
// Busy from 10 ms before the first command until 1490 ms after it: what comes meanwhile is
// ignored.
const std::vector<Step> kBusy = {V(120, -10), V(121, 1490)};
const std::vector<Step> kNoise = {V(68, 3), V(3, 3), V(200, 3)};

const std::string kDropped =
    "no echo of 133 (Inhibit Channel 3): the validator answered 182 (Get Status), sent after it";
const std::string kDroppedGivenUp = "no echo of 133 (Inhibit Channel 3) within 1000 ms";
const std::string kChanged =
    "wrong echo: 133 (Inhibit Channel 3) was sent, 5 (Vend Channel 5) came back, read as the echo "
    "changed on the line, not as an event";
const std::string kQuiet = " of 4 bytes, then the line fell quiet";
const std::string kLateReplyFlag =
    "late status reply: its 4 bytes complete 1300 ms after the 182 was sent";
const std::vector<std::string> kAllIgnored = {"no echo of 133 (Inhibit Channel 3) within 1000 ms",
                                              "no status reply to 182 within 1000 ms",
                                              "no echo of 170 (Enable Escrow) within 1000 ms"};
const std::vector<std::string> kAllLate = {
    "late echo of 133 (Inhibit Channel 3), 1300 ms after it was sent", kLateReplyFlag,
    "late echo of 170 (Enable Escrow), 1300 ms after it was sent"};
// Their software sends a code no command has between two commands.
const std::vector<int> kWithCode = {133, 7, 170};
const std::vector<Answer> kDelayedError = Answers({{133}, 1300}, {{255}, 1300}, {{170}, 1300});
const std::vector<std::string> kAllLateWithError = {
    "late echo of 133 (Inhibit Channel 3), 1300 ms after it was sent",
    "late Command Error answering 7, 1300 ms after it was sent",
    "late echo of 170 (Enable Escrow), 1300 ms after it was sent"};
// 190 with one bit turned is 182; 191 with one bit turned is 255.
const std::vector<int> kBeforeStatus = {190, 182, 170};
const std::vector<Answer> kGarbledToStatus = Answers({{182}}, kReply, kEcho170);
const std::string kChangedToStatus =
    "wrong echo: 190 (Disable Escrow timeout) was sent, 182 (unknown) came back";
// When the 182 had been sent already, the changed echo could have begun its reply.
const std::string kTwoWays = ", read as the answer changed on the line, not as ";
const std::vector<int> kBeforeError = {191, 7, 170};
const std::vector<Answer> kGarbledToError = Answers({{255}}, {{255}}, kEcho170);
const std::string kChangedToError =
    "wrong echo: 191 (Enable Escrow timeout) was sent, 255 (Command Error) came back";
std::string FollowedBy(int bytes, const char* position) {
  return "short status reply: " + std::to_string(bytes) +
         " of 4 bytes; the 170 after them is read as the echo of 170 (Enable Escrow), not as the "
         "reply's " +
         position;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConversationShapes,
    ::testing::Values(
        ShapeCase{"DropEcho_WaitsLess", 500, Answers(kNothing, kReply, kEcho170), {}, {kDropped}},
        ShapeCase{
            "DropEcho_WaitsAsLong", 1000, Answers(kNothing, kReply, kEcho170), {}, {kDropped}},
        ShapeCase{"DropEcho_WaitsLonger",
                  2000,
                  Answers(kNothing, kReply, kEcho170),
                  {},
                  {kDroppedGivenUp}},
        ShapeCase{"DropEcho_NoWait", kNoWait, Answers(kNothing, kReply, kEcho170), {}, {kDropped}},

        ShapeCase{"GarbleEcho_WaitsLess", 500, kGarbled, {}, {kChanged}},
        ShapeCase{"GarbleEcho_WaitsAsLong", 1000, kGarbled, {}, {kChanged}},
        ShapeCase{"GarbleEcho_WaitsLonger", 2000, kGarbled, {}, {kChanged}},
        ShapeCase{"GarbleEcho_NoWait", kNoWait, kGarbled, {}, {kChanged}},

        ShapeCase{"ShortStatus1_WaitsLess", 500, kShort1, {}, {"short status reply: 1" + kQuiet}},
        ShapeCase{
            "ShortStatus1_WaitsAsLong", 1000, kShort1, {}, {"short status reply: 1" + kQuiet}},
        ShapeCase{
            "ShortStatus1_WaitsLonger", 2000, kShort1, {}, {"short status reply: 1" + kQuiet}},
        ShapeCase{"ShortStatus1_NoWait", kNoWait, kShort1, {}, {FollowedBy(1, "High Inhibit")}},
        ShapeCase{"ShortStatus2_WaitsLess", 500, kShort2, {}, {"short status reply: 2" + kQuiet}},
        ShapeCase{
            "ShortStatus2_WaitsAsLong", 1000, kShort2, {}, {"short status reply: 2" + kQuiet}},
        ShapeCase{
            "ShortStatus2_WaitsLonger", 2000, kShort2, {}, {"short status reply: 2" + kQuiet}},
        ShapeCase{"ShortStatus2_NoWait", kNoWait, kShort2, {}, {FollowedBy(2, "Low Inhibit")}},
        ShapeCase{"ShortStatus3_WaitsLess", 500, kShort3, {}, {"short status reply: 3" + kQuiet}},
        ShapeCase{
            "ShortStatus3_WaitsAsLong", 1000, kShort3, {}, {"short status reply: 3" + kQuiet}},
        ShapeCase{
            "ShortStatus3_WaitsLonger", 2000, kShort3, {}, {"short status reply: 3" + kQuiet}},
        ShapeCase{"ShortStatus3_NoWait", kNoWait, kShort3, {}, {FollowedBy(3, "Escrow Status")}},

        ShapeCase{"LateStatus_WaitsLess", 500, kLateReply, {}, {kLateReplyFlag}},
        ShapeCase{"LateStatus_WaitsAsLong", 1000, kLateReply, {}, {kLateReplyFlag}},
        ShapeCase{"LateStatus_WaitsLonger", 2000, kLateReply, {}, {kLateReplyFlag}},
        // The echo sent right after the 182 waits for the late reply before it: late too.
        ShapeCase{"LateStatus_NoWait",
                  kNoWait,
                  kLateReply,
                  {},
                  {kLateReplyFlag, "late echo of 170 (Enable Escrow), 1299 ms after it was sent"}},

        // 68 and 200 are no event; 3 is the vend of channel 3.
        ShapeCase{"Noise_WaitsLess",
                  500,
                  Answers(kEcho133, kReply, kEcho170),
                  kNoise,
                  {"unasked 200 from the validator", "unasked 68 from the validator"}},
        ShapeCase{"Noise_WaitsAsLong",
                  1000,
                  Answers(kEcho133, kReply, kEcho170),
                  kNoise,
                  {"unasked 200 from the validator", "unasked 68 from the validator"}},
        ShapeCase{"Noise_WaitsLonger",
                  2000,
                  Answers(kEcho133, kReply, kEcho170),
                  kNoise,
                  {"unasked 200 from the validator", "unasked 68 from the validator"}},
        ShapeCase{"Noise_NoWait",
                  kNoWait,
                  Answers(kEcho133, kReply, kEcho170),
                  kNoise,
                  {"unasked 68 from the validator", "unasked 200 from the validator"}},

        // Commands sent while busy are ignored: at 0, 500 and 1000 ms...
        ShapeCase{"BusyFor_WaitsLess", 500, Answers(kNothing, kNothing, kNothing), kBusy,
                  kAllIgnored},
        // ...at 0 and 1000 ms, the third at 2000 ms answered...
        ShapeCase{"BusyFor_WaitsAsLong",
                  1000,
                  Answers(kNothing, kNothing, kEcho170),
                  kBusy,
                  {kDroppedGivenUp,
                   "no status reply to 182: the validator answered 170 (Enable "
                   "Escrow), sent after it"}},
        // ...only the first, and all three sent at once.
        ShapeCase{"BusyFor_WaitsLonger",
                  2000,
                  Answers(kNothing, kReply, kEcho170),
                  kBusy,
                  {kDroppedGivenUp}},
        ShapeCase{"BusyFor_NoWait", kNoWait, Answers(kNothing, kNothing, kNothing), kBusy,
                  kAllIgnored},

        ShapeCase{"Delay_WaitsLess", 500, kDelayed, {}, kAllLate},
        ShapeCase{"Delay_WaitsAsLong", 1000, kDelayed, {}, kAllLate},
        ShapeCase{"Delay_WaitsLonger", 2000, kDelayed, {}, kAllLate},
        ShapeCase{"Delay_NoWait", kNoWait, kDelayed, {}, kAllLate},

        // As the software that found the tap wanting waited: just less than the tap.
        ShapeCase{
            "DropEcho_WaitsJustLess", 993, Answers(kNothing, kReply, kEcho170), {}, {kDropped}},
        // A Command Error held back is late as an echo is.
        ShapeCase{
            "DelayedCommandError_WaitsLess", 500, kDelayedError, {}, kAllLateWithError, kWithCode},
        ShapeCase{"DelayedCommandError_WaitsAsLong",
                  1000,
                  kDelayedError,
                  {},
                  kAllLateWithError,
                  kWithCode},
        ShapeCase{"DelayedCommandError_WaitsLonger",
                  2000,
                  kDelayedError,
                  {},
                  kAllLateWithError,
                  kWithCode},
        ShapeCase{
            "DelayedCommandError_NoWait", kNoWait, kDelayedError, {}, kAllLateWithError, kWithCode},
        // An echo changed into the next answer's byte: the reading with the fewest faults.
        ShapeCase{"EchoGarbledToGetStatus_WaitsLess",
                  500,
                  kGarbledToStatus,
                  {},
                  {kChangedToStatus},
                  kBeforeStatus},
        ShapeCase{"EchoGarbledToGetStatus_NoWait",
                  kNoWait,
                  kGarbledToStatus,
                  {},
                  {kChangedToStatus + kTwoWays + "the status reply to 182, sent after it"},
                  kBeforeStatus},
        ShapeCase{"EchoGarbledToCommandError_WaitsLess",
                  500,
                  kGarbledToError,
                  {},
                  {kChangedToError},
                  kBeforeError},
        ShapeCase{"EchoGarbledToCommandError_NoWait",
                  kNoWait,
                  kGarbledToError,
                  {},
                  {kChangedToError + kTwoWays + "the Command Error answering 7, sent after it"},
                  kBeforeError}),
    vc::testing::RowName());

// Software that sends a run of commands before reading any echo: each echo is still matched to
// its own command, and the one the validator left out is named.
TEST(ConversationTest, ARunOfCommandsIsMatchedEchoByEcho) {
  Conversation conversation;
  std::vector<Step> steps;
  for (int i = 0; i < 300; ++i) steps.push_back(S(131 + i % 16, 0));
  for (int i = 0; i < 300; ++i)
    if (i != 150) steps.push_back(V(131 + i % 16, 10));
  steps.push_back(T(5000));
  Play(conversation, steps);
  const Counts& c = conversation.counts();
  EXPECT_EQ(c.echoes, (AnswerCounts{.owed = 300, .onTime = 299, .missing = 1}));
  EXPECT_EQ(c.flags, 1);
  EXPECT_FALSE(conversation.NextDeadline());
}

TEST(ConversationTest, AtTheEndWhatIsOverdueIsMissingAndTheRestStillOwed) {
  Conversation conversation;
  Play(conversation,
       {S(133, 0), S(182, 10), T(1010), V(182, 1020), S(7, 1200), S(134, 1300), S(182, 1400)});
  conversation.Finish(At(1500));
  const Counts& c = conversation.counts();
  EXPECT_EQ(c.echoes, (AnswerCounts{.owed = 2, .missing = 1, .owedAtEnd = 1}));
  EXPECT_EQ(c.statusReplies, (AnswerCounts{.owed = 2, .cutShort = 1, .owedAtEnd = 1}));
  EXPECT_EQ(c.commandErrors, (AnswerCounts{.owed = 1, .owedAtEnd = 1}));
  EXPECT_EQ(c.flags, 2);
  EXPECT_FALSE(conversation.NextDeadline());
}

}  // namespace
}  // namespace vc::tap
