/*
 * Turns the tap's command-line arguments into a ParsedOptions and builds the help text.
 * ReadOptions first matches the arguments against a table; ParseOptions then takes the values out
 * one by one, checks them and fills in Options, whose member initializers stand for whatever was
 * not given. The first check that fails ends the work with a sentence in error, so a caller looks
 * at ok() before using the options. Opening the device, link and log is left to Tap.
 */
#include "tap/options.h"

#include "command_line/duration.h"
#include "command_line/options.h"
#include "host/files_folder.h"
#include "protocol/printable.h"

namespace vc::tap {
namespace {

// The defaults and limits in this text are typed by hand, so a change to the initializers in
// Options or to a check in ParseOptions has to be made here too. The 59 ms follows from the rule
// beside it: at 9600,n,8,1 a byte is 10 bits with its start and stop bits, four bytes take about
// 4.2 ms, twice that is 8.3, and 50 more makes 58.3, rounded up. The blank line at the end sets
// off what UsageText appends.
constexpr const char* kUsage =
    R"TEXT(Usage: validator-tap --device PATH [--port N | --link PATH] [--settings 9600,n,8,1]
                     [--timeout MS] [--log FILE]
       validator-tap --version | --help

Sits on the line between your own software and the validator and writes every byte that
passes, either way, in the console's words: what your software sends as the console's Send
lines, what the validator sends as its Receive lines, a status reply's four bytes as the
console shows them. Every byte is passed on unchanged and at once.

It follows the conversation and flags what goes wrong. Each command is owed its echo, Get
Status (182) its reply, any other code a Command Error (255), within the timeout, in order. A
byte that answers a later command settles the ones before it as missing; a byte in place of an
answer is a wrong answer, unless the answer itself still comes; an answer after the timeout is
late, and one that has not come after twice the timeout is missing, each flagged once. A status
reply is the 182 and the three bytes after it; one cut short is settled so once the line falls
quiet for longer than twice its four bytes take at the line's speed, plus 50 ms for the adapter
and the system (59 ms at 9600,n,8,1), or when the next answer follows it. A byte that could be
read two ways is read as the validator most likely meant it, and the flag says how. Any other
byte from the validator that is none of its events is flagged as unasked. When your software
moves on makes no difference to what the tap reads.

Options:
  --device PATH     the validator's serial device (or the link validator-sim made), opened at
                    the line settings below and held as the console holds its port: a
                    terminal a running session has (a shell's) is refused untouched, and so is
                    a device another program holds. PATH is used exactly as given.
  --port N          offer your software a pseudo-terminal linked as comN in the folder named
                    below (1..255; default 1), where the console looks for port N.
  --link PATH       link the pseudo-terminal at PATH instead. An existing symbolic link there is
                    replaced, unless it leads to the device itself; any other file is refused.
  --settings S      the device's line settings, baud,parity,databits,stopbits (default
                    9600,n,8,1), as in prog.cfg.
  --timeout MS      how long your software waits for an answer: milliseconds (1500) or a
                    duration (1.5s, 500ms), 1 ms to 1 hour; default 1000, the console's wait.
  --log FILE        also append every line to FILE, as the console's --log does: a regular
                    file, /dev/null or a pipe; anything else, or a FIFO no program reads, is
                    refused. A write that fails (a full disk) leaves whole lines only.
  --version, -v     print the version and exit.
  --help, -h        print this text and exit.

An option that takes a value may be given once. Once the line is ready, standard error
says
  validator-tap: ready: your software's line /dev/pts/K (link PATH) <-> device DEVICE at ...
and standard output gets one line a byte, as a session record has them: the local date and
time to the millisecond, two blanks, the line, e.g.
  2026-12-16 05:51:07.870  Send 182  - Get Status
  2026-12-16 05:51:07.874  Receive Get Status 182
and lines beginning "# " for the rest: "# flag: ..." for what went wrong, your software
opening and closing its line, the device lost and back, and a summary at the end: bytes each
way; for echoes, status replies and Command Errors how many were owed, on time, late, short,
wrong, missing and still owed, and the validator's answer times (min, median, p99, max), from
which to set your software's own wait; commands, events, unasked bytes and flags.

When the device goes away (a USB adapter pulled, validator-sim ended) the tap says so, looks
for PATH again twice a second and reopens it at the same settings when it is back; bytes your
software sends meanwhile are written but go nowhere. When your software closes its line the tap
waits for it to open it again.

The tap ends on SIGINT (Ctrl-C), SIGTERM or SIGHUP, writing its summary, and removes its link.
Exit status: 0 when it ends so; 1 when the line fails in a way it cannot go on from; 2 on a bad
option, or a device, link or log FILE that cannot be opened at start.

)TEXT";

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  // A row gives the long name, the short one and the word for the value; --help and --version have
  // no such word and are asked for with Has() instead of Value(). The names looked up below must
  // be spelled as they are here.
  static constexpr OptionSpec kOptions[] = {
      {"--device", {}, "PATH"}, kPortOption,           kLinkOption,      {"--settings", {}, "S"},
      {"--timeout", {}, "MS"},  {"--log", {}, "FILE"}, {"--help", "-h"}, {"--version", "-v"},
  };
  ParsedOptions parsed;
  Options& options = parsed.options;
  // Returns a copy of parsed, so options filled in before the failure go along with the error.
  const auto fail = [&](std::string text) {
    parsed.error = std::move(text);
    return parsed;
  };
  const GivenOptions given = ReadOptions(args, kOptions);
  if (!given.ok()) return fail(given.error);

