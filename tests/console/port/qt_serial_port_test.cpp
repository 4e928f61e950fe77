#include "console/port/qt_serial_port.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/port/qt_dispatch.h"
#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/qt_app.h"

namespace vc {
namespace {

using harness::PtyPair;
using testing::PostedCalls;
using testing::PumpUntil;
using testing::RunPasses;
using testing::TestApp;
using vc::testing::PrintTo;

std::string AllCodes() {
  std::string bytes;
  for (int code = 0; code < 256; ++code) bytes.push_back(static_cast<char>(code));
  return bytes;
}

// A port whose com1 is a fresh pseudo-terminal, as the operator would link com1 to a device.
class PortTest : public ::testing::Test {
 protected:
  PortTest() {
    TestApp();
    EXPECT_TRUE(dir_.isValid());
    EXPECT_TRUE(pty_.LinkSlaveAs(dir_.filePath("com1").toStdString()));
    UseGatherWindow(SerialPortTiming{}.gatherWindowMs);
  }

  // A port that gathers for `ms` in place of the one made, before it opens.
  void UseGatherWindow(int ms) {
    // Lines lost here stay lost: a freed pseudo-terminal number is soon another test's line.
    port_ = std::make_unique<QtSerialPort>(
        dir_.path().toStdString(), SerialPortTiming{.returnWatchMs = 0, .gatherWindowMs = ms});
  }

  void Open() {
    const Status status = port_->SetPortOpen(true);
    ASSERT_FALSE(status) << status->description;
    ASSERT_TRUE(port_->PortOpen());
  }

  int Waiting() const { return port_->InBufferCount().value_or(-1); }

  // A handler as the event decoder is: one Input per notification.
  void ReadOnePerNotification() {
    port_->SetOnComm([this] {
      ++notifications_;
      EXPECT_EQ(port_->CommEvent(), kCommEventReceive);
      const auto byte = port_->Input();
      ASSERT_TRUE(byte);
      ASSERT_EQ(byte.value().size(), 1u) << "notified with nothing waiting";
      received_ += byte.value();
    });
  }

  QTemporaryDir dir_;
  PtyPair pty_;
  std::unique_ptr<QtSerialPort> port_;
  int notifications_ = 0;
  std::string received_;
};

TEST_F(PortTest, StartsClosedOnPortOneAtThreeHundredBaud) {
  EXPECT_FALSE(port_->PortOpen());
  EXPECT_EQ(port_->CommPort(), 1);
  EXPECT_EQ(port_->Settings(), "300,n,8,2");
  const Status write = port_->Output("A");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->number, errc::kPortNotOpen);
  EXPECT_EQ(port_->Input().error().number, errc::kPortNotOpen);
  EXPECT_EQ(port_->InBufferCount().error().number, errc::kPortNotOpen);
}

TEST_F(PortTest, OpeningTwiceAndClosingTwiceBothSucceed) {
  Open();
  EXPECT_FALSE(port_->SetPortOpen(true));
  EXPECT_TRUE(port_->PortOpen());
  EXPECT_FALSE(port_->SetPortOpen(false));
  EXPECT_FALSE(port_->SetPortOpen(false));
  EXPECT_FALSE(port_->PortOpen());
  Open();  // and again after a close
}

TEST_F(PortTest, OutputSendsEachCharacterAsTheByteOfItsCode) {
  Open();
  const std::string codes = AllCodes();
  ASSERT_FALSE(port_->Output(codes));
  std::string seen;
  ASSERT_TRUE(PumpUntil([&] {
    seen += pty_.ReadAvailable();
    return seen.size() >= codes.size();
  }));
  EXPECT_EQ(seen, codes);
}

TEST_F(PortTest, EachReceivedByteIsOneNotificationAndOneInput) {
  ReadOnePerNotification();
  Open();
  const std::string codes = AllCodes() + std::string("\0\xff\x01", 3);
  ASSERT_TRUE(pty_.WriteAll(codes));
  ASSERT_TRUE(PumpUntil([&] { return received_.size() >= codes.size(); }));
  RunPasses(50);  // no stray notification once the buffer is empty
  EXPECT_EQ(received_, codes);
  EXPECT_EQ(notifications_, static_cast<int>(codes.size()));
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(port_->Input().value(), "");
}

TEST_F(PortTest, NotificationNeverRunsInsideInput) {
  int depth = 0, deepest = 0;
  port_->SetOnComm([&] {
    deepest = std::max(deepest, ++depth);
    ++notifications_;
    received_ += port_->Input().value();
    --depth;
  });
  Open();
  ASSERT_TRUE(pty_.WriteAll("abcdef"));
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == 6; }));
  EXPECT_EQ(deepest, 1);
}

