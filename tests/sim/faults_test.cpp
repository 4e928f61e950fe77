#include "sim/faults.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/words.h"
#include "tests/support/named_rows.h"

namespace vc::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using vc::testing::PrintTo;

// The answer the device gives, shaped by the faults, as the simulator does it.
Faults::Answer Answer(Faults& faults, Device& device, uint8_t command) {
  const Bytes reply = device.OnByte(command);
  return faults.Shape(command, reply, ReplyWords(command, reply));
}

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
  Faults faults(seed);
  faults.SetDropEchoPercent(40);
  faults.SetGarbleEchoPercent(40);
  Device device;
  std::vector<Bytes> sent;
  for (const uint8_t command : commands) sent.push_back(Answer(faults, device, command).bytes);
  sent.push_back(faults.RandomBytes(16));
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
  Faults faults(1);
  faults.SetDropEchoPercent(c.dropPercent);
  faults.SetGarbleEchoPercent(c.garblePercent);
  Device device;
  const Faults::Answer answer = Answer(faults, device, c.command);
  EXPECT_EQ(answer.words.size(), answer.bytes.size());
  if (!c.garbled) {
    EXPECT_EQ(answer.bytes, c.expected);
    EXPECT_EQ(answer.note.empty(), answer.bytes == device.OnByte(c.command));
    return;
  }
  ASSERT_EQ(answer.bytes.size(), 1u);
  EXPECT_EQ(std::popcount(unsigned(answer.bytes[0] ^ c.command)), 1) << int(answer.bytes[0]);
  EXPECT_NE(answer.note.find("changed to " + std::to_string(answer.bytes[0])), std::string::npos)
      << answer.note;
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
  Faults faults(7);
  faults.SetDropEchoPercent(30);
  int dropped = 0;
  for (int i = 0; i < 2000; ++i)
    if (faults.Shape(133, {133}, {"echo"}).bytes.empty()) ++dropped;
  EXPECT_GT(dropped, 500);
  EXPECT_LT(dropped, 700);
}

TEST(FaultsTest, DelayHoldsEveryAnswerAndLateStatusOnlyTheNextStatusReply) {
  Faults faults(1);
  Device device;
  EXPECT_EQ(Answer(faults, device, 133).after, milliseconds(0));
  faults.SetDelay(milliseconds(300));
  faults.ArmLateStatus(milliseconds(1500));
  EXPECT_EQ(Answer(faults, device, 133).after, milliseconds(300));
  EXPECT_EQ(Answer(faults, device, 7).after, milliseconds(300));
  // A status reply withheld by noreply does not use up the late reply.
  device.SetNoReply(true);
  EXPECT_TRUE(Answer(faults, device, 182).bytes.empty());
  device.SetNoReply(false);
  const Faults::Answer late = Answer(faults, device, 182);
  EXPECT_EQ(late.after, milliseconds(1500));
  EXPECT_EQ(late.bytes.size(), 4u);
  EXPECT_NE(late.note.find("late-status"), std::string::npos) << late.note;
  EXPECT_EQ(Answer(faults, device, 182).after, milliseconds(300));
  faults.SetDelay(milliseconds(0));
  EXPECT_EQ(Answer(faults, device, 182).after, milliseconds(0));
}

}  // namespace
}  // namespace vc::sim
