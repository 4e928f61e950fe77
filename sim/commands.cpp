#include "sim/commands.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "command_line/duration.h"
#include "protocol/message_set.h"
#include "protocol/printable.h"

namespace vc::sim {
namespace {

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Lower(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

// Plain decimal digits only: no sign, no blanks, no hex, so "1e3" or "-1" are typos, not values.
std::optional<int> ReadNumber(std::string_view word, int low, int high) {
  long long value = 0;
  if (word.empty() || word.size() > 12) return std::nullopt;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  if (word[0] == '-' || value < low || value > high) return std::nullopt;
  return int(value);
}

SimLine Fail(std::string text) { return {SimCommand{}, std::move(text)}; }

SimLine Ok(SimCommand command) { return {std::move(command), {}}; }

SimLine SendBytes(std::vector<uint8_t> bytes) {
  SimCommand command{.kind = CommandKind::Send};
  command.bytes = std::move(bytes);
  return Ok(std::move(command));
}

}  // namespace

namespace {

// The words of one command line, with the checks its commands share and their messages.
struct Words {
  std::string name;  // lower case
  std::vector<std::string> all;
  std::size_t ArgCount() const { return all.size() - 1; }

  SimLine NoArguments(SimCommand command) const {
    if (ArgCount() != 0) return Fail(name + ": takes no arguments");
    return Ok(std::move(command));
  }
  // A duration written as in the console's scripts, "500ms" or "2s", up to an hour; a bare 0
  // as well where it stops a fault.
  std::pair<std::optional<int>, std::string> OneDuration(bool zeroStops) const {
    const std::string form =
        std::string("like 500ms or 2s, up to 1 hour") + (zeroStops ? ", or 0 to stop" : "");
    if (ArgCount() != 1) return {std::nullopt, name + ": needs one duration, " + form};
    const std::string& word = all[1];
    if (zeroStops && word == "0") return {0, {}};
    const auto duration = ParseDuration(word);
    if (!duration || (!zeroStops && duration->count() == 0))
      return {std::nullopt,
              name + ": the duration must be " + form + ", not " + QuotedPrintable(word)};
    return {int(duration->count()), {}};
  }
  // A share from 0 to 100, with or without its "%".
  std::pair<std::optional<int>, std::string> OnePercent() const {
    if (ArgCount() != 1) return {std::nullopt, name + ": needs one percentage 0 to 100"};
    std::string_view word = all[1];
    if (word.size() > 1 && word.back() == '%') word.remove_suffix(1);
    const auto value = ReadNumber(word, 0, 100);
    if (!value)
      return {std::nullopt, name + ": percentage must be 0 to 100, not " + QuotedPrintable(all[1])};
    return {value, {}};
  }
  // One number from low to high; otherwise the reason, in words.
  std::pair<std::optional<int>, std::string> OneNumber(std::string_view what,
                                                       std::string_view needs, int low,
                                                       int high) const {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    if (ArgCount() == 0)
      return {std::nullopt, name + ": needs " + std::string(needs) + " " + range};
    if (ArgCount() > 1) return {std::nullopt, name + ": takes one " + std::string(what)};
    auto value = ReadNumber(all[1], low, high);
    if (!value)
      return {std::nullopt, name + ": " + std::string(what) + " must be " + range + ", not " +
                                QuotedPrintable(all[1])};
    return {value, {}};
  }
};

// The commands that send bytes to the console; nullopt for any other name.
std::optional<SimLine> ParseSendCommand(const Words& words) {
  const std::string& name = words.name;
  if (name == "vend") {
    auto [channel, error] = words.OneNumber("channel", "a channel", 1, kChannels);
    if (!channel) return Fail(error);
    return SendBytes({kVendCodes.CodeOf(*channel - 1)});
  }
  if (name == "event") {
    auto [code, error] = words.OneNumber("code", "a code", 0, 255);
    if (!code) return Fail(error);
    return SendBytes({uint8_t(*code)});
  }
  if (name == "busy" || name == "ready") {
    if (words.ArgCount() != 0) return Fail(name + ": takes no arguments");
    return SendBytes({name == "busy" ? evt::kBusy : evt::kReady});
  }
  if (name == "bytes") {
    if (words.ArgCount() == 0) return Fail("bytes: needs at least one byte 0 to 255");
    std::vector<uint8_t> bytes;
    for (std::size_t i = 1; i < words.all.size(); ++i) {
      const auto value = ReadNumber(words.all[i], 0, 255);
      if (!value)
        return Fail("bytes: each byte must be 0 to 255, not " + QuotedPrintable(words.all[i]));
      bytes.push_back(uint8_t(*value));
    }
    return SendBytes(std::move(bytes));
  }
  return std::nullopt;
}

// The commands that make the validator misbehave; nullopt for any other name.
std::optional<SimLine> ParseFaultCommand(const Words& words) {
  const std::string& name = words.name;
  const auto withDuration = [&](CommandKind kind, bool zeroStops) {
    auto [ms, error] = words.OneDuration(zeroStops);
    if (!ms) return Fail(error);
    return Ok({.kind = kind, .milliseconds = *ms});
  };
  const auto withPercent = [&](CommandKind kind) {
    auto [percent, error] = words.OnePercent();
    if (!percent) return Fail(error);
    return Ok({.kind = kind, .percent = *percent});
  };
  if (name == "delay") return withDuration(CommandKind::Delay, true);
  if (name == "late-status") return withDuration(CommandKind::LateStatus, false);
  if (name == "busy-for") return withDuration(CommandKind::BusyFor, false);
  if (name == "drop-echo") return withPercent(CommandKind::DropEcho);
  if (name == "garble-echo") return withPercent(CommandKind::GarbleEcho);
  if (name == "short-status") {
    if (words.ArgCount() == 0) return Ok({.kind = CommandKind::ShortStatus, .count = 3});
    auto [bytes, error] = words.OneNumber("byte count", "a byte count", 1, 3);
    if (!bytes) return Fail(error);
    return Ok({.kind = CommandKind::ShortStatus, .count = *bytes});
  }
  if (name == "noise") {
    auto [count, error] = words.OneNumber("count", "a count", 1, kMaxNoise);
    if (!count) return Fail(error);
    return Ok({.kind = CommandKind::Noise, .count = *count});
  }
  return std::nullopt;
}

}  // namespace

SimLine ParseCommandLine(std::string_view line) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  auto split = SplitWords(line);
  if (split.empty()) return Ok({});
  const Words words{Lower(split[0]), std::vector<std::string>(split.begin(), split.end())};
  const std::string& name = words.name;

