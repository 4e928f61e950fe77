#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/background_writer.h"
#include "host/pseudo_terminal.h"
#include "host/serial_device.h"
#include "host/signal_pipe.h"
#include "protocol/record_line.h"
#include "tap/conversation.h"
#include "tap/options.h"

namespace vc::tap {

// The program once its options are read: the device, the pseudo-terminal offered to their
// software and its link, and one poll loop that passes bytes both ways at once and hands what
// they mean to the conversation, whose lines go to standard output and the log.
class Tap {
 public:
  explicit Tap(Options options);
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;
  ~Tap();

  // Returns the exit status.
  int Run();

 private:
  using Steady = std::chrono::steady_clock;

  // Signals, the log, the device, the pseudo-terminal and its link; false (the reason printed)
  // when one cannot be had.
  [[nodiscard]] bool SetUp();
  [[nodiscard]] std::string LinkPath(std::string& error) const;
  // One round of the loop; the exit status once the program is to end.
  [[nodiscard]] std::optional<int> Turn();
  // How long the poll may wait from `now`; nullopt: until something happens.
  [[nodiscard]] std::optional<Steady::duration> PollTimeout(Steady::time_point now) const;

  void ServiceDevice(short revents);
  void ServiceSoftware(short revents);
  // Writes what the other side takes now; the rest waits for POLLOUT.
  static bool Flush(int fd, std::string& pending);
  void DeviceLost(const std::string& reason);
  void LookForDevice(Steady::time_point now);
  void UpdateSoftwareState();
  void End(const std::string& how);

  // A note ("# " + text) now, after every line the conversation has written so far.
  void Note(const std::string& text);
  // The conversation's lines into the text that waits for the writers.
  void TakeLines();
  void HandOver(bool now);
  static Moment Now();

  Options options_;
  Conversation conversation_;
  RecordLineFormat format_;
  std::unique_ptr<BackgroundWriter> out_;
  std::unique_ptr<BackgroundWriter> log_;
  std::optional<PseudoTerminal> pty_;
  std::optional<SymbolicLink> link_;

  SignalPipe signals_;
  OpenedDevice device_;
  // The watch has said why it will not take what is at the device's path now.
  bool refusalSaid_ = false;
  Steady::time_point nextLook_{};
  // After a read each side rests a moment before the next (see kGatherWindow).
  Steady::time_point deviceRest_{};
  Steady::time_point softwareRest_{};
  bool softwareOpen_ = false;
  bool notPassedOnSaid_ = false;
  bool droppedSaid_ = false;
  std::string toDevice_;
  std::string toSoftware_;

  std::vector<Entry> entries_;
  std::string text_;
  Steady::time_point lastHandOver_{};
};

}  // namespace vc::tap
