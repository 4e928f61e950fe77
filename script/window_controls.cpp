/*
 * Lists the main window's check boxes and buttons with their captions, and uses that list to find
 * the bad lines of a script without a real window. MainWindowControls builds a short-lived
 * MainWindowModel on a platform that does nothing, so the captions come from the model and not
 * from a second copy. NamedControls reads them from any model it is given and adds pointers to the
 * controls themselves. BadLines joins the errors the script already holds with those CheckCaptions
 * finds.
 */
#include "script/window_controls.h"

#include <algorithm>

namespace vc::script {
namespace {

// What a main window model is built on when only its controls are read: it is never loaded, so
// nothing here is ever asked to act; every answer is the plainest there is.
class NoPlatform : public SerialPort,
                   public OneShotTimer,
                   public EventDispatch,
                   public MessageBoxes,
                   public SystemInfo,
                   public Dialogs,
                   public ProgramEnd,
                   public SettingsStore {
 public:
  // The port shows the program's initial number and settings. Setting anything reports success and
  // changes nothing, so these answers stay the same.
  int16_t CommPort() const override { return kInitialCommPort; }
  Status SetCommPort(int16_t) override { return std::nullopt; }
  std::string Settings() const override { return kInitialSettings; }
  Status SetSettings(const std::string&) override { return std::nullopt; }
  bool PortOpen() const override { return false; }
  Status SetPortOpen(bool) override { return std::nullopt; }
  Status Output(std::string_view) override { return std::nullopt; }
  Expected<std::string> Input() override { return std::string(); }
  Expected<int> InBufferCount() const override { return 0; }
  int16_t CommEvent() const override { return 0; }
  void NotifyUnread() override {}

  bool Enabled() const override { return false; }
  void SetEnabled(bool) override {}
  void DispatchPendingEvents() override {}
  void Show(const std::string&, MessageIcon, const std::string&) override {}
  int16_t OSPlatform() const override { return -1; }
  float OSVersion() const override { return 0; }
  std::string SystemName() const override { return {}; }
  std::string SystemRelease() const override { return {}; }
  void ShowOptions() override {}
  void ShowAbout() override {}
  void EndProgram() override {}
  void Load(SerialPort&, SettingsWindow&) override {}
  void Save(const SerialPort&, const SettingsWindow&, SaveFailureReport) override {}
};

}  // namespace

// Each entry points to a box or to a button, and the other pointer is null. The pointers lead into
// `model`, so they are good only while it lives.
std::vector<NamedControl> NamedControls(MainWindowModel& model) {
  std::vector<NamedControl> controls;
  for (CheckBox& box : model.inhibitBoxes)
    controls.push_back({{box.Caption(), ControlKind::CheckBox}, &box, nullptr});
  // These controls are listed by hand: one that is left out here or below is unknown to
  // CheckCaptions, and a script that names it is refused.
  for (CheckBox* box :
       {&model.enableValidatorBox, &model.escrowBox, &model.disableEscrowTimeoutBox})
    controls.push_back({{box->Caption(), ControlKind::CheckBox}, box, nullptr});
  for (CommandButton* button : {&model.acceptButton, &model.rejectButton, &model.sendCodeButton,
                                &model.clearLogButton, &model.checkStatusButton})
    controls.push_back({{button->Caption(), ControlKind::Button}, nullptr, button});
  return controls;
}

std::vector<Control> MainWindowControls() {
  // Declared before the model, so that it is destroyed after the model that refers to it.
  NoPlatform none;
  // NoPlatform implements all eight interfaces, so one object fills all eight places.
  MainWindowModel model({none, none, none, none, none, none, none, none});
  std::vector<Control> controls;
  // Only caption and kind are kept; the pointers beside them would dangle once the model ends with
  // this call.
  for (NamedControl& named : NamedControls(model)) controls.push_back(std::move(named.control));
  return controls;
}

std::vector<LineError> BadLines(const Script& script) {
  std::vector<LineError> errors = script.errors;
  for (LineError& error : CheckCaptions(script.steps, MainWindowControls()))
    errors.push_back(std::move(error));
  // A line is either refused or a step, never both, so the order of the lines is the order.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const LineError& a, const LineError& b) { return a.line < b.line; });
  return errors;
}

}  // namespace vc::script