// The vend flash waits inside its handler; a byte behind it is decoded nested in that wait,
// though no new byte arrives to prompt it.
TEST_F(PortTest, NextByteIsNotifiedInsideAHandlerThatWaits) {
  Open();
  ASSERT_TRUE(pty_.WriteAll("12"));
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 2; }));
  RunPasses(50);  // the notification for these finds no handler and is spent

  QtEventDispatch dispatch;
  bool gaveUp = false;
  QTimer giveUp;  // dies with the test, unlike a free-standing single shot
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] { gaveUp = true; });
  int depth = 0, deepest = 0;
  port_->SetOnComm([&] {
    deepest = std::max(deepest, ++depth);
    const std::string byte = port_->Input().value();
    received_ += byte;
    if (byte == "1") {
      giveUp.start(3000);
      while (received_.find('2') == std::string::npos && !gaveUp) {
        dispatch.DispatchPendingEvents();
      }
    }
    --depth;
  });
  ASSERT_TRUE(pty_.WriteAll("3"));  // the notification that starts it
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == 3 && depth == 0; }));
  EXPECT_EQ(received_, "123");
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(deepest, 2);
}

// During a status query the decoder returns without reading; the bytes wait for the query.
TEST_F(PortTest, AHandlerThatDoesNotReadIsNotNotifiedAgainForTheSameBytes) {
  port_->SetOnComm([&] { ++notifications_; });
  Open();
  ASSERT_TRUE(pty_.WriteAll("abc"));
  ASSERT_TRUE(PumpUntil([&] { return notifications_ >= 1 && Waiting() == 3; }));
  RunPasses(500);
  EXPECT_EQ(notifications_, 1);

  ASSERT_TRUE(pty_.WriteAll("d"));
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 4 && notifications_ >= 2; }));
  RunPasses(500);
  EXPECT_EQ(notifications_, 2);

  // The query takes its reply itself; nothing is left to notify about.
  std::string reply;
  for (int i = 0; i < 4; ++i) reply += port_->Input().value();
  EXPECT_EQ(reply, "abcd");
  RunPasses(50);
  EXPECT_EQ(notifications_, 2);
}

// A status query that timed out leaves its bytes; as it ends the decoder gets them.
TEST_F(PortTest, BytesADecliningHandlerLeftAreOfferedAgain) {
  bool inQuery = true;
  port_->SetOnComm([&] {
    ++notifications_;
    if (!inQuery) received_ += port_->Input().value();
  });
  Open();
  ASSERT_TRUE(pty_.WriteAll("xyz"));
  ASSERT_TRUE(PumpUntil([&] { return notifications_ >= 1 && Waiting() == 3; }));
  RunPasses(50);
  EXPECT_EQ(notifications_, 1);  // nothing offers them while the query holds them
  inQuery = false;
  port_->NotifyUnread();
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == 3; }));
  EXPECT_EQ(received_, "xyz");
}

