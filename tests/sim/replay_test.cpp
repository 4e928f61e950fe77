// A record played back in turn: what the validator sent after each of the software's bytes goes
// out at its recorded time after it (scaled by the speed), and where the software departs from
// the record it is told with the record's line and answered as a validator would.
#include "sim/replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc::sim {
namespace {

using namespace std::chrono_literals;
using Kind = Departure::Kind;
using vc::testing::PrintTo;

// A byte on the line and when, in milliseconds from the port's opening.
struct Timed {
  int at;
  int byte;
  bool operator==(const Timed&) const = default;
};
void PrintTo(const Timed& timed, std::ostream* out) {
  *out << timed.byte << "@" << timed.at << "ms";
}

// The line as the replay reaches it, every byte sent kept with the time it went.
class TimedLine : public LineAndTerminal {
 public:
  void Send(const std::vector<uint8_t>& bytes, const std::vector<std::string>&) override {
    for (const uint8_t byte : bytes) sent.push_back({now, byte});
  }
  void Flood(int, const std::function<std::vector<uint8_t>()>&) override {}
  void Received(uint8_t, const std::string&) override {}
  void Notice(const std::string& text) override { notices.push_back(text); }
  void Print(const std::string&) override {}
  std::string PortState() const override { return "open"; }

  int now = 0;
  std::vector<Timed> sent;
  std::vector<std::string> notices;
};

// The record's lines, stamped `ms` after a fixed moment.
std::string Line(int ms, const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "2026-12-16 10:%02d:%02d.%03d  ", ms / 60000, ms / 1000 % 60,
                ms % 1000);
  return stamp + text + "\n";
}

const std::string kConsoleStart =
    Line(0, "# validator-console 1.4.0 started: settings prog.cfg; port 1 = /dev/pts/3, open");
const std::string kTapStart =
    Line(0, "# validator-tap 1.4.0 started: your software's line /dev/pts/4") +
    Line(100, "# your software opened its line");

// Inhibit channel 3 (echo after 5 ms), Get Status (reply after 20 ms), special 42 (Command Error
// after 3 ms), then a vend 700 ms after that.
const std::string kExchanges =
    Line(1000, "Send 133  - Inhibit Channel 3") + Line(1005, "Receive 133  - Inhibit Channel 3") +
    Line(1500, "Send 182  - Get Status") + Line(1520, "Receive Get Status 182") +
    Line(1520, "High Inhibit 00000000") + Line(1520, "Low Inhibit  00000100") +
    Line(1520, "Escrow Status 0") + Line(2000, "Send 42") +
    Line(2003, "Receive 255  - Command Error ") + Line(2700, "Receive 5  - Vend Channel 5");

struct ReplayCase {
  const char* name;
  std::string record;
  double speed;
  std::vector<Timed> software;                   // what the software sends, when
  std::vector<Timed> answered;                   // what goes back, when
  std::vector<std::pair<Kind, int>> departures;  // in the record's order: kind, line
};

class ReplayTable : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTable, AnswersAsRecordedAndTellsEachDepartureWithItsLine) {
  const ReplayCase& c = GetParam();
  const ReadRecord record = ReadRecordText(c.record);
  ASSERT_TRUE(record.ok()) << record.error;
  TimedLine line;
  Replay replay(record, c.speed, line);
  const auto start = VirtualValidator::Clock::time_point{} + 1h;
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  // Whatever is due before the next byte of the software's goes first, at its time.
  const auto runUntil = [&](std::optional<int> until) {
    while (const auto due = replay.NextDue()) {
      const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(*due - start).count());
      if (until && ms > *until) break;
      line.now = ms;
      replay.Tick(at(ms));
    }
  };
  replay.PortOpened(at(0));
  for (const Timed& byte : c.software) {
    runUntil(byte.at);
    line.now = byte.at;
    replay.OnByte(uint8_t(byte.byte), at(byte.at));
  }
  runUntil(std::nullopt);
  EXPECT_TRUE(replay.PlayedOut() || !c.departures.empty());
  EXPECT_EQ(line.sent, c.answered);
  std::vector<std::pair<Kind, int>> departures;
  std::string texts;
  for (const Departure& departure : replay.Finish()) {
    departures.emplace_back(departure.kind, departure.line);
    texts += departure.text + "\n";
  }
  EXPECT_EQ(departures, c.departures) << texts;
}

// The answers of kExchanges when the software sends its bytes at 0, 500 and 1000 ms.
const std::vector<Timed> kAsRecorded = {{5, 133}, {520, 182},  {520, 0}, {520, 4},
                                        {520, 0}, {1003, 255}, {1700, 5}};
