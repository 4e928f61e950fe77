// The port as a record hears of it: each opening, failure to open, closing and change of settings
// on an open port the program asked for is one line of `changed`; bytes that never left at a
// close are `trouble`; a terminal that belongs to a session is never opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/port/qt_serial_port.h"
#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/qt_app.h"
#include "tests/support/session_on_terminal.h"

namespace vc {
namespace {

using harness::PtyPair;
using testing::PumpUntil;
using testing::SessionOnTerminal;
using testing::TestApp;
using vc::testing::PrintTo;

// com1 and com2 lead to pseudo-terminals, com3 is a link to nowhere.
struct Bench {
  Bench() {
    TestApp();
    EXPECT_TRUE(first.LinkSlaveAs(dir.filePath("com1").toStdString()));
    EXPECT_TRUE(second.LinkSlaveAs(dir.filePath("com2").toStdString()));
    EXPECT_EQ(::symlink("/dev/validator-gone", dir.filePath("com3").toLocal8Bit().constData()), 0);
    port = std::make_unique<QtSerialPort>(dir.path().toStdString(),
                                          SerialPortTiming{.returnWatchMs = 0});
  }
  std::string Device(const PtyPair& pty, int number) const {
    return pty.SlavePath() + " (link " +
           dir.filePath(QStringLiteral("com%1").arg(number)).toStdString() + ")";
  }

