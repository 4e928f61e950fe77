#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/duration.h"

namespace re2 {
class RE2;
}

namespace vc::script {

// A check of the console written down: one command a line, played in order against the main
// window. This is the language alone (reading, checking the lines); nothing here acts.

using vc::Duration;

// How long an expectation waits when its line does not say.
inline constexpr Duration kDefaultWithin{2000};

enum class Command {
  Tick,     // tick CAPTION
  Untick,   // untick CAPTION
  Click,    // click CAPTION
  Special,  // special TEXT
  Wait,     // wait DURATION
  ExpectLine,
  ExpectBox,
  ExpectLamp,
  ExpectBusy,
  ExpectPort,
  ExpectControl,
};

// The state an expectation asks for.
enum class Want { Ticked, Clear, Red, Black, Grey, Shown, Hidden, Enabled, Disabled };
[[nodiscard]] std::string_view WantWord(Want want);

struct Step {
  int line = 0;  // in the file, from 1
  Command command = Command::Wait;
  // The caption (tick, untick, click, expect box, expect control) as written, the text to type
  // (special), or the monitor line or the pattern between the slashes (expect line).
  std::string text;
  bool pattern = false;  // expect line /REGEX/
  int lamp = 0;          // expect lamp: 1 to 16
  Want want = Want::Ticked;
  // wait: how long; an expectation: how long it may take to hold.
  Duration duration{0};
  // The line as written, without its line end, for reports.
  std::string source;

  [[nodiscard]] bool IsExpectation() const { return command >= Command::ExpectLine; }
  // What the operator does: the window's handlers run.
  [[nodiscard]] bool IsAction() const { return command <= Command::Special; }
  // A caption the window must have (see CheckCaptions).
  [[nodiscard]] bool NamesControl() const;
};

struct LineError {
  int line = 0;
  std::string reason;
};

// The longest pattern of expect line /REGEX/, in bytes between the slashes. A monitor line is a
// few dozen characters; the limit keeps the compiled pattern, and with it each match, small.
inline constexpr std::size_t kLongestPattern = 1000;

// Why a pattern cannot be used (too long, or refused by the pattern syntax); empty when it can.
[[nodiscard]] std::string PatternError(std::string_view pattern);

// One line of a script: a step, nothing (a blank line or a comment), or what is wrong with it.
struct ParsedLine {
  std::optional<Step> step;
  std::string error;
};
[[nodiscard]] ParsedLine ParseLine(std::string_view line, int number);

struct Script {
  std::vector<Step> steps;
  std::vector<LineError> errors;  // every bad line, in order
};
// Lines end in LF, CR LF or CR. A UTF-8 byte-order mark at the start, which some editors write,
// is not part of the first line.
[[nodiscard]] Script ParseScript(std::string_view text);

// The longest script file read; anything longer is refused rather than read on and on.
inline constexpr std::size_t kLongestScript = 1u << 20;

struct LoadedScript {
  Script script;
  std::string error;  // why the file could not be read; empty when it was
};
[[nodiscard]] LoadedScript LoadScriptFile(const std::string& path);

// Whether a monitor line is the one an expect line step asks for: equal to its text, blanks at
// the end of either not counted (many of the console's lines end in a blank that an editor would
// drop from the script), or holding a match of its pattern anywhere in the line. A match takes
// time in proportion to the line's length, whatever the pattern (no backtracking), and uses no
// stack in proportion to either.
class LineMatcher {
 public:
  // `step` is an expect line step that ParseLine accepted.
  explicit LineMatcher(const Step& step);
  [[nodiscard]] bool Matches(std::string_view line) const;

 private:
  std::string text_;
  std::shared_ptr<const re2::RE2> pattern_;
};

}  // namespace vc::script
