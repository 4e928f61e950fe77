#include "sim/words.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "link/message_set.h"

namespace vc::sim {
namespace {

// The console's log lines read "Send 133  - Inhibit Channel 3"; the words are what follows the
// dash, without the trailing blank some of them carry.
std::string_view WordsOfLogLine(std::string_view line) {
  constexpr std::string_view kDash = "  - ";
  const auto dash = line.find(kDash);
  if (dash == std::string_view::npos) return {};
  auto words = line.substr(dash + kDash.size());
  while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
  return words;
}

}  // namespace

std::string CommandWords(uint8_t code) {
  const std::string line = SendLine(code);
  const auto words = WordsOfLogLine(line);
  return words.empty() ? "not a command" : std::string(words);
}

std::string EventWords(uint8_t code) {
  return std::string(WordsOfLogLine(ClassifyEvent(code).line));
}

std::vector<std::string> ReplyWords(uint8_t command, const std::vector<uint8_t>& reply) {
  std::vector<std::string> words;
  if (command == cmd::kGetStatus && !reply.empty() && reply[0] == cmd::kGetStatus) {
    for (std::size_t i = 0; i < reply.size(); ++i) {
      switch (i) {
        case 0:
          words.push_back("Status echo");
          break;
        case 1:
          words.push_back("Status high inhibits " + BitChars(reply[i]) + " (channels 16..9)");
          break;
        case 2:
          words.push_back("Status low inhibits " + BitChars(reply[i]) + " (channels 8..1)");
          break;
        default:
          words.push_back(std::string("Status escrow ") + (reply[i] == 0 ? "disabled" : "enabled"));
      }
    }
    return words;
  }
  for (const uint8_t byte : reply) {
    if (byte == evt::kCommandError)
      words.push_back("Command Error");
    else if (byte == command)
      words.push_back("echo " + CommandWords(command));
    else
      words.push_back(EventWords(byte));
  }
  return words;
}

std::string ByteLine(std::string_view timestamp, bool sent, uint8_t code, std::string_view words) {
  std::string line(timestamp);
  line += sent ? " -> " : " <- ";
  line += std::to_string(code);
  line += "  ";
  line += words;
  return line;
}

std::string TimestampNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                int(now.tv_usec / 1000));
  return text;
}

}  // namespace vc::sim
