/*
 * Turns protocol bytes and the time of day into the texts an operator reads. A byte is first put
 * into words, by its place in the answer where it belongs to one, and those words are then joined
 * with a timestamp, an arrow and the code into one line without a newline. No state is kept
 * between calls.
 */
#include "sim/words.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "protocol/message_set.h"

namespace vc::sim {

std::string ReceivedWords(uint8_t code) {
  std::string words = CommandWords(code);
  return words.empty() ? "not a command" : words;
}

std::vector<std::string> ReplyWords(uint8_t command, const std::vector<uint8_t>& reply) {
  std::vector<std::string> words;
  // A short reply gets texts only for the bytes it has, and an empty one yields none.
  if (command == cmd::kGetStatus && !reply.empty() && reply[0] == cmd::kGetStatus) {
    // The status reply's bytes in the order they arrive: echo, high, low, escrow.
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
          words.push_back(std::string("Status escrow ") +
                          (EscrowEnabled(reply[i]) ? "enabled" : "disabled"));
      }
    }
    return words;
  }
  for (const uint8_t byte : reply) {
    // Tested before the echo, so when the console itself sends 255 and gets 255 back, the text is
    // Command Error.
    if (byte == evt::kCommandError)
      words.push_back("Command Error");
    else if (byte == command)
      words.push_back("echo " + ReceivedWords(command));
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
  // Microseconds are cut, not rounded, so 999999 gives 999 and the field never needs a fourth
  // digit.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                int(now.tv_usec / 1000));
  return text;
}

}  // namespace vc::sim
