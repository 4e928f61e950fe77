/*
 * Feeds received bytes to the decoder and follows the lamps, the lock-out, the timer and the log.
 * Delivering a vend code does not return until the flash is over, because the decoder dispatches
 * events while it waits for the tick. Steps queued with Then run inside that wait, which is how a
 * test looks at, or interferes with, a flash in progress. Most cases concern what may happen
 * there: more vends, a busy byte, a status query or the end of the program.
 */
#include "console/line/event_decoder.h"

#include "console/line/status_query.h"
#include "tests/console/line/line_fixture.h"

namespace vc::testing {
namespace {

using Decoder = LineFixture;
using Strings = std::vector<std::string>;

TEST_F(Decoder, VendFlashesItsLampRedUntilTheTickThenBlack) {
  dispatch.Then([&] {
    EXPECT_EQ(surface.lamps[2], kLampRed);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(core.TimerElapsed);
  });
  port.Deliver(3);
  EXPECT_EQ(surface.lamps[2], kLampBlack);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_TRUE(core.TimerElapsed);
  EXPECT_EQ(Lines(), Strings{"Receive 3  - Vend Channel 3"});
  for (int i = 0; i < 16; ++i)
    if (i != 2) {
      EXPECT_EQ(surface.lamps[i], kLampGrey) << i;
    }
}

TEST_F(Decoder, NextVendGreysTheLastBlackLamp) {
  port.Deliver(3);
  // The old lamp must already be grey during the new flash, not just after it.
  dispatch.Then([&] { EXPECT_EQ(surface.lamps[2], kLampGrey); });
  port.Deliver(16);
  EXPECT_EQ(surface.lamps[2], kLampGrey);
  EXPECT_EQ(surface.lamps[15], kLampBlack);
}

TEST_F(Decoder, NestedVendEndsAtTheSameTickWithBothLampsBlack) {
  // The second vend arrives inside the wait of the first. It greys lamp 3 and reddens lamp 5
  // without starting a wait of its own, so the depth stays 1, and the one tick turns both black.
  dispatch.Then([&] { port.Deliver(5); });
  dispatch.Then([&] {
    EXPECT_EQ(surface.lamps[2], kLampGrey);
    EXPECT_EQ(surface.lamps[4], kLampRed);
  });
  port.Deliver(3);
  EXPECT_EQ(surface.lamps[2], kLampBlack);
  EXPECT_EQ(surface.lamps[4], kLampBlack);
  EXPECT_EQ(Lines(), (Strings{"Receive 5  - Vend Channel 5", "Receive 3  - Vend Channel 3"}));
  EXPECT_EQ(dispatch.maxDepth, 1);
}

TEST_F(Decoder, FloodOfVendsKeepsTheStackFlat) {
  constexpr int kBytes = 20000;
  // These 19999 steps and the delivery below make 20000 bytes, each arriving during the flash
  // begun by the first. A nested wait per byte would pile up stack frames. The newest line is for
  // channel 16, as 19999 % 16 is 15, and the closing empty part brings the count to 20001.
  for (int i = 1; i < kBytes; ++i) dispatch.Then([&, i] { port.Deliver(1 + i % 16); });
  port.Deliver(1);
  EXPECT_EQ(dispatch.maxDepth, 1);
  EXPECT_EQ(log.PartCount(), kBytes + 1u);
  EXPECT_EQ(log.Part(0), "Receive " + std::to_string(1 + (kBytes - 1) % 16) + "  - Vend Channel " +
                             std::to_string(1 + (kBytes - 1) % 16));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(surface.lamps[i], kLampBlack) << i;
}

TEST_F(Decoder, BusyLocksAndReadyUnlocks) {
  port.Deliver(120);
  EXPECT_TRUE(surface.busyVisible);
  EXPECT_FALSE(surface.lockoutEnabled);
  port.Deliver(121);
  EXPECT_FALSE(surface.busyVisible);
  EXPECT_TRUE(surface.lockoutEnabled);
  EXPECT_EQ(Lines(),
            (Strings{"Receive 121  - Validator Ready ", "Receive 120  - Validator Busy "}));
  // The history also fixes the order: each line is logged before the controls are locked or
  // unlocked.
  EXPECT_EQ(surface.history, (Strings{"log Receive 120  - Validator Busy ", "lock",
                                      "log Receive 121  - Validator Ready ", "unlock"}));
}

TEST_F(Decoder, BusyInsideAFlashLocksAtOnce) {
  dispatch.Then([&] { port.Deliver(120); });
  dispatch.Then([&] { EXPECT_FALSE(surface.lockoutEnabled); });
  port.Deliver(7);
  EXPECT_EQ(surface.lamps[6], kLampBlack);
}

TEST_F(Decoder, LeavesBytesAloneDuringAStatusQueryOrForOtherEvents) {
  core.InStatusQuery = true;
  port.Deliver(5);
  // The byte has to stay in the buffer during a query. The second half shows that an event of
  // another kind does not read it either.
  EXPECT_EQ(port.buffer.size(), 1u);
  core.InStatusQuery = false;
  port.commEvent = 1;
  port.Notify();
  EXPECT_EQ(port.buffer.size(), 1u);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(surface.lamps[4], kLampGrey);
}

TEST_F(Decoder, EmptyReadIsCodeZero) {
  // Nothing was received, so the read succeeds with no data and is decoded as 0. A failed read, in
  // the next test, logs nothing instead.
  port.Notify();
  EXPECT_EQ(Lines(), Strings{"Receive 0  - unknown"});
}

TEST_F(Decoder, FailedReadDecodesNothing) {
  (void)port.SetPortOpen(false);
  port.Notify();
  EXPECT_TRUE(Lines().empty());
}

TEST_F(Decoder, ChannelEchoOnlyLogs) {
  port.Deliver(133);
  EXPECT_EQ(Lines(), Strings{"Receive 133  - Inhibit Channel 3"});
  // The single entry is the log line; no lamp or lock call followed it.
  EXPECT_TRUE(surface.history.size() == 1);
}

TEST_F(Decoder, FlashEndsWhenAStatusQueryInsideItStoppedTheTimer) {
  // The operator asks for the status during the flash; the reply is complete, so the query
  // stops the line timer without setting TimerElapsed. The flash must still end at a later tick.
  port.onWrite = [&](uint8_t code) {
    if (code == 182) dispatch.script.push_front([&] { port.Receive({182, 0, 0, 0}); });
  };
  dispatch.Then([&] { GetStatus(core, surface, false); });
  port.Deliver(9);
  EXPECT_EQ(surface.lamps[8], kLampBlack);
  EXPECT_EQ(log.Part(0), "Escrow Status 0");
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(Decoder, EndingDuringAFlashStopsAtOnce) {
  // Ending the waits abandons the flash after one dispatch, so the lamp stays red and is never
  // turned black. The byte delivered afterwards is not even logged.
  dispatch.Then([&] { core.EndWaits(); });
  port.Deliver(4);
  EXPECT_EQ(surface.lamps[3], kLampRed);
  EXPECT_EQ(dispatch.dispatches, 1);
  port.Deliver(5);
  EXPECT_EQ(Lines(), Strings{"Receive 4  - Vend Channel 4"});
}

}  // namespace
}  // namespace vc::testing
