/*
 * Reads a command line against a table of options, and then the port or link choice from the
 * result. ReadOptions looks each word up with Find, takes its value from after an equals sign or
 * from the next argument, and stores it under the table's name, so later lookups need not know
 * which spelling was used. The first mistake ends the reading.
 */
#include "command_line/options.h"

#include <algorithm>

#include "host/files_folder.h"
#include "protocol/printable.h"

namespace vc {
namespace {

std::string_view WithoutDashes(std::string_view word) {
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  return word;
}

// The option `word` spells, if any: its alias exactly, or its name with one or two dashes.
const OptionSpec* Find(std::string_view word, std::span<const OptionSpec> options,
                       bool singleDashWords) {
  // Aliases are tried across the whole table before any name, and must match exactly, dashes
  // included.
  for (const OptionSpec& option : options)
    if (!option.alias.empty() && word == option.alias) return &option;
  // The length tests keep a bare "--" or "-" from counting as an option.
  const bool twoDashes = word.size() > 2 && word.substr(0, 2) == "--";
  const bool oneDash = word.size() > 1 && word[0] == '-' && word[1] != '-';
  if (!twoDashes && !(oneDash && singleDashWords)) return nullptr;
  const std::string_view bare = WithoutDashes(word);
  for (const OptionSpec& option : options)
    if (WithoutDashes(option.name) == bare) return &option;
  return nullptr;
}

}  // namespace

bool GivenOptions::Has(std::string_view name) const {
  return std::any_of(given.begin(), given.end(),
                     [name](const Given& option) { return option.name == name; });
}

std::optional<std::string> GivenOptions::Value(std::string_view name) const {
  // The first match is enough, since ReadOptions refuses a second one for options that take a
  // value. A switch yields an empty string, not an empty optional.
  for (const Given& option : given)
    if (option.name == name) return option.value;
  return std::nullopt;
}

GivenOptions ReadOptions(const std::vector<std::string>& arguments,
                         std::span<const OptionSpec> options, bool singleDashWords) {
  GivenOptions read;
  const auto refuse = [&read](std::string error) {
    // Options read before the mistake are dropped, so a refused command line never looks partly
    // given.
    read.given.clear();
    read.error = std::move(error);
    return read;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string_view word = argument;
    std::optional<std::string> inlineValue;
    if (word.substr(0, 2) == "--") {
      // Splits at the first equals sign, so "--log=a=b" has the value "a=b". A word with a single
      // dash is not split.
      if (const auto equals = word.find('='); equals != std::string_view::npos) {
        inlineValue = std::string(word.substr(equals + 1));
        word = word.substr(0, equals);
      }
    }
    const OptionSpec* option = Find(word, options, singleDashWords);
    if (!option) {
      if (argument.size() > 1 && argument[0] == '-')
        return refuse("unknown option " + QuotedPrintable(argument) +
                      " (--help lists the options)");
      return refuse("unexpected argument " + QuotedPrintable(argument) +
                    " (--help lists the options)");
    }
    const std::string name(option->name);
    if (option->value.empty()) {
      if (inlineValue) return refuse(name + " takes no value");
      // The name is a view of the table's text, which must therefore outlive the result.
      read.given.push_back({option->name, {}});
      continue;
    }
    if (read.Has(option->name)) return refuse(name + " is given more than once; give it once");
    if (!inlineValue) {
      if (i + 1 >= arguments.size()) return refuse(name + " needs a value");
      // The next argument is taken whatever it looks like, even with a leading dash, and the index
      // moves past it so that it is not read as an option itself.
      inlineValue = arguments[++i];
    }
    read.given.push_back({option->name, std::move(*inlineValue)});
  }
  return read;
}

std::string ReadPortOrLink(const GivenOptions& given, int& port, std::string& linkPath) {
  if (const auto value = given.Value(kPortOption.name)) {
    const std::optional<int> number = PortNumberFromText(*value);
    if (!number)
      return "--port must be " + std::to_string(kLowestPortNumber) + " to " +
             std::to_string(kHighestPortNumber) + ", not " + QuotedPrintable(*value);
    port = *number;
  }
  if (const auto value = given.Value(kLinkOption.name)) {
    if (value->empty()) return "--link needs a path";
    linkPath = *value;
  }
  // Checked last, so a bad value is reported before the clash. Both outputs may already be set
  // when this error is returned.
  if (given.Has(kPortOption.name) && given.Has(kLinkOption.name))
    return "give --port or --link, not both";
  return {};
}

}  // namespace vc
