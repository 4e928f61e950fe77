// Lines of the session record: the local time in front of each, kept per second and redone
// only when the second changes, and notes kept to one line.
#include "protocol/record_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

using Clock = RecordLineFormat::Clock;
using vc::testing::PrintTo;

Clock::time_point At(int64_t msSinceEpoch) {
  return Clock::time_point(std::chrono::milliseconds(msSinceEpoch));
}

// 2026-12-16 05:51:03.123 UTC
constexpr int64_t kMorning = 1797400263123;

struct FormatCase {
  const char* name;
  const char* tz;
  std::vector<std::pair<int64_t, std::string>> lines;  // one formatter, in this order
  std::string expected;
};

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

class RecordLineFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RecordLineFormatTest, PutsTheLocalTimeToTheMillisecondInFront) {
  const TimeZone zone(GetParam().tz);
  RecordLineFormat format;
  std::string out;
  for (const auto& [ms, text] : GetParam().lines) format.Append(out, At(ms), text);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLineFormatTest,
    ::testing::Values(
        FormatCase{"TrailingBlanksKept",
                   "UTC0",
                   {{kMorning, "Receive 255  - Command Error "}},
                   "2026-12-16 05:51:03.123  Receive 255  - Command Error \n"},
        FormatCase{"EmptyLine", "UTC0", {{kMorning - 123, ""}}, "2026-12-16 05:51:03.000  \n"},
        // The kept date and second must not survive into the next second.
        FormatCase{"AcrossASecond",
                   "UTC0",
                   {{kMorning + 876, "a"}, {kMorning + 877, "b"}, {kMorning + 878, "c"}},
                   "2026-12-16 05:51:03.999  a\n2026-12-16 05:51:04.000  b\n"
                   "2026-12-16 05:51:04.001  c\n"},
        // The system clock set back: the earlier second is worked out afresh.
        FormatCase{"ClockSetBack",
                   "UTC0",
                   {{kMorning + 1377, "a"}, {kMorning - 23, "b"}},
                   "2026-12-16 05:51:04.500  a\n2026-12-16 05:51:03.100  b\n"},
        FormatCase{"LocalDateChangesAtLocalMidnight",
                   "IST-5:30",
                   {{1797445799999, "a"}, {1797445800000, "b"}},
                   "2026-12-16 23:59:59.999  a\n2026-12-17 00:00:00.000  b\n"},
        // 2026-03-29 01:00 UTC: clocks in this zone jump from 02:00 to 03:00.
        FormatCase{"SummerTimeStarts",
                   "CET-1CEST,M3.5.0,M10.5.0/3",
                   {{1774745999999, "a"}, {1774746000000, "b"}},
                   "2026-03-29 01:59:59.999  a\n2026-03-29 03:00:00.000  b\n"},
        FormatCase{"BeforeTheEpoch",
                   "UTC0",
                   {{-1, "a"}, {0, "b"}},
                   "1969-12-31 23:59:59.999  a\n1970-01-01 00:00:00.000  b\n"}),
    vc::testing::RowName());

// What Append writes reads back as the stamp and the text, whatever the text holds.
TEST(RecordLineRead, TakesWhatTheFormatWritesAndNothingElse) {
  const TimeZone zone("UTC0");
  RecordLineFormat format;
  std::string out;
  format.Append(out, At(kMorning), "Receive 255  - Command Error ");
  ASSERT_EQ(out.back(), '\n');
  const auto read = ReadRecordLine(std::string_view(out).substr(0, out.size() - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->stamp, "2026-12-16 05:51:03.123");
  EXPECT_EQ(read->text, "Receive 255  - Command Error ");
  EXPECT_EQ(ReadRecordLine("2026-12-16 05:51:03.123  ")->text, "");

  for (const char* notALine : {"", "earlier line", "2026-12-16 05:51:03.123 one blank",
                               "2026-12-16 05:51:03  no milliseconds", "2026-12-16T05:51:03.123  x",
                               "2026-1a-16 05:51:03.123  x"})
    EXPECT_EQ(ReadRecordLine(notALine), std::nullopt) << notALine;
}

TEST(RecordNote, StaysOneLineWhateverItsTextHolds) {
  EXPECT_EQ(NoteText("Clear Log"), "# Clear Log");
  EXPECT_EQ(NoteText("lost:\r\nthe device\ndisappeared\r"),
            "# lost:\\r\\nthe device\\ndisappeared\\r");
  EXPECT_EQ(NoteText("port 1 = /dev/\x1b[31mred"), "# port 1 = /dev/\\x1b[31mred");
  EXPECT_EQ(NoteText(""), "# ");
}

}  // namespace
}  // namespace vc
