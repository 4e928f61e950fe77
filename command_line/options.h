#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// One option a program takes.
struct OptionSpec {
  // As the user writes it and messages name it: "--port", or "-platform" for an option that is
  // Qt's and spelled Qt's way.
  std::string_view name;
  // A second spelling, such as "-h"; empty for none.
  std::string_view alias = {};
  // What the value stands for ("N", "FILE"); empty for a switch, which takes none.
  std::string_view value = {};
};

// What a command line gave, in the order given. Values are the arguments' bytes as they came,
// whatever the locale.
struct GivenOptions {
  struct Given {
    std::string_view name;  // the OptionSpec's name, however it was spelled
    std::string value;      // empty for a switch
  };
  std::vector<Given> given;
  // Why the command line cannot be taken, in one sentence that quotes what the user typed as
  // Printable does; empty when it can.
  std::string error;

  [[nodiscard]] bool ok() const { return error.empty(); }
  [[nodiscard]] bool Has(std::string_view name) const;
  // The value of an option that takes one, when it was given.
  [[nodiscard]] std::optional<std::string> Value(std::string_view name) const;
};

// How the three programs read their options, so that each refuses the same mistake in the same
// words:
//   --name value and --name=value are the same; a switch takes no value (--quiet=1 is refused);
//   an option that takes a value is given once, since of two it cannot be told which was meant;
//   a switch may be repeated; anything that is no option is refused, as is an unknown option.
// `singleDashWords`: a word after one dash (-platform, -log) names an option as two dashes do, as
// Qt reads its own command line; otherwise a single dash only spells an alias.
[[nodiscard]] GivenOptions ReadOptions(const std::vector<std::string>& arguments,
                                       std::span<const OptionSpec> options,
                                       bool singleDashWords = false);

// Where a program offers the pseudo-terminal it makes, as the simulator and the tap take it:
// --port N links it as comN in the files folder, --link PATH at PATH; one or the other.
inline constexpr OptionSpec kPortOption{"--port", {}, "N"};
inline constexpr OptionSpec kLinkOption{"--link", {}, "PATH"};

// Reads --port and --link from `given` into `port` and `linkPath`, each left as it is when not
// given; empty when they can be taken, else why not, in one sentence.
[[nodiscard]] std::string ReadPortOrLink(const GivenOptions& given, int& port,
                                         std::string& linkPath);

}  // namespace vc
