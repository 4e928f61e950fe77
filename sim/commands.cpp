/*
 * Reads the simulator's command lines and turns each into an action to run later on a
 * VirtualValidator. ParseCommandLine cuts off the comment, splits the words and hands them to the
 * matching row of kCommandRows, whose reader checks the arguments and returns either an action or
 * the reason for refusing them. Reading changes nothing in the validator; that happens when the
 * caller runs the action, whose Next result says how to go on with the commands. The help text is
 * built from the same rows, so a new row is both understood and listed.
 */
#include "sim/commands.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "command_line/duration.h"
#include "protocol/message_set.h"
#include "protocol/printable.h"

namespace vc::sim {
namespace {

using Clock = VirtualValidator::Clock;

// The words are views into `line` and last only as long as its characters do. A run of blanks
// counts as one gap, so no word is empty.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Lower(std::string_view word) {
  std::string lower(word);
  // Only A to Z change, whatever the locale; the bytes of a UTF-8 character stay as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

// Plain decimal digits only: no sign, no blanks, no hex, so "1e3" or "-1" are typos, not values.
std::optional<int> ReadNumber(std::string_view word, int low, int high) {
  long long value = 0;
  // Twelve characters cannot overflow a long long, so the range test below sees the true value.
  // Leading zeros are taken: "007" is 7.
  if (word.empty() || word.size() > 12) return std::nullopt;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Stopping before the end of the word means something follows the digits, as in "12x" or "1e3".
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  // The sign is tested by itself because "-0" has the value 0 and would pass the range.
  if (word[0] == '-' || value < low || value > high) return std::nullopt;
  return int(value);
}

// A refused line has an empty action and a reason; an accepted one has an empty reason. A caller
// tells them apart by the text.
SimLine Fail(std::string text) { return {Action(), std::move(text)}; }

SimLine Ok(Action action) { return {std::move(action), {}}; }

// An action that changes the validator and goes on to the next command.
template <class Change>
Action Does(Change change) {
  // The change is copied into the action, which runs after the reader that made it has returned.
  // What it captures must therefore be held by value.
  return [change](VirtualValidator& validator, Clock::time_point) {
    change(validator);
    return Next{};
  };
}

// An action that only says what the reading of commands does next.
Action Then(Next next) {
  return [next](VirtualValidator&, Clock::time_point) { return next; };
}

Action Sends(std::vector<uint8_t> codes) {
  // The codes are copied into the action, so it does not depend on the vector of the reader that
  // built it.
  return Does([codes](VirtualValidator& validator) { validator.SendEvents(codes); });
}

SimLine NoArguments(const Arguments& words, Action action) {
  if (words.Count() != 0) return Fail(words.name + ": takes no arguments");
  return Ok(std::move(action));
}

// One number from low to high; otherwise the reason, in words.
std::pair<std::optional<int>, std::string> OneNumber(const Arguments& words, std::string_view what,
                                                     std::string_view needs, int low, int high) {
  // The range in the messages comes from the limits that are tested, so the two cannot drift
  // apart. "event 300" gives "event: code must be 0 to 255, not '300'", and a bare "event" gives
  // "event: needs a code 0 to 255".
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (words.Count() == 0)
    return {std::nullopt, words.name + ": needs " + std::string(needs) + " " + range};
  if (words.Count() > 1) return {std::nullopt, words.name + ": takes one " + std::string(what)};
  // all[0] is the command word itself, so the first argument is all[1].
  auto value = ReadNumber(words.all[1], low, high);
  if (!value)
    return {std::nullopt, words.name + ": " + std::string(what) + " must be " + range + ", not " +
                              QuotedPrintable(words.all[1])};
  return {value, {}};
}

// A share from 0 to 100, with or without its "%".
std::pair<std::optional<int>, std::string> OnePercent(const Arguments& words) {
  if (words.Count() != 1) return {std::nullopt, words.name + ": needs one percentage 0 to 100"};
  std::string_view word = words.all[1];
  // Takes off one "%" at most and leaves a bare "%" alone, so "50%" is 50 while "%" and "50%%" are
  // refused as no number.
  if (word.size() > 1 && word.back() == '%') word.remove_suffix(1);
  const auto value = ReadNumber(word, 0, 100);
  if (!value)
    return {std::nullopt,
            words.name + ": percentage must be 0 to 100, not " + QuotedPrintable(words.all[1])};
  return {value, {}};
}

// What a duration of nothing means to a command.
enum class Zero {
  Refused,  // a fault that lasts no time would be no fault
  Stops,    // ends the fault; a bare 0 says it too
  // Zero is a length like any other; wait takes it so.
  Allowed,
};

// A duration written as in the console's scripts (command_line/duration.h), up to an hour.
std::pair<std::optional<Duration>, std::string> OneDuration(const Arguments& words, Zero zero) {
  const std::string form =
      std::string("like 500ms or 2s, up to 1 hour") + (zero == Zero::Stops ? ", or 0 to stop" : "");
  if (words.Count() != 1) return {std::nullopt, words.name + ": needs one duration, " + form};
  const std::string& word = words.all[1];
  // Settled before ParseDuration is asked, so a 0 without a unit stops the fault whatever that
  // function makes of it.
  if (zero == Zero::Stops && word == "0") return {Duration(0), {}};
  const auto duration = ParseDuration(word);
  // Where zero is refused, the test is on the value and not the spelling, so every way of writing
  // no time is turned down.
  if (!duration || (zero == Zero::Refused && duration->count() == 0))
    return {std::nullopt,
            words.name + ": the duration must be " + form + ", not " + QuotedPrintable(word)};
  return {duration, {}};
}

std::string ByteCount(int count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Both partial and short-status.
Action ArmsShortReply(int bytes) {
  // Arming affects the next Get Status only, and the notice names the number of bytes that reply
  // will have.
  return Does([bytes](VirtualValidator& validator) {
    validator.ArmShortReply(bytes);
    validator.Notice("short-status: the next Get Status is answered with " + ByteCount(bytes));
  });
}

// The order of the rows is their order in the help, within each group. Each reader captures
// nothing and works from the words alone; only the action it returns touches the validator.
constexpr CommandRow kCommandRows[] = {
    {"vend", "N", "send vend of channel N (byte N, N = 1..16)", CommandGroup::Plain,
     [](const Arguments& words) {
       const auto [channel, error] = OneNumber(words, "channel", "a channel", 1, kChannels);
       if (!channel) return Fail(error);
       // Channels are counted from 1 for the user and from 0 in the table of codes: "vend 3" asks
       // for CodeOf(2).
       return Ok(Sends({kVendCodes.CodeOf(*channel - 1)}));
     }},
    {"busy", "", "send Validator Busy (120)", CommandGroup::Plain,
     [](const Arguments& words) { return NoArguments(words, Sends({evt::kBusy})); }},
    {"ready", "", "send Validator Ready (121)", CommandGroup::Plain,
     [](const Arguments& words) { return NoArguments(words, Sends({evt::kReady})); }},
    {"event", "CODE", "send any byte CODE (0..255)", CommandGroup::Plain,
     [](const Arguments& words) {
       const auto [code, error] = OneNumber(words, "code", "a code", 0, 255);
       if (!code) return Fail(error);
       return Ok(Sends({uint8_t(*code)}));
     }},
    {"bytes", "B B ...", "send raw bytes, each 0..255, in order", CommandGroup::Plain,
     [](const Arguments& words) {
       if (words.Count() == 0) return Fail("bytes: needs at least one byte 0 to 255");
       std::vector<uint8_t> bytes;
       // Starts at 1 to pass over the command word. One bad byte refuses the whole line, so none
       // of its bytes is sent.
       for (std::size_t i = 1; i < words.all.size(); ++i) {
         const auto value = ReadNumber(words.all[i], 0, 255);
         if (!value)
           return Fail("bytes: each byte must be 0 to 255, not " + QuotedPrintable(words.all[i]));
         bytes.push_back(uint8_t(*value));
       }
       return Ok(Sends(std::move(bytes)));
     }},
    {"noreply", "on|off", "on: leave Get Status (182) unanswered, so the console's query times out",
     CommandGroup::Plain,
     [](const Arguments& words) {
       // Any number of arguments but one leaves the value empty, which the next test refuses with
       // the same message as a wrong word.
       const std::string value = words.Count() == 1 ? Lower(words.all[1]) : std::string();
       if (value != "on" && value != "off") return Fail("noreply: say noreply on or noreply off");
       const bool on = value == "on";
       return Ok(Does([on](VirtualValidator& validator) {
         validator.SetNoReply(on);
         validator.Notice(on ? "noreply on: Get Status goes unanswered"
                             : "noreply off: Get Status is answered");
       }));
     }},
    {"partial", "", "answer the next Get Status with three bytes only (no escrow byte)",
     CommandGroup::Plain,
     [](const Arguments& words) { return NoArguments(words, ArmsShortReply(3)); }},
    {"flood", "N", "send N random bytes (1..1000000) as fast as the port takes them",
     CommandGroup::Plain,
     [](const Arguments& words) {
       const auto [count, error] = OneNumber(words, "count", "a count", 1, kMaxFlood);
       if (!count) return Fail(error);
       // The number itself is copied out of the optional, which is gone when the action runs.
       return Ok(
           Does([count = *count](VirtualValidator& validator) { validator.SendFlood(count); }));
     }},
    {"wait", "DURATION|open",
     "hold the following commands for DURATION, or until a program has the port open (wait MS, "
     "a bare number of milliseconds, is the older form of wait DURATION)",
     CommandGroup::Plain,
     [](const Arguments& words) {
       // Looked at before the durations, since "open" is a word of its own here and not a length
       // of time.
       if (words.Count() == 1 && Lower(words.all[1]) == "open")
         return Ok(Then({Next::Step::HoldUntilOpen}));
       // Users' own scripts were written when a wait was a bare number of milliseconds.
       if (words.Count() == 1)
         if (const auto ms = ParseMillisecondsOrDuration(words.all[1]))
           return Ok(Then({Next::Step::Hold, *ms}));
       // Reached with no argument, with several, or with a word the reading above did not take. It
       // mostly supplies the reason: "wait 1 2" gives "wait: needs one duration, like 500ms or 2s,
       // up to 1 hour (or wait open)".
       const auto [duration, error] = OneDuration(words, Zero::Allowed);
       if (!duration) return Fail(error + " (or wait open)");
       return Ok(Then({Next::Step::Hold, *duration}));
     }},
    {"status", "", "print the validator's state", CommandGroup::Plain,
     [](const Arguments& words) {
       return NoArguments(words,
                          Does([](VirtualValidator& validator) { validator.PrintStatus(); }));
     }},
    {"help", "", "print this list", CommandGroup::Plain,
     [](const Arguments& words) {
       return NoArguments(words, Does([](VirtualValidator& validator) {
                            // The text is asked for when the action runs, so a row of the table
                            // can print the help that is made from the table.
                            validator.Print(std::string(CommandHelp()));
                          }));
     }},
    {"quit", "", "remove the link and end (bytes already sent are given up to 2 s to be read)",
     CommandGroup::Plain,
     [](const Arguments& words) { return NoArguments(words, Then({Next::Step::Quit})); }},

    {"delay", "DURATION", "answer every command DURATION after it came (delay 0 stops)",
     CommandGroup::Fault,
     [](const Arguments& words) {
       const auto [delay, error] = OneDuration(words, Zero::Stops);
       if (!delay) return Fail(error);
       return Ok(Does([delay = *delay](VirtualValidator& validator) {
         validator.SetDelay(delay);
         // The notice gives milliseconds however the duration was written: "delay 2s" reports 2000
         // ms, and any zero reports that the delay is off.
         validator.Notice(delay.count() ? "delay: every command is answered " +
                                              std::to_string(delay.count()) + " ms after it came"
                                        : std::string("delay 0: commands are answered at once"));
       }));
     }},
    {"drop-echo", "PERCENT", "leave out that share (0..100) of the echoes of commands",
     CommandGroup::Fault,
     [](const Arguments& words) {
       const auto [percent, error] = OnePercent(words);
       if (!percent) return Fail(error);
       return Ok(Does([percent = *percent](VirtualValidator& validator) {
         validator.SetDropEchoPercent(percent);
         validator.Notice("drop-echo: " + std::to_string(percent) + "% of the echoes are left out");
       }));
     }},
    {"garble-echo", "PERCENT", "change one bit of that share (0..100) of the echoes of commands",
     CommandGroup::Fault,
     [](const Arguments& words) {
       const auto [percent, error] = OnePercent(words);
       if (!percent) return Fail(error);
       return Ok(Does([percent = *percent](VirtualValidator& validator) {
         validator.SetGarbleEchoPercent(percent);
         validator.Notice("garble-echo: " + std::to_string(percent) +
                          "% of the echoes are changed");
       }));
     }},
    {"short-status", "[N]",
     "answer the next Get Status with its first N bytes only (1..3, default 3)",
     CommandGroup::Fault,
     [](const Arguments& words) {
       // Without a number this is the same action as partial: three bytes.
       if (words.Count() == 0) return Ok(ArmsShortReply(3));
       const auto [bytes, error] = OneNumber(words, "byte count", "a byte count", 1, 3);
       if (!bytes) return Fail(error);
       return Ok(ArmsShortReply(*bytes));
     }},
    {"late-status", "DURATION", "answer the next Get Status DURATION after it came",
     CommandGroup::Fault,
     [](const Arguments& words) {
       // Zero is refused because a reply that is late by nothing would be an ordinary one.
       const auto [late, error] = OneDuration(words, Zero::Refused);
       if (!late) return Fail(error);
       return Ok(Does([late = *late](VirtualValidator& validator) {
         validator.ArmLateStatus(late);
         validator.Notice("late-status: the next Get Status is answered " +
                          std::to_string(late.count()) + " ms after it came");
       }));
     }},
    {"noise", "N", "send N random bytes (1..1000) now, each printed", CommandGroup::Fault,
     [](const Arguments& words) {
       const auto [count, error] = OneNumber(words, "count", "a count", 1, kMaxNoise);
       if (!count) return Fail(error);
       return Ok(
           Does([count = *count](VirtualValidator& validator) { validator.SendNoise(count); }));
     }},
    {"busy-for", "DURATION",
     "send Validator Busy, ignore every command for DURATION, then send Validator Ready",
     CommandGroup::Fault,
     [](const Arguments& words) {
       const auto [period, error] = OneDuration(words, Zero::Refused);
       if (!period) return Fail(error);
       // Written out instead of using Does, which drops the time: StartBusy needs the moment the
       // action runs, not the moment the line was read.
       return Ok([period = *period](VirtualValidator& validator, Clock::time_point now) {
         validator.StartBusy(period, now);
         return Next{};
       });
     }},
};

// The help's lines are no wider than the rest of --help.
constexpr std::size_t kHelpWidth = 96;

// `text` after `lead` in lines of at most kHelpWidth, the rest of them indented by `indent`.
void AppendWrapped(std::string& help, std::string lead, std::size_t indent, std::string_view text) {
  std::string line = std::move(lead);
  // Pads a short lead so that the text starts in the column; a lead that is already as long is
  // kept whole.
  if (line.size() < indent) line.resize(indent, ' ');
  bool lineHasText = false;
  for (const std::string_view word : SplitWords(text)) {
    // The width is tested only once the line has a word, so a word too long for any line gets one
    // to itself instead of leaving an empty line before it.
    if (lineHasText && line.size() + 1 + word.size() > kHelpWidth) {
      help += line + "\n";
      line = std::string(indent, ' ');
      lineHasText = false;
    }
    if (lineHasText) line += ' ';
    line += word;
    lineHasText = true;
  }
  // The last line is still pending when the words run out. With no words at all, the lead alone is
  // written.
  help += line + "\n";
}

std::string Usage(const CommandRow& row) {
  // "vend" with "N" gives "vend N", and "busy" stays without a trailing blank.
  return std::string(row.name) + (row.arguments.empty() ? "" : " ") + std::string(row.arguments);
}

std::string MakeCommandHelp() {
  std::size_t column = 0;
  // Two blanks before the longest usage and two after it: "late-status DURATION" has 20
  // characters, so the help texts start at column 24.
  for (const CommandRow& row : kCommandRows) column = std::max(column, 2 + Usage(row).size() + 2);
  std::string help;
  const std::pair<CommandGroup, std::string_view> groups[] = {
      {CommandGroup::Plain,
       "Commands (one per line, on standard input or in a --script file; \"#\" starts a "
       "comment):"},
      {CommandGroup::Fault, "Faults on purpose (random choices repeat with the same --seed):"},
  };
  for (const auto& [group, heading] : groups) {
    help += std::string(heading) + "\n";
    for (const CommandRow& row : kCommandRows)
      if (row.group == group) AppendWrapped(help, "  " + Usage(row), column, row.help);
  }
  // The empty lead is padded to the indent of 2, so the first line of this closing note lines up
  // with the rest.
  AppendWrapped(help, "", 2,
                "A DURATION is written 500ms, 2s or 1.5s (up to 1 hour); echoes are those of the "
                "commands other than Get Status, whose reply only short-status and late-status "
                "change.");
  return help;
}

}  // namespace

// The span looks at a constant table that exists for the whole run, so it may be kept.
std::span<const CommandRow> CommandRows() { return kCommandRows; }

SimLine ParseCommandLine(std::string_view line) {
  // A "#" starts a comment even inside a word: "vend 3#x" is read as "vend 3".
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  const auto split = SplitWords(line);
  // A blank line or a mere comment is no error, but its action is empty as well, so a caller has
  // to check for that before running it.
  if (split.empty()) return Ok({});
  // Only the name is put in lower case, so "VEND 3" finds "vend" while the arguments keep their
  // spelling for the messages that quote them.
  const Arguments words{Lower(split[0]), std::vector<std::string>(split.begin(), split.end())};
  for (const CommandRow& row : kCommandRows)
    if (row.name == words.name) return row.read(words);
  return Fail("unknown command " + QuotedPrintable(split[0]) + " (help lists the commands)");
}

std::string_view CommandHelp() {
  // Built at the first call and kept until the program ends, so the returned view stays valid and
  // later calls cost nothing.
  static const std::string help = MakeCommandHelp();
  return help;
}

}  // namespace vc::sim
