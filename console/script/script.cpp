/*
 * Reads a script's text into steps and tests lines against what an expectation asked for.
 * ParseScript cuts the text into lines, ParseLine picks the command by its first word, and
 * ParseExpect takes an expectation apart from its right end: first the time limit, then the state
 * word, then what is left. A mistake comes back as text beside an absent step, and ParseScript
 * gathers these with their line numbers and reads on, so one pass reports all bad lines.
 * LineMatcher compiles a pattern with the same options that PatternError checked it with, so a
 * pattern accepted in parsing also compiles there.
 */
#include "console/script/script.h"

#include <re2/re2.h>

#include <charconv>

#include "host/text_file.h"
#include "protocol/printable.h"

namespace vc::script {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The trimming and word functions return views into the caller's text and copy nothing, so that
// text must outlive the results.
std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

// The first word and what follows it, the blanks between them dropped.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view text) {
  // "tick Enable Escrow" gives "tick" and "Enable Escrow"; blank text gives two empty views.
  text = TrimLeft(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return {text.substr(0, end), TrimLeft(text.substr(end))};
}

// The last word and what comes before it, the blanks between them dropped.
std::pair<std::string_view, std::string_view> LastWord(std::string_view text) {
  // "Enable Escrow ticked" gives "ticked" and "Enable Escrow", so a caption of several words needs
  // no quotes.
  text = TrimRight(text);
  std::size_t start = text.size();
  while (start > 0 && !IsBlank(text[start - 1])) --start;
  return {text.substr(start), TrimRight(text.substr(0, start))};
}

RE2::Options PatternOptions() {
  RE2::Options options;
  // A refused pattern is a bad line of the script, told once with its number, not a log line.
  options.set_log_errors(false);
  return options;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

ParsedLine Fail(std::string reason) { return {std::nullopt, std::move(reason)}; }

// An expectation's line without its "within DURATION" tail, and how long it may take.
struct Within {
  // A view into the line given to SplitWithin; the parser copies what it keeps into the step.
  std::string_view head;
  Duration duration = kDefaultWithin;
  std::string error;
};

// The tail is what follows the last word "within", unless the line ends in a /pattern/, which
// may hold the word itself. No line the monitor writes holds "within", so whatever follows the
// word must be the one duration it asks for: "within 2 sec" is a mistake, never a line's text.
Within SplitWithin(std::string_view rest) {
  const std::string_view line = TrimRight(rest);
  // The size test keeps a lone "/" from counting as both the opening and the closing slash.
  if (line.size() >= 2 && line.front() == '/' && line.back() == '/')
    return {rest, kDefaultWithin, {}};
  std::string_view head = line;
  std::string_view tail;
  // Walks back a word at a time until "within" is found or no word is left, in which case the
  // whole text is the head and the default time applies.
  for (;;) {
    const auto [word, before] = LastWord(head);
    if (word.empty()) return {rest, kDefaultWithin, {}};
    if (word == "within") {
      // `head` is still a prefix of `line` ending in "within", so its size is where the tail
      // starts. In "Total 5 within 2s" it is 14 long, leaving "2s" as the tail and "Total 5" as
      // the new head.
      tail = TrimLeft(line.substr(head.size()));
      head = before;
      break;
    }
    head = before;
  }
  if (tail.empty()) return {rest, kDefaultWithin, "within needs a duration, as in within 2s"};
  // A tail of more than one word never reaches ParseDuration, so "2 sec" is refused whole.
  const auto duration = FirstWord(tail).second.empty() ? ParseDuration(tail) : std::nullopt;
  if (!duration)
    return {head, kDefaultWithin,
            "within: " + QuotedPrintable(tail) +
                " is no duration; write it as 500ms or 2s, up to 1 hour"};
  return {head, *duration, {}};
}

struct StateWord {
  std::string_view word;
  Want want;
};

// The last word of an expectation's line, one of two; the error names both.
std::optional<Want> ReadWant(std::string_view word, StateWord first, StateWord second) {
  if (word == first.word) return first.want;
  if (word == second.word) return second.want;
  return std::nullopt;
}

ParsedLine ParseCaptioned(Step step, std::string_view verb, std::string_view rest) {
  if (rest.empty()) return Fail(std::string(verb) + " needs the caption of a box or button");
  // Blanks inside the caption are kept as typed. Whether the window has such a control is not
  // checked here.
  step.text = std::string(rest);
  return {std::move(step), {}};
}

// "box Enable Escrow ticked within 2s" gives the kind "box", a duration of 2s, the state Ticked
// and the text "Enable Escrow".
ParsedLine ParseExpect(Step step, std::string_view rest) {
  const auto [kind, body] = FirstWord(rest);
  const std::string what = "expect " + std::string(kind);
  if (kind.empty())
    return Fail("expect needs what to expect: line, box, lamp, busy, port or control");
  // Checked before the tail, so that a wrong kind is what gets reported; it also lets the last
  // branch further down take the kind to be lamp.
  if (kind != "line" && kind != "box" && kind != "lamp" && kind != "busy" && kind != "port" &&
      kind != "control")
    return Fail("expect " + QuotedPrintable(kind) +
                ": expect line, box, lamp, busy, port or control, not that");
  const Within within = SplitWithin(body);
  if (!within.error.empty()) return Fail(what + ": " + within.error);
  step.duration = within.duration;

  // Finished on its own, since a line's text ends in no state word and would lose its last word
  // below.
  if (kind == "line") {
    step.command = Command::ExpectLine;
    const std::string_view text = Trim(within.head);
    if (text.empty()) return Fail("expect line needs the line, or a /pattern/");
    // Tested again here because "/abc/ within 2s" ends in a slash only once its tail is off.
    if (text.size() >= 2 && text.front() == '/' && text.back() == '/') {
      step.pattern = true;
      step.text = std::string(text.substr(1, text.size() - 2));
      // Compiling now makes a bad pattern an error of this line before any step runs.
      if (const std::string error = PatternError(step.text); !error.empty())
        return Fail("expect line: " + error);
    } else {
      step.text = std::string(text);
    }
    return {std::move(step), {}};
  }

  const auto [word, subject] = LastWord(within.head);
  const auto needWord = [&](std::string_view first, std::string_view second) {
    return Fail(what + ": end the line with " + std::string(first) + " or " + std::string(second) +
                (word.empty() ? std::string() : ", not " + QuotedPrintable(word)));
  };
  std::optional<Want> want;
  if (kind == "box") {
    step.command = Command::ExpectBox;
    want = ReadWant(word, {"ticked", Want::Ticked}, {"clear", Want::Clear});
    if (!want) return needWord("ticked", "clear");
  } else if (kind == "control") {
    step.command = Command::ExpectControl;
    want = ReadWant(word, {"enabled", Want::Enabled}, {"disabled", Want::Disabled});
    if (!want) return needWord("enabled", "disabled");
  } else if (kind == "busy") {
    step.command = Command::ExpectBusy;
    want = ReadWant(word, {"shown", Want::Shown}, {"hidden", Want::Hidden});
    if (!want) return needWord("shown", "hidden");
  } else if (kind == "port") {
    step.command = Command::ExpectPort;
    want = ReadWant(word, {"enabled", Want::Enabled}, {"disabled", Want::Disabled});
    if (!want) return needWord("enabled", "disabled");
  } else {
    // Three states are possible here, so ReadWant, which chooses between two, does not fit.
    step.command = Command::ExpectLamp;
    if (word == "red") want = Want::Red;
    if (word == "black") want = Want::Black;
    if (word == "grey") want = Want::Grey;
    if (!want)
      return Fail(what + ": end the line with red, black or grey" +
                  (word.empty() ? std::string() : ", not " + QuotedPrintable(word)));
  }
  // Every branch above returns when no state word was read, so `want` holds a value.
  step.want = *want;

  if (kind == "box" || kind == "control") {
    if (subject.empty()) return Fail(what + " needs the caption of a box or button");
    step.text = std::string(subject);
  } else if (kind == "lamp") {
    int lamp = 0;
    // The number must fill the whole subject: "3x" stops short of the end, an overlong number sets
    // `ec`, and 0 or 17 falls outside the range.
    const auto [end, ec] = std::from_chars(subject.data(), subject.data() + subject.size(), lamp);
    if (subject.empty() || ec != std::errc() || end != subject.data() + subject.size() ||
        lamp < 1 || lamp > 16)
      return Fail("expect lamp: the lamp is a number 1 to 16" +
                  (subject.empty() ? std::string() : ", not " + QuotedPrintable(subject)));
    step.lamp = lamp;
  } else if (!subject.empty()) {
    // Busy and port have no subject, so in "expect busy now shown" the leftover "now" is refused.
    return Fail(what + " takes only " + std::string(WantWord(step.want)) + " or its opposite" +
                ", not " + QuotedPrintable(subject));
  }
  return {std::move(step), {}};
}

}  // namespace

// An empty result means the pattern is usable. The length is tested first, so an overlong pattern
// is never compiled.
std::string PatternError(std::string_view pattern) {
  // Told without the pattern itself, which may be anything up to a whole file long.
  if (pattern.size() > kLongestPattern)
    return "the pattern is " + std::to_string(pattern.size()) + " bytes long; a pattern may be " +
           "up to " + std::to_string(kLongestPattern);
  const RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), PatternOptions());
  if (compiled.ok()) return {};
  return "the pattern /" + Printable(pattern) + "/ does not read: " + Printable(compiled.error());
}

