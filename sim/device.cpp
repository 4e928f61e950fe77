/*
 * Turns each received byte into a state change and the bytes to answer with. OnByte tries the two
 * channel code ranges first, then the single commands; StatusReply encodes the state they left.
 */
#include "sim/device.h"

#include "protocol/message_set.h"

namespace vc::sim {

bool Device::ChannelInhibited(int channel) const {
  // The range test must come first: channel 0 would shift by -1, which is undefined.
  return channel >= 1 && channel <= kChannels && (inhibits_ >> (channel - 1)) & 1u;
}

std::array<uint8_t, 4> Device::StatusReply() const {
  return EncodeStatusReply(inhibits_, escrowEnabled_).Bytes();
}

std::vector<uint8_t> Device::OnByte(uint8_t code) {
  if (kInhibitCodes.Contains(code)) {
    // Byte 134 has index 3, so it sets bit 3 (0x0008) and channel 4 is inhibited.
    inhibits_ |= uint16_t(1u << kInhibitCodes.IndexOf(code));
    return {code};
  }
  if (kEnableCodes.Contains(code)) {
    inhibits_ &= uint16_t(~(1u << kEnableCodes.IndexOf(code)));
    return {code};
  }
  switch (code) {
    case cmd::kEnableEscrow:
      escrowEnabled_ = true;
      return {code};
    case cmd::kDisableEscrow:
      escrowEnabled_ = false;
      return {code};
    case cmd::kAcceptEscrow:
    case cmd::kRejectEscrow:
      return {code};
    case cmd::kEnableValidator:
      validatorEnabled_ = true;
      return {code};
    case cmd::kDisableValidator:
      validatorEnabled_ = false;
      return {code};
    case cmd::kDisableEscrowTimeout:
      escrowTimeoutDisabled_ = true;
      return {code};
    case cmd::kEnableEscrowTimeout:
      escrowTimeoutDisabled_ = false;
      return {code};
    case cmd::kGetStatus: {
      // Returning before the reset below is what keeps an armed short reply for a later query.
      if (noReply_) return {};
      const auto reply = StatusReply();
      // ArmShortReply clamps to 1..3, so the copy stays inside the reply.
      const int length = shortReply_.value_or(kStatusReplyLength);
      shortReply_.reset();
      return {reply.begin(), reply.begin() + length};
    }
    default:
      return {evt::kCommandError};
  }
}

}  // namespace vc::sim
