// A line that goes away and the port that watches for its device to come back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "console/port/qt_serial_port.h"
#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/qt_app.h"

namespace vc {
namespace {

using harness::PtyPair;
using testing::PumpUntil;
using testing::TestApp;
using vc::testing::PrintTo;

// Short, so that a test sees many looks at the device in little time.
constexpr int kWatchMs = 20;

// Waits for the absence of something: runs the loop until a timer of `ms` has fired.
void PumpFor(int ms) {
  QTimer over;
  over.setSingleShot(true);
  over.start(ms);
  ASSERT_TRUE(PumpUntil([&] { return !over.isActive(); }, ms + 5000));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Port 1 of a scratch directory, open on the pseudo-terminal `first_` at 19200,n,8,1, and a
// second pseudo-terminal to come back as.
//
// Pseudo-terminal numbers are handed out again at once: another test on the machine may get the
// number of a closed one, and a watching port would take that line. So the tests point the link
// away before they close the first line, and the watch never sees the first device's path again.
class LineReturnTest : public ::testing::Test {
 protected:
  LineReturnTest() {
    TestApp();
    EXPECT_TRUE(dir_.isValid());
    UseWatchInterval(kWatchMs);
  }

  // A port that looks for a lost line's device every `ms`, in place of the one made.
  void UseWatchInterval(int ms) {
    port_ = std::make_unique<QtSerialPort>(dir_.path().toStdString(),
                                           SerialPortTiming{.returnWatchMs = ms});
    port_->SetOnComm([this] { received_ += port_->Input().value_or(""); });
    lost_.emplace(port_.get(), &QtSerialPort::lineLost);
    back_.emplace(port_.get(), &QtSerialPort::lineBack);
  }

  std::string PathOf(const char* name) const { return dir_.filePath(name).toStdString(); }

  // Makes `name` in the directory a link to `target`, replacing what was there in one step.
  bool Link(const char* name, const std::string& target) const {
    const std::string temporary = PathOf(name) + ".new";
    ::unlink(temporary.c_str());
    return ::symlink(target.c_str(), temporary.c_str()) == 0 &&
           ::rename(temporary.c_str(), PathOf(name).c_str()) == 0;
  }

  void Open() {
    ASSERT_FALSE(port_->SetSettings("19200,n,8,1"));
    const Status status = port_->SetPortOpen(true);
    ASSERT_FALSE(status) << status->description;
    ASSERT_TRUE(port_->PortOpen());
  }

  // The first line goes away; returns once the port has said so.
  void LoseFirst() {
    first_.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return lost_->count() >= 1; }));
    EXPECT_FALSE(port_->PortOpen());
  }

  // Whether the port is open on `second_`, with the settings it had: bytes go both ways.
  void ExpectOpenOnSecond() {
    ASSERT_TRUE(port_->PortOpen());
    EXPECT_EQ(port_->Settings(), "19200,n,8,1");
    const termios line = second_.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
    EXPECT_FALSE(line.c_cflag & CSTOPB);
    ASSERT_FALSE(port_->Output("k"));
    std::string seen;
    EXPECT_TRUE(PumpUntil([&] { return (seen += second_.ReadAvailable()) == "k"; })) << seen;
    ASSERT_TRUE(second_.WriteAll("z"));
    EXPECT_TRUE(PumpUntil([&] { return received_ == "z"; })) << received_;
  }

  QTemporaryDir dir_;
  PtyPair first_, second_;
  std::unique_ptr<QtSerialPort> port_;
  std::optional<QSignalSpy> lost_, back_;
  std::string received_;
};

// How the device shows up again: com1 itself pointed at another device (an operator re-linking
// it to the adapter's new name), or the path com1 names coming back (the same /dev node).
enum class Way { RePointedWhileAway, RePointedBeforeTheLoss, SamePathComesBack };

struct Return {
  const char* name;
  Way way;
};

class DeviceReturns : public LineReturnTest, public ::testing::WithParamInterface<Return> {};