// A status query can drain the buffer after a notification was posted and before it runs.
TEST_F(PortTest, BytesTakenBeforeTheNotificationRunsAreNotNotified) {
  std::vector<std::string> reads;
  port_->SetOnComm([&] {
    ++notifications_;
    // The first notification takes everything, as the status query reads its four bytes.
    while (Waiting() > 0) reads.push_back(port_->Input().value());
  });
  Open();
  ASSERT_TRUE(pty_.WriteAll("wxyz"));
  ASSERT_TRUE(PumpUntil([&] { return reads.size() == 4; }));
  RunPasses(50);
  EXPECT_EQ(notifications_, 1);
}

TEST_F(PortTest, AFloodIsCountedAndDeliveredInFull) {
  ReadOnePerNotification();
  Open();
  std::string flood(120000, '\0');
  std::mt19937 random(7);
  for (char& c : flood) c = static_cast<char>(random() & 0xff);
  std::string_view unsent = flood;
  ASSERT_TRUE(PumpUntil(
      [&] {
        unsent.remove_prefix(pty_.WriteSome(unsent));
        return received_.size() == flood.size();
      },
      60000));
  EXPECT_EQ(notifications_, static_cast<int>(flood.size()));
  EXPECT_TRUE(received_ == flood);
}

// A stream that fills a read is taken as fast as it comes: a gathering after every read would
// hold a flood back by a window a buffer-full.
TEST_F(PortTest, AFloodIsNotHeldBackByGatherings) {
  UseGatherWindow(2000);
  ReadOnePerNotification();
  Open();
  const std::string flood(200'000, 'f');
  std::string_view unsent = flood;
  // A hundred gatherings of two seconds would take far longer than this.
  ASSERT_TRUE(PumpUntil(
      [&] {
        unsent.remove_prefix(pty_.WriteSome(unsent));
        return received_.size() == flood.size();
      },
      60000))
      << received_.size() << " of " << flood.size();
  EXPECT_TRUE(received_ == flood);
}

// Bytes that come while a gathering is open wait and follow in one go; whatever way they come,
// each is one notification, in the order of the line. Each burst is written as soon as the one
// before it has been taken, so that it lands in the gathering that taking opened. Nothing here
// counts the bytes (which would stop the gathering).
struct Arrival {
  const char* name;
  std::vector<std::string> bursts;
};

class GatheredBytes : public PortTest, public ::testing::WithParamInterface<Arrival> {};

TEST_P(GatheredBytes, ComeOnePerNotificationInOrder) {
  ReadOnePerNotification();
  Open();
  std::string sent;
  for (const std::string& burst : GetParam().bursts) {
    ASSERT_TRUE(pty_.WriteAll(burst));
    sent += burst;
    ASSERT_TRUE(PumpUntil([&] { return received_.size() >= sent.size(); })) << received_;
  }
  RunPasses(50);
  EXPECT_EQ(received_, sent);
  EXPECT_EQ(notifications_, static_cast<int>(sent.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GatheredBytes,
    ::testing::Values(
        // The gathering ends with the one byte that came: nothing follows it to bring it in.
        Arrival{"OneByteInsideAGathering", {"a", "b", "c"}},
        Arrival{"BurstsInsideGatherings", {"a", "bcd", "e", "fghij", std::string("\0\xff", 2)}},
        Arrival{"LongBursts", {std::string(300, 'x'), std::string(500, 'y'), "z"}}),
    vc::testing::RowName());

// At line rate from an adapter, bytes come in bursts: each burst is read once and its bytes are
// notified one by one, in order, in the read's own turn of the loop: no event is posted for the
// read, nor for each byte taken (a handler's read used to post the next notification, and each
// read one more).
TEST_F(PortTest, ABurstPostsTheLoopNothingWhateverItsBytes) {
  ReadOnePerNotification();
  Open();
  PostedCalls posted(port_.get());
  std::string sent;
  constexpr int kBursts = 10;
  for (int burst = 0; burst < kBursts; ++burst) {
    const std::string bytes(20, static_cast<char>('a' + burst));
    ASSERT_TRUE(pty_.WriteAll(bytes));
    sent += bytes;
    ASSERT_TRUE(PumpUntil([&] { return received_.size() >= sent.size(); })) << received_;
  }
  RunPasses(50);
  EXPECT_EQ(received_, sent);
  EXPECT_EQ(notifications_, static_cast<int>(sent.size()));
  EXPECT_EQ(posted.count, 0);
}

// A vend flash waits in its handler; a byte that comes while it waits lands in the gathering its
// own byte opened and is still decoded inside that wait.
TEST_F(PortTest, AByteThatComesDuringAWaitIsNotifiedInsideIt) {
  Open();
  QtEventDispatch dispatch;
  bool gaveUp = false;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] { gaveUp = true; });
  int depth = 0, deepest = 0;
  port_->SetOnComm([&] {
    deepest = std::max(deepest, ++depth);
    const std::string byte = port_->Input().value();
    received_ += byte;
    if (byte == "1") {
      EXPECT_TRUE(pty_.WriteAll("2"));
      giveUp.start(5000);
      while (received_.find('2') == std::string::npos && !gaveUp) dispatch.DispatchPendingEvents();
    }
    --depth;
  });
  ASSERT_TRUE(pty_.WriteAll("1"));
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == 2 && depth == 0; }));
  EXPECT_EQ(received_, "12");
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(deepest, 2);
}

