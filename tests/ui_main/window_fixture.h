#pragma once

// The main window over scripted I/O: fakes for the port, the timer, the dispatch, the message
// boxes, the dialogs and the program's end, the real model and its real binding.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>

#include "console/frm_main.h"
#include "settings/settings_file.h"
#include "tests/support/fakes.h"
#include "ui/main/main_window.h"

namespace vc::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_main_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing it down at exit, after the test devices QTest made for its mouse
  // clicks, crashes in their destructors.
  static auto* app = [] {
    auto* created = new QApplication(argc, argv);
    // As in the program: it ends when its main window unloads, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *app;
}

class CountingDialogs : public Dialogs {
 public:
  void ShowOptions() override { ++options; }
  void ShowAbout() override { ++about; }
  int options = 0, about = 0;
};

class CountingEnd : public ProgramEnd {
 public:
  void EndProgram() override { ++ends; }
  int ends = 0;
};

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

class WindowTest : public ::testing::Test {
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

  std::string CfgPath() const { return dir.filePath(QStringLiteral("prog.cfg")).toStdString(); }

  QApplication& app = App();
  QTemporaryDir dir;
  FakePort port;
  FakeTimer timer{true};
  ScriptedDispatch dispatch{timer};
  RecordingBoxes boxes;
  FakeSystemInfo sysInfo;
  CountingDialogs dialogs;
  CountingEnd end;
  FileSettingsStore settings{CfgPath(), boxes};
  frmMain model{MainPlatform{port, timer, dispatch, boxes, sysInfo, dialogs, end, settings}};
  MainWindow window{model};
};

}  // namespace vc::testing
