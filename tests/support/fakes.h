#pragma once

// Scripted stand-ins for the port, the timer, event dispatch and message boxes, so that the
// models' nested waits run deterministically.

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/timing.h"
#include "platform/platform.h"

namespace vc::testing {

class FakePort : public SerialPort {
 public:
  int16_t CommPort() const override { return port_; }
  Status SetCommPort(int16_t port) override {
    calls.push_back("CommPort=" + std::to_string(port));
    if (open_) return Error{errc::kPortAlreadyOpen, "Port already open"};
    if (port < 1 || port > 255) return Error{errc::kInvalidPortNumber, "Invalid port number"};
    port_ = port;
    return std::nullopt;
  }
  std::string Settings() const override { return settings_; }
  Status SetSettings(const std::string& settings) override {
    calls.push_back("Settings=" + settings);
    if (settings.empty() || settings.find(',') == std::string::npos)
      return Error{errc::kInvalidPropertyValue, "Invalid property value"};
    settings_ = settings;
    return std::nullopt;
  }
  bool PortOpen() const override { return open_; }
  Status SetPortOpen(bool open) override {
    calls.push_back(open ? "Open" : "Close");
    if (open && failOpen) return Error{errc::kPortInUse, "Port already in use"};
    open_ = open;
    if (!open) buffer.clear();
    return std::nullopt;
  }
  Status Output(std::string_view bytes) override {
    if (!open_) return Error{errc::kPortNotOpen, "Port not open"};
    for (char c : bytes) written.push_back(static_cast<uint8_t>(c));
    if (onWrite) onWrite(static_cast<uint8_t>(bytes.back()));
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
  void OpenForTest() { open_ = true; }

  std::deque<uint8_t> buffer;
  std::vector<uint8_t> written;
  std::vector<std::string> calls;
  std::function<void(uint8_t)> onWrite;
  std::function<void()> onUnreadOffer;
  int unreadOffers = 0;
  int16_t commEvent = kCommEventReceive;
  bool failOpen = false;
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

class RecordingBoxes : public MessageBoxes {
 public:
  void Show(const std::string& text, MessageIcon icon, const std::string& caption) override {
    shown.push_back({text, icon, caption});
    if (onShow) onShow();
  }
  std::vector<ShownBox> shown;
  std::function<void()> onShow;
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

}  // namespace vc::testing
