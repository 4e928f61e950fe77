#pragma once

// One scripted stand-in for each interface the models talk to (the port, the timer, event
// dispatch, message boxes, the file dialogs, system facts, the main window as the settings file
// sees it, the window as the decoder sees it, the user name), so that the models' nested waits
// run deterministically. Tests and fuzzers use these and no others.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/form/colour.h"
#include "console/line/console_surface.h"
#include "console/line/serial_port.h"
#include "console/line/timing.h"
#include "console/platform/platform.h"
#include "console/platform/settings_store.h"
#include "console/platform/user_name.h"
#include "protocol/line_settings.h"

namespace vc::testing {

// A serial port that keeps the rules the console relies on, as the real port does: a number
// cannot change while the port is open, only numbers 1 to 255 are taken, only the line settings
// the real port takes are taken, and opening an open port or closing a closed one is no change.
// Every attempted change is recorded in order: "CommPort=3", "Settings=9600,n,8,1",
// "PortOpen=1". Received bytes wait in `buffer` until read; written bytes land in `written`.
class FakePort : public SerialPort {
 public:
  int16_t CommPort() const override { return port_; }
  Status SetCommPort(int16_t port) override {
    calls.push_back("CommPort=" + std::to_string(port));
    if (open_) return Error{errc::kPortAlreadyOpen, "Port already open"};
    if (port < 1 || port > 255 || missingPorts.count(port))
      return Error{errc::kInvalidPortNumber, "Invalid Port Number"};
    port_ = port;
    return std::nullopt;
  }
  std::string Settings() const override { return settings_; }
  Status SetSettings(const std::string& settings) override {
    calls.push_back("Settings=" + settings);
    if (!ParseLineSettings(settings) || refusedSettings.count(settings))
      return Error{errc::kInvalidPropertyValue, "Invalid property value"};
    settings_ = settings;
    return std::nullopt;
  }
  bool PortOpen() const override { return open_; }
  Status SetPortOpen(bool open) override {
    calls.push_back(open ? "PortOpen=1" : "PortOpen=0");
    if (open == open_) return std::nullopt;
    if (open && heldPorts.count(port_)) return Error{errc::kPortInUse, "Port already in use"};
    open_ = open;
    if (!open) buffer.clear();
    return std::nullopt;
  }
  Status Output(std::string_view bytes) override {
    if (!open_) return Error{errc::kPortNotOpen, "Port not open"};
    for (char c : bytes) written.push_back(static_cast<uint8_t>(c));
    if (onWrite && !bytes.empty()) onWrite(static_cast<uint8_t>(bytes.back()));
    return std::nullopt;
  }
  Expected<std::string> Input() override {
    if (!open_) return Error{errc::kPortNotOpen, "Port not open"};
    ++inputs;
    if (buffer.empty()) return std::string();
    const char c = static_cast<char>(buffer.front());
    buffer.pop_front();
    return std::string(1, c);
  }
  Expected<int> InBufferCount() const override {
    if (!open_) return Error{errc::kPortNotOpen, "Port not open"};
    return static_cast<int>(buffer.size());
  }
  int16_t CommEvent() const override { return commEvent; }
  void NotifyUnread() override {
    ++unreadOffers;
    if (onUnreadOffer) onUnreadOffer();
  }

  // Bytes arrive; the caller decides when OnComm is raised.
  void Receive(std::initializer_list<int> bytes) {
    for (int b : bytes) buffer.push_back(static_cast<uint8_t>(b));
  }
  void Notify() { RaiseOnComm(); }
  // One byte arrives and its notification runs, as the event loop would do.
  void Deliver(int byte) {
    buffer.push_back(static_cast<uint8_t>(byte));
    RaiseOnComm();
  }
  // Puts the port in a state without recording it.
  void Preset(int16_t port, std::string settings, bool open) {
    port_ = port;
    settings_ = std::move(settings);
    open_ = open;
  }
  void OpenForTest() { open_ = true; }

  std::vector<std::string> calls;
  std::set<int16_t> missingPorts;  // SetCommPort refuses these
  std::set<int16_t> heldPorts;     // another program has these: opening fails
  std::set<std::string> refusedSettings;

  std::deque<uint8_t> buffer;
  std::vector<uint8_t> written;
  std::function<void(uint8_t)> onWrite;
  std::function<void()> onUnreadOffer;
  int unreadOffers = 0;
  int16_t commEvent = kCommEventReceive;
  int inputs = 0;

 private:
  int16_t port_ = kInitialCommPort;
  std::string settings_ = kInitialSettings;
  bool open_ = false;
};

class FakeTimer : public OneShotTimer {
 public:
  explicit FakeTimer(bool enabled = true) : enabled_(enabled) {}
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    if (enabled && !enabled_) ++starts;
    enabled_ = enabled;
  }
  // The interval runs out: ticks only if the timer is counting.
  void Fire() {
    if (enabled_) RaiseTick();
  }
  int starts = 0;

 private:
  bool enabled_;
};

