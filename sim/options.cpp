/*
 * Turns the command line into an Options value or one error text, and builds the help text.
 * ReadOptions first splits the arguments by the option table; ParseOptions then checks the values
 * one option at a time and, last, the combinations that are not allowed. The first problem found
 * ends the parse, so a caller sees a single error and must test ok() before using the options.
 */
#include "sim/options.h"

#include <charconv>
#include <optional>

#include "command_line/options.h"
#include "host/files_folder.h"
#include "protocol/printable.h"
#include "sim/commands.h"
#include "sim/replay.h"

namespace vc::sim {

namespace {

// Each entry gives the long name, then a short form if there is one, then a word for the value the
// option takes; an entry without that word is a plain flag. ParseOptions asks for options by the
// same spelling, so a name changed here must be changed there too.
constexpr OptionSpec kOptions[] = {
    kPortOption,          kLinkOption,         {"--script", {}, "FILE"}, {"--replay", {}, "RECORD"},
    {"--speed", {}, "X"}, {"--seed", {}, "N"}, {"--quiet", "-q"},        {"--help", "-h"},
    {"--version", "-v"},
};

// A plain decimal number, "2" or "0.5": no sign, exponent, blank or word.
std::optional<double> ReadSpeed(const std::string& text) {
  // At most 12 characters: "0.0000000001" still fits, one more digit is refused.
  if (text.empty() || text.size() > 12) return std::nullopt;
  // from_chars alone would also take "-1", "1e3", "inf" and "nan"; letting only digits and dots
  // through keeps those out.
  if (text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "1.2.3" parses as 1.2 and stops at the second dot, so it is
  // refused, and "." alone gives an error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The limit itself is allowed; only a value above it is refused.
  if (value < 0 || value > kFastestSpeed) return std::nullopt;
  return value;
}

}  // namespace

// Options that are not given keep the defaults of Options. Values are checked before combinations,
// so "--speed fast" without --replay is reported as a bad number, not as a missing --replay.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  // Returns a copy of `parsed` with the error set. Values read before the failure are still in it.
  const auto fail = [&](std::string text) {
    parsed.error = std::move(text);
    return parsed;
  };
  const GivenOptions given = ReadOptions(args, kOptions);
  if (!given.ok()) return fail(given.error);

  // Writes the port or the link path straight into `options`; an empty string back means success.
  if (std::string error = ReadPortOrLink(given, options.port, options.linkPath); !error.empty())
    return fail(std::move(error));
  if (const auto value = given.Value("--script")) {
    // main takes an empty scriptPath to mean no script, so an empty value let through here would
    // be ignored without a word. The same holds for --replay below.
    if (value->empty()) return fail("--script needs a file");
    options.scriptPath = *value;
  }
  if (const auto value = given.Value("--replay")) {
    if (value->empty()) return fail("--replay needs a record");
    options.replayPath = *value;
  }
  if (const auto value = given.Value("--speed")) {
    const std::optional<double> speed = ReadSpeed(*value);
    // Zero is a valid speed, so the test is whether the optional holds a value, not whether the
    // number is nonzero. The cast prints the limit as a whole number; a fractional kFastestSpeed
    // would be misstated.
    if (!speed)
      return fail("--speed must be a number from 0 to " + std::to_string(int(kFastestSpeed)) +
                  " (2: twice as fast, 0: at once), not " + QuotedPrintable(*value));
    options.speed = *speed;
  }
  if (const auto value = given.Value("--seed")) {
    uint32_t seed = 0;
    // Reading into a uint32_t sets the range: 4294967296 comes back as out of range, and a minus
    // sign is not accepted for an unsigned type.
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seed);
    // The end check refuses trailing text, such as "12x", which would otherwise be read as 12.
    if (value->empty() || ec != std::errc() || end != value->data() + value->size())
      return fail("--seed must be 0 to 4294967295, not " + QuotedPrintable(*value));
    options.seed = seed;
  }
  // The flags are only noted here and do not cut the parse short: "--help --speed 2" is still
  // refused by the checks below, and main looks at the error before it looks at help.
  options.quiet = given.Has("--quiet");
  options.help = given.Has("--help");
  options.version = given.Has("--version");
  if (given.Has("--script") && given.Has("--replay"))
    return fail("give --script or --replay, not both");
  // Only the presence of --speed counts, so even "--speed 1", the normal pace, is refused without
  // a replay.
  if (given.Has("--speed") && !given.Has("--replay")) return fail("--speed needs --replay");
  return parsed;
}

