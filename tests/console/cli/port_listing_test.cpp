// What --list-ports prints, over a program directory and system devices of the test's own:
// which port numbers lead where, and which known devices no port number reaches yet.
#include "console/cli/port_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "console/port/port_paths.h"

namespace vc {
namespace {

class PortListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("prog")));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("dev")));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("by-id")));
  }
  QString Prog(const QString& name = {}) const { return root_.filePath("prog/" + name); }
  QString Dev(const QString& name = {}) const { return root_.filePath("dev/" + name); }
  // The system's own ports of this test.
  QString SystemPrefix() const { return Dev(QStringLiteral("ttyS")); }
  // The stable names of this test's devices (/dev/serial/by-id on the system).
  QString ById(const QString& name = {}) const { return root_.filePath("by-id/" + name); }
  static void Link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
  }
  static void Touch(const QString& at) {
    QFile file(at);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  QTemporaryDir root_;
};

TEST_F(PortListingTest, ShowsWherePortsLeadAndHowToReachTheDevicesNoPortReaches) {
  // Character devices every system has stand in for serial ones, one for each.
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/zero"), Dev("ttyUSB0")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/full"), Dev("ttyUSB1")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/random"), Dev("ttyACM0")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/null"), Dev("ttyS0")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/urandom"), Dev("ttyS4")));
  // Port 1: comN wins over the system's ttyS0. Through a by-id style link to the device.
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB0"), Dev("usb-maker-if00")));
  ASSERT_NO_FATAL_FAILURE(Link(Dev("usb-maker-if00"), Prog("com1")));
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB9"), Prog("com2")));  // the adapter is unplugged
  ASSERT_NO_FATAL_FAILURE(Touch(Prog("com3")));                 // no device at all
  const QList<SerialDevice> devices = {
      {Dev("ttyACM0"), "USB modem", "", ""},
      {Dev("ttyUSB0"), "adapter", "Maker", "A1"},  // reached by port 1
      {Dev("ttyUSB1"), "FT232R USB UART", "Maker", "B 2"},
  };

  const QString listing = PortListing(Prog(), devices, SystemPrefix(), ById());

  const QString expected =
      "Port numbers that lead somewhere (comN in " + QDir(Prog()).absolutePath() + ", else " +
      SystemPrefix() + "(N-1)):\n" + "  port 1  " + Prog("com1") + " -> " + Dev("usb-maker-if00") +
      " = /dev/zero  present\n" + "  port 2  " + Prog("com2") + " -> " + Dev("ttyUSB9") +
      "  missing\n" + "  port 3  " + Prog("com3") + "  not a device\n" + "  port 5  " +
      Dev("ttyS4") + "  present\n" + "Serial devices no port number leads to:\n" + "  " +
      Dev("ttyACM0") + "  (USB modem)\n" + "    make it port 4: ln -s " + Dev("ttyACM0") + " " +
      Prog("com4") + "\n" + "  " + Dev("ttyUSB1") +
      "  (FT232R USB UART, Maker, serial number B 2)\n" + "    make it port 6: ln -s " +
      Dev("ttyUSB1") + " " + Prog("com6") + "\n";
  EXPECT_EQ(listing.toStdString(), expected.toStdString());
}

TEST_F(PortListingTest, SaysSoWhenNothingLeadsAnywhereAndQuotesPathsForTheShell) {
  const QList<SerialDevice> devices = {{QStringLiteral("/dev/serial/by-id/usb-A B's"), "", "", ""}};
  const QString listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const QString expected =
      "Port numbers that lead somewhere (comN in " + QDir(Prog()).absolutePath() + ", else " +
      SystemPrefix() + "(N-1)):\n" + "  none\n" + "Serial devices no port number leads to:\n" +
      "  /dev/serial/by-id/usb-A B's\n" +
      "    make it port 1: ln -s '/dev/serial/by-id/usb-A B'\\''s' " + Prog("com1") + "\n";
  EXPECT_EQ(listing.toStdString(), expected.toStdString());
}