  if (auto send = ParseSendCommand(words)) return std::move(*send);
  if (name == "noreply") {
    const std::string value = words.ArgCount() == 1 ? Lower(words.all[1]) : std::string();
    if (value != "on" && value != "off") return Fail("noreply: say noreply on or noreply off");
    return Ok({.kind = CommandKind::NoReply, .on = value == "on"});
  }
  if (name == "flood") {
    auto [count, error] = words.OneNumber("count", "a count", 1, kMaxFlood);
    if (!count) return Fail(error);
    return Ok({.kind = CommandKind::Flood, .count = *count});
  }
  if (name == "wait") {
    if (words.ArgCount() == 1 && Lower(words.all[1]) == "open")
      return Ok({.kind = CommandKind::WaitOpen});
    auto [ms, error] = words.OneNumber("milliseconds", "milliseconds", 0, kMaxWaitMs);
    if (!ms) return Fail(error + " (or wait open)");
    return Ok({.kind = CommandKind::Wait, .milliseconds = *ms});
  }
  if (name == "partial") return words.NoArguments({.kind = CommandKind::ShortStatus, .count = 3});
  if (auto fault = ParseFaultCommand(words)) return std::move(*fault);
  if (name == "status") return words.NoArguments({.kind = CommandKind::Status});
  if (name == "help") return words.NoArguments({.kind = CommandKind::Help});
  if (name == "quit") return words.NoArguments({.kind = CommandKind::Quit});
  return Fail("unknown command " + QuotedPrintable(split[0]) + " (help lists the commands)");
}

std::string_view CommandHelp() {
  return R"TEXT(Commands (one per line, on standard input or in a --script file; "#" starts a comment):
  vend N          send vend of channel N (byte N, N = 1..16)
  busy            send Validator Busy (120)
  ready           send Validator Ready (121)
  event CODE      send any byte CODE (0..255)
  bytes B B ...   send raw bytes, each 0..255, in order
  noreply on|off  on: leave Get Status (182) unanswered, so the console's query times out
  partial         answer the next Get Status with three bytes only (no escrow byte)
  flood N         send N random bytes (1..1000000) as fast as the port takes them
  wait MS         hold the following commands for MS milliseconds (0..3600000)
  wait open       hold the following commands until a program has the port open
  status          print the validator's state
  help            print this list
  quit            remove the link and end (bytes already sent are given up to 2 s to be read)
Faults on purpose (random choices repeat with the same --seed):
  delay DURATION        answer every command DURATION after it came (delay 0 stops)
  drop-echo PERCENT     leave out that share (0..100) of the echoes of commands
  garble-echo PERCENT   change one bit of that share (0..100) of the echoes of commands
  short-status [N]      answer the next Get Status with its first N bytes only (1..3, default 3)
  late-status DURATION  answer the next Get Status DURATION after it came
  noise N               send N random bytes (1..1000) now, each printed
  busy-for DURATION     send Validator Busy, ignore every command for DURATION, then send
                        Validator Ready
  A DURATION is written 500ms or 2s (up to 1 hour); echoes are those of the commands other
  than Get Status, whose reply only short-status and late-status change.
)TEXT";
}

}  // namespace vc::sim
