// What --list-ports prints, over a program directory and system devices of the test's own:
// which port numbers lead where, and which known devices no port number reaches yet.
#include "console/cli/port_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/port_path.h"
#include "tests/support/scratch_dir.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PortListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"prog", "dev", "by-id"}) fs::create_directories(root_ / folder);
  }
  std::string Prog(const std::string& name = {}) const { return root_ / ("prog/" + name); }
  // The folder as the listing names it.
  std::string ProgFolder() const { return root_ / "prog"; }
  std::string Dev(const std::string& name = {}) const { return root_ / ("dev/" + name); }
  // The system's own ports of this test.
  std::string SystemPrefix() const { return Dev("ttyS"); }
  // The stable names of this test's devices (/dev/serial/by-id on the system).
  std::string ById(const std::string& name = {}) const { return root_ / ("by-id/" + name); }
  static void Link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
  }
  static void Touch(const std::string& at) { ASSERT_TRUE(std::ofstream(at).good()); }

  testing::ScratchDir root_{"vc-port-listing"};
};

TEST_F(PortListingTest, ShowsWherePortsLeadAndHowToReachTheDevicesNoPortReaches) {
  // Character devices every system has stand in for serial ones, one for each.
  ASSERT_NO_FATAL_FAILURE(Link("/dev/zero", Dev("ttyUSB0")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/full", Dev("ttyUSB1")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/random", Dev("ttyACM0")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/null", Dev("ttyS0")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/urandom", Dev("ttyS4")));
  // Port 1: comN wins over the system's ttyS0. Through a by-id style link to the device.
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB0"), Dev("usb-maker-if00")));
  ASSERT_NO_FATAL_FAILURE(Link(Dev("usb-maker-if00"), Prog("com1")));
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB9"), Prog("com2")));  // the adapter is unplugged
  ASSERT_NO_FATAL_FAILURE(Touch(Prog("com3")));                 // no device at all
  const std::vector<SerialDevice> devices = {
      {Dev("ttyACM0"), "USB modem", "", ""},
      {Dev("ttyUSB0"), "adapter", "Maker", "A1"},  // reached by port 1
      {Dev("ttyUSB1"), "FT232R USB UART", "Maker", "B 2"},
  };

  const std::string listing = PortListing(Prog(), devices, SystemPrefix(), ById());

  const std::string expected =
      "Port numbers that lead somewhere (comN in " + ProgFolder() + ", else " + SystemPrefix() +
      "(N-1)):\n" + "  port 1  " + Prog("com1") + " -> " + Dev("usb-maker-if00") +
      " = /dev/zero  present\n" + "  port 2  " + Prog("com2") + " -> " + Dev("ttyUSB9") +
      "  missing\n" + "  port 3  " + Prog("com3") + "  not a device\n" + "  port 5  " +
      Dev("ttyS4") + "  present (no com5 in " + ProgFolder() + ", so " + Dev("ttyS4") + ")\n" +
      "Serial devices no port number leads to:\n" + "  " + Dev("ttyACM0") + "  (USB modem)\n" +
      "    make it port 4: ln -s " + Dev("ttyACM0") + " " + Prog("com4") + "\n" + "  " +
      Dev("ttyUSB1") + "  (FT232R USB UART, Maker, serial number B 2)\n" +
      "    make it port 6: ln -s " + Dev("ttyUSB1") + " " + Prog("com6") + "\n";
  EXPECT_EQ(listing, expected);
}

TEST_F(PortListingTest, SaysSoWhenNothingLeadsAnywhereAndQuotesPathsForTheShell) {
  const std::vector<SerialDevice> devices = {{"/dev/serial/by-id/usb-A B's", "", "", ""}};
  const std::string listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const std::string expected =
      "Port numbers that lead somewhere (comN in " + ProgFolder() + ", else " + SystemPrefix() +
      "(N-1)):\n" + "  none\n" + "Serial devices no port number leads to:\n" +
      "  /dev/serial/by-id/usb-A B's\n" +
      "    make it port 1: ln -s '/dev/serial/by-id/usb-A B'\\''s' " + Prog("com1") + "\n";
  EXPECT_EQ(listing, expected);
}

// A link's target, a device's name and what a device says of itself come from outside: a line end
// in one cannot forge a line of the listing, nor an escape sequence colour the terminal, and the
// command offered still names the device for a shell.
TEST_F(PortListingTest, ShowsOutsideTextWithItsControlBytesEscaped) {
  ASSERT_NO_FATAL_FAILURE(Link("/nonexistent\n  port 99  /dev/ttyS0  present", Prog("com1")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/zero", Dev("tty\x1b[31mUSB0")));
  const std::vector<SerialDevice> devices = {{Dev("tty\x1b[31mUSB0"), "cable\r\n  port 98",
                                              "Maker\x1b]0;title\x07",
                                              "\xc2\x9b"
                                              "1"}};
  const std::string listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const std::string expected =
      "Port numbers that lead somewhere (comN in " + ProgFolder() + ", else " + SystemPrefix() +
      "(N-1)):\n" + "  port 1  " + Prog("com1") +
      " -> /nonexistent\\n  port 99  /dev/ttyS0  present  missing\n" +
      "Serial devices no port number leads to:\n" + "  " + Dev("tty\\x1b[31mUSB0") +
      "  (cable\\r\\n  port 98, Maker\\x1b]0;title\\x07, serial number \\xc2\\x9b1)\n" +
      "    make it port 2: ln -s $'" + Dev("tty\\x1b[31mUSB0") + "' " + Prog("com2") + "\n";
  EXPECT_EQ(listing, expected);
}

// An installed copy's folder is made by its first save; until then the command makes it too.
TEST_F(PortListingTest, ACommandForAFolderNotYetMadeMakesItFirst) {
  ASSERT_NO_FATAL_FAILURE(Link("/dev/zero", Dev("ttyUSB0")));
  const std::string folder = root_ / "home/.config/validator-console";
  const std::string listing = PortListing(folder, {{Dev("ttyUSB0"), "", "", ""}}, SystemPrefix());
  EXPECT_TRUE(EndsWith(listing, "    make it port 1: mkdir -p " + folder + " && ln -s " +
                                    Dev("ttyUSB0") + " " + folder + "/com1\n"))
      << listing;
  EXPECT_FALSE(fs::exists(folder)) << "listing the ports made the folder";
}

// An adapter's by-id link names the adapter, not the socket it is in: the command links the port
// to that, and the listing shows both names. A device without one keeps its own name, and a
// device a port already reaches through its by-id link is not offered again.
TEST_F(PortListingTest, OffersTheStableNameOfADeviceWhereThereIsOne) {
  ASSERT_NO_FATAL_FAILURE(Link("/dev/zero", Dev("ttyUSB0")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/full", Dev("ttyUSB1")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/random", Dev("ttyUSB2")));
  ASSERT_NO_FATAL_FAILURE(Link("../dev/ttyUSB0", ById("usb-Maker_A1-if00")));
  ASSERT_NO_FATAL_FAILURE(Link("../dev/ttyUSB1", ById("usb-Maker_B2-if00")));
  ASSERT_NO_FATAL_FAILURE(Link(ById("usb-Maker_A1-if00"), Prog("com1")));
  const std::vector<SerialDevice> devices = {
      {Dev("ttyUSB0"), "", "", ""}, {Dev("ttyUSB1"), "", "", ""}, {Dev("ttyUSB2"), "", "", ""}};
  const std::string listing = PortListing(Prog(), devices, SystemPrefix(), ById());
  const std::string unreached = "Serial devices no port number leads to:\n  " + Dev("ttyUSB1") +
                                "\n    stable name: " + ById("usb-Maker_B2-if00") +
                                " (the same adapter on any socket)\n    make it port 2: ln -s " +
                                ById("usb-Maker_B2-if00") + " " + Prog("com2") + "\n  " +
                                Dev("ttyUSB2") + "\n    make it port 3: ln -s " + Dev("ttyUSB2") +
                                " " + Prog("com3") + "\n";
  EXPECT_TRUE(EndsWith(listing, unreached)) << listing;
}

// The serial port opens what PortPathFor names; a dangling link still names its target, so
// that the failure to open says which device is missing.
TEST_F(PortListingTest, PortPathFollowsLinksAndFallsBackToTheSystemDevice) {
  ASSERT_NO_FATAL_FAILURE(Link(Dev("ttyUSB9"), Prog("com2")));
  ASSERT_NO_FATAL_FAILURE(Link("/dev/null", Prog("com7")));
  EXPECT_EQ(DevicePathFor(2, Prog()), Dev("ttyUSB9"));
  EXPECT_EQ(DevicePathFor(7, Prog()), "/dev/null");
  EXPECT_EQ(DevicePathFor(8, Prog()), "/dev/ttyS7");
  const PortPath system = PortPathFor(1, Prog(), SystemPrefix());
  EXPECT_EQ(system.path, Dev("ttyS0"));
  EXPECT_FALSE(system.isEntry);
  EXPECT_FALSE(system.LeadsSomewhere());
}

}  // namespace
}  // namespace vc
