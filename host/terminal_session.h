#pragma once

#include <optional>
#include <string>

namespace vc {

// A process whose controlling terminal is a given device: a login shell, a terminal emulator's
// shell, anything that runs in a session on that terminal.
struct TerminalUser {
  int pid = 0;
  // The process's command name, as the kernel keeps it (at most 15 bytes).
  std::string command;
};

// Who has `device` (followed through links) as controlling terminal, if anyone: a terminal that
// belongs to a session is a person's or a program's console, never a validator's line, and
// switching it to raw 9600 baud would wreck it. Found from `procRoot`/PID/stat, without opening
// the device (an open and close can pulse a real port's modem lines). None for anything that is
// not a character device.
[[nodiscard]] std::optional<TerminalUser> ControllingTerminalUser(
    const std::string& device, const std::string& procRoot = "/proc");

}  // namespace vc
