/*
 * Lists the main window's check boxes and buttons twice, once bound to a live model for playing a
 * script and once as bare captions for checking it. BadLines joins the caption errors to those
 * from reading the script.
 */
#include "console/script/window_controls.h"

#include <algorithm>

#include "protocol/message_set.h"

namespace vc::script {
// The entries point into the model, so they must not outlive it. Exactly one of box and button is
// set, and callers tell the kinds apart by that.
std::vector<NamedControl> NamedControls(MainWindowModel& model) {
  std::vector<NamedControl> controls;
  for (CheckBox& box : model.inhibitBoxes)
    controls.push_back({{box.Caption(), ControlKind::CheckBox}, &box, nullptr});
  for (CheckBox* box :
       {&model.enableValidatorBox, &model.escrowBox, &model.disableEscrowTimeoutBox})
    controls.push_back({{box->Caption(), ControlKind::CheckBox}, box, nullptr});
  for (CommandButton* button : {&model.acceptButton, &model.rejectButton, &model.sendCodeButton,
                                &model.clearLogButton, &model.checkStatusButton})
    controls.push_back({{button->Caption(), ControlKind::Button}, nullptr, button});
  return controls;
}

// Keep this in step with NamedControls: a caption listed only here would pass the check and then
// not be found in the run.
std::vector<Control> MainWindowControls() {
  using C = MainWindowCaptions;
  std::vector<Control> controls;
  for (int i = 0; i < kChannels; ++i) controls.push_back({C::Channel(i), ControlKind::CheckBox});
  for (const char* caption : {C::kEnableValidator, C::kEnableEscrow, C::kDisableEscrowTimeout})
    controls.push_back({caption, ControlKind::CheckBox});
  for (const char* caption : {C::kAccept, C::kReject, C::kSendCode, C::kClearLog, C::kCheckStatus})
    controls.push_back({caption, ControlKind::Button});
  return controls;
}

std::vector<LineError> BadLines(const Script& script) {
  // The reading errors come first and the caption errors are appended, hence the sort: 2 and 9
  // followed by 5 becomes 2, 5, 9.
  std::vector<LineError> errors = script.errors;
  for (LineError& error : CheckCaptions(script.steps, MainWindowControls()))
    errors.push_back(std::move(error));
  // A line is either refused or a step, never both, so the order of the lines is the order.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const LineError& a, const LineError& b) { return a.line < b.line; });
  return errors;
}

}  // namespace vc::script
