#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vc::sim {

// Where the virtual validator's doings go: bytes onto the serial line, lines for the operator.
// The simulator's poll loop is one; a test's recorder is another.
class LineAndTerminal {
 public:
  virtual ~LineAndTerminal() = default;

  // Bytes onto the line, each printed with its words, one text per byte.
  virtual void Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>& words) = 0;
  // `count` bytes in one line for the operator, not a line a byte. `draw` makes them, and is
  // called only when the port is open to take them: a million bytes are not made to be dropped.
  virtual void Flood(int count, const std::function<std::vector<uint8_t>()>& draw) = 0;
  // A byte from the console, with what the validator made of it.
  virtual void Received(uint8_t code, const std::string& words) = 0;
  // What a command or a fault did, for the operator.
  virtual void Notice(const std::string& text) = 0;
  // Text for the operator as it is, newlines included: the state, the command list.
  virtual void Print(const std::string& text) = 0;
  // The port as `status` shows it: "closed", or "open, N bytes waiting to go out".
  virtual std::string PortState() const = 0;
};

// The virtual validator: everything its commands and the console's bytes change. The device's
// own state (inhibits, escrow, enabled), the replies it withholds or shortens, the faults it
// shows on purpose so an engineer can harden their own interface against them, a busy spell,
// and the answers it holds back until they are due. Every random choice is drawn from one
// generator seeded once, so the same --seed and the same bytes give the same faults again. No
// I/O and no clock: what it sends goes to its LineAndTerminal, and the caller says what time it
// is.
class VirtualValidator {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  // `outside` outlives the validator.
  VirtualValidator(uint32_t seed, LineAndTerminal& outside) : random_(seed), outside_(outside) {}

  // One byte from the console at `now`: the echo of a known command, the four-byte status reply
  // to 182 (fewer with a short reply armed, none with noreply on), 255 for anything else; shaped
  // by the faults, then sent at once or held until due. Ignored during a busy spell.
  void OnByte(uint8_t code, Clock::time_point now);
  // Sends the held answers that are due at `now`, and Ready once a busy spell is over.
  void Tick(Clock::time_point now);
  // When Tick has something to do next; nullopt while nothing is held and no busy spell runs.
  std::optional<Clock::time_point> NextDue() const;

  // Events the operator sends, each a byte of its own on the line.
  void SendEvents(const std::vector<uint8_t>& codes);
  // `count` random bytes, each printed.
  void SendNoise(int count);
  // `count` random bytes as fast as the port takes them, announced in one line.
  void SendFlood(int count);
  // Sends Validator Busy and ignores every byte for `period`, then Tick sends Validator Ready.
  void StartBusy(Duration period, Clock::time_point now);

  // With noreply on, 182 goes unanswered (the console's query times out); other commands still
  // echo.
  void SetNoReply(bool on) { noReply_ = on; }
  // The next answered 182 sends only its first `bytes` (1 to 3) bytes; a reply withheld by
  // noreply does not use it up.
  void ArmShortReply(int bytes) { shortReply_ = bytes < 1 ? 1 : bytes > 3 ? 3 : bytes; }
  // Every answer held back this long after its command (0: at once).
  void SetDelay(Duration delay) { delay_ = delay; }
  // That share (0 to 100) of the echoes of plain commands left out, or changed in one bit.
  // Get Status is answered by its own reply and is not touched by either.
  void SetDropEchoPercent(int percent) { dropEchoPercent_ = percent; }
  void SetGarbleEchoPercent(int percent) { garbleEchoPercent_ = percent; }
  // The next status reply goes out this long after its 182 instead of after the delay.
  void ArmLateStatus(Duration late) { lateStatus_ = late; }

  // The channels inhibited and escrow as a status reply gave them, from a validator known only
  // by its answers (a replayed record's).
  void Restore(uint16_t inhibits, bool escrowEnabled) {
    inhibits_ = inhibits;
    escrowEnabled_ = escrowEnabled;
  }

  // The whole state, a line each, the port's last (as `status` prints it).
  void PrintStatus();
  void Notice(const std::string& text) { outside_.Notice(text); }
  void Print(const std::string& text) { outside_.Print(text); }

  // Bit n-1 set: channel n inhibited.
  uint16_t Inhibits() const { return inhibits_; }
  bool ChannelInhibited(int channel) const;
  bool ValidatorEnabled() const { return validatorEnabled_; }
  bool EscrowEnabled() const { return escrowEnabled_; }
  bool EscrowTimeoutDisabled() const { return escrowTimeoutDisabled_; }
  // The full reply 182 would get now.
  std::array<uint8_t, 4> StatusReply() const;
  bool NoReply() const { return noReply_; }
  std::optional<int> ShortReplyArmed() const { return shortReply_; }
  Duration Delay() const { return delay_; }
  int DropEchoPercent() const { return dropEchoPercent_; }
  int GarbleEchoPercent() const { return garbleEchoPercent_; }
  std::optional<Duration> LateStatusArmed() const { return lateStatus_; }
  bool Busy() const { return busyUntil_.has_value(); }

 private:
  // The answer to one command as it goes out.
  struct Answer {
    std::vector<uint8_t> bytes;
    std::vector<std::string> words;  // one per byte, as given or with what was done to it
    Duration after{0};               // from the moment the command arrived
    std::vector<std::string> notes;  // what the faults did to it, for the operator
  };
  // An answer held back; each goes once due and all before it have gone, so a shorter delay
  // never overtakes a longer one.
  struct HeldAnswer {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    std::vector<std::string> words;
    uint8_t command;
    Clock::time_point came;
  };

  // What the device itself answers `code` with, and what that changes.
  [[nodiscard]] std::vector<uint8_t> Reply(uint8_t code);
  // The device's reply to `command` as the faults let it out.
  [[nodiscard]] Answer Shape(uint8_t command, std::vector<uint8_t> reply,
                             std::vector<std::string> words);
  // True for `percent` in a hundred draws; 0 and 100 draw nothing.
  bool Chance(int percent);
  [[nodiscard]] std::vector<uint8_t> RandomBytes(std::size_t count);

  std::mt19937 random_;
  LineAndTerminal& outside_;

  uint16_t inhibits_ = 0;
  bool validatorEnabled_ = true;
  bool escrowEnabled_ = false;
  bool escrowTimeoutDisabled_ = false;
  bool noReply_ = false;
  std::optional<int> shortReply_;

  Duration delay_{0};
  int dropEchoPercent_ = 0;
  int garbleEchoPercent_ = 0;
  std::optional<Duration> lateStatus_;

  std::optional<Clock::time_point> busyUntil_;
  std::deque<HeldAnswer> held_;
};

}  // namespace vc::sim
