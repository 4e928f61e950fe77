#include "console/monitor/monitor_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

using vc::testing::PrintTo;

struct RecordingObserver : MonitorLog::Observer {
  void LinePrepended() override { events.push_back("prepend"); }
  void LineRemoved(std::size_t index) override {
    events.push_back("remove " + std::to_string(index));
  }
  void Reset() override { events.push_back("reset"); }
  std::vector<std::string> events;
};

TEST(MonitorLog, NewestLineOnTopEachFollowedByCrLf) {
  MonitorLog log;
  EXPECT_EQ(log.Text(), "");
  log.Prepend("A");
  EXPECT_EQ(log.Text(), "A\r\n");
  log.Prepend("B");
  EXPECT_EQ(log.Text(), "B\r\nA\r\n");
  log.Prepend("C");
  EXPECT_EQ(log.Text(), "C\r\nB\r\nA\r\n");
}

TEST(MonitorLog, ClearThenNextLineStandsAlone) {
  MonitorLog log;
  log.Prepend("A");
  log.Prepend("B");
  log.Clear();
  EXPECT_TRUE(log.Empty());
  log.Prepend("C");
  EXPECT_EQ(log.Text(), "C\r\n");
}

TEST(MonitorLog, NextLineGoesInFrontOfTypedText) {
  MonitorLog log;
  log.Prepend("A");
  // The operator types "xy" in front of "A": part 0 becomes "xyA".
  log.ReplaceParts(0, 1, {"xyA"});
  log.Prepend("B");
  EXPECT_EQ(log.Text(), "B\r\nxyA\r\n");
  // Typing into the empty tail after the last line end, then pressing Enter there.
  log.ReplaceParts(2, 1, {"typed", ""});
  EXPECT_EQ(log.Text(), "B\r\nxyA\r\ntyped\r\n");
  log.Prepend("C");
  EXPECT_EQ(log.Text(), "C\r\nB\r\nxyA\r\ntyped\r\n");
}

TEST(MonitorLog, SetTextReadsAnyLineEnd) {
  MonitorLog log;
  log.SetText("a\r\nb\nc\rd");
  ASSERT_EQ(log.PartCount(), 4u);
  EXPECT_EQ(log.Text(), "a\r\nb\r\nc\r\nd");
}

TEST(MonitorLog, OldestLinesDropOffTheBottomBeyondCapacity) {
  MonitorLog log(3);
  RecordingObserver observer;
  log.SetObserver(&observer);
  for (const char* line : {"1", "2", "3", "4", "5"}) log.Prepend(line);
  EXPECT_EQ(log.Text(), "5\r\n4\r\n3\r\n");
  const std::vector<std::string> expected = {"prepend",  "prepend", "prepend", "prepend",
                                             "remove 3", "prepend", "remove 3"};
  EXPECT_EQ(observer.events, expected);
}

TEST(MonitorLog, HoldsAMillionLines) {
  MonitorLog log;
  for (int i = 0; i < 1'000'000; ++i) log.Prepend("Receive 5  - Vend Channel 5");
  EXPECT_EQ(log.PartCount(), 1'000'001u);
  log.Prepend("newest");
  EXPECT_EQ(log.Part(0), "newest");
  EXPECT_EQ(log.PartCount(), 1'000'001u);  // the capacity is a million lines
}

// The log as a plain list of parts, one string each: what the ring must always read as.
class ListLog {
 public:
  explicit ListLog(std::size_t capacity) : capacity_(capacity) {}
  void Prepend(std::string line) {
    parts_.push_front(std::move(line));
    while (parts_.size() - 1 > capacity_) parts_.erase(parts_.end() - 2);
  }
  void Clear() { parts_.assign(1, std::string()); }
  void ReplaceParts(std::size_t first, std::size_t count, std::vector<std::string> parts) {
    first = std::min(first, parts_.size());
    count = std::min(count, parts_.size() - first);
    auto at = parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(first),
                           parts_.begin() + static_cast<std::ptrdiff_t>(first + count));
    // (An empty range inserted into a deque's back half moves elements onto themselves.)
    if (!parts.empty()) parts_.insert(at, parts.begin(), parts.end());
    if (parts_.empty()) parts_.emplace_back();
  }
  const std::deque<std::string>& Parts() const { return parts_; }
  std::string Text() const {
    std::string text;
    for (std::size_t i = 0; i < parts_.size(); ++i) text += (i ? "\r\n" : "") + parts_[i];
    return text;
  }

 private:
  std::deque<std::string> parts_{std::string()};
  std::size_t capacity_;
};

// A stream of lines, operator edits, clears and loaded texts, checked against the list after
// every step: the ring wraps many times, grows, drops its oldest lines and keeps edited and very
// long lines beside it.
struct RingCase {
  const char* name;
  std::size_t capacity;
  std::size_t longestLine;
  int longLineEvery;  // 0: none longer than the ring keeps inside it
  int editEvery;      // 0: no edits
  bool resets;        // now and then cleared or loaded afresh
  int steps;
  // Texts the log may share (0: every line in the ring), and how many texts half the lines are
  // drawn from, as a device's lines are (0: every line its own).
  std::size_t sharedTexts = 0;
  std::size_t pool = 0;
  uint64_t firstPosition = 0;
};

