#pragma once

#include <vector>

#include "console/main_window/main_window_model.h"
#include "console/script/captions.h"
#include "console/script/script.h"

namespace vc::script {

// A check box or button of the main window that a script may name, and the element it is.
struct NamedControl {
  Control control;
  CheckBox* box = nullptr;
  CommandButton* button = nullptr;
};

// The main window's check boxes and buttons, in the window's order.
[[nodiscard]] std::vector<NamedControl> NamedControls(MainWindowModel& model);

// The same controls, from the captions the model is built from (MainWindowCaptions): no model,
// window, port or display needed.
[[nodiscard]] std::vector<Control> MainWindowControls();

// Every bad line of a script: each line that does not read, and each step that names a control
// the main window lacks (or a button where a check box is needed), in the order of the lines.
[[nodiscard]] std::vector<LineError> BadLines(const Script& script);

}  // namespace vc::script
