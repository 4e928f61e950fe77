#pragma once

#include <QList>
#include <QString>

namespace vc {

// A serial device the system knows, as QSerialPortInfo reports it.
struct SerialDevice {
  QString path;  // /dev/ttyUSB0
  QString description, manufacturer, serialNumber;
};

// The serial devices the system has now.
[[nodiscard]] QList<SerialDevice> SystemSerialDevices();

// The --list-ports text for a program in `dir`: each port number that leads somewhere, with
// the path it opens, what a link there resolves to and whether that device is present; then
// each of `devices` that no port number leads to, with the one command that makes it the
// lowest port number still free. `systemPrefix` as for PortPathFor. A device with a link to it
// in `stableDir` (/dev/serial/by-id: named after the adapter, so it follows the adapter from
// socket to socket) is shown under both names, and the command links the port to the stable one.
[[nodiscard]] QString PortListing(const QString& dir, const QList<SerialDevice>& devices,
                                  const QString& systemPrefix = QStringLiteral("/dev/ttyS"),
                                  const QString& stableDir = QStringLiteral("/dev/serial/by-id"));

// The lines --list-ports begins with: the settings file a console would read and save
// (`configGiven`: named by --config), and with --device the device it would open for every port
// number, with what a link there resolves to and whether that device is present.
[[nodiscard]] QString InUseListing(const QString& settingsFile, bool configGiven,
                                   const QString& device);

}  // namespace vc