// Each dispatch runs the next scripted event; with the script empty, time passes until the
// timer ticks.
class ScriptedDispatch : public EventDispatch {
 public:
  explicit ScriptedDispatch(FakeTimer& timer) : timer_(timer) {}
  void DispatchPendingEvents() override {
    if (++dispatches > 100000) throw std::runtime_error("wait never ended");
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (!script.empty()) {
      auto step = std::move(script.front());
      script.pop_front();
      step();
    } else {
      timer_.Fire();
    }
    --depth;
  }
  void Then(std::function<void()> step) { script.push_back(std::move(step)); }

  std::deque<std::function<void()>> script;
  int dispatches = 0;
  int depth = 0;
  int maxDepth = 0;

 private:
  FakeTimer& timer_;
};

struct ShownBox {
  std::string text;
  MessageIcon icon;
  std::string caption;
};

// Message boxes that the "operator" closes at once; onShow runs while the box is up.
class RecordingBoxes : public MessageBoxes {
 public:
  void Show(const std::string& text, MessageIcon icon, const std::string& caption) override {
    shown.push_back({text, icon, caption});
    if (onShow) onShow();
  }
  std::vector<ShownBox> shown;
  std::function<void()> onShow;
};

struct AskedSave {
  std::string caption;
  std::string suggested;
  std::string filter;
};

// A save dialog that the "operator" answers at once with `answer` (empty: Cancel); onAsk runs
// while the dialog is up.
class FakeFileDialogs : public FileDialogs {
 public:
  std::string AskSavePath(const std::string& caption, const std::string& suggested,
                          const std::string& filter) override {
    asked.push_back({caption, suggested, filter});
    if (onAsk) onAsk();
    return answer;
  }
  std::string answer;
  std::vector<AskedSave> asked;
  std::function<void()> onAsk;
};

class FakeSystemInfo : public SystemInfo {
 public:
  int16_t OSPlatform() const override { return platform; }
  float OSVersion() const override { return version; }
  std::string SystemName() const override { return name; }
  std::string SystemRelease() const override { return release; }
  int16_t platform = 2;
  float version = 5.1f;
  std::string name;
  std::string release;
};

// The main window as the settings file sees it; refuses states other than 0, 1 and 2.
class FakeSettingsWindow : public SettingsWindow {
 public:
  int16_t state = kWindowNormal;
  float left = 0, top = 0;
  std::optional<int16_t> applied;  // the last state the loader set

  int16_t WindowState() const override { return state; }
  Status SetWindowState(int16_t value) override {
    if (value < kWindowNormal || value > kWindowMaximized)
      return Error{errc::kInvalidPropertyValue, "Invalid property value"};
    state = value;
    applied = value;
    return std::nullopt;
  }
  float LeftTwips() const override { return left; }
  float TopTwips() const override { return top; }
};

// Records what the decoder and the status query do to the window.
class RecordingSurface : public ConsoleSurface {
 public:
  RecordingSurface() { lamps.fill(kLampGrey); }
  void SetLamp(int index, LampState state) override {
    const Colour colour = LampColour(state);
    lamps[index] = colour;
    if (colour == kLampRed) history.push_back("red " + std::to_string(index + 1));
    if (colour == kLampBlack) history.push_back("black " + std::to_string(index + 1));
  }
  void SetBusyLabelVisible(bool visible) override { busyVisible = visible; }
  void SetLockoutEnabled(bool enabled) override {
    lockoutEnabled = enabled;
    history.push_back(enabled ? "unlock" : "lock");
  }
  void SetChannelBox(int index, CheckState value) override {
    boxes[index] = value;
    history.push_back("box " + std::to_string(index) + "=" +
                      std::to_string(static_cast<int>(value)));
    if (onBoxSet) onBoxSet();
  }
  void SetEscrowBox(CheckState value) override {
    escrow = value;
    history.push_back("escrow=" + std::to_string(static_cast<int>(value)));
  }

  std::array<Colour, 16> lamps{};
  std::array<CheckState, 16> boxes{};
  CheckState escrow = CheckState::Unticked;
  bool busyVisible = false;
  bool lockoutEnabled = true;
  std::vector<std::string> history;
  std::function<void()> onBoxSet;
};

// Answers like the operating system's call; records what it was handed.
class FakeUsers : public UserNameSource {
 public:
  bool succeed = true;
  std::string name = "alice";
  // The size the call leaves; unset: the name's length plus one on success, 0 on failure.
  std::optional<uint32_t> sizeLeft;

  std::string bufferSeen;
  uint32_t sizeSeen = 0;
  int calls = 0;

  bool GetUserNameA(char* buffer, uint32_t* size) override {
    ++calls;
    sizeSeen = *size;
    bufferSeen.assign(buffer, *size);
    if (!succeed) {
      *size = sizeLeft.value_or(0);
      return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = sizeLeft.value_or(static_cast<uint32_t>(name.size() + 1));
    return true;
  }
};

}  // namespace vc::testing