class RingReadsAsAList : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingReadsAsAList, ThroughWrapsDropsAndEdits) {
  const RingCase& c = GetParam();
  std::mt19937 random(2024);
  const auto below = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
  const auto text = [&](std::size_t length) {
    std::string s(length, ' ');
    for (char& ch : s) ch = static_cast<char>('a' + below(26));
    return s;
  };
  std::vector<std::string> pool(c.pool);
  for (auto& pooled : pool) pooled = text(1 + below(std::min<std::size_t>(c.longestLine, 40)));
  MonitorLog log(c.capacity, {.sharedTexts = c.sharedTexts, .firstPosition = c.firstPosition});
  ListLog list(c.capacity);
  for (int step = 1; step <= c.steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (c.editEvery && step % c.editEvery == 0) {
      // Any stretch of parts, the tail included, replaced by up to three new ones.
      const std::size_t total = list.Parts().size();
      const std::size_t first = below(total + 1);
      const std::size_t count = below(std::min<std::size_t>(4, total - first + 1));
      std::vector<std::string> parts(below(4));
      for (auto& part : parts) part = text(below(c.longestLine / 2 + 2));
      log.ReplaceParts(first, count, parts);
      list.ReplaceParts(first, count, parts);
    } else if (c.resets && step % 997 == 0) {
      log.Clear();
      list.Clear();
    } else if (c.resets && step % 499 == 0) {
      const std::string all = list.Text();
      log.SetText(all);
      // Loaded text keeps its newest lines up to the capacity, and its tail.
      std::vector<std::string> parts;
      std::size_t from = 0;
      for (std::size_t at; (at = all.find("\r\n", from)) != std::string::npos; from = at + 2)
        parts.push_back(all.substr(from, at - from));
      parts.push_back(all.substr(from));
      const std::string tail = parts.back();
      parts.pop_back();
      if (parts.size() > c.capacity) parts.resize(c.capacity);
      parts.push_back(tail);
      list = ListLog(c.capacity);
      list.ReplaceParts(0, 1, parts);
    } else {
      const bool longLine = c.longLineEvery && step % c.longLineEvery == 0;
      const std::string line = longLine                    ? text(70'000 + below(1000))
                               : !pool.empty() && below(2) ? pool[below(pool.size())]
                                                           : text(below(c.longestLine + 1));
      log.Prepend(line);
      list.Prepend(line);
    }
    ASSERT_EQ(log.PartCount(), list.Parts().size());
    ASSERT_EQ(log.Empty(), list.Text().empty());
    for (std::size_t i = 0; i < log.PartCount(); ++i) ASSERT_EQ(log.Part(i), list.Parts()[i]) << i;
    ASSERT_LE(log.StorageUsage().sharedTexts, c.sharedTexts);
  }
  EXPECT_EQ(log.Text(), list.Text());
  // The ring holds the lines in use and no more, however far positions have run: a line's start
  // read wrongly past 2^32 would make it grow for ever, or put lines beside it.
  EXPECT_LE(log.StorageUsage().ringBytes, 4096 + 16 * c.capacity * (c.longestLine + 1));
  if (!c.editEvery && !c.longLineEvery) {
    EXPECT_EQ(log.StorageUsage().keptLines, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingReadsAsAList,
    ::testing::Values(RingCase{"ShortLinesManyWraps", 8, 12, 0, 0, true, 20'000},
                      RingCase{"EmptyAndLongerLines", 40, 200, 0, 0, true, 10'000},
                      RingCase{"EditsAmongWraps", 50, 40, 0, 7, true, 10'000},
                      RingCase{"EditsEveryStep", 5, 10, 0, 1, true, 5'000},
                      RingCase{"GrowsWhileEdited", 2'000, 60, 0, 13, false, 6'000},
                      RingCase{"LinesTooLongForTheRing", 6, 30, 9, 5, true, 600},
                      RingCase{"SharedAndRingLinesMixed", 60, 200, 0, 7, true, 10'000,
                               MonitorLog::kSharedTexts, 30},
                      RingCase{"TableFullOfTextsInUse", 40, 40, 0, 11, true, 10'000, 8, 12},
                      RingCase{"SharedLinesEditedEveryStep", 5, 10, 0, 1, true, 5'000, 4, 6},
                      RingCase{"PositionsPassTwoTo32", 30, 60, 0, 0, false, 10'000, 0, 0,
                               (uint64_t{1} << 32) - 5'000},
                      RingCase{"PositionsPassTwoTo32AmongEdits", 50, 150, 9, 7, true, 10'000, 16,
                               20, (uint64_t{1} << 32) - 3'000}),
    vc::testing::RowName());

// Lines that say the same text share its characters; an edit of one of them changes that line
// alone, whatever the edit does to it, and the text stays as it was for the lines to come.
struct SharedEditCase {
  const char* name;
  std::size_t first;
  std::size_t count;
  std::vector<std::string> parts;
};

class EditOfASharedLine : public ::testing::TestWithParam<SharedEditCase> {};

TEST_P(EditOfASharedLine, LeavesTheOtherLinesAsTheyWere) {
  const SharedEditCase& c = GetParam();
  const std::vector<std::string> texts = {"Receive 5  - Vend Channel 5", "Send 182  - Get Status",
                                          "Receive 120  - Busy"};
  MonitorLog log;
  ListLog list(MonitorLog::kDefaultCapacity);
  for (std::size_t i = 0; i < 300; ++i) {
    log.Prepend(texts[i % texts.size()]);
    list.Prepend(texts[i % texts.size()]);
  }
  ASSERT_EQ(log.PartView(0).data(), log.PartView(3).data()) << "lines share their text";
  log.ReplaceParts(c.first, c.count, c.parts);
  list.ReplaceParts(c.first, c.count, c.parts);
  for (const std::string& text : texts) {
    log.Prepend(text);
    list.Prepend(text);
  }
  ASSERT_EQ(log.PartCount(), list.Parts().size());
  for (std::size_t i = 0; i < log.PartCount(); ++i) ASSERT_EQ(log.Part(i), list.Parts()[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditOfASharedLine,
    ::testing::Values(SharedEditCase{"Shortened", 3, 1, {"Typed"}},
                      SharedEditCase{"Lengthened", 3, 1, {"Receive 5  - Vend Channel 5 (typed)"}},
                      SharedEditCase{"Emptied", 3, 1, {""}},
                      SharedEditCase{"SplitInTwo", 3, 1, {"Receive 5", "  - Vend Channel 5"}},
                      SharedEditCase{"TwoJoined", 3, 2, {"Receive 5Send 182"}},
                      SharedEditCase{"Removed", 3, 1, {}},
                      SharedEditCase{"OldestShortened", 299, 1, {"Typed"}}),
    vc::testing::RowName());

// More distinct short texts than the table holds: every line still reads back exactly, and the
// table stays at its bound. Texts whose lines have all dropped off make room for new ones.
struct TableBoundCase {
  const char* name;
  std::size_t capacity;
};

class TableBound : public ::testing::TestWithParam<TableBoundCase> {};

TEST_P(TableBound, MoreDistinctTextsThanItHoldsReadBackExactly) {
  const std::size_t capacity = GetParam().capacity;
  MonitorLog log(capacity);
  ListLog list(capacity);
  const std::size_t distinct = 3 * MonitorLog::kSharedTexts;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < distinct; ++i) {
      const std::string line = "Note " + std::to_string(i) + " of " + std::to_string(distinct);
      log.Prepend(line);
      list.Prepend(line);
    }
  }
  EXPECT_EQ(log.StorageUsage().sharedTexts, MonitorLog::kSharedTexts);
  ASSERT_EQ(log.PartCount(), list.Parts().size());
  for (std::size_t i = 0; i < log.PartCount(); ++i) ASSERT_EQ(log.Part(i), list.Parts()[i]) << i;
  if (capacity < MonitorLog::kSharedTexts) {
    // The newest texts took the room of texts no line says any more.
    log.Prepend("Note again");
    log.Prepend("Note again");
    EXPECT_EQ(log.PartView(0).data(), log.PartView(1).data());
  }
}

INSTANTIATE_TEST_SUITE_P(Capacities, TableBound,
                         ::testing::Values(TableBoundCase{"EveryLineKept", 1'000'000},
                                           TableBoundCase{"OldLinesDropOff", 10}),
                         vc::testing::RowName());

// A line edited or removed lets go of its shared text: the table's room goes to the next text,
// so that a session of edits does not fill the table for good.
TEST(MonitorLog, EditedAndRemovedLinesGiveTheirTextsRoomBack) {
  for (const std::vector<std::string>& edit : {std::vector<std::string>{"typed"}, {}}) {
    MonitorLog log(10, {.sharedTexts = 1});
    log.Prepend("Receive 121  - Ready");
    log.ReplaceParts(0, 1, edit);
    log.Prepend("Receive 120  - Busy");
    log.Prepend("Receive 120  - Busy");
    EXPECT_EQ(log.PartView(0).data(), log.PartView(1).data()) << edit.size();
    EXPECT_EQ(log.Part(1), "Receive 120  - Busy");
  }
}

// Parts read without a copy stay whole however the ring has wrapped: a line never runs over the
// ring's end.
TEST(MonitorLog, EveryPartIsOnePieceAfterManyWraps) {
  MonitorLog log(100);
  for (int i = 0; i < 50'000; ++i) log.Prepend(std::string(static_cast<std::size_t>(i % 61), 'x'));
  for (std::size_t i = 0; i + 1 < log.PartCount(); ++i)
    EXPECT_EQ(log.PartView(i), std::string((50'000 - 1 - i) % 61, 'x')) << i;
}

}  // namespace
}  // namespace vc