  // An absent --device passes here and is judged only after --help and --version, while an empty
  // PATH is refused at once, even beside --help.
  if (const auto value = given.Value("--device")) {
    if (value->empty()) return fail("--device needs a path");
    options.devicePath = *value;
  }
  // Fills in the port or the path directly and hands back an error text, empty when there is
  // nothing to refuse. Tap::LinkPath uses the port only while linkPath is empty.
  if (std::string error = ReadPortOrLink(given, options.port, options.linkPath); !error.empty())
    return fail(std::move(error));
  // Only the text is kept for now; it is parsed further down, where the default text takes the
  // same way.
  if (const auto value = given.Value("--settings")) options.settingsText = *value;
  if (const auto value = given.Value("--timeout")) {
    // As the simulator's wait reads it: a bare number of milliseconds, or a duration.
    const std::optional<Duration> timeout = ParseMillisecondsOrDuration(*value);
    // A zero that parses has to be refused separately, since the shortest wait is 1 ms.
    if (!timeout || timeout->count() == 0)
      return fail(
          "--timeout must be milliseconds (1500) or a duration (1.5s, 500ms), 1 ms to 1 "
          "hour, not " +
          QuotedPrintable(*value));
    options.timeout = *timeout;
  }
  if (const auto value = given.Value("--log")) {
    if (value->empty()) return fail("--log needs a file name");
    options.logPath = *value;
  }
  options.help = given.Has("--help");
  options.version = given.Has("--version");
  // A request for help or the version needs no device and no valid settings, and leaves
  // options.settings as constructed. The checks above still count: --help beside an empty --log
  // value is refused.
  if (options.help || options.version) return parsed;
  if (options.devicePath.empty())
    return fail("--device PATH is needed: the validator's serial device");
  // Runs for the default text as well, so options.settings is filled in even when --settings was
  // not given.
  const auto settings = ParseLineSettings(options.settingsText);
  if (!settings)
    return fail("--settings " + QuotedPrintable(options.settingsText) +
                " is no line setting; write it as baud,parity,databits,stopbits, e.g. "
                "9600,n,8,1");
  options.settings = *settings;
  return parsed;
}

std::string UsageText(const std::string& folderText) { return kUsage + folderText; }

}  // namespace vc::tap
