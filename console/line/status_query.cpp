#include "console/line/status_query.h"

#include "protocol/message_set.h"

namespace vc {
namespace {

// A port that refuses to count (closed after a failed start) delivers nothing.
int Waiting(SerialPort& port) { return port.InBufferCount().value_or(0); }

uint8_t ReadByte(SerialPort& port) {
  const auto text = port.Input();
  if (!text || text.value().empty()) return 0;
  return static_cast<uint8_t>(text.value().front());
}

// Bit 0 first: the boxes follow the byte in the order of its bits.
void SetInhibitBoxes(ConsoleSurface& surface, InhibitByte which, uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit)
    surface.SetChannelBox(ChannelIndexOfBit(which, bit),
                          (byte >> bit) & 1 ? CheckState::Ticked : CheckState::Unticked);
}

}  // namespace

void GetStatus(LineCore& core, ConsoleSurface& surface, bool silent) {
  SerialPort& port = core.Port();
  OneShotTimer& timer = core.timer();

  core.InStatusQuery = true;
  core.SendCode(cmd::kGetStatus);
  core.LogLine(SendLine(cmd::kGetStatus), silent);
  timer.SetEnabled(true);

  do {
    core.DispatchPendingEvents();
    if (core.Ending()) return;
  } while (Waiting(port) != kStatusReplyLength && timer.Enabled());

  if (timer.Enabled()) {
    timer.SetEnabled(false);
    const uint8_t echo = ReadByte(port);
    core.LogLine(EchoLine(echo), silent);

    const uint8_t high = ReadByte(port);
    SetInhibitBoxes(surface, InhibitByte::High, high);
    core.LogLine(HighInhibitLine(high), silent);

    const uint8_t low = ReadByte(port);
    SetInhibitBoxes(surface, InhibitByte::Low, low);
    core.LogLine(LowInhibitLine(low), silent);

    const uint8_t escrow = ReadByte(port);
    core.LogLine(EscrowStatusLine(escrow), silent);
    surface.SetEscrowBox(EscrowEnabled(escrow) ? CheckState::Ticked : CheckState::Unticked);
  } else {
    core.LogLine(std::string(kTimeoutLine), silent);
  }
  core.InStatusQuery = false;
  // Bytes that came during the query and were not part of its reply go to the decoder now.
  port.NotifyUnread();
}

}  // namespace vc
