#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vc::sim {

// What the validator makes of a byte it received, in the console's own words for the command
// ("Inhibit Channel 3", "Get Status"); "not a command" for any other byte, where the console's
// CommandWords says nothing. A byte it sends reads as the console's EventWords.
std::string ReceivedWords(uint8_t code);

// One text per byte of the answer to `command`: the parts of a status reply, an echo, or the
// Command Error.
std::vector<std::string> ReplyWords(uint8_t command, const std::vector<uint8_t>& reply);

// "12:00:01.234 -> 5  Vend Channel 5"; `sent` picks the arrow.
std::string ByteLine(std::string_view timestamp, bool sent, uint8_t code, std::string_view words);

// Local time of day with milliseconds, "HH:MM:SS.mmm".
std::string TimestampNow();

}  // namespace vc::sim
