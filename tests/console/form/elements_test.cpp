/*
 * Pins down when form elements react. A check box runs Click for an operator click while enabled
 * and for a program change to a different value, even while disabled. A button runs it only for
 * the operator and only while enabled. Observers hear of a property only when its value really
 * changes.
 */
#include "console/form/elements.h"

#include <gtest/gtest.h>

#include <optional>

namespace vc {
namespace {

struct ClickCase {
  const char* name;
  bool enabled;
  CheckState initial;
  std::function<void(CheckBox&)> act;
  CheckState expectedValue;
  int expectedClicks;
};

// An operator click ticks an unticked box and unticks a ticked or grey one, so only the program
// can make a box grey. Setting the value it already has runs no handler.
TEST(CheckBoxClickRules, Table) {
  const ClickCase cases[] = {
      {"operator click ticks", true, CheckState::Unticked, [](CheckBox& b) { b.OperatorClick(); },
       CheckState::Ticked, 1},
      {"operator click unticks", true, CheckState::Ticked, [](CheckBox& b) { b.OperatorClick(); },
       CheckState::Unticked, 1},
      {"operator click on grey unticks", true, CheckState::Grey,
       [](CheckBox& b) { b.OperatorClick(); }, CheckState::Unticked, 1},
      {"program sets another value", true, CheckState::Unticked,
       [](CheckBox& b) { b.SetValue(CheckState::Ticked); }, CheckState::Ticked, 1},
      {"program sets grey", true, CheckState::Unticked,
       [](CheckBox& b) { b.SetValue(CheckState::Grey); }, CheckState::Grey, 1},
      {"program sets the same value", true, CheckState::Ticked,
       [](CheckBox& b) { b.SetValue(CheckState::Ticked); }, CheckState::Ticked, 0},
      {"disabled ignores the operator", false, CheckState::Unticked,
       [](CheckBox& b) { b.OperatorClick(); }, CheckState::Unticked, 0},
      {"disabled still follows the program", false, CheckState::Unticked,
       [](CheckBox& b) { b.SetValue(CheckState::Ticked); }, CheckState::Ticked, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckBox box("box", {}, "Box", c.initial);
    box.SetEnabled(c.enabled);
    int clicks = 0;
    // Stays empty unless the handler runs, so it records the value at the time of the click and
    // not the final one.
    std::optional<CheckState> valueSeenByHandler;
    // Attached after the box is built and enabled or disabled, so only the action under test is
    // counted.
    box.Click = [&] {
      ++clicks;
      valueSeenByHandler = box.Value();
    };
    c.act(box);
    EXPECT_EQ(box.Value(), c.expectedValue);
    EXPECT_EQ(clicks, c.expectedClicks);
    if (clicks) {
      EXPECT_EQ(valueSeenByHandler, c.expectedValue);  // the handler sees the new value
    }
  }
}

TEST(CommandButtonClickRules, OnlyTheOperatorOfAnEnabledButtonClicks) {
  CommandButton button("cmd", {}, "&Go");
  int clicks = 0;
  button.Click = [&] { ++clicks; };
  button.OperatorClick();
  EXPECT_EQ(clicks, 1);
  button.SetEnabled(false);
  button.OperatorClick();
  EXPECT_EQ(clicks, 1);
}

TEST(ElementNotifications, OnlyRealChangesNotify) {
  Lamp lamp("lamp", {});
  int changes = 0;
  lamp.Observe([&] { ++changes; });
  lamp.SetFillColour(kLampGrey);
  lamp.SetFillColour(kLampRed);
  lamp.SetEnabled(true);
  lamp.SetVisible(false);
  // A new lamp is already grey and enabled, so those two calls change nothing; turning red and
  // being hidden are the two changes.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vc
