#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/platform.h"
#include "platform/settings_store.h"

namespace vc::testing {

// A serial port that keeps the rules the console relies on (a number cannot change while open,
// an open port cannot be opened again, only "baud,parity,data,stop" texts are taken) and records
// every attempted change in order: "CommPort=3", "Settings=9600,n,8,1", "PortOpen=1".
class FakeSerialPort : public SerialPort {
 public:
  std::vector<std::string> calls;
  std::set<int16_t> missingPorts;  // SetCommPort refuses these
  std::set<int16_t> heldPorts;     // another program has these: opening fails
  std::set<std::string> refusedSettings;

  int16_t CommPort() const override { return port_; }
  Status SetCommPort(int16_t port) override {
    calls.push_back("CommPort=" + std::to_string(port));
    if (open_) return Error{errc::kPortAlreadyOpen, "Port already open"};
    if (port < 1 || missingPorts.count(port))
      return Error{errc::kInvalidPortNumber, "Invalid Port Number"};
    port_ = port;
    return std::nullopt;
  }

  std::string Settings() const override { return settings_; }
  Status SetSettings(const std::string& settings) override {
    calls.push_back("Settings=" + settings);
    if (!WellFormed(settings) || refusedSettings.count(settings))
      return Error{errc::kInvalidPropertyValue, "Invalid property value"};
    settings_ = settings;
    return std::nullopt;
  }

  bool PortOpen() const override { return open_; }
  Status SetPortOpen(bool open) override {
    calls.push_back(open ? "PortOpen=1" : "PortOpen=0");
    if (open && open_) return Error{errc::kPortAlreadyOpen, "Port already open"};
    if (open && heldPorts.count(port_)) return Error{errc::kPortInUse, "Port already in use"};
    open_ = open;
    return std::nullopt;
  }

  Status Output(std::string_view) override { return std::nullopt; }
  Expected<std::string> Input() override { return std::string(); }
  Expected<int> InBufferCount() const override { return 0; }
  int16_t CommEvent() const override { return 0; }

  // Puts the port in a state without recording it.
  void Preset(int16_t port, std::string settings, bool open) {
    port_ = port;
    settings_ = std::move(settings);
    open_ = open;
  }

 private:
  static bool WellFormed(const std::string& s) {
    std::vector<std::string> parts(1);
    for (char c : s) {
      if (c == ',')
        parts.emplace_back();
      else
        parts.back().push_back(c);
    }
    const auto digits = [](const std::string& t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    return parts.size() == 4 && digits(parts[0]) && parts[1].size() == 1 &&
           std::string("nNeEoOmMsS").find(parts[1][0]) != std::string::npos && digits(parts[2]) &&
           (parts[3] == "1" || parts[3] == "1.5" || parts[3] == "2");
  }

  int16_t port_ = kInitialCommPort;
  std::string settings_ = kInitialSettings;
  bool open_ = false;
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

struct ShownBox {
  std::string text;
  MessageIcon icon;
  std::string caption;
};

// Message boxes that the "operator" closes at once; onShow runs while the box is up.
class RecordingBoxes : public MessageBoxes {
 public:
  std::vector<ShownBox> shown;
  std::function<void()> onShow;

  void Show(const std::string& text, MessageIcon icon, const std::string& caption) override {
    shown.push_back({text, icon, caption});
    if (onShow) onShow();
  }
};

}  // namespace vc::testing