// A link's target, a device's name and what a device says of itself come from outside: a line end
// in one cannot forge a line of the listing, nor an escape sequence colour the terminal, and the
// command offered still names the device for a shell.
TEST_F(PortListingTest, ShowsOutsideTextWithItsControlBytesEscaped) {
  ASSERT_NO_FATAL_FAILURE(
      Link(QStringLiteral("/nonexistent\n  port 99  /dev/ttyS0  present"), Prog("com1")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/zero"), Dev("tty\x1b[31mUSB0")));
  const QList<SerialDevice> devices = {{Dev("tty\x1b[31mUSB0"), "cable\r\n  port 98",
                                        "Maker\x1b]0;title\x07",
                                        "\xc2\x9b"
                                        "1"}};
  const QString listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const QString expected =
      "Port numbers that lead somewhere (comN in " + QDir(Prog()).absolutePath() + ", else " +
      SystemPrefix() + "(N-1)):\n" + "  port 1  " + Prog("com1") +
      " -> /nonexistent\\n  port 99  /dev/ttyS0  present  missing\n" +
      "Serial devices no port number leads to:\n" + "  " + Dev("tty\\x1b[31mUSB0") +
      "  (cable\\r\\n  port 98, Maker\\x1b]0;title\\x07, serial number \\xc2\\x9b1)\n" +
      "    make it port 2: ln -s $'" + Dev("tty\\x1b[31mUSB0") + "' " + Prog("com2") + "\n";
  EXPECT_EQ(listing.toStdString(), expected.toStdString());
}

// An installed copy's folder is made by its first save; until then the command makes it too.
TEST_F(PortListingTest, ACommandForAFolderNotYetMadeMakesItFirst) {
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/zero"), Dev("ttyUSB0")));
  const QString folder = root_.filePath(QStringLiteral("home/.config/validator-console"));
  const QString listing = PortListing(folder, {{Dev("ttyUSB0"), "", "", ""}}, SystemPrefix());
  EXPECT_TRUE(listing.endsWith("    make it port 1: mkdir -p " + folder + " && ln -s " +
                               Dev("ttyUSB0") + " " + folder + "/com1\n"))
      << listing.toStdString();
  EXPECT_FALSE(QDir(folder).exists()) << "listing the ports made the folder";
}

// An adapter's by-id link names the adapter, not the socket it is in: the command links the port
// to that, and the listing shows both names. A device without one keeps its own name, and a
// device a port already reaches through its by-id link is not offered again.
TEST_F(PortListingTest, OffersTheStableNameOfADeviceWhereThereIsOne) {
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/zero"), Dev("ttyUSB0")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/full"), Dev("ttyUSB1")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/random"), Dev("ttyUSB2")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("../dev/ttyUSB0"), ById("usb-Maker_A1-if00")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("../dev/ttyUSB1"), ById("usb-Maker_B2-if00")));
  ASSERT_NO_FATAL_FAILURE(Link(ById("usb-Maker_A1-if00"), Prog("com1")));
  const QList<SerialDevice> devices = {
      {Dev("ttyUSB0"), "", "", ""}, {Dev("ttyUSB1"), "", "", ""}, {Dev("ttyUSB2"), "", "", ""}};
  const QString listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const QString unreached = "Serial devices no port number leads to:\n  " + Dev("ttyUSB1") +
                            "\n    stable name: " + ById("usb-Maker_B2-if00") +
                            " (the same adapter on any socket)\n    make it port 2: ln -s " +
                            ById("usb-Maker_B2-if00") + " " + Prog("com2") + "\n  " +
                            Dev("ttyUSB2") + "\n    make it port 3: ln -s " + Dev("ttyUSB2") + " " +
                            Prog("com3") + "\n";
  EXPECT_TRUE(listing.endsWith(unreached)) << listing.toStdString();
}

// The serial port opens what PortPathFor names; a dangling link still names its target, so
// that the failure to open says which device is missing.
TEST_F(PortListingTest, PortPathFollowsLinksAndFallsBackToTheSystemDevice) {
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB9"), Prog("com2")));
  ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("/dev/null"), Prog("com7")));
  EXPECT_EQ(DevicePathFor(2, Prog()), Dev("ttyUSB9"));
  EXPECT_EQ(DevicePathFor(7, Prog()), QStringLiteral("/dev/null"));
  EXPECT_EQ(DevicePathFor(8, Prog()), QStringLiteral("/dev/ttyS7"));
  const PortPath system = PortPathFor(1, Prog(), SystemPrefix());
  EXPECT_EQ(system.path, Dev("ttyS0"));
  EXPECT_FALSE(system.isEntry);
  EXPECT_FALSE(system.LeadsSomewhere());
}

}  // namespace
}  // namespace vc
