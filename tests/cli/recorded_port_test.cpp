// The port as the session record sees it: each opening, failure to open, closing and change of
// settings on an open port is one note; everything else passes through untold.
#include "ui/record/recorded_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace vc {
namespace {

using testing::FakePort;

struct PortCase {
  const char* name;
  std::function<void(FakePort&)> before;  // the port's state before recording starts
  std::function<void(SerialPort&)> act;
  // The full list expected, in order; an empty one says that the actions must leave no note.
  std::vector<std::string> notes;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class RecordedPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(RecordedPortTest, TellsEachChangeOnceAndPassesEveryCallOn) {
  FakePort inner;
  // Runs on the fake before the recorder exists, so a port opened here gives no note. An empty
  // function leaves the fake as it starts; calling one would throw.
  if (GetParam().before) GetParam().before(inner);
  // Turns a port number into the device name that the opening note shows: 3 gives /dev/dev3.
  RecordedPort port(inner, [](int16_t n) { return "/dev/dev" + std::to_string(n); });
  std::vector<std::string> notes;
  port.SetNote([&notes](std::string_view text) { notes.emplace_back(text); });
  GetParam().act(port);
  // Comparing whole lists catches a doubled or misplaced note as well as a missing one.
  EXPECT_EQ(notes, GetParam().notes);
}

// Rows that never choose a number expect port 1, where the fake starts. Some repeat an action to
// check that it is told once: closing twice gives one "port 1 closed", and 19200,n,8,1 set twice
// gives one settings note.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedPortTest,
    ::testing::Values(PortCase{"Opened",
                               {},
                               [](SerialPort& p) {
                                 (void)p.SetCommPort(3);
                                 (void)p.SetSettings("9600,n,8,1");
                                 (void)p.SetPortOpen(true);
                               },
                               {"port 3 opened: /dev/dev3, 9600,n,8,1"}},
                      PortCase{"OpenRefused",
                               [](FakePort& f) { f.heldPorts = {1}; },
                               [](SerialPort& p) { (void)p.SetPortOpen(true); },
                               {"port 1 could not be opened: Port already in use"}},
                      PortCase{"Closed",
                               [](FakePort& f) { f.OpenForTest(); },
                               [](SerialPort& p) {
                                 (void)p.SetPortOpen(false);
                                 (void)p.SetPortOpen(false);
                               },
                               {"port 1 closed"}},
                      PortCase{"ClosingAClosedPortIsNoChange",
                               {},
                               [](SerialPort& p) { (void)p.SetPortOpen(false); },
                               {}},
                      PortCase{"OpeningAnOpenPortIsNoChange",
                               [](FakePort& f) { f.OpenForTest(); },
                               [](SerialPort& p) { (void)p.SetPortOpen(true); },
                               {}},
                      PortCase{"SettingsOnAnOpenPort",
                               [](FakePort& f) { f.OpenForTest(); },
                               [](SerialPort& p) {
                                 (void)p.SetSettings("19200,n,8,1");
                                 (void)p.SetSettings("19200,n,8,1");
                               },
                               {"port 1 settings now 19200,n,8,1"}},
                      PortCase{"SettingsRefusedOnAnOpenPort",
                               [](FakePort& f) { f.OpenForTest(); },
                               [](SerialPort& p) { (void)p.SetSettings("fast"); },
                               {"port 1 refused the settings fast: Invalid property value"}},
                      // They show with the next opening.
                      PortCase{"SettingsOnAClosedPort",
                               {},
                               [](SerialPort& p) {
                                 (void)p.SetSettings("19200,n,8,1");
                                 (void)p.SetSettings("fast");
                                 (void)p.SetCommPort(2);
                               },
                               {}},
                      // The options dialog's way of changing the port.
                      PortCase{"PortChanged",
                               [](FakePort& f) {
                                 (void)f.SetSettings("9600,n,8,1");
                                 // The settings above went to the fake directly, so the recorder
                                 // saw no call for them, yet the opening note for port 2 must
                                 // carry 9600,n,8,1. The text therefore has to come from the
                                 // wrapped port's own state.
                                 f.OpenForTest();
                               },
                               [](SerialPort& p) {
                                 (void)p.SetPortOpen(false);
                                 (void)p.SetCommPort(2);
                                 (void)p.SetPortOpen(true);
                                 (void)p.SetSettings("19200,n,8,1");
                               },
                               {"port 1 closed", "port 2 opened: /dev/dev2, 9600,n,8,1",
                                "port 2 settings now 19200,n,8,1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// SetPortOpen returns an optional error, so a value means failure. The reason must outlast the
// failed call and be cleared by the next opening that succeeds.
TEST(RecordedPort, KeepsWhyTheLastOpeningFailedUntilOneSucceeds) {
  FakePort inner;
  // Neither a naming function nor a note listener is given here; opening and remembering the
  // failure must work without them.
  RecordedPort port(inner, {});
  inner.heldPorts = {1};
  EXPECT_TRUE(port.SetPortOpen(true).has_value());
  EXPECT_EQ(port.OpenFailure(), "Port already in use");
  inner.heldPorts.clear();
  EXPECT_FALSE(port.SetPortOpen(true).has_value());
  EXPECT_EQ(port.OpenFailure(), "");
}

// The model's receive handler sits on the recorded port; bytes raised by the real port must
// reach it, and the calls that take them must reach the real port.
TEST(RecordedPort, ReceivedBytesReachTheHandlerOnTop) {
  FakePort inner;
  RecordedPort port(inner, {});
  std::string taken;
  // The handler is set on the recorder, while the bytes arrive at the fake. Input must take what
  // it returns: 'A' then 'B' gives AB, where a read that left bytes behind would give A and then
  // AB, so AAB.
  port.SetOnComm([&] {
    if (port.CommEvent() == kCommEventReceive) taken += port.Input().value();
  });
  inner.OpenForTest();
  inner.Deliver('A');
  inner.Deliver('B');
  EXPECT_EQ(taken, "AB");
  EXPECT_EQ(port.InBufferCount().value(), 0);
  // The optional holds an error, so no value means that the write was accepted; the byte must then
  // be in the fake's own list.
  ASSERT_FALSE(port.Output("x").has_value());
  EXPECT_EQ(inner.written, std::vector<uint8_t>{'x'});
  // The status query's word that it is done counting reaches the real port, which gathers the
  // line's bytes again only then.
  port.NotifyUnread();
  // One call on the recorder must arrive as one on the fake, neither swallowed nor doubled.
  EXPECT_EQ(inner.unreadOffers, 1);
}

}  // namespace
}  // namespace vc
