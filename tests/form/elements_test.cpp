/*
 * Drives form elements without a window and counts the calls they make: a check box and a button
 * through their Click handlers, a lamp through its observer. Clicks by the operator and changes by
 * the program are kept apart, because disabling an element stops only the first.
 */
#include "form/elements.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

struct ClickCase {
  const char* name;
  bool enabled;
  int initial;
  std::function<void(CheckBox&)> act;
  int expectedValue;
  int expectedClicks;
};

// A click never leads to grey: from 2 the operator's click gives 0, as it does from 1.
TEST(CheckBoxClickRules, Table) {
  const ClickCase cases[] = {
      {"operator click ticks", true, 0, [](CheckBox& b) { b.OperatorClick(); }, 1, 1},
      {"operator click unticks", true, 1, [](CheckBox& b) { b.OperatorClick(); }, 0, 1},
      {"operator click on grey unticks", true, 2, [](CheckBox& b) { b.OperatorClick(); }, 0, 1},
      {"program sets another value", true, 0, [](CheckBox& b) { b.SetValue(1); }, 1, 1},
      {"program sets grey", true, 0, [](CheckBox& b) { b.SetValue(2); }, 2, 1},
      {"program sets the same value", true, 1, [](CheckBox& b) { b.SetValue(1); }, 1, 0},
      {"disabled ignores the operator", false, 0, [](CheckBox& b) { b.OperatorClick(); }, 0, 0},
      {"disabled still follows the program", false, 0, [](CheckBox& b) { b.SetValue(1); }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckBox box("box", {}, "Box", c.initial);
    box.SetEnabled(c.enabled);
    int clicks = 0;
    // No row expects -1, so a handler that ran cannot be mistaken for one that did not.
    int valueSeenByHandler = -1;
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
  // Still 1: the second click, on the disabled button, added nothing.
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
  // Red and hidden make the two; grey and enabled repeat the state a new lamp already has.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vc
