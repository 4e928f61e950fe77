/*
 * Checks GetStatus, which sends 182, waits through the dispatcher for a four-byte reply and
 * applies it to the channel boxes and the escrow box. ReplyWith and Then queue the steps that run
 * while the query waits, so they have to be set up before GetStatus is called. A query that times
 * out logs that and leaves the boxes and the buffer alone, and one ended from outside logs nothing
 * further.
 */
#include "console/line/status_query.h"

#include "tests/console/line/line_fixture.h"
#include "tests/support/named_rows.h"

namespace vc::testing {
namespace {

using Strings = std::vector<std::string>;
using vc::testing::PrintTo;

class StatusQuery : public LineFixture {
 protected:
  // The validator answers 182 with these bytes, all arriving in the next dispatch.
  void ReplyWith(std::initializer_list<int> bytes) {
    // The bytes are copied into a vector because the hook runs later, when the initializer list's
    // own storage is gone.
    port.onWrite = [this, reply = std::vector<int>(bytes)](uint8_t code) {
      if (code == 182) ArriveNext(reply);
    };
  }
  void ArriveNext(std::vector<int> bytes) {
    // Goes to the front of the script, so the reply arrives before any steps a test queued
    // earlier.
    dispatch.script.push_front([this, bytes] {
      for (int b : bytes) port.buffer.push_back(static_cast<uint8_t>(b));
    });
  }
};

TEST_F(StatusQuery, AppliesTheReplyAndLogsItNewestFirst) {
  ReplyWith({182, 1, 128, 0});
  GetStatus(core, surface, false);
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});
  EXPECT_EQ(Lines(), (Strings{"Escrow Status 0", "Low Inhibit  10000000", "High Inhibit 00000001",
                              "Receive Get Status 182", "Send 182  - Get Status"}));
  // The second byte covers boxes 8 to 15 and the third boxes 0 to 7, lowest bit first: 1 ticks box
  // 8, and 128, which is bit 7, ticks box 7.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(surface.boxes[i], (i == 7 || i == 8) ? CheckState::Ticked : CheckState::Unticked)
        << i;
  EXPECT_EQ(surface.escrow, CheckState::Unticked);
  EXPECT_FALSE(core.InStatusQuery);
  EXPECT_FALSE(timer.Enabled());
  // Boxes are set before the line of their byte; the escrow line before the escrow box.
  const Strings expected = {"log Send 182  - Get Status",
                            "log Receive Get Status 182",
                            "box 8=1",
                            "box 9=0",
                            "box 10=0",
                            "box 11=0",
                            "box 12=0",
                            "box 13=0",
                            "box 14=0",
                            "box 15=0",
                            "log High Inhibit 00000001",
                            "box 0=0",
                            "box 1=0",
                            "box 2=0",
                            "box 3=0",
                            "box 4=0",
                            "box 5=0",
                            "box 6=0",
                            "box 7=1",
                            "log Low Inhibit  10000000",
                            "log Escrow Status 0",
                            "escrow=0"};
  EXPECT_EQ(surface.history, expected);
}

TEST_F(StatusQuery, SilentQueryChangesBoxesAndLogsNothing) {
  ReplyWith({182, 1, 128, 2});
  GetStatus(core, surface, true);
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(surface.boxes[7], CheckState::Ticked);
  EXPECT_EQ(surface.boxes[8], CheckState::Ticked);
  EXPECT_EQ(surface.escrow, CheckState::Ticked);
}

// Only the log line depends on the first byte: 170 gives the error line, yet 3 still ticks boxes 0
// and 1, and 2 still ticks escrow.
TEST_F(StatusQuery, WrongEchoIsLoggedAndTheRestApplied) {
  ReplyWith({170, 0, 3, 2});
  GetStatus(core, surface, false);
  EXPECT_EQ(Lines(), (Strings{"Escrow Status 2", "Low Inhibit  00000011", "High Inhibit 00000000",
                              "Receive Error 170", "Send 182  - Get Status"}));
  EXPECT_EQ(surface.boxes[0], CheckState::Ticked);
  EXPECT_EQ(surface.boxes[1], CheckState::Ticked);
  EXPECT_EQ(surface.escrow, CheckState::Ticked);
}

struct TimeoutCase {
  const char* name;
  std::vector<int> reply;
};

