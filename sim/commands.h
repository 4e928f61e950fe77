#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/virtual_validator.h"

namespace vc::sim {

// What the reading of commands does once one has run: go on, hold the following commands for
// a time or until a program has the port open, or end.
struct Next {
  enum class Step { Go, Hold, HoldUntilOpen, Quit };
  Step step = Step::Go;
  std::chrono::milliseconds hold{0};  // Hold

  bool operator==(const Next&) const = default;
};

// What one command line does when it runs, at `now`, to the validator.
using Action = std::function<Next(VirtualValidator&, VirtualValidator::Clock::time_point now)>;

// One line of input: what it does (nothing for a blank line or a comment), or an error text
// that names what is wrong with it.
struct SimLine {
  Action action;
  std::string error;

  bool ok() const { return error.empty(); }
};

// The words of one command line, its name in lower case first.
struct Arguments {
  std::string name;
  std::vector<std::string> all;

  std::size_t Count() const { return all.size() - 1; }
};

// Which list of the help a command is in.
enum class CommandGroup {
  Plain,
  Fault,  // a fault the validator shows on purpose
};

// A command of the simulator's own language, typed at its prompt or read from its --script file
// (the console's script language, console/script/script.h, is another): everything there is to it.
struct CommandRow {
  std::string_view name;       // as typed, in any case
  std::string_view arguments;  // their syntax as the help shows it; empty when it takes none
  std::string_view help;       // what it does, in the help's words
  CommandGroup group;
  // Reads the arguments into what the command does, or says what is wrong with them.
  SimLine (*read)(const Arguments& arguments);
};

// Every command, in the order the help lists them.
std::span<const CommandRow> CommandRows();

inline constexpr int kMaxFlood = 1'000'000;
// Noise is printed a line a byte, so it stays a burst; a flood is the way to send more.
inline constexpr int kMaxNoise = 1000;

// Keywords are read in any case; numbers are plain decimal; "#" starts a comment.
[[nodiscard]] SimLine ParseCommandLine(std::string_view line);

// The command list shown by `help` and --help, made from CommandRows().
std::string_view CommandHelp();

}  // namespace vc::sim
