#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vc::sim {

// The validator's side of the serial mode: the state its commands change and the bytes it answers
// with. No I/O, so the whole code table can be checked without a port.
class Device {
 public:
  // Answers one received byte: the echo of a known command, the four-byte status reply to 182
  // (fewer with a short reply armed, none with noreply on), 255 for anything else.
  [[nodiscard]] std::vector<uint8_t> OnByte(uint8_t code);

  // Bit n-1 set: channel n inhibited.
  uint16_t Inhibits() const { return inhibits_; }
  bool ChannelInhibited(int channel) const;
  bool ValidatorEnabled() const { return validatorEnabled_; }
  bool EscrowEnabled() const { return escrowEnabled_; }
  bool EscrowTimeoutDisabled() const { return escrowTimeoutDisabled_; }

  // The full reply 182 would get now.
  std::array<uint8_t, 4> StatusReply() const;

  // With noreply on, 182 goes unanswered (the console's query times out); other commands still
  // echo.
  void SetNoReply(bool on) { noReply_ = on; }
  bool NoReply() const { return noReply_; }
  // The next answered 182 sends only its first `bytes` (1 to 3) bytes; a reply withheld by
  // noreply does not use it up.
  void ArmShortReply(int bytes) { shortReply_ = bytes < 1 ? 1 : bytes > 3 ? 3 : bytes; }
  std::optional<int> ShortReplyArmed() const { return shortReply_; }

 private:
  uint16_t inhibits_ = 0;
  bool validatorEnabled_ = true;
  bool escrowEnabled_ = false;
  bool escrowTimeoutDisabled_ = false;
  bool noReply_ = false;
  std::optional<int> shortReply_;
};

}  // namespace vc::sim