class StatusTimeout : public StatusQuery, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(StatusTimeout, NothingReadNothingChanged) {
  const auto& reply = GetParam().reply;
  port.onWrite = [&](uint8_t) { ArriveNext(reply); };
  // Ticked beforehand, so that a timeout which cleared the boxes would show.
  surface.boxes[3] = CheckState::Ticked;
  bool offeredDuringQuery = false;
  port.onUnreadOffer = [&] { offeredDuringQuery = core.InStatusQuery; };
  GetStatus(core, surface, false);
  EXPECT_EQ(Lines(), (Strings{"Timeout - no reply ", "Send 182  - Get Status"}));
  EXPECT_EQ(port.buffer.size(), reply.size());  // left for the decoder
  // ... which is offered them once the query is over, not on some later byte or timer.
  EXPECT_EQ(port.unreadOffers, 1);
  EXPECT_FALSE(offeredDuringQuery);
  EXPECT_EQ(surface.boxes[3], CheckState::Ticked);
  EXPECT_FALSE(core.InStatusQuery);
}

// Five bytes time out just as three do, even with a 182 among them: the wait is for exactly four.
INSTANTIATE_TEST_SUITE_P(Replies, StatusTimeout,
                         ::testing::Values(TimeoutCase{"none", {}},
                                           TimeoutCase{"three", {182, 0, 0}},
                                           TimeoutCase{"five", {5, 182, 0, 0, 0}}),
                         vc::testing::RowName());

TEST_F(StatusQuery, FourBytesAndTheTickInTheSamePassIsATimeout) {
  // Both happen inside one dispatch, so the query finds a full reply and an expired timer
  // together; the timer wins and the bytes stay unread.
  dispatch.Then([&] {
    port.Receive({182, 0, 0, 0});
    timer.Fire();
  });
  GetStatus(core, surface, false);
  EXPECT_EQ(log.Part(0), "Timeout - no reply ");
  EXPECT_EQ(port.buffer.size(), 4u);
}

TEST_F(StatusQuery, BytesWaitingBeforeTheQueryCountAsTheFirstReplyBytes) {
  // Together the four bytes are 182, 2, 0, 0; the 2 is bit 1 of the upper byte, hence box 9.
  port.Receive({182, 2});
  ReplyWith({0, 0});
  GetStatus(core, surface, false);
  EXPECT_EQ(log.Part(3), "Receive Get Status 182");
  EXPECT_EQ(surface.boxes[9], CheckState::Ticked);
}

TEST_F(StatusQuery, ClosedPortEndsInATimeoutWithoutFailing) {
  (void)port.SetPortOpen(false);
  GetStatus(core, surface, false);
  EXPECT_EQ(Lines(), (Strings{"Timeout - no reply ", "Send 182  - Get Status"}));
}

TEST_F(StatusQuery, VendDuringTheQueryIsLeftInTheBuffer) {
  // One byte is too few for a reply, and during a query the decoder does not take it as a vend, so
  // lamp 4 stays grey.
  dispatch.Then([&] { port.Deliver(5); });
  GetStatus(core, surface, false);
  EXPECT_EQ(surface.lamps[4], kLampGrey);
  EXPECT_EQ(port.buffer.size(), 1u);
  EXPECT_EQ(log.Part(0), "Timeout - no reply ");
}

TEST_F(StatusQuery, NestedQueryClearsTheFlagWhileTheOuterOneWaits) {
  // Only the inner query is answered.
  int sent = 0;
  port.onWrite = [&](uint8_t) {
    // The first write is the outer query's and goes unanswered; the second comes from the query
    // nested in its wait.
    if (++sent == 2) ArriveNext({182, 0, 1, 0});
  };
  // Starts true so that the check proves the inner query cleared it.
  bool flagAfterInner = true;
  dispatch.Then([&] {
    GetStatus(core, surface, false);
    flagAfterInner = core.InStatusQuery;
  });
  GetStatus(core, surface, false);
  EXPECT_FALSE(flagAfterInner);
  EXPECT_EQ(surface.boxes[0], CheckState::Ticked);
  // The inner reply stopped the timer, so the outer wait ends as a timeout.
  EXPECT_EQ(log.Part(0), "Timeout - no reply ");
  EXPECT_EQ(log.Part(1), "Escrow Status 0");
}

TEST_F(StatusQuery, EndingDuringTheWaitReturnsAtOnce) {
  // Ending the waits is no timeout: the query returns without logging one, leaving the send line
  // alone.
  dispatch.Then([&] { core.EndWaits(); });
  GetStatus(core, surface, false);
  EXPECT_EQ(Lines(), Strings{"Send 182  - Get Status"});
}

}  // namespace
}  // namespace vc::testing
