// The faults the virtual validator shows on purpose: what they do to its answers, and when.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "sim/virtual_validator.h"
#include "tests/sim/recording_line.h"
#include "tests/support/named_rows.h"

namespace vc::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using vc::testing::PrintTo;
using Clock = VirtualValidator::Clock;

// A validator with its line kept, on a clock of the test's own.
struct Faulty {
  explicit Faulty(uint32_t seed) : validator(seed, line) {}

  // What goes out at once for `command`, and the notes the faults made about it.
  Bytes Answer(uint8_t command) {
    line.notices.clear();
    validator.OnByte(command, now);
    return line.TakeSent();
  }
  std::string Note() const { return line.notices.empty() ? "" : line.notices.back(); }
  // What goes out once the clock has moved on by `step`.
  Bytes After(milliseconds step) {
    now += step;
    validator.Tick(now);
    return line.TakeSent();
  }

  RecordingLine line;
  VirtualValidator validator;
  Clock::time_point now{};
};

// A mixed stream of commands: plain commands, Get Status and codes that are no command.
Bytes Commands(int count) {
  Bytes commands;
  for (int i = 0; i < count; ++i) {
    const uint8_t pick[] = {133, 153, 170, 182, 7, 184};
    commands.push_back(pick[i % 6]);
  }
  return commands;
}

std::vector<Bytes> SeededRun(uint32_t seed, const Bytes& commands) {
  Faulty faulty(seed);
  faulty.validator.SetDropEchoPercent(40);
  faulty.validator.SetGarbleEchoPercent(40);
  std::vector<Bytes> sent;
  for (const uint8_t command : commands) sent.push_back(faulty.Answer(command));
  faulty.validator.SendNoise(16);
  faulty.validator.SendFlood(16);
  sent.push_back(faulty.line.TakeSent());
  return sent;
}

TEST(FaultsTest, TheSameSeedRepeatsEveryChoice) {
  const Bytes commands = Commands(300);
  EXPECT_EQ(SeededRun(42, commands), SeededRun(42, commands));
  EXPECT_NE(SeededRun(42, commands), SeededRun(43, commands));
}

struct ShapeCase {
  std::string name;
  int dropPercent;
  int garblePercent;
  uint8_t command;
  Bytes expected;  // empty: left out; with garbling: what is checked is one bit off the echo
  bool garbled;
};

class FaultsShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FaultsShapeTest, TouchesOnlyTheEchoesOfCommands) {
  const ShapeCase& c = GetParam();
  Faulty faulty(1);
  faulty.validator.SetDropEchoPercent(c.dropPercent);
  faulty.validator.SetGarbleEchoPercent(c.garblePercent);
  faulty.validator.OnByte(c.command, faulty.now);
  EXPECT_EQ(faulty.line.sentWords.size(), faulty.line.sent.size());
  const std::vector<std::string> words = faulty.line.sentWords;
  const Bytes answer = faulty.line.TakeSent();
  const std::string note = faulty.Note();
  if (!c.garbled) {
    EXPECT_EQ(answer, c.expected);
    Faulty plain(1);
    EXPECT_EQ(note.empty(), answer == plain.Answer(c.command)) << note;
    return;
  }
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(std::popcount(unsigned(answer[0] ^ c.command)), 1) << int(answer[0]);
  EXPECT_NE(note.find("changed to " + std::to_string(answer[0])), std::string::npos) << note;
  EXPECT_EQ(words[0].find("garbled echo of " + std::to_string(c.command)), 0u) << words[0];
}

INSTANTIATE_TEST_SUITE_P(
    Echoes, FaultsShapeTest,
    ::testing::Values(ShapeCase{"NoFault", 0, 0, 133, {133}, false},
                      ShapeCase{"DropAll", 100, 0, 133, {}, false},
                      ShapeCase{"DropAllKeepsTheStatusReply", 100, 0, 182, {182, 0, 0, 0}, false},
                      ShapeCase{"DropAllKeepsCommandError", 100, 0, 7, {255}, false},
                      ShapeCase{"GarbleAll", 0, 100, 170, {}, true},
                      ShapeCase{"GarbleAllKeepsTheStatusReply", 0, 100, 182, {182, 0, 0, 0}, false},
                      // A left-out echo cannot be changed as well.
                      ShapeCase{"DropBeforeGarble", 100, 100, 184, {}, false}),
    vc::testing::RowName());

TEST(FaultsTest, ShareOfEchoesLeftOutFollowsThePercentage) {
  Faulty faulty(7);
  faulty.validator.SetDropEchoPercent(30);
  int dropped = 0;
  for (int i = 0; i < 2000; ++i)
    if (faulty.Answer(133).empty()) ++dropped;
  EXPECT_GT(dropped, 500);
  EXPECT_LT(dropped, 700);
}

