#include "tap/conversation.h"

#include <gtest/gtest.h>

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
        ConversationCase{"NoEchoFlaggedAtTheDeadlineNotBefore",
                         {S(133, 0), T(999), T(1000)},
                         {"Send 133  - Inhibit Channel 3",
                          "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms"}},
        ConversationCase{"LateEcho",
                         {S(133, 0), T(1000), V(133, 1400)},
                         {"Send 133  - Inhibit Channel 3",
                          "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms",
                          "Receive 133  - Inhibit Channel 3",
                          "# flag: late echo of 133 (Inhibit Channel 3), 1400 ms after it was "
                          "sent"}},
        // After a second timeout the echo is given up: what comes then is an event.
        ConversationCase{"EchoGivenUp",
                         {S(133, 0), T(2000), V(133, 2100)},
                         {"Send 133  - Inhibit Channel 3",
                          "# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms",
                          "Receive 133  - Inhibit Channel 3"}},
        ConversationCase{"EventBetweenCommandAndEcho",
                         {S(133, 0), V(5, 2), V(133, 3), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Receive 5  - Vend Channel 5",
                          "Receive 133  - Inhibit Channel 3"}},
        ConversationCase{"ChangedEcho",
                         {S(133, 0), V(137, 2), T(5000)},
                         {"Send 133  - Inhibit Channel 3", "Receive 137  - Inhibit Channel 7",
                          "# flag: wrong echo: 133 (Inhibit Channel 3) was sent, 137 (Inhibit "
                          "Channel 7) came back"}},
        ConversationCase{"CommandErrorForACommand",
                         {S(170, 0), V(255, 2)},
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
        ConversationCase{"WrongStatusReply",
                         {S(182, 0), V(170, 2), V(0, 3), V(4, 4), V(1, 5)},
                         {"Send 182  - Get Status", "Receive Error 170",
                          "# flag: wrong status reply: it begins with 170 (Enable Escrow), not 182",
                          "High Inhibit 00000000", "Low Inhibit  00000100", "Escrow Status 1"}},
        // Their software moves on after the console's wait: the next byte is the next echo.
        ConversationCase{
            "ShortStatusReplyThenTheNextCommand",
            {S(182, 0), V(182, 2), V(0, 3), V(4, 4), T(1000), S(133, 1100), V(133, 1105), T(5000)},
            {"Send 182  - Get Status", "Receive Get Status 182", "High Inhibit 00000000",
             "Low Inhibit  00000100", "# flag: short status reply: 3 of 4 bytes within 1000 ms",
             "Send 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3"}},
        ConversationCase{"LateStatusReply",
                         {S(182, 0), T(1000), V(182, 1500), V(0, 1500), V(4, 1501), V(0, 1501)},
                         {"Send 182  - Get Status", "# flag: no status reply to 182 within 1000 ms",
                          "Receive Get Status 182", "High Inhibit 00000000",
                          "Low Inhibit  00000100", "Escrow Status 0",
                          "# flag: late status reply: its 4 bytes complete 1501 ms after the 182 "
                          "(the console gives up after 1000 ms)"}},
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
  Play(conversation, {S(133, 10), T(1010), V(5, 1200)});
  const std::vector<Entry> entries = conversation.TakeEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].wall, At(10).wall);
  EXPECT_EQ(entries[1].wall, At(1010).wall);
  EXPECT_EQ(entries[2].wall, At(1200).wall);
  EXPECT_TRUE(conversation.TakeEntries().empty());
}

TEST(ConversationTest, DeadlinesFollowWhatIsOwed) {
  Conversation conversation;
  EXPECT_FALSE(conversation.NextDeadline());
  Play(conversation, {S(133, 0), S(182, 300)});
  EXPECT_EQ(conversation.NextDeadline(), At(1000).steady);
  Play(conversation, {T(1000)});
  EXPECT_EQ(conversation.NextDeadline(), At(1300).steady);
  Play(conversation, {T(1300)});
  // Both flagged; each is still matched to a late answer until its second timeout.
  EXPECT_EQ(conversation.NextDeadline(), At(2000).steady);
  Play(conversation, {T(2300)});
  EXPECT_FALSE(conversation.NextDeadline());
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
  EXPECT_EQ(c.echoes, 1);
  EXPECT_EQ(c.echoesMissing, 1);
  EXPECT_EQ(c.echoesWrong, 1);
  EXPECT_EQ(c.statusAsked, 2);
  EXPECT_EQ(c.statusOnTime, 1);
  EXPECT_EQ(c.statusNone, 1);
  EXPECT_EQ(c.commandErrors, 1);
  EXPECT_EQ(c.events, 1);
  EXPECT_EQ(c.flags, 3);
  EXPECT_EQ(conversation.SummaryTexts(),
            (std::vector<std::string>{
                "summary: bytes from your software 7 (not passed on, the device away: 1), from "
                "the validator 8",
                "summary: commands 6, other codes 1; echoes on time 1, late 0, wrong 1, missing "
                "1; Command Errors 1",
                "summary: status replies asked 2: on time 1, late 0, short 0, none 1",
                "summary: events 1; flags 3; still owed at the end 0"}));
}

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
  EXPECT_EQ(c.echoes, 299);
  EXPECT_EQ(c.echoesMissing, 1);
  EXPECT_EQ(c.echoesWrong, 0);
  EXPECT_EQ(c.flags, 1);
  EXPECT_FALSE(conversation.NextDeadline());
}

TEST(ConversationTest, AtTheEndWhatIsOverdueIsMissingAndTheRestStillOwed) {
  Conversation conversation;
  Play(conversation,
       {S(133, 0), S(182, 10), T(1010), V(182, 1020), S(7, 1200), S(134, 1300), S(182, 1400)});
  conversation.Finish(At(1500));
  const Counts& c = conversation.counts();
  EXPECT_EQ(c.echoesMissing, 1);
  EXPECT_EQ(c.statusShort, 1);
  EXPECT_EQ(c.owedAtEnd, 2);
  EXPECT_EQ(c.flags, 2);
  EXPECT_FALSE(conversation.NextDeadline());
}

}  // namespace
}  // namespace vc::tap