TEST_P(DeviceReturns, PortReopensWithItsSettingsAndSaysSoOnce) {
  const Way way = GetParam().way;
  if (way == Way::SamePathComesBack) {
    ASSERT_TRUE(Link("line", first_.SlavePath()));
    ASSERT_TRUE(Link("com1", PathOf("line")));
  } else {
    ASSERT_TRUE(Link("com1", first_.SlavePath()));
  }
  ASSERT_NO_FATAL_FAILURE(Open());

  switch (way) {
    case Way::RePointedWhileAway:
      ASSERT_TRUE(Link("com1", PathOf("unplugged")));
      break;
    case Way::RePointedBeforeTheLoss:
      ASSERT_TRUE(Link("com1", second_.SlavePath()));
      break;
    case Way::SamePathComesBack:
      ASSERT_EQ(::unlink(PathOf("line").c_str()), 0);
      break;
  }
  ASSERT_NO_FATAL_FAILURE(LoseFirst());
  ASSERT_EQ(lost_->count(), 1);
  const std::string loss = lost_->at(0).at(0).value<std::string>();
  EXPECT_TRUE(Contains(loss, "port 1 (" + first_.SlavePath() + ", link " + PathOf("com1") +
                                 ") lost: the device disappeared"))
      << loss;

  if (way != Way::RePointedBeforeTheLoss) {
    // Many looks at a device that is not there change nothing and say nothing.
    ASSERT_NO_FATAL_FAILURE(PumpFor(10 * kWatchMs));
    EXPECT_FALSE(port_->PortOpen());
    EXPECT_EQ(back_->count(), 0);
    EXPECT_TRUE(port_->Output("x")) << "a write to the lost line must be refused";
    ASSERT_TRUE(way == Way::SamePathComesBack ? Link("line", second_.SlavePath())
                                              : Link("com1", second_.SlavePath()));
  }

  ASSERT_TRUE(PumpUntil([&] { return back_->count() >= 1; }));
  const std::string back = back_->at(0).at(0).value<std::string>();
  EXPECT_TRUE(
      Contains(back, "port 1 (" + second_.SlavePath() + ", link " + PathOf("com1") + ") back"))
      << back;
  EXPECT_TRUE(Contains(back, "19200,n,8,1")) << back;
  ASSERT_NO_FATAL_FAILURE(ExpectOpenOnSecond());
  // The watch is over: many more of its intervals bring no second return.
  ASSERT_NO_FATAL_FAILURE(PumpFor(10 * kWatchMs));
  EXPECT_TRUE(port_->PortOpen());
  EXPECT_EQ(lost_->count(), 1);
  EXPECT_EQ(back_->count(), 1);
  EXPECT_EQ(port_->CommPort(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeviceReturns,
                         ::testing::Values(Return{"RePointedWhileAway", Way::RePointedWhileAway},
                                           Return{"RePointedBeforeTheLoss",
                                                  Way::RePointedBeforeTheLoss},
                                           Return{"SamePathComesBack", Way::SamePathComesBack}),
                         vc::testing::RowName());

// A device given for the run (--device, a by-id link say) wins over com1 whatever the number, and
// after a loss it is the one watched: com1 leading to a live line all along changes nothing, and
// the line comes back when the given link leads to a device again.
TEST_F(LineReturnTest, AGivenDeviceIsOpenedAndWatchedInsteadOfComN) {
  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  ASSERT_TRUE(Link("by-id", first_.SlavePath()));
  port_->SetDeviceOverride(PathOf("by-id"));
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(port_->DevicePath(), first_.SlavePath());

  ASSERT_TRUE(Link("by-id", PathOf("unplugged")));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());
  const std::string loss = lost_->at(0).at(0).value<std::string>();
  EXPECT_TRUE(
      Contains(loss, "port 1 (" + first_.SlavePath() + ", link " + PathOf("by-id") + ") lost"))
      << loss;
  ASSERT_NO_FATAL_FAILURE(PumpFor(10 * kWatchMs));
  EXPECT_FALSE(port_->PortOpen()) << "reopened through com1";

  ASSERT_TRUE(Link("by-id", second_.SlavePath()));
  ASSERT_TRUE(PumpUntil([&] { return back_->count() >= 1; }));
  const std::string back = back_->at(0).at(0).value<std::string>();
  EXPECT_TRUE(
      Contains(back, "port 1 (" + second_.SlavePath() + ", link " + PathOf("by-id") + ") back"))
      << back;
  ASSERT_NO_FATAL_FAILURE(ExpectOpenOnSecond());
}

// The device is back but someone else holds it: the port keeps looking without a word, and takes
// the line once it is free.
TEST_F(LineReturnTest, ADeviceBackButBusyIsTakenOnceItIsFree) {
  ASSERT_TRUE(Link("com1", first_.SlavePath()));
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Link("com1", PathOf("unplugged")));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());

  const int holder = ::open(second_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  PumpFor(10 * kWatchMs);
  const bool openedWhileHeld = port_->PortOpen();
  ::close(holder);
  EXPECT_FALSE(openedWhileHeld);
  EXPECT_EQ(back_->count(), 0);
  EXPECT_EQ(lost_->count(), 1);

  ASSERT_TRUE(PumpUntil([&] { return back_->count() >= 1; }));
  ASSERT_NO_FATAL_FAILURE(ExpectOpenOnSecond());
}