// Bursts that come while a handler waits (a vend flash a second long) are notified inside the
// wait, in order, each in the turn that read it: nothing is posted for them either.
TEST_F(PortTest, BurstsDuringAWaitAreNotifiedInsideItWithNothingPosted) {
  Open();
  QtEventDispatch dispatch;
  constexpr int kBursts = 8;
  const std::string first = "w";
  std::string sent = first;
  for (int burst = 0; burst < kBursts; ++burst)
    sent += std::string(12, static_cast<char>('a' + burst));
  bool gaveUp = false;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] { gaveUp = true; });
  int depth = 0, nested = 0;
  port_->SetOnComm([&] {
    ++depth;
    const std::string byte = port_->Input().value();
    received_ += byte;
    if (depth > 1) ++nested;
    if (byte == first) {
      giveUp.start(10'000);
      for (int burst = 0; burst < kBursts; ++burst) {
        EXPECT_TRUE(pty_.WriteAll(sent.substr(1 + 12 * burst, 12)));
        const std::size_t due = 1 + 12 * (burst + 1);
        while (received_.size() < due && !gaveUp) dispatch.DispatchPendingEvents();
      }
    }
    --depth;
  });
  PostedCalls posted(port_.get());
  ASSERT_TRUE(pty_.WriteAll(first));
  ASSERT_TRUE(PumpUntil([&] { return received_.size() == sent.size() && depth == 0; }))
      << received_;
  EXPECT_EQ(received_, sent);
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(nested, 12 * kBursts);
  EXPECT_EQ(posted.count, 0);
}

// Closing the port in the middle of a gathering and opening it again leaves a line that reads:
// the gathering ends on the new line without touching what the old one left behind.
TEST_F(PortTest, APortReopenedDuringAGatheringStillReads) {
  UseGatherWindow(300);
  ReadOnePerNotification();
  Open();
  ASSERT_TRUE(pty_.WriteAll("a"));
  ASSERT_TRUE(PumpUntil([&] { return received_ == "a"; }));
  ASSERT_FALSE(port_->SetPortOpen(false));
  Open();
  for (const char* byte : {"b", "c"}) {
    ASSERT_TRUE(pty_.WriteAll(byte));
    ASSERT_TRUE(PumpUntil([&] { return received_.back() == *byte; })) << received_;
  }
  RunPasses(50);
  EXPECT_EQ(received_, "abc");
  EXPECT_EQ(notifications_, 3);
}

// The status query counts the bytes until exactly four have come: while anyone counts, each byte
// is taken as it arrives, however long a gathering would hold it.
TEST_F(PortTest, ACountingReaderSeesEachByteAsItArrives) {
  UseGatherWindow(60'000);
  port_->SetOnComm([&] { ++notifications_; });  // the decoder, declining during the query
  Open();
  ASSERT_EQ(Waiting(), 0);
  const std::string reply = std::string("\xb6\x00\x04", 3) + '\0';
  for (std::size_t n = 1; n <= reply.size(); ++n) {
    ASSERT_TRUE(pty_.WriteAll(reply.substr(n - 1, 1)));
    ASSERT_TRUE(PumpUntil([&] { return Waiting() == static_cast<int>(n); })) << n;
  }
  std::string taken;
  for (std::size_t i = 0; i < reply.size(); ++i) taken += port_->Input().value();
  EXPECT_EQ(taken, reply);
  port_->NotifyUnread();
}

TEST_F(PortTest, ClosingDiscardsWhatWasNotRead) {
  Open();
  ASSERT_TRUE(pty_.WriteAll("abc"));
  ASSERT_TRUE(PumpUntil([&] { return Waiting() == 3; }));
  ASSERT_FALSE(port_->SetPortOpen(false));
  Open();
  EXPECT_EQ(Waiting(), 0);
}

TEST_F(PortTest, PortNumbersOutsideOneTo255AreRefused) {
  for (int16_t number : {0, 256, -1}) {
    const Status status = port_->SetCommPort(number);
    ASSERT_TRUE(status) << number;
    EXPECT_EQ(status->number, errc::kInvalidPortNumber);
    EXPECT_EQ(port_->CommPort(), 1);
  }
  for (int16_t number : {255, 2, 1}) {
    EXPECT_FALSE(port_->SetCommPort(number)) << number;
    EXPECT_EQ(port_->CommPort(), number);
  }
}

TEST_F(PortTest, PortNumberCannotChangeWhileOpen) {
  Open();
  const Status status = port_->SetCommPort(2);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->number, errc::kPortAlreadyOpen);
  EXPECT_EQ(port_->CommPort(), 1);
}

TEST_F(PortTest, RefusedSettingsNameTheTextAndChangeNothing) {
  for (bool open : {false, true}) {
    if (open) Open();
    for (const char* text : {"", "9600", "9600,x,8,1", "abc,n,8,1", "9600,n,9,1"}) {
      SCOPED_TRACE(std::string("\"") + text + "\" open " + (open ? "yes" : "no"));
      const Status status = port_->SetSettings(text);
      ASSERT_TRUE(status);
      EXPECT_EQ(status->number, errc::kInvalidPropertyValue);
      EXPECT_NE(status->description.find(std::string("\"") + text + "\""), std::string::npos)
          << status->description;
      EXPECT_EQ(port_->Settings(), "300,n,8,2");
    }
  }
}

TEST_F(PortTest, AcceptedSettingsReadBackAndReachTheOpenLineAtOnce) {
  struct Case {
    const char* text;
    speed_t speed;
    bool twoStopBits;
  };
  const Case cases[] = {
      {"9600,n,8,1", B9600, false},  {"19200,n,8,1", B19200, false}, {"300,n,8,2", B300, true},
      {"19200,N,8,2", B19200, true}, {"9600,n,8,2", B9600, true},    {"300,n,8,1", B300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(port_->SetSettings(c.text));
    EXPECT_EQ(port_->Settings(), c.text);
  }
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(port_->SetSettings(c.text));
    EXPECT_EQ(port_->Settings(), c.text);
    const termios line = pty_.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ((line.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
    EXPECT_EQ((line.c_cflag & PARENB) != 0, false);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStopBits);
  }
}

// A pseudo-terminal keeps only speed and stop bits (it forces 8 data bits, no parity).
TEST_F(PortTest, OpeningAppliesTheSettings) {
  Open();
  termios line = pty_.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B300));
  EXPECT_TRUE(line.c_cflag & CSTOPB);
  ASSERT_FALSE(port_->SetPortOpen(false));

  ASSERT_FALSE(port_->SetSettings("19200,n,8,1"));
  Open();
  line = pty_.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
  EXPECT_FALSE(line.c_cflag & CSTOPB);
}

