#pragma once

// The main window over scripted I/O: the model over the builder's fakes, and its real binding.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>

#include "console/main_window/main_window_model.h"
#include "console/ui/main_window/main_window.h"
#include "tests/support/main_window_model_builder.h"
#include "tests/support/qt_app.h"

namespace vc::testing {

// Counts the Click notifications of one element, passing each on to the model's own handler.
template <class E>
class ClickCounter {
 public:
  explicit ClickCounter(E& element) {
    auto handler = element.Click;
    element.Click = [this, handler] {
      ++count;
      if (handler) handler();
    };
  }
  int count = 0;
};

class WindowTest : public ::testing::Test, public MainWindowModelBuilder {
 protected:
  template <class W = QWidget>
  W* Find(const QString& name) const {
    auto* widget = window.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }

  // Shows the window and waits until it has the focus, as it has on the desk.
  void ShowActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QApplication& app = TestApp();
  MainWindowModel model{Platform()};
  MainWindow window{model};
};

}  // namespace vc::testing
