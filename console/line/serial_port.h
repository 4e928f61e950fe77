#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/line/error.h"

namespace vc {

// CommEvent code for "bytes were received".
inline constexpr int16_t kCommEventReceive = 2;

inline constexpr int16_t kInitialCommPort = 1;
inline constexpr const char* kInitialSettings = "300,n,8,2";

// The serial port as the console uses it. Fixed configuration: one character per Input, and
// OnComm raised (from the event loop) with CommEvent 2 for every received byte, again and again
// while unread bytes remain. It starts closed on port 1 with "300,n,8,2".
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual int16_t CommPort() const = 0;
  // Refused while the port is open, and for numbers the port cannot use.
  [[nodiscard]] virtual Status SetCommPort(int16_t port) = 0;

  // Reads back exactly the text last accepted.
  virtual std::string Settings() const = 0;
  // "baud,parity,databits,stopbits"; anything else, the empty text included, is refused.
  // On an open port a valid text takes effect at once.
  [[nodiscard]] virtual Status SetSettings(const std::string& settings) = 0;

  virtual bool PortOpen() const = 0;
  [[nodiscard]] virtual Status SetPortOpen(bool open) = 0;

  // Each character goes out as one byte equal to its code.
  [[nodiscard]] virtual Status Output(std::string_view bytes) = 0;
  // Removes the oldest received byte; an empty text when nothing waits.
  [[nodiscard]] virtual Expected<std::string> Input() = 0;
  [[nodiscard]] virtual Expected<int> InBufferCount() const = 0;
  virtual int16_t CommEvent() const = 0;

  // A handler that returned without reading (the decoder while a status query waits for its
  // reply) is ready for what it left: notify again at once for bytes that still wait. Every
  // port must do this itself; a port that quietly did nothing would leave those bytes unshown.
  virtual void NotifyUnread() = 0;

  void SetOnComm(std::function<void()> handler) { onComm_ = std::move(handler); }

 protected:
  void RaiseOnComm() {
    if (onComm_) onComm_();
  }

 private:
  std::function<void()> onComm_;
};

}  // namespace vc
