#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pseudo_terminal.h"
#include "host/signal_pipe.h"
#include "sim/commands.h"
#include "sim/options.h"
#include "sim/replay.h"
#include "sim/virtual_validator.h"

namespace vc::sim {

// Reads a script and checks every line before anything runs, so a typo on line 20 does not
// leave the first 19 half-done. Errors read "FILE:LINE: text".
[[nodiscard]] bool LoadScript(const std::string& path, std::vector<Action>& commands,
                              std::vector<std::string>& errors);

// The program after its options are read: the pseudo-terminal, its link, and one poll loop over
// the port, standard input and the signals that end it. The loop moves bytes between the port
// and the validator, and keeps the time: the commands' waits, the validator's held answers, the
// linger at quit.
class Simulator : private LineAndTerminal {
 public:
  // With `record` (read by LoadRecord), the validator's side of it is played back (--replay).
  Simulator(Options options, std::vector<Action> script, const ReadRecord* record = nullptr);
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
  void Execute(const Action& action);
  void ReadStdin();
  void ServicePort(short revents);
  void Flush();
  void UpdatePortState();
  void DropPending();
  [[nodiscard]] bool LingerDone();
  void PrintByte(bool sent, uint8_t code, const std::string& words);
  // The replay's verdict, printed once; its exit status.
  int EndReplay(const std::string& how);
  // The replay is played out and the line has been quiet this long: its end.
  [[nodiscard]] std::optional<Clock::time_point> QuietEnd() const;

  // The line and the terminal, as the validator reaches them. Bytes sent while no program has
  // the port open are dropped, and said so.
  void Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words) override;
  void Flood(int count, const std::function<std::vector<uint8_t>()>& draw) override;
  void Received(uint8_t code, const std::string& words) override;
  void Notice(const std::string& text) override;
  void Print(const std::string& text) override;
  std::string PortState() const override;

  std::size_t PendingCount() const { return pending_.size() - pendingStart_; }
  // How long the poll may wait; nullopt: until something happens.
  std::optional<Clock::duration> PollTimeout() const;
  bool ReadyForCommands() const;

  Options options_;
  SignalPipe signals_;
  std::deque<Action> script_;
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
  VirtualValidator validator_;
  std::unique_ptr<Replay> replay_;
  std::optional<int> replayStatus_;
  bool softwareClosed_ = false;
  Clock::time_point lastActivity_{};
};

}  // namespace vc::sim
