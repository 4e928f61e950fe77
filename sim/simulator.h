#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/pseudo_terminal.h"
#include "host/signal_pipe.h"
#include "sim/commands.h"
#include "sim/device.h"
#include "sim/faults.h"
#include "sim/options.h"

namespace vc::sim {

// Reads a script and checks every line before anything runs, so a typo on line 20 does not
// leave the first 19 half-done. Errors read "FILE:LINE: text".
[[nodiscard]] bool LoadScript(const std::string& path, std::vector<SimCommand>& commands,
                              std::vector<std::string>& errors);

// The program after its options are read: the pseudo-terminal, its link, and one poll loop over
// the port, standard input and the signals that end it.
class Simulator {
 public:
  Simulator(Options options, std::vector<SimCommand> script);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  ~Simulator();

  // Returns the exit status.
  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  // The pseudo-terminal and its link, announced on standard output; false (the reason printed)
  // when either cannot be made.
  [[nodiscard]] bool SetUp();
  // One round of the loop: the commands that are due, then one poll over the port, standard
  // input and the signals. The exit status once the program is to end.
  [[nodiscard]] std::optional<int> Turn();
  void RunCommands();
  void Execute(const SimCommand& command);
  void ReadStdin();
  void ServicePort(short revents);
  void OnReceived(uint8_t code);
  // Answers held back by delay or late-status that are due, and the end of busy-for.
  void RunTimers();
  void Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words);
  void QueueFlood(int count);
  void SendNoise(int count);
  void StartBusy(std::chrono::milliseconds period);
  void Flush();
  void UpdatePortState();
  void DropPending();
  [[nodiscard]] bool LingerDone();
  void PrintStatus();
  void PrintByte(bool sent, uint8_t code, const std::string& words);
  void Notice(const std::string& text);
  std::size_t PendingCount() const { return pending_.size() - pendingStart_; }
  int PollTimeout() const;
  bool ReadyForCommands() const;

  Options options_;
  SignalPipe signals_;
  std::deque<SimCommand> script_;
  Device device_;
  std::optional<PseudoTerminal> pty_;
  std::optional<SymbolicLink> link_;

  bool portOpen_ = false;
  std::vector<uint8_t> pending_;
  std::size_t pendingStart_ = 0;
  Clock::time_point lastWrite_{};

  bool stdinOpen_ = true;
  std::string stdinPartial_;
  std::deque<std::string> stdinLines_;
  std::optional<Clock::time_point> waitUntil_;
  bool waitingForOpen_ = false;

  bool quitting_ = false;
  Clock::time_point quitDeadline_{};
  int inspectFd_ = -1;

  uint32_t seed_;
  Faults faults_;
  // Answers held back, in the order their commands came; each goes once due and all before it
  // have gone, so a shorter delay never overtakes a longer one.
  struct HeldAnswer {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    std::vector<std::string> words;
  };
  std::deque<HeldAnswer> held_;
  std::optional<Clock::time_point> busyUntil_;
};

}  // namespace vc::sim
