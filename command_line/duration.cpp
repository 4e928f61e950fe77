/*
 * Turns a user's word such as "1.5s" or "500ms" into milliseconds and back into text. Both parsers
 * take digits off the front of a view and accept the word only if exactly a known unit, or for
 * bare milliseconds nothing, is left. A word that cannot be read gives an empty optional.
 */
#include "command_line/duration.h"

namespace vc {
namespace {

// Digits at the front of `text`, taken off it; at most nine, so the value fits whatever follows.
std::optional<long long> TakeDigits(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // A refusal returns before `text` is touched, and leading zeros count towards the nine.
  if (digits == 0 || digits > 9) return std::nullopt;
  long long value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(digits);
  return value;
}

}  // namespace

std::optional<Duration> ParseDuration(std::string_view word) {
  std::string_view rest = word;
  const std::optional<long long> whole = TakeDigits(rest);
  if (!whole) return std::nullopt;
  long long milliseconds = 0;
  if (!rest.empty() && rest.front() == '.') {
    // A fraction is of seconds only, and no finer than the millisecond it stands for.
    rest.remove_prefix(1);
    const std::size_t before = rest.size();
    const std::optional<long long> fraction = TakeDigits(rest);
    // Counted from how far the view shrank, because the number loses leading zeros: "1.05s" gives
    // fraction 5 with two decimals, scaled to 50, so 1050 ms.
    const std::size_t decimals = before - rest.size();
    if (!fraction || decimals > 3 || rest != "s") return std::nullopt;
    long long scaled = *fraction;
    for (std::size_t i = decimals; i < 3; ++i) scaled *= 10;
    milliseconds = *whole * 1000 + scaled;
  } else if (rest == "s") {
    milliseconds = *whole * 1000;
  } else if (rest == "ms") {
    milliseconds = *whole;
  } else {
    return std::nullopt;
  }
  if (milliseconds > kLongestDuration.count()) return std::nullopt;
  return Duration(milliseconds);
}

std::optional<Duration> ParseMillisecondsOrDuration(std::string_view word) {
  std::string_view rest = word;
  // With "1500ms" the unit is left over, so the word is read again from its start.
  if (const std::optional<long long> ms = TakeDigits(rest); ms && rest.empty())
    return *ms <= kLongestDuration.count() ? std::optional(Duration(*ms)) : std::nullopt;
  return ParseDuration(word);
}

std::string DurationText(Duration duration) {
  const long long ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

}  // namespace vc
