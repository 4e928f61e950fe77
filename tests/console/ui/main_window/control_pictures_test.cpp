// The main window's check boxes and buttons, painted from pictures of their looks, leave on the
// window's picture exactly what their style paints, in every look the window gives them.

#include "console/ui/main_window/control_pictures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/ui/main_window/log_view.h"
#include "tests/console/ui/main_window/window_fixture.h"
#include "tests/support/named_rows.h"

namespace vc {
namespace {

using testing::PumpUntil;
using testing::WindowTest;
using vc::testing::PrintTo;

// What the window is painted on.
struct PaintTarget {
  const char* name;
  // The window's picture after a full repaint.
  std::function<QImage(QWidget&)> paint;
};

class ControlPicturesOnTheWindow;

// A look of the window's controls, entered from the one Reset leaves.
struct LookRow {
  const char* name;
  std::function<void(ControlPicturesOnTheWindow&)> enter;
  // The window shows this look otherwise than the first (checked), or may not.
  bool shows = true;
};

class ControlPicturesOnTheWindow : public WindowTest {
 protected:
  static const std::vector<LookRow>& Looks();

  void TearDown() override { other_.hide(); }

  // Every batch of log lines (ticking a box sends its code) painted, and nothing held back.
  void Settle() {
    auto* log = Find<LogView>("monitor");
    ASSERT_TRUE(PumpUntil([&] {
      for (auto* control : window.findChildren<QWidget*>())
        if (!control->updatesEnabled()) return false;
      return !log->BatchPending();
    }));
    testing::RunPasses(5);
  }

  // What the monitor shows is the same every time: the codes that ticking sends are not kept.
  void ClearLog() {
    Settle();
    model.monitor.Log.Clear();
    Settle();
  }

  // The window's picture as it went to the display.
  QImage Screen() {
    return AboveTheStatusBar(window.screen()->grabWindow(window.winId()).toImage());
  }

  // The window above its status bar, whose clock moves on between any two pictures.
  QImage AboveTheStatusBar(const QImage& picture) {
    return picture.copy(0, 0, picture.width(), window.statusBar()->y());
  }

  // The look every row starts from: unlocked, nothing ticked, the first box with the keys
  // (shown no frame of keyboard focus), the mouse over the status bar, the window active.
  void Reset() {
    ClearLog();
    other_.hide();
    if (!window.isActiveWindow()) {
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    model.SetLockoutEnabled(true);
    for (int i = 0; i < 16; ++i) model.SetChannelBox(i, CheckState::Unticked);
    model.SetEscrowBox(CheckState::Unticked);
    for (auto* button : window.findChildren<QAbstractButton*>()) button->setDown(false);
    Find("inhibitBox_0")->setFocus(Qt::OtherFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange, false);
    MoveMouseTo(window.statusBar());
    ASSERT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
  }

  // The pointer itself, moved through the window system: the control under it is told the
  // mouse entered, on a display server as offscreen.
  void MoveMouseTo(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    // A move to where the mouse already is moves nothing: the last test may have left it there.
    QCursor::setPos(at + QPoint(1, 0));
    QCursor::setPos(at);
    ASSERT_TRUE(PumpUntil([&] { return widget->underMouse(); }));
  }

  void MakeAnotherWindowActive() {
    other_.resize(100, 100);
    other_.show();
    other_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other_));
    ASSERT_FALSE(window.isActiveWindow());
  }

  std::vector<QAbstractButton*> VisibleControls() {
    std::vector<QAbstractButton*> controls;
    for (auto* button : window.findChildren<QAbstractButton*>())
      if (button->isVisible() &&
          (qobject_cast<QCheckBox*>(button) || qobject_cast<QPushButton*>(button)))
        controls.push_back(button);
    return controls;
  }

  std::map<QAbstractButton*, int> PaintsFromPictures() {
    std::map<QAbstractButton*, int> paints;
    for (auto* control : VisibleControls()) paints[control] = CountControlPictures(*control).paints;
    return paints;
  }