  QTemporaryDir dir;
  PtyPair first;
  PtyPair second;
  std::unique_ptr<QtSerialPort> port;
};

struct ChangeCase {
  const char* name;
  std::function<void(SerialPort&)> before;  // not told: the record starts after it
  std::function<void(SerialPort&)> act;
  std::function<std::vector<std::string>(const Bench&)> notes;
};

class PortChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PortChanges, EachChangeIsToldOnce) {
  Bench bench;
  SerialPort& port = *bench.port;
  ASSERT_FALSE(port.SetSettings("9600,n,8,1"));
  if (GetParam().before) GetParam().before(port);
  std::vector<std::string> notes;
  QObject::connect(bench.port.get(), &QtSerialPort::changed,
                   [&notes](const std::string& note) { notes.push_back(note); });
  GetParam().act(port);
  EXPECT_EQ(notes, GetParam().notes(bench));
}

void Open(SerialPort& port) { ASSERT_FALSE(port.SetPortOpen(true)); }

INSTANTIATE_TEST_SUITE_P(
    Table, PortChanges,
    ::testing::Values(
        ChangeCase{"Opened",
                   {},
                   [](SerialPort& p) { (void)p.SetPortOpen(true); },
                   [](const Bench& b) {
                     return std::vector<std::string>{"port 1 opened: " + b.Device(b.first, 1) +
                                                     ", 9600,n,8,1"};
                   }},
        ChangeCase{"OpenRefused", [](SerialPort& p) { ASSERT_FALSE(p.SetCommPort(3)); },
                   [](SerialPort& p) { (void)p.SetPortOpen(true); },
                   [](const Bench&) {
                     return std::vector<std::string>{
                         "port 3 could not be opened: Serial port /dev/validator-gone not found"};
                   }},
        ChangeCase{"ClosedOnce", Open,
                   [](SerialPort& p) {
                     (void)p.SetPortOpen(false);
                     (void)p.SetPortOpen(false);
                   },
                   [](const Bench&) { return std::vector<std::string>{"port 1 closed"}; }},
        ChangeCase{"OpeningAnOpenPortIsNoChange", Open,
                   [](SerialPort& p) { (void)p.SetPortOpen(true); },
                   [](const Bench&) { return std::vector<std::string>{}; }},
        ChangeCase{"SettingsOnAnOpenPort", Open,
                   [](SerialPort& p) {
                     (void)p.SetSettings("19200,n,8,1");
                     (void)p.SetSettings("19200,n,8,1");
                   },
                   [](const Bench&) {
                     return std::vector<std::string>{"port 1 settings now 19200,n,8,1"};
                   }},
        ChangeCase{"SettingsRefusedOnAnOpenPort", Open,
                   [](SerialPort& p) { (void)p.SetSettings("fast"); },
                   [](const Bench&) {
                     return std::vector<std::string>{
                         "port 1 refused the settings fast: Invalid line settings \"fast\": "
                         "expected baud rate, parity, data bits and stop bits, such as "
                         "\"9600,n,8,1\""};
                   }},
        // They show with the next opening.
        ChangeCase{"SettingsOnAClosedPort",
                   {},
                   [](SerialPort& p) {
                     (void)p.SetSettings("19200,n,8,1");
                     (void)p.SetSettings("fast");
                     (void)p.SetCommPort(2);
                   },
                   [](const Bench&) { return std::vector<std::string>{}; }},
        // The options dialog's way of changing the port.
        ChangeCase{"PortChanged", Open,
                   [](SerialPort& p) {
                     (void)p.SetPortOpen(false);
                     (void)p.SetCommPort(2);
                     (void)p.SetPortOpen(true);
                     (void)p.SetSettings("19200,n,8,1");
                   },
                   [](const Bench& b) {
                     return std::vector<std::string>{
                         "port 1 closed",
                         "port 2 opened: " + b.Device(b.second, 2) + ", 9600,n,8,1",
                         "port 2 settings now 19200,n,8,1"};
                   }}),
    vc::testing::RowName());

TEST(PortChangesTest, KeepsWhyTheLastOpeningFailedUntilOneSucceeds) {
  Bench bench;
  ASSERT_FALSE(bench.port->SetCommPort(3));
  EXPECT_TRUE(bench.port->SetPortOpen(true));
  EXPECT_EQ(bench.port->OpenFailure(), "Serial port /dev/validator-gone not found");
  ASSERT_FALSE(bench.port->SetCommPort(1));
  EXPECT_FALSE(bench.port->SetPortOpen(true));
  EXPECT_EQ(bench.port->OpenFailure(), "");
}

// What was written goes out before the port closes, however soon the close comes: the console
// logs a Send line for it.
TEST(PortClose, SendsWhatWasWrittenBeforeClosing) {
  Bench bench;
  ASSERT_FALSE(bench.port->SetSettings("9600,n,8,1"));
  ASSERT_FALSE(bench.port->SetPortOpen(true));
  QSignalSpy trouble(bench.port.get(), &QtSerialPort::trouble);
  ASSERT_FALSE(bench.port->Output("\x87"));
  ASSERT_FALSE(bench.port->SetPortOpen(false));
  EXPECT_EQ(bench.first.ReadAvailable(), "\x87");
  EXPECT_EQ(trouble.count(), 0);
}

// A far end that takes nothing more: the close waits no longer than the bytes' time on the line
// plus a margin, and says how many never left.
TEST(PortClose, TellsWhatTheLineWouldNotTake) {
  Bench bench;
  // Output suspended, as by a far end's XOFF, through a descriptor of the test's own, opened
  // before the port takes the device for itself.
  const int stopper = ::open(bench.first.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(stopper, 0);
  ASSERT_FALSE(bench.port->SetSettings("9600,n,8,1"));
  ASSERT_FALSE(bench.port->SetPortOpen(true));
  ASSERT_EQ(::tcflow(stopper, TCOOFF), 0);
  QSignalSpy trouble(bench.port.get(), &QtSerialPort::trouble);
  ASSERT_FALSE(bench.port->Output("abc"));
  ASSERT_FALSE(bench.port->SetPortOpen(false));
  ::close(stopper);
  ASSERT_EQ(trouble.count(), 1);
  const std::string said = trouble.at(0).at(0).value<std::string>();
  EXPECT_EQ(said, "port 1 (" + bench.first.SlavePath() + ", link " +
                      bench.dir.filePath("com1").toStdString() +
                      ") closed with 3 bytes written but not sent: the line did not take them "
                      "in time");
  EXPECT_FALSE(bench.port->PortOpen());
}

TEST(PortOpen, RefusesTheTerminalOfASessionAndLeavesItUntouched) {
  Bench bench;
  termios before = bench.first.SlaveTermios();
  cfsetspeed(&before, B38400);
  ASSERT_EQ(::tcsetattr(bench.first.Master(), TCSANOW, &before), 0);
  const SessionOnTerminal shell(bench.first.SlavePath());
  ASSERT_TRUE(shell.Started());
  ASSERT_FALSE(bench.port->SetSettings("9600,n,8,1"));
  const Status refused = bench.port->SetPortOpen(true);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->description.find("is the terminal of a running session"), std::string::npos)
      << refused->description;
  EXPECT_NE(refused->description.find("process " + std::to_string(shell.pid())), std::string::npos)
      << refused->description;
  EXPECT_FALSE(bench.port->PortOpen());
  const termios after = bench.first.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), B38400);
  EXPECT_EQ(bench.first.ReadAvailable(), "");
}

}  // namespace
}  // namespace vc