const std::vector<Timed> kSoftware = {{0, 133}, {500, 182}, {1000, 42}};

INSTANTIATE_TEST_SUITE_P(
    Records, ReplayTable,
    ::testing::Values(
        ReplayCase{"Matched", kConsoleStart + kExchanges, 1, kSoftware, kAsRecorded, {}},
        ReplayCase{"TwiceAsFast",
                   kConsoleStart + kExchanges,
                   2,
                   {{0, 133}, {250, 182}, {500, 42}},
                   {{3, 133}, {260, 182}, {260, 0}, {260, 4}, {260, 0}, {502, 255}, {850, 5}},
                   {}},
        ReplayCase{"AtOnce",
                   kConsoleStart + kExchanges,
                   0,
                   kSoftware,
                   {{0, 133}, {500, 182}, {500, 0}, {500, 4}, {500, 0}, {1000, 255}, {1000, 5}},
                   {}},
        // The software is slower than the record: every answer keeps its delay after its byte.
        ReplayCase{"EventsFollowTheirExchange",
                   kConsoleStart + kExchanges,
                   1,
                   {{0, 133}, {2000, 182}, {4000, 42}},
                   {{5, 133}, {2020, 182}, {2020, 0}, {2020, 4}, {2020, 0}, {4003, 255}, {4700, 5}},
                   {}},
        // What the record has before a byte goes before its answer, however early it comes.
        ReplayCase{"AnEarlyByteSendsWhatCameBeforeIt",
                   kConsoleStart + Line(1000, "Send 133  - Inhibit Channel 3") +
                       Line(1005, "Receive 133  - Inhibit Channel 3") +
                       Line(1800, "Receive 3  - Vend Channel 3") +
                       Line(2000, "Send 153  - Enable Channel 3") +
                       Line(2004, "Receive 153  - Enable Channel 3"),
                   1,
                   {{0, 133}, {100, 153}},
                   {{5, 133}, {100, 3}, {104, 153}},
                   {}},
        // The validator's events before the software's first byte count from its opening.
        ReplayCase{"EventsBeforeTheFirstByteCountFromTheOpening",
                   kTapStart + Line(400, "Receive 121  - Validator Ready ") +
                       Line(1000, "Send 184  - Enable Validator") +
                       Line(1010, "Receive 184  - Validator Enabled "),
                   1,
                   {{900, 184}},
                   {{300, 121}, {910, 184}},
                   {}},
        ReplayCase{"NothingWhereNothingCame",
                   kConsoleStart + Line(1000, "Send 182  - Get Status") +
                       Line(2000, "Timeout - no reply ") +
                       Line(2100, "Send 133  - Inhibit Channel 3"),
                   1,
                   // The first is the console's query as its window comes up.
                   {{0, 182}, {5, 182}, {1105, 133}},
                   {{0, 182}, {0, 0}, {0, 0}, {0, 0}},
                   {}},
        // Another byte where the record has 182: answered as a validator would, then the record
        // goes on.
        ReplayCase{"OtherByte",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}, {500, 131}, {1000, 42}},
                   {{5, 133}, {500, 131}, {1003, 255}, {1700, 5}},
                   {{Kind::OtherByte, 5}}},
        ReplayCase{"CommandMissing",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}, {1000, 42}},
                   {{5, 133}, {1003, 255}, {1700, 5}},
                   {{Kind::Missing, 5}}},
        ReplayCase{"OneMore",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}, {200, 151}, {500, 182}, {1000, 42}},
                   {{5, 133},
                    {200, 151},
                    {520, 182},
                    {520, 0},
                    {520, 4},
                    {520, 0},
                    {1003, 255},
                    {1700, 5}},
                   {{Kind::OneMore, 5}}},
        // 42 is found further on, so 182 seems left out, until it comes next: 42 was one more,
        // and what the record has after 42 is played when 42 comes again.
        ReplayCase{"OneMoreThatIsALaterByte",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}, {200, 42}, {500, 182}, {1000, 42}},
                   {{5, 133},
                    {203, 255},
                    {520, 182},
                    {520, 0},
                    {520, 4},
                    {520, 0},
                    {1003, 255},
                    {1700, 5}},
                   {{Kind::OneMore, 5}}},
        ReplayCase{"OneMoreAfterTheLastLine",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}, {500, 182}, {1000, 42}, {3000, 9}},
                   {{5, 133},
                    {520, 182},
                    {520, 0},
                    {520, 4},
                    {520, 0},
                    {1003, 255},
                    {1700, 5},
                    {3000, 255}},
                   {{Kind::OneMore, 12}}},
        ReplayCase{"TheRestNeverCame",
                   kTapStart + kExchanges,
                   1,
                   {{0, 133}},
                   {{5, 133}},
                   {{Kind::Missing, 5}}},
        // A console's record leaves out its silent status queries: the one as its window comes
        // up, and any other where the record has none. A tap's record has every one.
        ReplayCase{"ConsolesSilentQueries",
                   kConsoleStart + kExchanges,
                   1,
                   {{0, 182}, {10, 133}, {300, 182}, {500, 182}, {1000, 42}},
                   // The second query takes the record's place, the third is answered by the
                   // state the record's reply showed.
                   {{0, 182},
                    {0, 0},
                    {0, 0},
                    {0, 0},
                    {15, 133},
                    {320, 182},
                    {320, 0},
                    {320, 4},
                    {320, 0},
                    {500, 182},
                    {500, 0},
                    {500, 4},
                    {500, 0},
                    {1003, 255},
                    {1700, 5}},
                   {}},
        // A silent query between a byte the record lacks and the record's next one: the byte was
        // one more.
        ReplayCase{"ConsolesSilentQueryAfterAByteTheRecordLacks",
                   kConsoleStart + kExchanges,
                   1,
                   {{0, 133}, {500, 182}, {800, 99}, {900, 182}, {1000, 42}},
                   {{5, 133},
                    {520, 182},
                    {520, 0},
                    {520, 4},
                    {520, 0},
                    {800, 255},
                    {900, 182},
                    {900, 0},
                    {900, 4},
                    {900, 0},
                    {1003, 255},
                    {1700, 5}},
                   {{Kind::OneMore, 9}}},
        ReplayCase{"AnExtraQueryOnATapsRecord",
                   kTapStart + kExchanges,
                   1,
                   {{0, 182}, {10, 133}, {500, 182}, {1000, 42}},
                   {{0, 182},
                    {0, 0},
                    {0, 0},
                    {0, 0},
                    {15, 133},
                    {520, 182},
                    {520, 0},
                    {520, 4},
                    {520, 0},
                    {1003, 255},
                    {1700, 5}},
                   {{Kind::OneMore, 3}}}),
    vc::testing::RowName());

