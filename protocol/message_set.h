#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vc {

inline constexpr int kChannels = 16;

// Command codes the console sends.
namespace cmd {
inline constexpr uint8_t kInhibitChannel1 = 131;  // one code per channel, in channel order
inline constexpr uint8_t kEnableChannel1 = 151;   // one code per channel, in channel order
inline constexpr uint8_t kEnableEscrow = 170;
inline constexpr uint8_t kDisableEscrow = 171;
inline constexpr uint8_t kAcceptEscrow = 172;
inline constexpr uint8_t kRejectEscrow = 173;
inline constexpr uint8_t kGetStatus = 182;
inline constexpr uint8_t kEnableValidator = 184;
inline constexpr uint8_t kDisableValidator = 185;
inline constexpr uint8_t kDisableEscrowTimeout = 190;
inline constexpr uint8_t kEnableEscrowTimeout = 191;
}  // namespace cmd

// Event codes with an effect beyond their log line.
namespace evt {
inline constexpr uint8_t kVendChannel1 = 1;  // one code per channel, in channel order
inline constexpr uint8_t kBusy = 120;
inline constexpr uint8_t kReady = 121;
inline constexpr uint8_t kCommandError = 255;
}  // namespace evt

// A run of kChannels codes, one per channel, starting at channel 1's.
struct ChannelCodes {
  uint8_t first;
  constexpr bool Contains(int code) const { return code >= first && code < first + kChannels; }
  // 0 for channel 1.
  constexpr int IndexOf(int code) const { return code - first; }
  constexpr uint8_t CodeOf(int channelIndex) const { return uint8_t(first + channelIndex); }
};
inline constexpr ChannelCodes kInhibitCodes{cmd::kInhibitChannel1};
inline constexpr ChannelCodes kEnableCodes{cmd::kEnableChannel1};
inline constexpr ChannelCodes kVendCodes{evt::kVendChannel1};

inline uint8_t InhibitCode(int channelIndex) { return kInhibitCodes.CodeOf(channelIndex); }
inline uint8_t EnableCode(int channelIndex) { return kEnableCodes.CodeOf(channelIndex); }

// What a command does, in the words of its Send line ("Inhibit Channel 3", "Get Status"); empty
// for a code that no control sends.
std::string CommandWords(uint8_t code);

// "Send " + code, then "  - " and the command's words when it has some; any other code is a
// special code, whose line is "Send " + code alone.
std::string SendLine(uint8_t code);

enum class EventKind { Vend, Busy, Ready, LogOnly };

struct ReceivedEvent {
  EventKind kind;
  int channel;  // 1..16 for a vend, else 0
  std::string line;
};

// What a received code means, in the words of its Receive line ("Vend Channel 5", "unknown").
std::string EventWords(uint8_t code);

// Classifies a received code byte and composes its Receive line. Each code's is made once: a
// flood of bytes reads them from a table.
const ReceivedEvent& ClassifyEvent(uint8_t code);

// "1" for a set bit, "0" for a clear one, bit 7 first.
std::string BitChars(uint8_t byte);

// The four-byte answer to Get Status, in the order it arrives.
struct StatusReply {
  uint8_t echo = cmd::kGetStatus;
  uint8_t high = 0;  // bit k: channel 9 + k inhibited
  uint8_t low = 0;   // bit k: channel 1 + k inhibited
  uint8_t escrow = 0;
  std::array<uint8_t, 4> Bytes() const { return {echo, high, low, escrow}; }
};
inline constexpr int kStatusReplyLength = 4;

// Inhibited channels as a mask, bit n - 1 for channel n.
inline StatusReply EncodeStatusReply(uint16_t inhibitedChannels, bool escrowEnabled) {
  return {cmd::kGetStatus, uint8_t(inhibitedChannels >> 8), uint8_t(inhibitedChannels & 0xFF),
          uint8_t(escrowEnabled ? 1 : 0)};
}
enum class InhibitByte { High, Low };
// The channel (0 for channel 1) that bit k of an inhibit byte stands for.
constexpr int ChannelIndexOfBit(InhibitByte byte, int bit) {
  return (byte == InhibitByte::High ? 8 : 0) + bit;
}
// Any value but 0 means escrow is enabled.
constexpr bool EscrowEnabled(uint8_t escrow) { return escrow != 0; }

// Status query lines.
inline constexpr std::string_view kTimeoutLine = "Timeout - no reply ";
std::string EchoLine(uint8_t echo);  // 'Receive Get Status 182' or 'Receive Error n'
std::string HighInhibitLine(uint8_t byte);
std::string LowInhibitLine(uint8_t byte);
std::string EscrowStatusLine(uint8_t byte);

}  // namespace vc
