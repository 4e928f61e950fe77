/*
 * Pins the exact texts and number ranges of the byte protocol. One test runs all 256 codes through
 * ClassifyEvent against a table spelled out here, and the others check range edges, the lines for
 * sent commands, the status reply's encoding and decoding, and the small text helpers. Texts are
 * compared whole, so double blanks and trailing blanks count. The table is built once, on first
 * use, and only read after that.
 */
#include "protocol/message_set.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace vc {
namespace {

// The received-code table written out independently of the implementation: every code that is
// not here is unknown.
const std::map<int, std::pair<EventKind, std::string>>& KnownEvents() {
  // Built by the first call and deliberately never deleted, so no destructor runs at exit while
  // something might still use the table.
  static const auto* table = [] {
    auto* t = new std::map<int, std::pair<EventKind, std::string>>;
    // For vends the code is the channel number itself, counted from 1.
    for (int c = 1; c <= 16; ++c)
      (*t)[c] = {EventKind::Vend,
                 "Receive " + std::to_string(c) + "  - Vend Channel " + std::to_string(c)};
    // Each text starts with its own two blanks and dash, because the loop below puts only "Receive
    // " and the number in front.
    const std::pair<int, const char*> groupA[] = {
        {20, "  - Note not Recognised"},     {30, "  - Mechanism running slow"},
        {40, "  - Strimming attempted"},     {50, "  - Channel 5 note rejected"},
        {60, "  - Stacker or note jammed"},  {80, "  - Note taken to clear jam?"},
        {190, "  - Disable escrow timeout"}, {191, "  - Enable escrow timeout"}};
    for (auto [c, s] : groupA) (*t)[c] = {EventKind::LogOnly, "Receive " + std::to_string(c) + s};
    // The channel is the code less 130, so 131 is channel 1 and 146 is channel 16.
    for (int c = 131; c <= 146; ++c)
      (*t)[c] = {EventKind::LogOnly,
                 "Receive " + std::to_string(c) + "  - Inhibit Channel " + std::to_string(c - 130)};
    // The same run of sixteen, offset by 150: 151 is channel 1 and 166 is channel 16.
    for (int c = 151; c <= 166; ++c)
      (*t)[c] = {EventKind::LogOnly,
                 "Receive " + std::to_string(c) + "  - Enable Channel " + std::to_string(c - 150)};
    (*t)[70] = {EventKind::LogOnly, "Receive 70  - Abort Escrow "};
    (*t)[120] = {EventKind::Busy, "Receive 120  - Validator Busy "};
    (*t)[121] = {EventKind::Ready, "Receive 121  - Validator Ready "};
    (*t)[170] = {EventKind::LogOnly, "Receive 170  - Enable Escrow "};
    (*t)[171] = {EventKind::LogOnly, "Receive 171  - Disable Escrow "};
    (*t)[172] = {EventKind::LogOnly, "Receive 172  - Accept Escrow "};
    (*t)[173] = {EventKind::LogOnly, "Receive 173  - Reject Escrow "};
    (*t)[184] = {EventKind::LogOnly, "Receive 184  - Validator Enabled "};
    (*t)[185] = {EventKind::LogOnly, "Receive 185  - Validator Disabled "};
    (*t)[255] = {EventKind::LogOnly, "Receive 255  - Command Error "};
    return t;
  }();
  return *table;
}

TEST(ClassifyEvent, EveryCodeGetsItsKindAndExactLine) {
  // The loop counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    const ReceivedEvent event = ClassifyEvent(static_cast<uint8_t>(code));
    const auto it = KnownEvents().find(code);
    // A code absent from the table, such as 0 or 17, must still yield a line for the log.
    if (it == KnownEvents().end()) {
      EXPECT_EQ(event.kind, EventKind::LogOnly);
      EXPECT_EQ(event.line, "Receive " + std::to_string(code) + "  - unknown");
    } else {
      EXPECT_EQ(event.kind, it->second.first);
      EXPECT_EQ(event.line, it->second.second);
    }
    // Only a vend carries a channel, equal to its code; for the other kinds it must be 0, even
    // where the line names a channel, as 131 does.
    EXPECT_EQ(event.channel, event.kind == EventKind::Vend ? code : 0);
  }
}

// The codes on both sides of each run's ends, written as literals so that a slip in the table's
// own arithmetic can't hide here.
TEST(ClassifyEvent, RangeEdges) {
  const std::pair<int, const char*> cases[] = {
      {0, "Receive 0  - unknown"},
      {16, "Receive 16  - Vend Channel 16"},
      {17, "Receive 17  - unknown"},
      {130, "Receive 130  - unknown"},
      {131, "Receive 131  - Inhibit Channel 1"},
      {146, "Receive 146  - Inhibit Channel 16"},
      {147, "Receive 147  - unknown"},
      {150, "Receive 150  - unknown"},
      {151, "Receive 151  - Enable Channel 1"},
      {166, "Receive 166  - Enable Channel 16"},
      {167, "Receive 167  - unknown"},
      {174, "Receive 174  - unknown"},
      {182, "Receive 182  - unknown"},
      {186, "Receive 186  - unknown"},
      {255, "Receive 255  - Command Error "},
  };
  for (auto [code, line] : cases) EXPECT_EQ(ClassifyEvent(static_cast<uint8_t>(code)).line, line);
}