TEST(FaultsTest, DelayHoldsEveryAnswerAndLateStatusOnlyTheNextStatusReply) {
  Faulty faulty(1);
  VirtualValidator& validator = faulty.validator;
  EXPECT_EQ(faulty.Answer(133), Bytes{133});
  EXPECT_FALSE(validator.NextDue());
  validator.SetDelay(milliseconds(300));
  validator.ArmLateStatus(milliseconds(1500));
  EXPECT_EQ(faulty.Answer(133), Bytes{});
  EXPECT_EQ(validator.NextDue(), faulty.now + milliseconds(300));
  EXPECT_EQ(faulty.After(milliseconds(299)), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(1)), Bytes{133});
  // Its own account of the answer it held, which is how a test of the tap knows it was late.
  EXPECT_EQ(faulty.Note(), "answer to 133 goes out 300 ms after it came");
  EXPECT_EQ(faulty.Answer(7), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(300)), Bytes{255});
  // A status reply withheld by noreply does not use up the late reply.
  validator.SetNoReply(true);
  EXPECT_EQ(faulty.Answer(182), Bytes{});
  EXPECT_FALSE(validator.NextDue());
  validator.SetNoReply(false);
  EXPECT_EQ(faulty.Answer(182), Bytes{});
  EXPECT_NE(faulty.Note().find("late-status"), std::string::npos) << faulty.Note();
  EXPECT_EQ(faulty.After(milliseconds(1499)), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(1)), (Bytes{182, 0, 4, 0}));
  EXPECT_EQ(faulty.Answer(182), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(300)), (Bytes{182, 0, 4, 0}));
  validator.SetDelay(milliseconds(0));
  EXPECT_EQ(faulty.Answer(182), (Bytes{182, 0, 4, 0}));
}

// The line keeps the order the commands came in: an answer due sooner waits for the ones held
// before it, even one the delay no longer holds.
TEST(FaultsTest, HeldAnswersGoInTheOrderTheirCommandsCame) {
  Faulty faulty(1);
  VirtualValidator& validator = faulty.validator;
  validator.ArmLateStatus(milliseconds(1000));
  EXPECT_EQ(faulty.Answer(182), Bytes{});
  validator.SetDelay(milliseconds(200));
  EXPECT_EQ(faulty.Answer(133), Bytes{});
  validator.SetDelay(milliseconds(0));
  EXPECT_EQ(faulty.Answer(184), Bytes{});
  EXPECT_EQ(validator.NextDue(), faulty.now + milliseconds(1000));
  EXPECT_EQ(faulty.After(milliseconds(500)), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(500)), (Bytes{182, 0, 0, 0, 133, 184}));
  EXPECT_FALSE(validator.NextDue());
  // Each says how long it was held: 184, asked for with no delay, waited for the reply's.
  const std::vector<std::string> held(faulty.line.notices.end() - 3, faulty.line.notices.end());
  EXPECT_EQ(held, (std::vector<std::string>{"answer to 182 goes out 1000 ms after it came",
                                            "answer to 133 goes out 1000 ms after it came",
                                            "answer to 184 goes out 1000 ms after it came"}));
}

TEST(FaultsTest, BusyForIgnoresEveryByteThenSendsReady) {
  Faulty faulty(1);
  VirtualValidator& validator = faulty.validator;
  validator.StartBusy(milliseconds(500), faulty.now);
  EXPECT_EQ(faulty.line.sentWords,
            std::vector<std::string>{"Validator Busy (busy-for 500 ms: commands are ignored)"});
  EXPECT_EQ(faulty.line.TakeSent(), Bytes{120});
  EXPECT_TRUE(validator.Busy());
  EXPECT_EQ(validator.NextDue(), faulty.now + milliseconds(500));
  EXPECT_EQ(faulty.Answer(133), Bytes{});
  EXPECT_EQ(faulty.Answer(182), Bytes{});
  EXPECT_EQ(faulty.line.received.back(), "182  Get Status (ignored: busy-for)");
  EXPECT_EQ(faulty.After(milliseconds(499)), Bytes{});
  EXPECT_EQ(faulty.After(milliseconds(1)), Bytes{121});
  EXPECT_FALSE(validator.Busy());
  // The inhibit sent while busy took no effect.
  EXPECT_EQ(faulty.Answer(182), (Bytes{182, 0, 0, 0}));
}

}  // namespace
}  // namespace vc::sim