  // Where two pictures of the window first differ, and what stands there.
  std::string Difference(const QImage& seen, const QImage& drawn) {
    if (seen.size() != drawn.size()) return "sizes differ";
    const QImage a = seen.convertToFormat(QImage::Format_RGB32);
    const QImage b = drawn.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) {
          QWidget* there = window.childAt(x, y);
          return "first at " + std::to_string(x) + "," + std::to_string(y) + " on " +
                 (there ? there->objectName().toStdString() : std::string("the window")) + ": " +
                 QColor(a.pixel(x, y)).name().toStdString() + " instead of " +
                 QColor(b.pixel(x, y)).name().toStdString();
        }
    return "formats only";
  }

  QWidget other_;
};

class ControlPictures : public ControlPicturesOnTheWindow,
                        public ::testing::WithParamInterface<PaintTarget> {
 protected:
  QImage Paint() {
    ClearLog();
    return AboveTheStatusBar(GetParam().paint(window));
  }
};

const std::vector<LookRow>& ControlPicturesOnTheWindow::Looks() {
  static const std::vector<LookRow> rows = {
      {"Unlocked", [](ControlPicturesOnTheWindow&) {}},
      {"Locked", [](ControlPicturesOnTheWindow& t) { t.model.SetLockoutEnabled(false); }},
      {"Ticked",
       [](ControlPicturesOnTheWindow& t) {
         for (int i : {0, 2, 5, 15}) t.model.SetChannelBox(i, CheckState::Ticked);
         t.model.SetEscrowBox(CheckState::Ticked);
       }},
      {"Grey",
       [](ControlPicturesOnTheWindow& t) {
         for (int i : {1, 2, 9}) t.model.SetChannelBox(i, CheckState::Grey);
       }},
      {"LockedTickedAndGrey",
       [](ControlPicturesOnTheWindow& t) {
         t.model.SetChannelBox(2, CheckState::Ticked);
         t.model.SetChannelBox(9, CheckState::Grey);
         t.model.SetLockoutEnabled(false);
       }},
      {"KeyboardFocusOnABox",
       [](ControlPicturesOnTheWindow& t) { QTest::keyClick(t.Find("inhibitBox_0"), Qt::Key_Tab); }},
      {"KeyboardFocusOnAButton",
       [](ControlPicturesOnTheWindow& t) {
         t.Find("clearLogButton")->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(t.Find("clearLogButton"), Qt::Key_Tab);
         ASSERT_TRUE(t.Find("checkStatusButton")->hasFocus());
       }},
      // Fusion marks neither a box under the mouse nor, offscreen, an inactive window.
      {"MouseOverABox",
       [](ControlPicturesOnTheWindow& t) { t.MoveMouseTo(t.Find("inhibitBox_4")); }, false},
      {"MouseOverAButton",
       [](ControlPicturesOnTheWindow& t) { t.MoveMouseTo(t.Find("clearLogButton")); }},
      {"PressedBoxAndButton",
       [](ControlPicturesOnTheWindow& t) {
         // Held down, as while a mouse button is pressed on them.
         t.Find<QAbstractButton>("inhibitBox_6")->setDown(true);
         t.Find<QAbstractButton>("sendCodeButton")->setDown(true);
       }},
      {"Inactive", [](ControlPicturesOnTheWindow& t) { t.MakeAnotherWindowActive(); }, false},
      {"InactiveLockedAndTicked",
       [](ControlPicturesOnTheWindow& t) {
         t.model.SetChannelBox(5, CheckState::Ticked);
         t.model.SetLockoutEnabled(false);
         t.MakeAnotherWindowActive();
       }},
  };
  return rows;
}