// Once the program itself opens, closes or renumbers the port, the watch is over: a device that
// turns up later is left alone.
enum class Call { CloseWhileAway, OpenWhileAway, RenumberWhileAway, CloseFromTheLossSignal };

struct Explicit {
  const char* name;
  Call call;
};

class ExplicitCall : public LineReturnTest, public ::testing::WithParamInterface<Explicit> {};

TEST_P(ExplicitCall, EndsTheWatch) {
  const Call call = GetParam().call;
  ASSERT_TRUE(Link("com1", first_.SlavePath()));
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Link("com1", PathOf("unplugged")));
  if (call == Call::CloseFromTheLossSignal) {
    QObject::connect(port_.get(), &QtSerialPort::lineLost,
                     [this] { EXPECT_FALSE(port_->SetPortOpen(false)); });
  }
  ASSERT_NO_FATAL_FAILURE(LoseFirst());

  switch (call) {
    case Call::CloseWhileAway:
      EXPECT_FALSE(port_->SetPortOpen(false));
      break;
    case Call::OpenWhileAway: {
      const Status status = port_->SetPortOpen(true);
      ASSERT_TRUE(status);
      EXPECT_EQ(status->number, errc::kPortNotAvailable);
      break;
    }
    case Call::RenumberWhileAway:
      EXPECT_FALSE(port_->SetCommPort(1));
      break;
    case Call::CloseFromTheLossSignal:
      break;
  }

  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  ASSERT_NO_FATAL_FAILURE(PumpFor(10 * kWatchMs));
  EXPECT_FALSE(port_->PortOpen());
  EXPECT_EQ(back_->count(), 0);
  EXPECT_EQ(lost_->count(), 1);
  EXPECT_EQ(second_.ReadAvailable(), "") << "the port wrote to a device it was not told to open";

  // The program opens it when it chooses to.
  ASSERT_FALSE(port_->SetPortOpen(true));
  ASSERT_NO_FATAL_FAILURE(ExpectOpenOnSecond());
  EXPECT_EQ(back_->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, ExplicitCall,
                         ::testing::Values(Explicit{"CloseWhileAway", Call::CloseWhileAway},
                                           Explicit{"OpenWhileAway", Call::OpenWhileAway},
                                           Explicit{"RenumberWhileAway", Call::RenumberWhileAway},
                                           Explicit{"CloseFromTheLossSignal",
                                                    Call::CloseFromTheLossSignal}),
                         vc::testing::RowName());

// A port told not to watch stays closed after a loss, as a port did before there was a watch.
TEST_F(LineReturnTest, WithoutAWatchIntervalTheLostPortStaysClosed) {
  UseWatchInterval(0);
  ASSERT_TRUE(Link("com1", first_.SlavePath()));
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Link("com1", second_.SlavePath()));
  ASSERT_NO_FATAL_FAILURE(LoseFirst());
  ASSERT_NO_FATAL_FAILURE(PumpFor(10 * kWatchMs));
  EXPECT_FALSE(port_->PortOpen());
  EXPECT_EQ(back_->count(), 0);
}

}  // namespace
}  // namespace vc
