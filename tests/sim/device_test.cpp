// The virtual validator's answers to the console's bytes, and the state they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/virtual_validator.h"
#include "tests/sim/recording_line.h"
#include "tests/support/named_rows.h"

namespace vc::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using vc::testing::PrintTo;

// A fresh validator, and what it answers each byte with.
class Device {
 public:
  Bytes OnByte(uint8_t code) {
    validator.OnByte(code, {});
    return line.TakeSent();
  }

  RecordingLine line;
  VirtualValidator validator{1, line};
};

// The state a command leaves behind, compared as a whole so a command that touches the wrong
// flag fails too.
struct State {
  uint16_t inhibits;
  bool validatorEnabled;
  bool escrowEnabled;
  bool escrowTimeoutDisabled;

  bool operator==(const State&) const = default;
};

State StateOf(const Device& device) {
  const VirtualValidator& v = device.validator;
  return {v.Inhibits(), v.ValidatorEnabled(), v.EscrowEnabled(), v.EscrowTimeoutDisabled()};
}

void PrintTo(const State& s, std::ostream* os) {
  *os << "{inhibits " << s.inhibits << ", validator " << s.validatorEnabled << ", escrow "
      << s.escrowEnabled << ", timeout disabled " << s.escrowTimeoutDisabled << "}";
}

constexpr State kFresh{0, true, false, false};

struct CommandCase {
  std::string name;
  Bytes before;  // bytes the device has already taken
  uint8_t code;
  State after;
};

class DeviceCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DeviceCommandTest, EchoesAndApplies) {
  const CommandCase& c = GetParam();
  Device device;
  for (const uint8_t byte : c.before) (void)device.OnByte(byte);
  EXPECT_EQ(device.OnByte(c.code), Bytes{c.code});
  EXPECT_EQ(StateOf(device), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    KnownCommands, DeviceCommandTest,
    ::testing::Values(
        CommandCase{"InhibitFirst", {}, 131, {0x0001, true, false, false}},
        CommandCase{"InhibitThree", {}, 133, {0x0004, true, false, false}},
        CommandCase{"InhibitLast", {}, 146, {0x8000, true, false, false}},
        CommandCase{"InhibitKeepsOthers", {133}, 139, {0x0104, true, false, false}},
        CommandCase{"EnableFirst", {131, 132}, 151, {0x0002, true, false, false}},
        CommandCase{"EnableLast", {146, 131}, 166, {0x0001, true, false, false}},
        CommandCase{"EnableAlreadyEnabled", {}, 155, kFresh},
        CommandCase{"EnableEscrow", {}, 170, {0, true, true, false}},
        CommandCase{"DisableEscrow", {170}, 171, kFresh},
        CommandCase{"AcceptChangesNothing", {133, 170}, 172, {0x0004, true, true, false}},
        CommandCase{"RejectChangesNothing", {133, 170}, 173, {0x0004, true, true, false}},
        CommandCase{"DisableValidator", {}, 185, {0, false, false, false}},
        CommandCase{"EnableValidator", {185}, 184, kFresh},
        CommandCase{"DisableEscrowTimeout", {}, 190, {0, true, false, true}},
        CommandCase{"EnableEscrowTimeout", {190}, 191, kFresh}),
    vc::testing::RowName());

TEST(DeviceTest, UnknownBytesAnswerCommandErrorAndChangeNothing) {
  // Just outside every range, the vend and busy/ready codes (events, not commands) and the
  // error code itself.
  for (const int code :
       {0, 1, 16, 120, 121, 130, 147, 150, 167, 169, 174, 181, 183, 186, 189, 192, 255}) {
    Device device;
    (void)device.OnByte(133);
    (void)device.OnByte(170);
    const State before = StateOf(device);
    EXPECT_EQ(device.OnByte(uint8_t(code)), Bytes{255}) << "code " << code;
    EXPECT_EQ(StateOf(device), before) << "code " << code;
  }
}

TEST(DeviceTest, StatusReplyEncodesInhibitsAndEscrow) {
  Device device;
  EXPECT_EQ(device.OnByte(182), (Bytes{182, 0, 0, 0}));
  // Channels 1, 3, 8 in the low byte; 9 and 16 in the high byte, bit k = channel 9 + k.
  for (const uint8_t code : {131, 133, 138, 139, 146, 170}) (void)device.OnByte(code);
  EXPECT_EQ(device.OnByte(182), (Bytes{182, 0b1000'0001, 0b1000'0101, 1}));
  // The status command itself changes nothing.
  EXPECT_EQ(device.OnByte(182), (Bytes{182, 0b1000'0001, 0b1000'0101, 1}));
}

TEST(DeviceTest, NoReplyWithholdsOnlyTheStatusReply) {
  Device device;
  device.validator.SetNoReply(true);
  EXPECT_EQ(device.OnByte(182), Bytes{});
  EXPECT_EQ(device.line.received.back(), "182  Get Status (not answered: noreply on)");
  EXPECT_EQ(device.OnByte(133), Bytes{133});
  EXPECT_EQ(device.OnByte(7), Bytes{255});
  device.validator.SetNoReply(false);
  EXPECT_EQ(device.OnByte(182), (Bytes{182, 0, 4, 0}));
}

TEST(DeviceTest, ShortReplyShortensOnlyTheNextAnsweredStatusReply) {
  Device device;
  (void)device.OnByte(170);
  VirtualValidator& validator = device.validator;
  validator.ArmShortReply(3);
  // Other commands and a withheld reply leave the short reply armed.
  EXPECT_EQ(device.OnByte(133), Bytes{133});
  validator.SetNoReply(true);
  EXPECT_EQ(device.OnByte(182), Bytes{});
  EXPECT_EQ(validator.ShortReplyArmed(), 3);
  validator.SetNoReply(false);

  validator.OnByte(182, {});
  EXPECT_EQ(device.line.sentWords.back(),
            "Status low inhibits 00000100 (channels 8..1) (short reply ends)");
  EXPECT_EQ(device.line.notices.back(),
            "status reply to 182 cut short: 3 of 4 bytes (short-status)");
  EXPECT_EQ(device.line.TakeSent(), (Bytes{182, 0, 4}));
  EXPECT_FALSE(validator.ShortReplyArmed());
  EXPECT_EQ(device.OnByte(182), (Bytes{182, 0, 4, 1}));
  validator.ArmShortReply(1);
  EXPECT_EQ(device.OnByte(182), Bytes{182});
}

}  // namespace
}  // namespace vc::sim
