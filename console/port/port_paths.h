#pragma once

#include <QString>

#include "host/files_folder.h"

namespace vc {

// Where port number N leads. The entry `comN` in the program's directory wins when it exists in
// any form (a link to a device, normally; a dangling link counts too, so that opening it fails
// naming the missing target); otherwise the system's own device for the port,
// /dev/ttyS(N-1) (COMN on Windows).
struct PortPath {
  int number = 0;
  // What the port opens: dir/comN or the system's device.
  QString path;
  // dir/comN exists (dangling links included).
  bool isEntry = false;
  bool isLink = false;
  // A link's own target, made absolute; it may name a further link.
  QString linkTarget;
  // With every link followed: the device itself, or the missing target of a dangling link.
  QString device;

  // A comN entry, or a system device that exists.
  [[nodiscard]] bool LeadsSomewhere() const;
};

// `systemPrefix` + (N-1) is the system's device for port N; tests point it elsewhere.
[[nodiscard]] PortPath PortPathFor(int port, const QString& dir,
                                   const QString& systemPrefix = kSystemSerialPrefix);

// Port number `port` leading to `path` as given (--device): counted as an entry of its own, so
// that a lost line is watched for at `path` and nowhere else; a link there is followed afresh
// each time, so a /dev/serial/by-id/ link finds its adapter on whichever socket it comes back.
[[nodiscard]] PortPath FixedPortPath(int port, const QString& path);

// PortPathFor(port, dir).device: what the serial port opens for port number `port`.
[[nodiscard]] QString DevicePathFor(int port, const QString& dir);

}  // namespace vc
