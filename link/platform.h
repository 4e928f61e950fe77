#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vc {

// The one-shot timer. Enabling a timer that is already counting keeps its running interval.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  void SetOnTick(std::function<void()> handler) { onTick_ = std::move(handler); }

 protected:
  void RaiseTick() {
    if (onTick_) onTick_();
  }

 private:
  std::function<void()> onTick_;
};

// Runs every pending user-interface event, nested in the caller. An implementation may block
// until at least one event has arrived: every condition a wait tests is changed by an event.
// Once the program is ending, every wait returns at once and nothing after it runs: the one flag
// that says so lives here, where every wait passes.
class EventDispatch {
 public:
  virtual ~EventDispatch() = default;
  virtual void DispatchPendingEvents() = 0;

  void EndWaits() { ending_ = true; }
  bool Ending() const { return ending_; }

 private:
  bool ending_ = false;
};

enum class MessageIcon { None, Stop, Exclamation };

inline constexpr const char* kAppTitle = "Velmora";

// A modal message box with a single OK button; returns when the operator has closed it.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void Show(const std::string& text, MessageIcon icon, const std::string& caption) = 0;
};

// Facts about the operating system.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // 0 Win32s, 1 Windows 95/98, 2 Windows NT; any other value elsewhere.
  virtual int16_t OSPlatform() const = 0;
  virtual float OSVersion() const = 0;
  // The system's own name and release, e.g. "Linux" and "6.1"; used where OSPlatform names no
  // Windows family.
  virtual std::string SystemName() const = 0;
  virtual std::string SystemRelease() const = 0;
};

}  // namespace vc