// Sent lines have wording of their own: 184 is "Enable Validator" here but "Validator Enabled "
// when received. A code without a control gets just its number.
TEST(SendLine, CommandsOfTheControls) {
  const std::pair<int, const char*> cases[] = {
      {131, "Send 131  - Inhibit Channel 1"},
      {146, "Send 146  - Inhibit Channel 16"},
      {151, "Send 151  - Enable Channel 1"},
      {166, "Send 166  - Enable Channel 16"},
      {170, "Send 170  - Enable Escrow"},
      {171, "Send 171  - Disable Escrow"},
      {172, "Send 172  - Accept Escrow"},
      {173, "Send 173  - Reject Escrow"},
      {182, "Send 182  - Get Status"},
      {184, "Send 184  - Enable Validator"},
      {185, "Send 185  - Disable Validator"},
      {190, "Send 190  - Disable Escrow timeout"},
      {191, "Send 191  - Enable Escrow timeout"},
      {0, "Send 0"},
      {7, "Send 7"},
      {255, "Send 255"},
  };
  for (auto [code, line] : cases) EXPECT_EQ(SendLine(static_cast<uint8_t>(code)), line);
}

// The validator encodes a channel's inhibit where the console reads it back: one codec for both.
TEST(StatusReplyCodec, EveryChannelRoundTrips) {
  for (int channel = 0; channel < kChannels; ++channel) {
    // One inhibit bit at a time: channel index 9 gives 0x0200, which is bit 1 of the high byte.
    // Escrow is on for even indexes and off for odd ones, so both values are covered.
    const StatusReply reply = EncodeStatusReply(uint16_t(1u << channel), channel % 2 == 0);
    std::vector<int> inhibited;
    for (int bit = 0; bit < 8; ++bit) {
      if ((reply.high >> bit) & 1) inhibited.push_back(ChannelIndexOfBit(InhibitByte::High, bit));
      if ((reply.low >> bit) & 1) inhibited.push_back(ChannelIndexOfBit(InhibitByte::Low, bit));
    }
    // Comparing the whole list catches a stray extra bit as well as a missing one.
    EXPECT_EQ(inhibited, std::vector<int>{channel});
    EXPECT_EQ(reply.echo, cmd::kGetStatus);
    EXPECT_EQ(EscrowEnabled(reply.escrow), channel % 2 == 0);
  }
  // Channel 9 is bit 0 of the high byte, channel 1 bit 0 of the low one.
  EXPECT_EQ(EncodeStatusReply(0x0101, false).Bytes(), (std::array<uint8_t, 4>{182, 1, 1, 0}));
}

TEST(ChannelCodes, RunsOfSixteenFromTheFirstCode) {
  const std::pair<ChannelCodes, std::array<int, 4>> cases[] = {
      // first, last, one below, one above
      {kVendCodes, {1, 16, 0, 17}},
      {kInhibitCodes, {131, 146, 130, 147}},
      {kEnableCodes, {151, 166, 150, 167}},
  };
  for (const auto& [codes, edges] : cases) {
    EXPECT_TRUE(codes.Contains(edges[0]) && codes.Contains(edges[1])) << edges[0];
    EXPECT_FALSE(codes.Contains(edges[2]) || codes.Contains(edges[3])) << edges[0];
    // Indexes count from 0 while channels count from 1: code 146 has index 15, and index 0 gives
    // back 131.
    EXPECT_EQ(codes.IndexOf(edges[1]), kChannels - 1);
    EXPECT_EQ(codes.CodeOf(0), edges[0]);
  }
}

TEST(BitChars, MostSignificantBitFirst) {
  EXPECT_EQ(BitChars(5), "00000101");
  EXPECT_EQ(BitChars(128), "10000000");
  EXPECT_EQ(BitChars(0), "00000000");
  EXPECT_EQ(BitChars(255), "11111111");
  EXPECT_EQ(BitChars(1), "00000001");
}

TEST(StatusLines, ExactTexts) {
  // Only 182 is the right echo of a status query; another byte in its place is worded as an error.
  EXPECT_EQ(EchoLine(182), "Receive Get Status 182");
  EXPECT_EQ(EchoLine(170), "Receive Error 170");
  EXPECT_EQ(EchoLine(0), "Receive Error 0");
  EXPECT_EQ(HighInhibitLine(1), "High Inhibit 00000001");
  // "Low Inhibit" takes two blanks where "High Inhibit" takes one, so the bits of both lines start
  // in the same column.
  EXPECT_EQ(LowInhibitLine(128), "Low Inhibit  10000000");
  EXPECT_EQ(EscrowStatusLine(2), "Escrow Status 2");
  EXPECT_EQ(kTimeoutLine, "Timeout - no reply ");
  EXPECT_EQ(SendLine(cmd::kGetStatus), "Send 182  - Get Status");
}

}  // namespace
}  // namespace vc
