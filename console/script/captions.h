#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/script/script.h"

namespace vc::script {

// A caption as a script names it: shown as the window shows it (form/access_key.h), each run of
// blanks one blank, none at either end. "Check &Status" and "Check Status" are one caption, so
// are "Channel  1" and "Channel 1".
[[nodiscard]] std::string CaptionKey(std::string_view caption);
// A caption as the window shows it: the access-key marks left out, the blanks as they are
// ("Channel  1").
[[nodiscard]] std::string ShownCaption(std::string_view caption);

enum class ControlKind { CheckBox, Button };

// A control of the main window that a script may name.
struct Control {
  std::string caption;  // as the window has it, markers and all
  ControlKind kind = ControlKind::Button;
};

// The index in `controls` of the control a script's caption names, or -1.
[[nodiscard]] int FindControl(std::string_view caption, const std::vector<Control>& controls);

// Every step that names a control the window lacks, or a button where only a check box will do
// (tick, untick, expect box). A caption the window lacks is told with the nearest one of the
// kind the step needs, when one is near enough to be the one meant.
[[nodiscard]] std::vector<LineError> CheckCaptions(const std::vector<Step>& steps,
                                                   const std::vector<Control>& controls);

}  // namespace vc::script
