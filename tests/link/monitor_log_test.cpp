/*
 * Drives a log that keeps its newest line on top and holds its text as parts split at line ends.
 * Each test prepends, edits or clears, then compares the joined text, the number of parts or the
 * calls an observer received. Text that ends in CR LF has an empty last part, so indexes and
 * counts here run one past the finished lines.
 */
#include "link/monitor_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

struct RecordingObserver : MonitorLog::Observer {
  void LinePrepended() override { events.push_back("prepend"); }
  void LineRemoved(std::size_t index) override { events.push_back("remove " + std::to_string(index)); }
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
  // Parts were "B", "xyA" and the empty tail at index 2; two parts in its place leave a new empty
  // tail, which gives "typed" its CR LF.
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
  // With room for 3, prepending "4" gives "4", "3", "2", "1" and the tail, so index 3 is "1". The
  // removal is reported after the prepend, and its index already counts the new line.
  const std::vector<std::string> expected = {"prepend", "prepend", "prepend", "prepend",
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

}  // namespace
}  // namespace vc
