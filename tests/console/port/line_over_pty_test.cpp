// The main window model over the real serial port, timer and event dispatch, talking to a peer on
// a pseudo-terminal: floods, and the line going away in the middle of a wait.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "console/main_window/main_window_model.h"
#include "console/port/qt_dispatch.h"
#include "console/port/qt_serial_port.h"
#include "console/port/qt_timer.h"
#include "harness/pty_pair.h"
#include "protocol/message_set.h"
#include "tests/support/main_window_model_builder.h"
#include "tests/support/qt_app.h"

namespace vc::testing {

using harness::PtyPair;
namespace {

class LineOverPty : public ::testing::Test {
 protected:
  LineOverPty() {
    pty.LinkSlaveAs(fakes.dir / "com1");
    std::ofstream(fakes.CfgPath(), std::ios::binary) << "COMM=1\r\nSETTINGS=19200,n,8,1\r\n";
    main.Load();
  }

  // Everything the console sent so far.
  std::string Sent() { return sent += pty.ReadAvailable(); }

  TestApplication& app = TestApp();
  MainWindowModelBuilder fakes;
  PtyPair pty;
  // Lines lost here stay lost: a freed pseudo-terminal number is soon another test's line.
  QtSerialPort port{fakes.dir.path(), {.returnWatchMs = 0}};
  QtOneShotTimer timer{1000, true};
  QtEventDispatch dispatch;
  MainWindowModel main{fakes.UsePort(port).UseTimer(timer).UseDispatch(dispatch).Platform()};
  RecordingBoxes& boxes = fakes.boxes;
  FakeEnd& end = fakes.end;
  std::string sent;
};

TEST_F(LineOverPty, OpensThePortFromTheSettingsFile) {
  ASSERT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
  EXPECT_EQ(main.statusBar.Panel1(), "Port 1: enabled : Baud rate = 19200");
}

TEST_F(LineOverPty, FloodIsDecodedOneLinePerByteInOrderWithFlatNesting) {
  constexpr std::size_t kBytes = 100'000;
  std::mt19937 random(20261216);
  std::string bytes(kBytes, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
  // Keep the last byte from being a vend, so the test ends without waiting out a flash.
  bytes.back() = static_cast<char>(200);

  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::string_view rest(bytes);
    while (!rest.empty()) {
      const ssize_t n = ::write(pty.Master(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
      } else {
        pollfd p{pty.Master(), POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
      }
    }
    written = true;
  });
  const bool done =
      PumpUntil([&] { return written && main.monitor.Log.PartCount() >= kBytes + 1; }, 120'000);
  writer.join();
  ASSERT_TRUE(done) << "lines: " << main.monitor.Log.PartCount() - 1;

  const MonitorLog& log = main.monitor.Log;
  ASSERT_EQ(log.PartCount(), kBytes + 1);
  // Newest on top: the last byte sent is line 0.
  for (std::size_t i = 0; i < kBytes; ++i) {
    const auto code = static_cast<uint8_t>(bytes[kBytes - 1 - i]);
    ASSERT_EQ(log.Part(i), ClassifyEvent(code).line) << "line " << i;
  }
  // Busy and ready among random bytes: the lock-out follows whichever came last.
  const auto lastLock = bytes.find_last_of(std::string{char(120), char(121)});
  if (lastLock != std::string::npos) {
    EXPECT_EQ(main.busyLabel.Visible(), static_cast<uint8_t>(bytes[lastLock]) == 120);
  }
}

TEST_F(LineOverPty, LineLostDuringAVendFlashEndsTheFlashQuietly) {
  // Once the lamp is red the flash is waiting, nested in the decoder; the peer goes away inside.
  bool closedInside = false;
  main.vendLamps[4].Observe([&] {
    if (main.vendLamps[4].FillColour() != kLampRed) return;
    QTimer::singleShot(0, [&] {
      pty.CloseMaster();
      closedInside = main.Decoder().FlashDepth() == 1;
    });
  });
  ASSERT_TRUE(pty.WriteAll(std::string(1, char(5))));
  ASSERT_TRUE(PumpUntil([&] { return main.vendLamps[4].FillColour() == kLampBlack; }));
  EXPECT_TRUE(closedInside);
  ASSERT_TRUE(PumpUntil([&] { return !port.PortOpen(); }));
  main.inhibitBoxes[0].OperatorClick();  // swallowed write, logged all the same
  EXPECT_EQ(main.monitor.Log.Part(0), "Send 131  - Inhibit Channel 1");
}

TEST_F(LineOverPty, LineLostDuringAStatusQueryEndsInATimeout) {
  QTimer::singleShot(50, [&] { pty.CloseMaster(); });
  main.checkStatusButton.OperatorClick();
  EXPECT_EQ(main.monitor.Log.Part(0), "Timeout - no reply ");
  EXPECT_FALSE(main.Core().InStatusQuery);
  ASSERT_TRUE(PumpUntil([&] { return !port.PortOpen(); }));
}

TEST_F(LineOverPty, StatusReplyFromThePeerTicksTheBoxes) {
  // The peer answers once it has seen the 182.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (Sent().find(char(182)) != std::string::npos) {
      answer.stop();
      pty.WriteAll(std::string{char(182), char(1), char(128), char(0)});
    }
  });
  answer.start(5);
  main.checkStatusButton.OperatorClick();
  EXPECT_EQ(main.monitor.Log.Part(0), "Escrow Status 0");
  EXPECT_EQ(main.inhibitBoxes[7].Value(), CheckState::Ticked);
  EXPECT_EQ(main.inhibitBoxes[8].Value(), CheckState::Ticked);
}

TEST_F(LineOverPty, QuitInsideAFlashSavesOnceAndEnds) {
  ASSERT_TRUE(pty.WriteAll(std::string(1, char(2))));
  QTimer::singleShot(100, [&] { main.quitItem.OperatorClick(); });
  ASSERT_TRUE(PumpUntil([&] { return end.ends == 1; }));
  EXPECT_EQ(main.vendLamps[1].FillColour(), kLampRed);  // nothing after the wait ran
  std::ifstream cfg(fakes.CfgPath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(cfg)), {});
  EXPECT_EQ(text.rfind("COMM=1\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=0\r\n", 0), 0u);
  EXPECT_FALSE(port.PortOpen());
}

}  // namespace
}  // namespace vc::testing