// Joins the fixed text, the caller's folder text and the command list. The list comes from
// CommandHelp, but the ranges, defaults and exit statuses in the fixed text are typed by hand and
// must be changed along with the code, for instance the 0..1000 of --speed with kFastestSpeed.
std::string UsageText(const std::string& folderText) {
  // A raw string prints its line breaks and spaces exactly as typed, so the text starts right
  // after the opening delimiter to avoid a blank first line. CommandHelp returns a string_view,
  // which is turned into a string before it is appended.
  return std::string(
             R"TEXT(Usage: validator-sim [--port N | --link PATH] [--script FILE] [--seed N] [--quiet]
       validator-sim [--port N | --link PATH] --replay RECORD [--speed X] [--quiet]
       validator-sim --version | --help

A virtual banknote validator in serial mode on a pseudo-terminal, for trying the console without
a device on the desk. It answers the console's commands the way the validator does and sends
events you type.

Options:
  --port N       link the pseudo-terminal as comN in the folder named below (default 1,
                 1..255), made if missing. A console installed or built beside validator-sim
                 looks for its port N there (validator-console --list-ports shows where each
                 port number leads).
  --link PATH    link the pseudo-terminal at PATH instead. An existing symbolic link there is
                 replaced; any other file is left alone and the program refuses to start.
  --script FILE  run the commands in FILE first (checked in full before starting), then go on
                 reading standard input unless the script says quit.
  --replay RECORD
                 play the validator's side of RECORD, a session record written by
                 validator-console --log or by validator-tap, to the software on the port (see
                 "Playing a record back" below). A record that cannot be read is refused, with
                 its line, before the port is made.
  --speed X      with --replay, play the recorded times X times as fast: 1 as recorded (the
                 default), 2 twice as fast, 0.5 half as fast, 0 every answer at once (0..1000).
  --seed N       seed the random choices (which echoes drop-echo and garble-echo touch, the
                 bytes of noise and flood) with N (0..4294967295), so a run repeats them.
                 Without it a fresh seed is used and printed at start.
  --quiet, -q    print no line per byte received or sent.
  --version, -v  print the version and exit.
  --help, -h     print this text and exit.

The first line printed, once the port is ready, reads
  validator-sim: port N -> /dev/pts/K (link PATH)
(with --link: "validator-sim: ready -> /dev/pts/K (link PATH)"). Then every byte received
("<-") and sent ("->") is printed with the time and its meaning, and "port opened" / "port
closed" when a program opens or closes the port. Bytes sent while no program has the port open
are dropped, as on a real line. The second line names the random seed:
  validator-sim: random seed N (--seed N repeats this run's random choices)

The validator starts enabled, escrow disabled, escrow timeout enabled, no channel inhibited.
It echoes each command byte it knows (131..146 inhibit, 151..166 enable channel, 170..173,
184, 185, 190, 191), answers 182 with echo, high inhibit byte, low inhibit byte and escrow
status, and answers any other byte with 255 (Command Error).

The link is removed on quit and on SIGINT, SIGTERM or SIGHUP. End of standard input does not
end the program. Exit status: 0 after quit, 2 on a bad option, script or link, 128 + signal
number after a signal.

Playing a record back (--replay): each byte the software sends is matched to the record's next
Send line and answered with what the validator sent after it there (its echo, the status reply
with the recorded bits, or nothing where nothing came), each byte at its recorded time after
the byte it followed; the validator's own events (vends, busy, ready, rejects, errors) likewise.
A byte that is not the record's next ("another byte", "one more") and a Send line the software
leaves out ("missing") is a departure: said at once, with the record's line,
  HH:MM:SS.mmm departure: line 12: the software sent 134 (Inhibit Channel 4) where the
  record has 133 (Inhibit Channel 3); answered as a validator would
and the byte is answered as a validator would. A console's record leaves out the
console's silent status queries; a 182 its record has no place for is answered, and is no
departure. The replay ends when the software closes the port, when the record is played out and
nothing has come for 5 s, on quit, or on SIGINT, SIGTERM or SIGHUP, with a verdict:
  validator-sim: replay matched RECORD: its N bytes from the software came in order and were
  answered as recorded
or "validator-sim: replay departed from RECORD in N places:" and a line for each. Exit status,
however the replay ends: 0 when it matched, 1 when it departed, 2 when the record cannot be read.

)TEXT") + folderText +
         "\n" + std::string(CommandHelp());
}

}  // namespace vc::sim
