#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// How long something waits, as the three programs read it from a user: the console's script
// (`wait 2s`, `within 500ms`) and the simulator's commands (`delay 1.5s`) share one grammar.
using Duration = std::chrono::milliseconds;

// The longest wait a user may ask for: an hour.
inline constexpr Duration kLongestDuration{3'600'000};

// A number and its unit, no sign and no blank between them: "500ms", "2s", or seconds with up to
// three decimals, "1.5s" (a millisecond is the finest step). Up to kLongestDuration.
[[nodiscard]] std::optional<Duration> ParseDuration(std::string_view word);
// A bare number of milliseconds ("1500"), the older way some words were written before they
// took a unit, or a duration as ParseDuration reads it. Up to kLongestDuration.
[[nodiscard]] std::optional<Duration> ParseMillisecondsOrDuration(std::string_view word);
// The other way: "2s" when whole seconds, else "500ms".
[[nodiscard]] std::string DurationText(Duration duration);

}  // namespace vc