std::string_view WantWord(Want want) {
  switch (want) {
    case Want::Ticked:
      return "ticked";
    case Want::Clear:
      return "clear";
    case Want::Red:
      return "red";
    case Want::Black:
      return "black";
    case Want::Grey:
      return "grey";
    case Want::Shown:
      return "shown";
    case Want::Hidden:
      return "hidden";
    case Want::Enabled:
      return "enabled";
    case Want::Disabled:
      return "disabled";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one lacks its word.
  return "?";
}

// Special and ExpectLine fill `text` too, but with typed text or a monitor line, so they are not
// among the commands whose text is a caption.
bool Step::NamesControl() const {
  switch (command) {
    case Command::Tick:
    case Command::Untick:
    case Command::Click:
    case Command::ExpectBox:
    case Command::ExpectControl:
      return true;
    default:
      return false;
  }
}

ParsedLine ParseLine(std::string_view line, int number) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const std::string_view content = Trim(line);
  // Neither a step nor an error, which ParseScript passes over. A '#' starts a comment only as the
  // first character after blanks; later in a line it belongs to the text.
  if (content.empty() || content.front() == '#') return {};

  Step step;
  step.line = number;
  step.source = std::string(content);
  const auto [name, rest] = FirstWord(content);
  if (name == "tick") {
    step.command = Command::Tick;
    return ParseCaptioned(std::move(step), name, rest);
  }
  if (name == "untick") {
    step.command = Command::Untick;
    return ParseCaptioned(std::move(step), name, rest);
  }
  if (name == "click") {
    step.command = Command::Click;
    return ParseCaptioned(std::move(step), name, rest);
  }
  if (name == "special") {
    step.command = Command::Special;
    if (rest.empty()) return Fail("special needs the text to type into the special-code box");
    step.text = std::string(rest);
    return {std::move(step), {}};
  }
  if (name == "wait") {
    step.command = Command::Wait;
    // Exactly one word may follow: "wait 2 s" leaves "s" in `extra` and is refused.
    const auto [word, extra] = FirstWord(rest);
    const auto duration = ParseDuration(word);
    if (word.empty() || !extra.empty() || !duration)
      return Fail("wait needs one duration, as in wait 500ms or wait 2s, up to 1 hour" +
                  (rest.empty() ? std::string() : ", not " + QuotedPrintable(rest)));
    step.duration = *duration;
    return {std::move(step), {}};
  }
  if (name == "expect") return ParseExpect(std::move(step), rest);
  return Fail("unknown command " + QuotedPrintable(name) +
              " (the commands are tick, untick, click, special, expect and wait)");
}

