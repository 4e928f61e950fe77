#pragma once

#include <string>

#include "host/files_folder.h"

namespace vc {

// Where port number N leads. The entry `comN` in the files folder wins when it exists in any
// form (a link to a device, normally; a dangling link counts too, so that opening it fails
// naming the missing target); otherwise the system's own device for the port, /dev/ttyS(N-1).
// Paths are bytes, as the file system names them: a folder whose name is no UTF-8 is still
// that folder.
struct PortPath {
  int number = 0;
  // What the port opens: folder/comN, made absolute, or the system's device.
  std::string path;
  // folder/comN exists (dangling links included).
  bool isEntry = false;
  bool isLink = false;
  // A link's own target, made absolute; it may name a further link.
  std::string linkTarget;
  // With every link followed: the device itself, or the missing target of a dangling link.
  std::string device;

  // A comN entry, or a system device that exists.
  [[nodiscard]] bool LeadsSomewhere() const;
  // Why the port opens the system's device: "no com1 in FOLDER, so /dev/ttyS0"; empty for an
  // entry. `folder` as the port was given it.
  [[nodiscard]] std::string FallbackReason(const std::string& folder) const;
};

// `systemPrefix` + (N-1) is the system's device for port N; tests point it elsewhere.
[[nodiscard]] PortPath PortPathFor(int port, const std::string& folder,
                                   const std::string& systemPrefix = kSystemSerialPrefix);

// Port number `port` leading to `path` as given (--device): counted as an entry of its own, so
// that a lost line is watched for at `path` and nowhere else; a link there is followed afresh
// each time, so a /dev/serial/by-id/ link finds its adapter on whichever socket it comes back.
[[nodiscard]] PortPath FixedPortPath(int port, const std::string& path);

// PortPathFor(port, folder).device: what the serial port opens for port number `port`.
[[nodiscard]] std::string DevicePathFor(int port, const std::string& folder);

// Whether anything is at `path`, links followed.
[[nodiscard]] bool PathExists(const std::string& path);

// `path` made absolute against the working folder, with "." and ".." and doubled "/" taken out
// as the words read, links left as they are.
[[nodiscard]] std::string AbsolutePath(const std::string& path);

}  // namespace vc
