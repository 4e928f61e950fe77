#pragma once

#include <string>
#include <vector>

#include "host/files_folder.h"

namespace vc {

// A serial device the system knows, as QSerialPortInfo reports it. Paths are bytes.
struct SerialDevice {
  std::string path;  // /dev/ttyUSB0
  std::string description, manufacturer, serialNumber;
};

// The serial devices the system has now, by path.
[[nodiscard]] std::vector<SerialDevice> SystemSerialDevices();

// The --list-ports text for a program in `dir`: each port number that leads somewhere, with
// the path it opens, what a link there resolves to and whether that device is present (and for
// the system's device, that no comN led elsewhere); then each of `devices` that no port number
// leads to, with the one command that makes it the lowest port number still free.
// `systemPrefix` as for PortPathFor. A device with a link to it in `stableDir`
// (/dev/serial/by-id: named after the adapter, so it follows the adapter from socket to socket)
// is shown under both names, and the command links the port to the stable one. Every outside
// text is shown as Printable shows it.
[[nodiscard]] std::string PortListing(const std::string& dir,
                                      const std::vector<SerialDevice>& devices,
                                      const std::string& systemPrefix = kSystemSerialPrefix,
                                      const std::string& stableDir = "/dev/serial/by-id");

// The lines --list-ports begins with: the settings file a console would read and save
// (`configGiven`: named by --config), and with --device the device it would open for every port
// number, with what a link there resolves to and whether that device is present.
[[nodiscard]] std::string InUseListing(const std::string& settingsFile, bool configGiven,
                                       const std::string& device);

}  // namespace vc