// What the software is told, in words, names the record's line and both bytes.
TEST(ReplayWords, ADepartureIsToldAtOnceWithTheRecordsLine) {
  const ReadRecord record = ReadRecordText(kTapStart + kExchanges);
  TimedLine line;
  Replay replay(record, 1, line);
  const auto now = VirtualValidator::Clock::time_point{} + 1h;
  replay.PortOpened(now);
  replay.OnByte(134, now);
  ASSERT_EQ(line.notices.size(), 1u);
  EXPECT_EQ(line.notices[0],
            "departure: line 3: the software sent 134 (Inhibit Channel 4) where the record has "
            "133 (Inhibit Channel 3); answered as a validator would");
  replay.OnByte(182, now);
  replay.OnByte(42, now);
  const std::vector<Departure> departures = replay.Finish();
  ASSERT_EQ(departures.size(), 1u);
  EXPECT_EQ(departures[0].text,
            "line 3: the software sent 134 (Inhibit Channel 4) where the record has 133 (Inhibit "
            "Channel 3)");
}

struct UnreadableCase {
  const char* name;
  std::string text;
  const char* error;  // after "cannot play back the record PATH: "
};

class UnreadableRecord : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableRecord, IsRefusedWithItsLine) {
  const vc::testing::ScratchDir dir("vc-replay");
  const std::string path = dir / "session.log";
  std::ofstream(path) << GetParam().text;
  ReadRecord record;
  std::string error;
  EXPECT_FALSE(LoadRecord(path, record, error));
  EXPECT_EQ(error, "cannot play back the record " + path + ": " + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableRecord,
    ::testing::Values(
        UnreadableCase{"LineWithoutAStamp", kConsoleStart + kExchanges + "2026-12-16 10:00\n",
                       "line 12: no time stamp where a record's line begins: '2026-12-16 10:00'"},
        UnreadableCase{"LineNoProgramWrites",
                       kConsoleStart + Line(1000, "Send 133  - Vend Channel 3"),
                       "line 2: no line the console or the tap writes: '2026-12-16 10:00:01.000  "
                       "Send 133  - Vend Channel 3'"},
        UnreadableCase{"OnlyNotes", kTapStart,
                       "it has no line of a byte the software or the validator sent"},
        UnreadableCase{"Empty", "", "it has no line of a byte the software or the validator sent"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::sim
