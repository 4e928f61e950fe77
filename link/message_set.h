#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vc {

// Command codes the console sends.
namespace cmd {
inline constexpr uint8_t kInhibitChannel1 = 131;  // 131..146: inhibit channel code - 130
inline constexpr uint8_t kEnableChannel1 = 151;   // 151..166: enable channel code - 150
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
inline constexpr uint8_t kBusy = 120;
inline constexpr uint8_t kReady = 121;
inline constexpr uint8_t kCommandError = 255;
}  // namespace evt

inline constexpr int kChannels = 16;

// The Send line of a command code the console sends from a control: the fixed line of 170-173,
// 182, 184, 185, 190, 191 and the channel lines of 131-146 and 151-166. Any other code gets the
// special-code line "Send " + code.
std::string SendLine(uint8_t code);
inline uint8_t InhibitCode(int channelIndex) { return uint8_t(cmd::kInhibitChannel1 + channelIndex); }
inline uint8_t EnableCode(int channelIndex) { return uint8_t(cmd::kEnableChannel1 + channelIndex); }

enum class EventKind { Vend, Busy, Ready, LogOnly };

struct ReceivedEvent {
  EventKind kind;
  int channel;  // 1..16 for a vend, else 0
  std::string line;
};

// Classifies a received code byte and composes its Receive line.
ReceivedEvent ClassifyEvent(uint8_t code);

// "1" for a set bit, "0" for a clear one, bit 7 first.
std::string BitChars(uint8_t byte);

// Status query lines.
inline constexpr std::string_view kGetStatusSendLine = "Send 182  - Get Status";
inline constexpr std::string_view kTimeoutLine = "Timeout - no reply ";
std::string EchoLine(uint8_t echo);  // 'Receive Get Status 182' or 'Receive Error n'
std::string HighInhibitLine(uint8_t byte);
std::string LowInhibitLine(uint8_t byte);
std::string EscrowStatusLine(uint8_t byte);

}  // namespace vc