// The window is painted in each look with pictures off, then twice round all looks with them
// on: the first time round each control meets its looks for the first time, or again after
// others (a picture of the wrong look would show); the second time round each control in sight
// is painted from a picture, those over the panel's plain colour and those over a neighbour's
// edge (the Reject button's top row lies, as designed, under the Accept button's bottom row; a
// box's frame of the keys reaches under the next box). Every paint is the same, pixel for pixel:
// the screen as the program's own repaints leave it (a box ticked repaints the next box in part,
// where the two overlap), and the window painted whole.
TEST_P(ControlPictures, PaintWhatTheStylePaintsInEveryLook) {
  ShowActive();
  const auto& rows = Looks();
  std::vector<QImage> screens, drawn;
  SetControlPictures(window, false);
  for (const LookRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Reset());
    ASSERT_NO_FATAL_FAILURE(row.enter(*this));
    drawn.push_back(Paint());
    window.repaint();
    screens.push_back(Screen());
  }
  EXPECT_EQ(CountControlPictures(window).pictures, 0);
  EXPECT_EQ(CountControlPictures(window).paints, 0);
  // The looks show: a picture of the wrong one would be seen.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].shows) {
      EXPECT_TRUE(drawn[i] != drawn[0]) << rows[i].name;
    }
  }

  SetControlPictures(window, true);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].name) + ", round " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(Reset());
      ASSERT_NO_FATAL_FAILURE(rows[i].enter(*this));
      ClearLog();
      const QImage screen = Screen();
      EXPECT_TRUE(screen == screens[i]) << "on the screen, " << Difference(screen, screens[i]);
      const auto before = PaintsFromPictures();
      const QImage seen = Paint();
      EXPECT_TRUE(seen == drawn[i]) << Difference(seen, drawn[i]);
      if (round == 0) continue;
      for (const auto& [control, paints] : PaintsFromPictures())
        EXPECT_EQ(paints - before.at(control), 1) << control->objectName().toStdString();
    }
  }
  EXPECT_GT(CountControlPictures(window).pictures, static_cast<int>(VisibleControls().size()));
}

// A control may come into a new look that nothing repaints: the keys' frame is shown to the
// window as a whole once a Tab moves the focus, and only the two controls it moved between are
// repainted. A look painted first in part (by a neighbour's repaint reaching under the control,
// or a part of the window uncovered) is no picture of the whole control: the rest of it still
// shows the last look. The whole control painted next is the style's.
TEST_F(ControlPicturesOnTheWindow, ALookPaintedInPartIsNoPictureOfTheWhole) {
  ShowActive();
  auto* box = Find<QCheckBox>("inhibitBox_3");
  const QRect topHalf(box->mapTo(&window, QPoint(0, 0)), QSize(box->width(), box->height() / 2));
  const auto framedInPartThenWhole = [&] {
    box->setFocus(Qt::OtherFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange, false);
    Settle();
    window.repaint();
    window.repaint();
    window.setAttribute(Qt::WA_KeyboardFocusChange, true);
    window.repaint(topHalf);
    box->repaint();
    return Screen();
  };
  SetControlPictures(window, false);
  const QImage drawn = framedInPartThenWhole();
  SetControlPictures(window, true);
  const QImage seen = framedInPartThenWhole();
  EXPECT_TRUE(seen == drawn) << Difference(seen, drawn);
  EXPECT_GT(CountControlPictures(*box).paints, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ControlPictures,
    ::testing::Values(PaintTarget{"Screen",
                                  [](QWidget& w) {
                                    w.repaint();
                                    return w.screen()->grabWindow(w.winId()).toImage();
                                  }},
                      PaintTarget{"Rgb32",
                                  [](QWidget& w) {
                                    QImage image(w.size(), QImage::Format_RGB32);
                                    w.render(&image);
                                    return image;
                                  }},
                      PaintTarget{"Argb32Premultiplied",
                                  [](QWidget& w) {
                                    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
                                    image.fill(Qt::transparent);
                                    w.render(&image);
                                    return image;
                                  }}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc
