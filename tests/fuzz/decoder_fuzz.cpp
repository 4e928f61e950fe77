// The main window model fed any sequence of received bytes, as the event loop delivers them: each
// byte raises its own OnComm, and whatever arrives while a vend lamp flashes runs nested inside
// that flash's wait. Each step of the input is two bytes:
//   control  bit 0: the one-second timer's interval runs out first (a running flash ends);
//            bit 1: a notification that is not for received data comes first;
//   code     the byte the validator sends.
// Whatever the bytes, the program must not crash or hang, must log exactly one line per byte,
// keep the flash waits flat and leave lamps, BUSY and the lock-out set as the last events say.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/main_window/main_window_model.h"
#include "tests/support/main_window_model_builder.h"

namespace {

using namespace vc;
using namespace vc::testing;

const uint8_t* g_data = nullptr;
std::size_t g_size = 0;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "decoder_fuzz: %s\n  steps (control code):", what);
  for (std::size_t i = 0; i + 1 < g_size; i += 2)
    std::fprintf(stderr, " %u:%u", g_data[i], g_data[i + 1]);
  std::fprintf(stderr, "\n");
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  g_data = data;
  g_size = size;

  MainWindowModelBuilder fakes;
  MainWindowModel main{fakes.Platform()};
  FakePort& port = fakes.port;
  FakeTimer& timer = fakes.timer;  // the line timer counts from the window's creation
  ScriptedDispatch& dispatch = fakes.dispatch;
  const RecordingBoxes& boxes = fakes.boxes;
  port.OpenForTest();

  // The event queue: the top level below runs it, and a flash's wait runs it too, nested.
  std::vector<uint8_t> codes;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t control = data[i];
    const uint8_t code = data[i + 1];
    codes.push_back(code);
    if (control & 1) dispatch.Then([&timer] { timer.Fire(); });
    if (control & 2)
      dispatch.Then([&port] {
        port.commEvent = 1;  // a transmit event: nothing is read
        port.Notify();
        port.commEvent = kCommEventReceive;
      });
    dispatch.Then([&port, code] { port.Deliver(code); });
  }
  while (!dispatch.script.empty()) {
    auto step = std::move(dispatch.script.front());
    dispatch.script.pop_front();
    step();
  }

  const MonitorLog& log = main.monitor.Log;
  Check(log.PartCount() - 1 == codes.size(), "not exactly one log line per byte");
  Check(port.inputs == static_cast<int>(codes.size()), "not exactly one read per byte");
  Check(port.buffer.empty(), "a byte left unread");
  Check(port.written.empty(), "the decoder sent something");
  Check(boxes.shown.empty(), "a message box from the decoder");
  Check(main.Decoder().FlashDepth() == 0, "a flash still waiting");
  Check(dispatch.maxDepth <= 1, "waits nested");

  // Newest line on top, in the order the bytes came.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string head = "Receive " + std::to_string(codes[codes.size() - 1 - i]) + "  - ";
    Check(log.Part(i).compare(0, head.size(), head) == 0, "log line not for its byte");
  }

  // Lamps: none left red; the last vend's lamp black; black only for vended channels.
  int lastVend = 0;
  std::vector<bool> vended(17, false);
  int lastBusyReady = 0;
  for (uint8_t code : codes) {
    if (code >= 1 && code <= 16) {
      lastVend = code;
      vended[code] = true;
    }
    if (code == 120 || code == 121) lastBusyReady = code;
  }
  for (int channel = 1; channel <= 16; ++channel) {
    const Colour colour = main.vendLamps[channel - 1].FillColour();
    Check(colour == kLampGrey || colour == kLampBlack, "a lamp left red");
    Check(colour == kLampGrey || vended[channel], "a lamp black without a vend");
  }
  if (lastVend)
    Check(main.vendLamps[lastVend - 1].FillColour() == kLampBlack, "last vend not black");

  // Busy and ready: the last of them decides, whatever came before.
  const bool busy = lastBusyReady == 120;
  Check(main.busyLabel.Visible() == busy, "BUSY label does not follow busy/ready");
  for (const CheckBox& box : main.inhibitBoxes)
    Check(box.Enabled() == !busy, "channel box lock-out");
  Check(main.enableValidatorBox.Enabled() == !busy, "enableValidatorBox lock-out");
  Check(main.checkStatusButton.Enabled() == !busy, "checkStatusButton lock-out");
  Check(main.escrowBox.Enabled() == !busy, "escrowBox lock-out");
  Check(main.acceptButton.Enabled() == (lastBusyReady == 121), "acceptButton lock-out");
  Check(main.rejectButton.Enabled() == (lastBusyReady == 121), "rejectButton lock-out");
  Check(main.disableEscrowTimeoutBox.Enabled() && main.clearLogButton.Enabled() &&
            main.sendCodeButton.Enabled() && main.specialCodeText.Enabled(),
        "a control outside the lock-out set disabled");
  // Received events never touch the boxes' values.
  for (const CheckBox& box : main.inhibitBoxes)
    Check(box.Value() == CheckState::Unticked, "a channel box value changed");
  Check(main.enableValidatorBox.Value() == CheckState::Ticked &&
            main.escrowBox.Value() == CheckState::Unticked,
        "a box value changed");
  return 0;
}
