#include "sim/device.h"

#include "link/message_set.h"

namespace vc::sim {
namespace {

bool InRange(int code, int first, int last) { return code >= first && code <= last; }

}  // namespace

bool Device::ChannelInhibited(int channel) const {
  return channel >= 1 && channel <= kChannels && (inhibits_ >> (channel - 1)) & 1u;
}

std::array<uint8_t, 4> Device::StatusReply() const {
  return {cmd::kGetStatus, uint8_t(inhibits_ >> 8), uint8_t(inhibits_ & 0xFF),
          uint8_t(escrowEnabled_ ? 1 : 0)};
}

std::vector<uint8_t> Device::OnByte(uint8_t code) {
  const int inhibitLast = cmd::kInhibitChannel1 + kChannels - 1;
  const int enableLast = cmd::kEnableChannel1 + kChannels - 1;
  if (InRange(code, cmd::kInhibitChannel1, inhibitLast)) {
    inhibits_ |= uint16_t(1u << (code - cmd::kInhibitChannel1));
    return {code};
  }
  if (InRange(code, cmd::kEnableChannel1, enableLast)) {
    inhibits_ &= uint16_t(~(1u << (code - cmd::kEnableChannel1)));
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
      if (noReply_) return {};
      const auto reply = StatusReply();
      const bool partial = partialArmed_;
      partialArmed_ = false;
      return {reply.begin(), reply.end() - (partial ? 1 : 0)};
    }
    default:
      return {evt::kCommandError};
  }
}

}  // namespace vc::sim