TEST_F(PortTest, DevicePathFollowsTheComLinkOrFallsBackToTheSystemName) {
  const std::string dir = dir_.path().toStdString();
  EXPECT_EQ(DevicePathFor(1, dir), pty_.SlavePath());
  EXPECT_EQ(DevicePathFor(2, dir), "/dev/ttyS1");
  EXPECT_EQ(DevicePathFor(4, dir), "/dev/ttyS3");
  EXPECT_EQ(port_->DevicePath(), pty_.SlavePath());
}

TEST_F(PortTest, AMissingDeviceIsNotAvailableAndNamed) {
  // A link left behind by an unplugged adapter.
  ASSERT_EQ(::symlink("/dev/vc-no-such-tty", dir_.filePath("com3").toLocal8Bit().constData()), 0);
  ASSERT_FALSE(port_->SetCommPort(3));
  const Status status = port_->SetPortOpen(true);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->number, errc::kPortNotAvailable);
  EXPECT_NE(status->description.find("/dev/vc-no-such-tty"), std::string::npos)
      << status->description;
  EXPECT_FALSE(port_->PortOpen());
}

TEST_F(PortTest, ADeviceAlreadyHeldIsInUseAndNamed) {
  Open();
  QtSerialPort second(dir_.path().toStdString());
  const Status status = second.SetPortOpen(true);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->number, errc::kPortInUse);
  EXPECT_NE(status->description.find(pty_.SlavePath()), std::string::npos) << status->description;
  EXPECT_FALSE(second.PortOpen());
  EXPECT_TRUE(port_->PortOpen());

  // The holder keeps a working line, and the device is free again once it lets go.
  ASSERT_FALSE(port_->Output("k"));
  ASSERT_TRUE(PumpUntil([&] { return pty_.ReadAvailable() == "k"; }));
  ASSERT_FALSE(port_->SetPortOpen(false));
  EXPECT_FALSE(second.SetPortOpen(true));
}

// Terminal programs that do not use lock files lock the device itself.
TEST_F(PortTest, ADeviceLockedByAnotherProgramIsInUse) {
  const int other = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const Status status = port_->SetPortOpen(true);
  ::close(other);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->number, errc::kPortInUse);
  EXPECT_FALSE(port_->PortOpen());
}

// The far end going away, found by a read (nothing to send) or by a write.
struct LossCase {
  const char* name;
  bool foundByWrite;
};

class LineLossTest : public PortTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LineLossTest, ThePortClosesOnceWithoutSpinning) {
  const bool foundByWrite = GetParam().foundByWrite;
  QSignalSpy lost(port_.get(), &QtSerialPort::lineLost);
  Open();
  pty_.CloseMaster();
  if (foundByWrite) static_cast<void>(port_->Output("abc"));
  ASSERT_TRUE(PumpUntil([&] { return lost.count() >= 1; }));
  EXPECT_FALSE(port_->PortOpen());
  EXPECT_NE(lost.at(0).at(0).value<std::string>().find(pty_.SlavePath()), std::string::npos);

  // A port still polling a dead descriptor would make every dispatch return at once.
  QtEventDispatch dispatch;
  bool guardFired = false;
  QTimer::singleShot(100, [&] { guardFired = true; });
  int dispatches = 0;
  while (!guardFired) {
    dispatch.DispatchPendingEvents();
    ++dispatches;
  }
  EXPECT_LT(dispatches, 50);
  EXPECT_EQ(lost.count(), 1);

  const Status write = port_->Output("x");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->number, errc::kPortNotOpen);
  EXPECT_FALSE(port_->Input());
  EXPECT_FALSE(port_->InBufferCount());
  EXPECT_FALSE(port_->SetPortOpen(false));
  EXPECT_EQ(lost.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(FoundBy, LineLossTest,
                         ::testing::Values(LossCase{"Read", false}, LossCase{"Write", true}),
                         vc::testing::RowName());

}  // namespace
}  // namespace vc
