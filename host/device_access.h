#pragma once

#include <optional>
#include <string>

namespace vc {

// What decides whether a user who may not open a device can be let in through its group.
struct DeviceGroupFacts {
  // The group that owns the device: its name, or its number when the system has no name for it.
  std::string group;
  // The group may read and write the device.
  bool groupMayReadWrite = false;
  // This process has the group now.
  bool sessionInGroup = false;
  // The user's account lists the group, so the next login has it.
  bool accountInGroup = false;
};

// The facts for `device`, read from the device file and the group database; nullopt when the
// device is not there.
[[nodiscard]] std::optional<DeviceGroupFacts> DeviceGroupFactsOf(const std::string& device);

// What a user who may not open the device can do about it, as a clause to follow "No permission
// to open serial port X: ", e.g. "add your user to its group dialout (sudo usermod -aG dialout
// $USER) and log in again".
[[nodiscard]] std::string PermissionAdvice(const DeviceGroupFacts& facts);

// True when this user may not read and write `device` for lack of permission (not when it is
// missing).
[[nodiscard]] bool NoPermissionFor(const std::string& device);

// PermissionAdvice for `device` as it is now; a general clause when its facts cannot be read.
[[nodiscard]] std::string PermissionAdviceFor(const std::string& device);

}  // namespace vc
