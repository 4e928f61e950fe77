/*
 * Plays the device's end of a serial conversation one byte at a time. A received byte first
 * updates the device state and yields a plain reply; the faults may then drop, alter or delay it,
 * and the result is sent at once or queued. Queued answers and the end of a busy spell move only
 * in Tick, so the caller must call it by the time NextDue gives. Operator events, noise and floods
 * go straight out, past the faults and the queue.
 */
#include "sim/virtual_validator.h"

#include <algorithm>

#include "protocol/message_set.h"
#include "sim/words.h"

namespace vc::sim {
namespace {

std::string OnOff(bool on, const char* yes, const char* no) { return on ? yes : no; }

}  // namespace

void VirtualValidator::OnByte(uint8_t code, Clock::time_point now) {
  // During a busy spell the byte is only reported: it changes no state, uses up no armed fault and
  // draws no random number.
  if (busyUntil_) {
    outside_.Received(code, ReceivedWords(code) + " (ignored: busy-for)");
    return;
  }
  const std::vector<uint8_t> reply = Reply(code);
  std::string words = ReceivedWords(code);
  if (code == cmd::kGetStatus && reply.empty()) words += " (not answered: noreply on)";
  outside_.Received(code, words);
  std::vector<std::string> replyWords = ReplyWords(code, reply);
  if (code == cmd::kGetStatus && !reply.empty() && reply.size() < kStatusReplyLength)
    replyWords.back() += " (short reply ends)";
  Answer answer = Shape(code, reply, std::move(replyWords));
  for (const std::string& note : answer.notes) outside_.Notice(note);
  if (answer.bytes.empty()) return;
  // An answer with no delay still queues when others are waiting, or it would overtake them. If a
  // reply due at 500 ms is held and a plain command comes at 100 ms with no delay, its echo is due
  // at 100 but leaves at 500, and Tick reports 400 ms.
  if (answer.after.count() == 0 && held_.empty()) {
    outside_.Send(answer.bytes, answer.words);
    return;
  }
  held_.push_back(
      {now + answer.after, std::move(answer.bytes), std::move(answer.words), code, now});
}

void VirtualValidator::Tick(Clock::time_point now) {
  // Only the front is tested, so an answer already due waits for the one ahead of it. Answers
  // queued before a busy spell still go out during it.
  while (!held_.empty() && held_.front().due <= now) {
    const HeldAnswer answer = std::move(held_.front());
    held_.pop_front();
    // How long it was held, so an operator (or a test) reads from the validator's own account
    // which answers came late: one held behind a later one is later than its own delay.
    const auto held = std::chrono::duration_cast<Duration>(now - answer.came);
    outside_.Notice("answer to " + std::to_string(answer.command) + " goes out " +
                    std::to_string(held.count()) + " ms after it came");
    outside_.Send(answer.bytes, answer.words);
  }
  if (busyUntil_ && *busyUntil_ <= now) {
    busyUntil_.reset();
    outside_.Send({evt::kReady}, {EventWords(evt::kReady) + " (busy-for is over)"});
  }
}

std::optional<VirtualValidator::Clock::time_point> VirtualValidator::NextDue() const {
  std::optional<Clock::time_point> due = busyUntil_;
  if (!held_.empty()) due = due ? std::min(*due, held_.front().due) : held_.front().due;
  return due;
}

void VirtualValidator::SendEvents(const std::vector<uint8_t>& codes) {
  for (const uint8_t code : codes) outside_.Send({code}, {EventWords(code)});
}

void VirtualValidator::SendNoise(int count) {
  // These draws advance the generator the faults share, so noise can change which later echoes are
  // dropped or garbled under the same seed.
  const std::vector<uint8_t> bytes = RandomBytes(std::size_t(count));
  outside_.Send(bytes, std::vector<std::string>(bytes.size(), "noise"));
}

void VirtualValidator::SendFlood(int count) {
  outside_.Flood(count, [this, count] { return RandomBytes(std::size_t(count)); });
}

void VirtualValidator::StartBusy(Duration period, Clock::time_point now) {
  // A second call during a spell replaces its end rather than adding to it: 1000 ms started at 0,
  // then 200 ms started at 100, ends at 300.
  busyUntil_ = now + period;
  outside_.Send({evt::kBusy}, {EventWords(evt::kBusy) + " (busy-for " +
                               std::to_string(period.count()) + " ms: commands are ignored)"});
}

void VirtualValidator::PrintStatus() {
  std::string inhibited;
  for (int channel = 1; channel <= kChannels; ++channel)
    if (ChannelInhibited(channel)) inhibited += " " + std::to_string(channel);
  // Taken from StatusReply, not Reply, so showing the state does not use up an armed short reply.
  const auto reply = StatusReply();
  const auto late = LateStatusArmed();
  const std::string lines[] = {
      "validator:      " + OnOff(validatorEnabled_, "enabled", "disabled"),
      "escrow:         " + OnOff(escrowEnabled_, "enabled", "disabled"),
      "escrow timeout: " + OnOff(escrowTimeoutDisabled_, "disabled", "enabled"),
      "inhibited:      " + (inhibited.empty() ? " none" : inhibited).substr(1),
      "inhibit bytes:  high " + BitChars(reply[1]) + "  low " + BitChars(reply[2]),
      "noreply:        " + OnOff(noReply_, "on", "off"),
      "short reply:    " + (shortReply_ ? "armed, " + std::to_string(*shortReply_) + " bytes"
                                        : std::string("not armed")),
      "late reply:     " +
          (late ? "armed, " + std::to_string(late->count()) + " ms" : std::string("not armed")),
      "delay:          " + std::to_string(delay_.count()) + " ms",
      "drop-echo:      " + std::to_string(dropEchoPercent_) + "%",
      "garble-echo:    " + std::to_string(garbleEchoPercent_) + "%",
      "busy-for:       " + std::string(busyUntil_ ? "busy" : "not busy"),
      "port:           " + outside_.PortState(),
  };
  for (const std::string& line : lines) outside_.Print(line + "\n");
}

bool VirtualValidator::ChannelInhibited(int channel) const {
  return channel >= 1 && channel <= kChannels && (inhibits_ >> (channel - 1)) & 1u;
}

std::array<uint8_t, 4> VirtualValidator::StatusReply() const {
  return EncodeStatusReply(inhibits_, escrowEnabled_).Bytes();
}

std::vector<uint8_t> VirtualValidator::Reply(uint8_t code) {
  if (kInhibitCodes.Contains(code)) {
    // The code's index in its set is the bit number: index 2 sets 0x0004, which is channel 3.
    inhibits_ |= uint16_t(1u << kInhibitCodes.IndexOf(code));
    return {code};
  }
  if (kEnableCodes.Contains(code)) {
    inhibits_ &= uint16_t(~(1u << kEnableCodes.IndexOf(code)));
    return {code};
  }
  switch (code) {
    case cmd::kEnableEscrow:
      escrowEnabled_ = true;
      return {code};
    case cmd::kDisableEscrow:
      escrowEnabled_ = false;
      return {code};
    case cmd::kAcceptEscrow:
    case cmd::kRejectEscrow:
      return {code};
    case cmd::kEnableValidator:
      validatorEnabled_ = true;
      return {code};
    case cmd::kDisableValidator:
      validatorEnabled_ = false;
      return {code};
    case cmd::kDisableEscrowTimeout:
      escrowTimeoutDisabled_ = true;
      return {code};
    case cmd::kEnableEscrowTimeout:
      escrowTimeoutDisabled_ = false;
      return {code};
    case cmd::kGetStatus: {
      if (noReply_) return {};
      const auto reply = StatusReply();
      // ArmShortReply keeps the armed length within 1 to 3, which keeps the end iterator inside
      // the four bytes. An armed 2 sends the echo and the high inhibits, and the reset makes the
      // next reply whole.
      const int length = shortReply_.value_or(kStatusReplyLength);
      shortReply_.reset();
      return {reply.begin(), reply.begin() + length};
    }
    default:
      return {evt::kCommandError};
  }
}

bool VirtualValidator::Chance(int percent) {
  if (percent <= 0) return false;
  if (percent >= 100) return true;
  // The generator's raw output, not a distribution, whose results the library may choose: the
  // same seed gives the same faults with any standard library.
  return int(random_() % 100) < percent;
}

VirtualValidator::Answer VirtualValidator::Shape(uint8_t command, std::vector<uint8_t> reply,
                                                 std::vector<std::string> words) {
  // The delay is copied in now, so a later SetDelay leaves answers already held as they were.
  Answer answer{std::move(reply), std::move(words), delay_, {}};
  // The last test shuts out a byte that matches its own reply without being a command, such as 255
  // answered by the 255 of a Command Error.
  const bool plainEcho = command != cmd::kGetStatus && answer.bytes.size() == 1 &&
                         answer.bytes[0] == command && !CommandWords(command).empty();
  // Garbling is tried only on echoes that were not dropped: with both at 50 percent, about a
  // quarter are garbled. The bit to turn is a further draw: for 133, a draw of 10 picks bit 2 and
  // gives 129.
  if (plainEcho && Chance(dropEchoPercent_)) {
    answer.notes.push_back("echo of " + std::to_string(command) + " left out (drop-echo " +
                           std::to_string(dropEchoPercent_) + "%)");
    answer.bytes.clear();
    answer.words.clear();
  } else if (plainEcho && Chance(garbleEchoPercent_)) {
    // One bit turned, as line noise does; the byte is never the echo it stands for.
    const auto garbled = uint8_t(command ^ (1u << (random_() % 8)));
    answer.notes.push_back("echo of " + std::to_string(command) + " changed to " +
                           std::to_string(garbled) + " (garble-echo " +
                           std::to_string(garbleEchoPercent_) + "%)");
    answer.bytes[0] = garbled;
    answer.words[0] =
        "garbled echo of " + std::to_string(command) + ", reads " + EventWords(garbled);
  }
  if (command == cmd::kGetStatus && !answer.bytes.empty() &&
      answer.bytes.size() < kStatusReplyLength)
    answer.notes.push_back("status reply to 182 cut short: " + std::to_string(answer.bytes.size()) +
                           " of " + std::to_string(kStatusReplyLength) + " bytes (short-status)");
  // A reply withheld by noreply is empty, so it leaves the late fault armed.
  if (command == cmd::kGetStatus && !answer.bytes.empty() && lateStatus_) {
    answer.after = *lateStatus_;
    answer.notes.push_back("status reply held back " + std::to_string(lateStatus_->count()) +
                           " ms (late-status)");
    lateStatus_.reset();
  }
  return answer;
}

std::vector<uint8_t> VirtualValidator::RandomBytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = uint8_t(random_() & 0xFF);
  return bytes;
}

}  // namespace vc::sim
