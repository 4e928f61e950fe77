#include "sim/faults.h"

#include "protocol/message_set.h"

namespace vc::sim {

bool Faults::Chance(int percent) {
  if (percent <= 0) return false;
  if (percent >= 100) return true;
  // The generator's raw output, not a distribution, whose results the library may choose: the
  // same seed gives the same faults with any standard library.
  return int(random_() % 100) < percent;
}

Faults::Answer Faults::Shape(uint8_t command, std::vector<uint8_t> reply,
                             std::vector<std::string> words) {
  Answer answer{std::move(reply), std::move(words), delay_, {}};
  const bool plainEcho = command != cmd::kGetStatus && answer.bytes.size() == 1 &&
                         answer.bytes[0] == command && !CommandWords(command).empty();
  if (plainEcho && Chance(dropEchoPercent_)) {
    answer.note = "echo of " + std::to_string(command) + " left out (drop-echo " +
                  std::to_string(dropEchoPercent_) + "%)";
    answer.bytes.clear();
    answer.words.clear();
  } else if (plainEcho && Chance(garbleEchoPercent_)) {
    // One bit turned, as line noise does; the byte is never the echo it stands for.
    const auto garbled = uint8_t(command ^ (1u << (random_() % 8)));
    answer.note = "echo of " + std::to_string(command) + " changed to " + std::to_string(garbled) +
                  " (garble-echo " + std::to_string(garbleEchoPercent_) + "%)";
    answer.bytes[0] = garbled;
    answer.words[0] =
        "garbled echo of " + std::to_string(command) + ", reads " + EventWords(garbled);
  }
  if (command == cmd::kGetStatus && !answer.bytes.empty() && lateStatus_) {
    answer.after = *lateStatus_;
    answer.note =
        "status reply held back " + std::to_string(lateStatus_->count()) + " ms (late-status)";
    lateStatus_.reset();
  }
  return answer;
}

std::vector<uint8_t> Faults::RandomBytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = uint8_t(random_() & 0xFF);
  return bytes;
}

}  // namespace vc::sim
