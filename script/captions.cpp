/*
 * Matches the captions written in a script against those of the main window's controls.
 * FindControl reduces both sides to a key with CaptionKey and compares the keys. CheckCaptions
 * does so for each step that names a control, and notes an error when nothing matches or when a
 * check box command names a button. A bad step does not stop the check of those after it.
 */
#include "script/captions.h"

#include <cctype>

namespace vc::script {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// A lone & is dropped and a doubled one stands for one &, so "  &Send   code " gives "Send code"
// and "A && B" gives "A & B".
std::string CaptionKey(std::string_view caption) {
  std::string key;
  bool blank = false;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    char c = caption[i];
    if (c == '&') {
      if (i + 1 >= caption.size() || caption[i + 1] != '&') continue;
      ++i;
    }
    if (IsBlank(c)) {
      // A blank is only remembered here and written once another character follows, so none is
      // left at either end.
      blank = !key.empty();
      continue;
    }
    if (blank) key += ' ';
    blank = false;
    key += c;
  }
  return key;
}

int FindControl(std::string_view caption, const std::vector<Control>& controls) {
  const std::string key = CaptionKey(caption);
  // Case counts, and of several controls with the same key the first is taken.
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (CaptionKey(controls[i].caption) == key) return static_cast<int>(i);
  return -1;
}

std::vector<LineError> CheckCaptions(const std::vector<Step>& steps,
                                     const std::vector<Control>& controls) {
  std::vector<LineError> errors;
  for (const Step& step : steps) {
    if (!step.NamesControl()) continue;
    const int found = FindControl(step.text, controls);
    if (found < 0) {
      std::string reason =
          "the main window has no check box or button '" + CaptionKey(step.text) + "'";
      // A slip of case is the likeliest one; name the caption meant.
      for (const Control& control : controls)
        if (Lower(CaptionKey(control.caption)) == Lower(CaptionKey(step.text)))
          reason += " (did you mean '" + CaptionKey(control.caption) + "'?)";
      errors.push_back({step.line, std::move(reason)});
      continue;
    }
    // Other commands that name a control pass with either kind.
    const bool needsBox = step.command == Command::Tick || step.command == Command::Untick ||
                          step.command == Command::ExpectBox;
    if (needsBox && controls[static_cast<std::size_t>(found)].kind != ControlKind::CheckBox)
      errors.push_back({step.line, "'" + CaptionKey(step.text) +
                                       "' is a button, not a check box; click it instead"});
  }
  return errors;
}

}  // namespace vc::script
