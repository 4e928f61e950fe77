#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vc::sim {

// What the validator does wrong on purpose, so an engineer can harden their own interface
// against it: answers held back, echoes left out or changed, a status reply late. Every choice
// is drawn from one generator seeded once, so the same --seed and the same bytes give the same
// faults again. No I/O and no clock: the caller says when the answer is due.
class Faults {
 public:
  using Duration = std::chrono::milliseconds;

  explicit Faults(uint32_t seed) : random_(seed) {}

  // Every answer held back this long after its command (0: at once).
  void SetDelay(Duration delay) { delay_ = delay; }
  Duration Delay() const { return delay_; }
  // That share (0 to 100) of the echoes of plain commands left out, or changed in one bit.
  // Get Status is answered by its own reply and is not touched by either.
  void SetDropEchoPercent(int percent) { dropEchoPercent_ = percent; }
  int DropEchoPercent() const { return dropEchoPercent_; }
  void SetGarbleEchoPercent(int percent) { garbleEchoPercent_ = percent; }
  int GarbleEchoPercent() const { return garbleEchoPercent_; }
  // The next status reply goes out this long after its 182 instead of after the delay.
  void ArmLateStatus(Duration late) { lateStatus_ = late; }
  std::optional<Duration> LateStatusArmed() const { return lateStatus_; }

  // The answer to one command as it goes out.
  struct Answer {
    std::vector<uint8_t> bytes;
    std::vector<std::string> words;  // one per byte, as given or with what was done to it
    Duration after{0};               // from the moment the command arrived
    std::string note;                // what a fault did to it, for the operator; empty if none
  };
  // `reply` is what the device answers `command` with, `words` its words, one per byte.
  [[nodiscard]] Answer Shape(uint8_t command, std::vector<uint8_t> reply,
                             std::vector<std::string> words);

  // `count` random bytes, for noise and floods.
  [[nodiscard]] std::vector<uint8_t> RandomBytes(std::size_t count);

 private:
  // True for `percent` in a hundred draws; 0 and 100 draw nothing.
  bool Chance(int percent);

  std::mt19937 random_;
  Duration delay_{0};
  int dropEchoPercent_ = 0;
  int garbleEchoPercent_ = 0;
  std::optional<Duration> lateStatus_;
};

}  // namespace vc::sim
