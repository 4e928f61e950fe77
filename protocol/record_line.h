#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

#ifdef _WIN32
inline constexpr std::string_view kRecordLineEnd = "\r\n";
#else
inline constexpr std::string_view kRecordLineEnd = "\n";
#endif

// Lines of a session record: "YYYY-MM-DD hh:mm:ss.mmm  " in local time, then the text as it
// is, then the line end. The part up to the seconds is worked out once a second and kept, so a
// flood of lines costs a copy and three digits each, not a time-zone conversion.
class RecordLineFormat {
 public:
  using Clock = std::chrono::system_clock;

  void Append(std::string& out, Clock::time_point when, std::string_view text);

 private:
  // The second the kept part stands for, counted from the epoch.
  int64_t second_ = INT64_MIN;
  // "YYYY-MM-DD hh:mm:ss."
  char head_[32] = {};
  std::size_t headSize_ = 0;
};

// One line of a record read back (without its line end): the time stamp as it was written,
// "YYYY-MM-DD hh:mm:ss.mmm", and the text after the two blanks. Valid while `line` is.
struct RecordLine {
  std::string_view stamp;
  std::string_view text;
};
// nullopt for a line that is no record line.
[[nodiscard]] std::optional<RecordLine> ReadRecordLine(std::string_view line);

// The text of a note: "# " and `text` on one line. A note carries outside text (a device's path, a
// port's error), so a line break or a terminal's escape in it is shown escaped (Printable)
// and can neither forge a line of the record nor colour a terminal that shows it.
[[nodiscard]] std::string NoteText(std::string_view text);

}  // namespace vc
