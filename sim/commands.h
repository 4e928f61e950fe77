#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vc::sim {

enum class CommandKind {
  None,      // blank line or comment
  Send,      // vend, busy, ready, event, bytes
  Wait,      // wait MS
  WaitOpen,  // wait open
  NoReply,
  ShortStatus,  // short-status [N], and partial (three bytes)
  Flood,
  // The faults a validator shows on purpose (sim/faults.h).
  Delay,
  DropEcho,
  GarbleEcho,
  LateStatus,
  Noise,
  BusyFor,
  Status,
  Help,
  Quit,
};

// A command of the simulator's own language, typed at its prompt or read from its --script file
// (the console's script language, script/script.h, is another).
struct SimCommand {
  CommandKind kind = CommandKind::None;
  std::vector<uint8_t> bytes = {};  // Send
  int count = 0;                    // Flood, Noise; bytes of ShortStatus
  int milliseconds = 0;             // Wait, Delay, LateStatus, BusyFor
  int percent = 0;                  // DropEcho, GarbleEcho
  bool on = false;                  // NoReply

  bool operator==(const SimCommand&) const = default;
};

inline constexpr int kMaxFlood = 1'000'000;
inline constexpr int kMaxWaitMs = 3'600'000;
// Noise is printed a line a byte, so it stays a burst; a flood is the way to send more.
inline constexpr int kMaxNoise = 1000;

// One line of input: a command, or an error text that names what is wrong with it.
struct SimLine {
  SimCommand command;
  std::string error;

  bool ok() const { return error.empty(); }
};

// Keywords are read in any case; numbers are plain decimal; "#" starts a comment.
[[nodiscard]] SimLine ParseCommandLine(std::string_view line);

// The command list shown by `help` and --help.
std::string_view CommandHelp();

}  // namespace vc::sim
