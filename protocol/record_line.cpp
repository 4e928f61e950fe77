/*
 * Writes the lines of a session record and takes them apart again. Append adds a time stamp, two
 * blanks, the text and the line end to the caller's string, and keeps the part up to the second in
 * head_ for the next call. ReadRecordLine checks a line against the same layout and returns views
 * of its two halves, so the two have to change together.
 */
#include "protocol/record_line.h"

#include <cstdio>
#include <ctime>

#include "protocol/printable.h"

namespace vc {

void RecordLineFormat::Append(std::string& out, Clock::time_point when, std::string_view text) {
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // Floor division, so that times before the epoch count down to the right second too.
  int64_t second = ms / 1000;
  int64_t milli = ms % 1000;
  // For -1 ms the division gives second 0 and remainder -1, which become second -1 and 999 ms.
  if (milli < 0) {
    milli += 1000;
    --second;
  }
  // second_ starts at INT64_MIN, which milliseconds divided by 1000 cannot reach, so the first
  // call fills head_.
  if (second != second_) {
    const auto seconds = static_cast<std::time_t>(second);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const int written =
        std::snprintf(head_, sizeof head_, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    headSize_ = written > 0 ? static_cast<std::size_t>(written) : 0;
    second_ = second;
  }
  const char digits[3] = {static_cast<char>('0' + milli / 100),
                          static_cast<char>('0' + milli / 10 % 10),
                          static_cast<char>('0' + milli % 10)};
  out.append(head_, headSize_);
  out.append(digits, 3);
  out.append("  ", 2);
  out.append(text);
  out.append(kRecordLineEnd);
}

std::optional<RecordLine> ReadRecordLine(std::string_view line) {
  // The digits and the marks between them, as Append writes them.
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd  ";
  if (line.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return std::nullopt;
  }
  // The shape has 25 characters; the stamp takes the first 23, without the two blanks. A line of
  // just 25 gives an empty text.
  return RecordLine{line.substr(0, kShape.size() - 2), line.substr(kShape.size())};
}

std::string NoteText(std::string_view text) { return "# " + Printable(text); }

}  // namespace vc
