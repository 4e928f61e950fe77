#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/console_surface.h"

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

// Value 0 unticked, 1 ticked, 2 grey. Click is raised for the operator's click and for every
// change of value the program makes, also while disabled; setting the same value raises nothing.
class CheckBox : public Element {
 public:
  CheckBox(std::string name, Twips geometry, std::string caption, int value = 0)
      : Element(std::move(name), geometry, std::move(caption)), value_(value) {}

  int Value() const { return value_; }
  void SetValue(int value) {
    if (value_ == value) return;
    value_ = value;
    Changed();
    if (Click) Click();
  }
  // Moves between 0 and 1 only; a disabled box ignores the operator.
  void OperatorClick() {
    if (!Enabled()) return;
    SetValue(value_ == 0 ? 1 : 0);
  }

  std::function<void()> Click;

 private:
  int value_;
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

// Option buttons of one frame form a group: selecting one clears the others.
class OptionButton : public Element {
 public:
  using Element::Element;
  bool Selected() const { return selected_; }
  void SetSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    Changed();
  }

 private:
  bool selected_ = false;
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
  MenuItem(std::string name, std::string caption) : Element(std::move(name), {}, std::move(caption)) {}
  void OperatorClick() {
    if (Enabled() && Click) Click();
  }
  std::function<void()> Click;
};

}  // namespace vc
