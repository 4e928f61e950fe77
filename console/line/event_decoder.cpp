#include "console/line/event_decoder.h"

#include <algorithm>

#include "protocol/message_set.h"

namespace vc {

EventDecoder::EventDecoder(LineCore& core, ConsoleSurface& surface)
    : core_(core), surface_(surface) {}

void EventDecoder::OnComm() {
  if (core_.Ending()) return;
  SerialPort& port = core_.Port();
  if (port.CommEvent() != kCommEventReceive || core_.InStatusQuery) return;

  const auto text = port.Input();
  // A read that fails (the line went away under us) brings no byte to decode.
  if (!text) return;
  const uint8_t code = text.value().empty() ? 0 : static_cast<uint8_t>(text.value().front());

  const ReceivedEvent& event = ClassifyEvent(code);
  switch (event.kind) {
    case EventKind::Vend:
      Vend(event.channel);
      break;
    case EventKind::Busy:
      core_.Log().Prepend(event.line);
      surface_.SetBusyLabelVisible(true);
      surface_.SetLockoutEnabled(false);
      break;
    case EventKind::Ready:
      core_.Log().Prepend(event.line);
      surface_.SetBusyLabelVisible(false);
      surface_.SetLockoutEnabled(true);
      break;
    case EventKind::LogOnly:
      core_.Log().Prepend(event.line);
      break;
  }
}

void EventDecoder::Vend(int channel) {
  for (int i = 0; i < kChannels; ++i) surface_.SetLamp(i, LampState::Idle);
  core_.Log().Prepend(ClassifyEvent(kVendCodes.CodeOf(channel - 1)).line);
  surface_.SetLamp(channel - 1, LampState::Flashing);
  core_.TimerElapsed = false;
  core_.timer().SetEnabled(true);

  pendingBlack_.erase(std::remove(pendingBlack_.begin(), pendingBlack_.end(), channel),
                      pendingBlack_.end());
  pendingBlack_.insert(pendingBlack_.begin(), channel);
  // A flash is already waiting further down: it ends at the same tick as this one would, and
  // turns this lamp black with its own.
  if (flashDepth_ > 0) return;

  ++flashDepth_;
  while (!core_.TimerElapsed && !core_.Ending()) {
    // A status query run inside the flash stops the timer when its reply is complete, without
    // setting TimerElapsed; restart it so the flash still ends within a second.
    if (!core_.timer().Enabled()) core_.timer().SetEnabled(true);
    core_.DispatchPendingEvents();
  }
  --flashDepth_;
  std::vector<int> lamps;
  lamps.swap(pendingBlack_);
  if (core_.Ending()) return;

  core_.timer().SetEnabled(false);
  for (int lamp : lamps) surface_.SetLamp(lamp - 1, LampState::Vended);
}

}  // namespace vc
