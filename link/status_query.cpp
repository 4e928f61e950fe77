#include "link/status_query.h"

#include "link/message_set.h"

namespace vc {
namespace {

// A port that refuses to count (closed after a failed start) delivers nothing.
int Waiting(SerialPort& port) { return port.InBufferCount().value_or(0); }

uint8_t ReadByte(SerialPort& port) {
  const auto text = port.Input();
  if (!text || text.value().empty()) return 0;
  return static_cast<uint8_t>(text.value().front());
}

}  // namespace

void GetStatus(LinkCore& core, ConsoleSurface& surface, bool bSilent) {
  SerialPort& port = core.Port();
  OneShotTimer& timer = core.Timer1();

  core.InStatusQuery = true;
  core.SendCode(cmd::kGetStatus);
  core.LogLine(std::string(kGetStatusSendLine), bSilent);
  timer.SetEnabled(true);

  do {
    core.DispatchPendingEvents();
    if (core.Ending()) return;
  } while (Waiting(port) != 4 && timer.Enabled());

  if (timer.Enabled()) {
    timer.SetEnabled(false);
    const uint8_t echo = ReadByte(port);
    core.LogLine(EchoLine(echo), bSilent);

    const uint8_t high = ReadByte(port);
    for (int k = 0; k < 8; ++k) surface.SetChannelBox(8 + k, (high >> k) & 1);
    core.LogLine(HighInhibitLine(high), bSilent);

    const uint8_t low = ReadByte(port);
    for (int k = 0; k < 8; ++k) surface.SetChannelBox(k, (low >> k) & 1);
    core.LogLine(LowInhibitLine(low), bSilent);

    const uint8_t escrow = ReadByte(port);
    core.LogLine(EscrowStatusLine(escrow), bSilent);
    surface.SetEscrowBox(escrow == 0 ? 0 : 1);
  } else {
    core.LogLine(std::string(kTimeoutLine), bSilent);
  }
  core.InStatusQuery = false;
  // Bytes that came during the query and were not part of its reply go to the decoder now.
  port.NotifyUnread();
}

}  // namespace vc
