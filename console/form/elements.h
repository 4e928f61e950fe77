#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/form/colour.h"
#include "console/line/console_surface.h"
#include "console/line/error.h"
#include "console/monitor/monitor_log.h"

namespace vc {

// Position and size in twips (15 to a pixel at 96 dpi), relative to the container.
struct Twips {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Twips&, const Twips&) = default;
};

// State shared by every element: name, caption, geometry, enabled and visible flags, and the
// change notification a binding listens to.
class Element {
 public:
  Element(std::string name, Twips geometry, std::string caption = {})
      : name_(std::move(name)), caption_(std::move(caption)), geometry_(geometry) {}
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element() = default;

  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  const Twips& Geometry() const { return geometry_; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Changed();
  }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
  }

  // The binding's listener; called after every change of state.
  void Observe(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 protected:
  void Changed() {
    for (auto& listener : listeners_) listener();
  }

 private:
  std::string name_;
  std::string caption_;
  Twips geometry_;
  bool enabled_ = true;
  bool visible_ = true;
  std::vector<std::function<void()>> listeners_;
};

class Frame : public Element {
 public:
  using Element::Element;
};

// Click is raised for the operator's click and for every change of value the program makes, also
// while disabled; setting the same value raises nothing.
class CheckBox : public Element {
 public:
  CheckBox(std::string name, Twips geometry, std::string caption,
           CheckState value = CheckState::Unticked)
      : Element(std::move(name), geometry, std::move(caption)), value_(value) {}

  CheckState Value() const { return value_; }
  void SetValue(CheckState value) {
    if (value_ == value) return;
    value_ = value;
    Changed();
    if (Click) Click();
  }
  // Moves between unticked and ticked only (grey goes to unticked); a disabled box ignores the
  // operator.
  void OperatorClick() {
    if (!Enabled()) return;
    SetValue(value_ == CheckState::Unticked ? CheckState::Ticked : CheckState::Unticked);
  }

  std::function<void()> Click;

 private:
  CheckState value_;
};

// Raises Click only on operator action, and only while enabled.
class CommandButton : public Element {
 public:
  using Element::Element;
  void OperatorClick() {
    if (Enabled() && Click) Click();
  }
  std::function<void()> Click;
};

// One option of a group; the group decides what is selected (see OptionGroup).
class OptionButton : public Element {
 public:
  using Element::Element;
  bool Selected() const { return selected_; }

 private:
  friend class OptionGroup;
  void SetSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    Changed();
  }

  bool selected_ = false;
};

// The option buttons of one frame: selecting one clears the others, for the operator and the
// program alike. Nothing clears a selection, so the operator cannot leave a group empty; a group
// starts with nothing selected until the program selects.
class OptionGroup {
 public:
  explicit OptionGroup(std::vector<OptionButton*> buttons) : buttons_(std::move(buttons)) {}
  void Select(OptionButton& button) {
    for (OptionButton* other : buttons_)
      if (other != &button) other->SetSelected(false);
    button.SetSelected(true);
  }
  bool Contains(const OptionButton& button) const {
    for (const OptionButton* member : buttons_)
      if (member == &button) return true;
    return false;
  }

 private:
  std::vector<OptionButton*> buttons_;
};

class Label : public Element {
 public:
  Label(std::string name, Twips geometry, std::string text)
      : Element(std::move(name), geometry, text), text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  void SetText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    Changed();
  }

 private:
  std::string text_;
};

// Background nullopt is the system's window-background colour (an ordinary editable field).
class TextBox : public Element {
 public:
  using Element::Element;
  const std::string& Text() const { return text_; }
  void SetText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    Changed();
  }
  const std::optional<Colour>& Background() const { return background_; }
  void SetBackground(std::optional<Colour> colour) {
    if (background_ == colour) return;
    background_ = colour;
    Changed();
  }

 private:
  std::string text_;
  std::optional<Colour> background_;
};

class Lamp : public Element {
 public:
  Lamp(std::string name, Twips geometry) : Element(std::move(name), geometry) {}
  Colour FillColour() const { return fill_; }
  void SetFillColour(Colour colour) {
    if (fill_ == colour) return;
    fill_ = colour;
    Changed();
  }

 private:
  Colour fill_ = kLampGrey;
};

class MenuItem : public Element {
 public:
  MenuItem(std::string name, std::string caption)
      : Element(std::move(name), {}, std::move(caption)) {}
  void OperatorClick() {
    if (Enabled() && Click) Click();
  }
  std::function<void()> Click;
};

// The Serial I/O Monitor as a window element: a multi-line text box over the log.
class LogBox : public Element {
 public:
  LogBox(std::string name, Twips geometry) : Element(std::move(name), geometry) {}
  MonitorLog Log;
};

class StatusBar : public Element {
 public:
  using Element::Element;
  const std::string& Panel1() const { return panel1_; }
  void SetPanel1(std::string text) {
    if (panel1_ == text) return;
    panel1_ = std::move(text);
    Changed();
  }

 private:
  std::string panel1_;
};

// The main window: its state (left, top in twips; 0 normal, 1 minimized, 2 maximized). The
// binding reports the operator's moves and state changes; the program sets the state.
inline constexpr int16_t kWindowNormal = 0;
inline constexpr int16_t kWindowMinimized = 1;
inline constexpr int16_t kWindowMaximized = 2;

class MainWindowState : public Element {
 public:
  using Element::Element;
  int16_t State() const { return state_; }
  float Left() const { return left_; }
  float Top() const { return top_; }
  [[nodiscard]] Status SetState(int16_t state) {
    if (state < kWindowNormal || state > kWindowMaximized)
      return Error{errc::kInvalidPropertyValue, "Invalid property value"};
    if (state_ != state) {
      state_ = state;
      Changed();
    }
    return std::nullopt;
  }
  // From the binding: what the window system did.
  void OperatorMoved(float left, float top) {
    left_ = left;
    top_ = top;
  }
  void OperatorStateChanged(int16_t state) { state_ = state; }

 private:
  int16_t state_ = 0;
  float left_ = 0, top_ = 0;
};

// Who closes the main window: the operator (Quit, the close box), or the system (a request to
// end from outside, such as a shutdown) that cannot wait for anyone to close a message box.
enum class UnloadCause { Operator, System };

}  // namespace vc
