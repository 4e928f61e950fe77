#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "link/serial_port.h"

namespace vc {

// The console's serial port with its changes told to a session record: every call goes through
// to `port`; an opening (or its failure, with the reason), a closing, and new line settings on
// an open port are each told to the note function as one line, while one is set.
class RecordedPort : public SerialPort {
 public:
  // `describe` names what a port number leads to ("/dev/pts/3 (link /opt/vc/com1)").
  RecordedPort(SerialPort& port, std::function<std::string(int16_t)> describe);

  void SetNote(std::function<void(std::string_view)> note) { note_ = std::move(note); }
  // Why the port last failed to open; empty once it has opened.
  const std::string& OpenFailure() const { return openFailure_; }

  int16_t CommPort() const override { return port_.CommPort(); }
  [[nodiscard]] Status SetCommPort(int16_t port) override { return port_.SetCommPort(port); }
  std::string Settings() const override { return port_.Settings(); }
  [[nodiscard]] Status SetSettings(const std::string& settings) override;
  bool PortOpen() const override { return port_.PortOpen(); }
  [[nodiscard]] Status SetPortOpen(bool open) override;
  [[nodiscard]] Status Output(std::string_view bytes) override { return port_.Output(bytes); }
  [[nodiscard]] Expected<std::string> Input() override { return port_.Input(); }
  [[nodiscard]] Expected<int> InBufferCount() const override { return port_.InBufferCount(); }
  int16_t CommEvent() const override { return port_.CommEvent(); }
  void NotifyUnread() override { port_.NotifyUnread(); }

 private:
  void Note(const std::string& text) const {
    if (note_) note_(text);
  }
  std::string Named() const { return "port " + std::to_string(port_.CommPort()); }

  SerialPort& port_;
  std::function<std::string(int16_t)> describe_;
  std::function<void(std::string_view)> note_;
  std::string openFailure_;
};

}  // namespace vc
