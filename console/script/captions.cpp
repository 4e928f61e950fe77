#include "console/script/captions.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "console/form/access_key.h"
#include "protocol/printable.h"

namespace vc::script {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each run of blanks one blank, none at either end.
std::string FoldBlanks(std::string_view caption) {
  std::string text;
  bool blank = false;
  for (const char c : caption) {
    if (IsBlank(c)) {
      blank = !text.empty();
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  return text;
}

// The fewest single-byte insertions, deletions and substitutions that turn one text into the
// other (Levenshtein), over two rows.
std::size_t EditDistance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> previous(to.size() + 1), current(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
    std::swap(previous, current);
  }
  return previous[to.size()];
}

bool NeedsBox(const Step& step) {
  return step.command == Command::Tick || step.command == Command::Untick ||
         step.command == Command::ExpectBox;
}

// The control of the right kind whose caption is nearest to `caption`, case and blanks not
// counted; the first in the window's order of those equally near. None when even the nearest
// differs in more than a third of its caption (at least one edit is allowed), which is no slip
// of the keyboard but another name.
std::optional<std::string> Nearest(std::string_view caption, bool boxesOnly,
                                   const std::vector<Control>& controls) {
  const std::string key = Lower(CaptionKey(caption));
  std::optional<std::string> nearest;
  std::size_t best = 0;
  for (const Control& control : controls) {
    if (boxesOnly && control.kind != ControlKind::CheckBox) continue;
    const std::string candidate = Lower(CaptionKey(control.caption));
    const std::size_t distance = EditDistance(key, candidate);
    if (distance > std::max<std::size_t>(1, candidate.size() / 3)) continue;
    if (!nearest || distance < best) {
      nearest = ShownCaption(control.caption);
      best = distance;
    }
  }
  return nearest;
}

}  // namespace

std::string CaptionKey(std::string_view caption) { return FoldBlanks(ShownCaption(caption)); }

std::string ShownCaption(std::string_view caption) { return WithoutAccessKey(caption).text; }

int FindControl(std::string_view caption, const std::vector<Control>& controls) {
  const std::string key = CaptionKey(caption);
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (CaptionKey(controls[i].caption) == key) return static_cast<int>(i);
  return -1;
}

std::vector<LineError> CheckCaptions(const std::vector<Step>& steps,
                                     const std::vector<Control>& controls) {
  std::vector<LineError> errors;
  for (const Step& step : steps) {
    if (!step.NamesControl()) continue;
    const std::string named = QuotedPrintable(CaptionKey(step.text));
    const int found = FindControl(step.text, controls);
    if (found < 0) {
      std::string reason = std::string("the main window has no ") +
                           (NeedsBox(step) ? "check box " : "check box or button ") + named;
      if (const auto meant = Nearest(step.text, NeedsBox(step), controls))
        reason += " (did you mean " + QuotedPrintable(*meant) + "?)";
      errors.push_back({step.line, std::move(reason)});
      continue;
    }
    if (NeedsBox(step) && controls[static_cast<std::size_t>(found)].kind != ControlKind::CheckBox)
      errors.push_back({step.line, named + " is a button, not a check box; click it instead"});
  }
  return errors;
}

}  // namespace vc::script