Script ParseScript(std::string_view text) {
  // Left in place, the mark would stick to the first word and make it an unknown command.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  Script script;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    // A last line without a line end runs to the end of the text; `start` then moves one past it
    // and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    // Blank and comment lines are counted as well, so the numbers agree with those an editor
    // shows.
    ++number;
    ParsedLine parsed = ParseLine(text.substr(start, end - start), number);
    if (!parsed.error.empty())
      script.errors.push_back({number, std::move(parsed.error)});
    else if (parsed.step)
      script.steps.push_back(std::move(*parsed.step));
    // CR LF is one line end; a lone CR or LF is one as well.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return script;
}

LoadedScript LoadScriptFile(const std::string& path) {
  LoadedScript loaded;
  TextFile file = ReadTextFile(path, kLongestScript);
  // A file that could not be read leaves the script empty and sets this error; mistakes in the
  // text itself are in script.errors, so a caller has to look at both.
  loaded.error = std::move(file.error);
  if (loaded.error.empty()) loaded.script = ParseScript(file.text);
  return loaded;
}

// Copies of a matcher share one compiled pattern through the shared pointer, and nothing refers
// back to the step afterwards.
LineMatcher::LineMatcher(const Step& step) {
  if (step.pattern)
    pattern_ = std::make_shared<const RE2>(step.text, PatternOptions());
  else
    text_ = std::string(TrimRight(step.text));
}

// A pattern may match any part of the line unless it is anchored with ^ and $. Plain text has to
// equal the whole line apart from trailing blanks, so blanks at the line's start count.
bool LineMatcher::Matches(std::string_view line) const {
  // A pattern ParseLine accepted compiles; one that did not matches nothing.
  if (pattern_)
    return pattern_->ok() &&
           RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *pattern_);
  return TrimRight(line) == text_;
}

}  // namespace vc::script
