/*
 * Drives the options dialog as an operator or a screen reader would and checks both what it shows
 * and what it does to the serial port. Run starts RunOptionsDialog, which blocks while the dialog
 * is open, so a test's actions arrive through a zero-delay timer and must end by closing the
 * dialog. Inside them, Child finds widgets by object name, Press sends keys, and Checked and
 * HeardTicked report the selection as seen and as heard. Most behaviour is compared with the calls
 * a FakePort recorded; the OptionsOverPtyTest cases use a real QtSerialPort over pseudo-terminals
 * and read back the line speed and the bytes.
 */
#include "console/ui/options/options_dialog.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/port/qt_serial_port.h"
#include "harness/pty_pair.h"
#include "tests/support/fakes.h"
#include "tests/support/named_rows.h"
#include "tests/support/qt_app.h"

namespace vc {
namespace {

using testing::FakePort;
using testing::RecordingBoxes;
using Calls = std::vector<std::string>;
using vc::testing::PrintTo;

// The search goes through the whole widget tree, so buttons inside the two frames are found from
// the dialog. A missing widget is recorded as a failure without ending the test, and null is
// returned.
template <class W>
W* Child(QDialog& dialog, const char* name) {
  auto* widget = dialog.findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Both groups share one list, ports first, and the expected vectors are compared in this order. A
// result therefore reads as a port then a speed, such as portButton1, speed9600Button, or as a
// speed alone when no port is selected.
constexpr const char* kOptionButtons[] = {"portButton0",     "portButton1",    "portButton2",
                                          "portButton3",     "speed300Button", "speed9600Button",
                                          "speed19200Button"};

// The names of the option buttons that show as selected, in layout order.
std::vector<std::string> Checked(QDialog& dialog) {
  std::vector<std::string> names;
  for (const char* name : kOptionButtons) {
    if (auto* button = Child<QRadioButton>(dialog, name); button && button->isChecked())
      names.push_back(name);
  }
  return names;
}

// Qt keeps the returned interface in its own cache, so callers must not delete it.
QAccessibleInterface* Heard(QDialog& dialog, const char* name) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Child<QWidget>(dialog, name));
  EXPECT_NE(face, nullptr) << name;
  return face;
}

// The option buttons a screen reader hears as ticked, in layout order; every one of them must be
// heard as a radio button.
std::vector<std::string> HeardTicked(QDialog& dialog) {
  std::vector<std::string> names;
  for (const char* name : kOptionButtons) {
    QAccessibleInterface* face = Heard(dialog, name);
    if (!face) continue;
    EXPECT_EQ(face->role(), QAccessible::RadioButton) << name;
    EXPECT_TRUE(face->state().checkable) << name;
    if (face->state().checked) names.push_back(name);
  }
  return names;
}

// The key goes where the operator's keystroke would: to the widget with the focus.
void Press(QDialog& dialog, Qt::Key key) {
  // Without a focused child the key goes to the dialog itself, so Escape and Enter still arrive
  // somewhere.
  QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(target, key);
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  // The fixture holds a QWidget, which may only be constructed once an application object exists.
  // This runs before the first fixture is constructed; SetUp would be too late.
  static void SetUpTestSuite() { testing::TestApp(); }

  void SetUp() override {
    main_.setGeometry(100, 100, 600, 400);
    main_.show();
  }

  // Opens the dialog over main_ on `port`, lets `act` work on it once it is up, and returns when
  // it has closed. `act` must close it; a dialog left open is closed by a guard timer, so a fault
  // fails the test instead of hanging it.
  void Run(SerialPort& port, const std::function<void(QDialog&)>& act,
           std::function<QString(int)> devices = {}) {
    // One test can call Run several times, as the cancel test does, and a true left from an
    // earlier round would hide a dialog that never appeared.
    acted_ = false;
    // Queued before the blocking call below, this fires once the event loop runs with the dialog
    // up. The action is captured by value, so the timer holds its own copy.
    QTimer::singleShot(0, &main_, [this, act] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // A failed ASSERT returns from this lambda only. Since acted_ then stays false, the check
      // after the dialog closes fails as well.
      ASSERT_NE(dialog, nullptr);
      acted_ = true;
      act(*dialog);
    });
    QTimer guard;
    // The timer lives on the stack, so leaving Run destroys it and it cannot fire into a later
    // dialog. Its handler looks up the modal dialog afresh instead of keeping a pointer to one
    // that may be gone.
    guard.setSingleShot(true);
    bool rescued = false;
    QObject::connect(&guard, &QTimer::timeout, [&rescued] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        rescued = true;
        dialog->done(QDialog::Rejected);
      }
    });
    guard.start(10000);
    RunOptionsDialog(&main_, port, boxes_, std::move(devices));
    EXPECT_TRUE(acted_);
    EXPECT_FALSE(rescued) << "the dialog did not close";
  }

  QWidget main_;
  RecordingBoxes boxes_;
  bool acted_ = false;
};

// The port is preset to 2 while the button expected to be checked is portButton1: button names
// count from 0 and port numbers from 1.
TEST_F(OptionsDialogTest, ShowsTheLayoutInPixelsWhereTheMainWindowIs) {
  FakePort port;
  port.Preset(2, "9600,n,8,1", true);
  Run(
      port,
      [this](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Tessary Options");
        EXPECT_EQ(dialog.size(), QSize(246, 188));
        // Equal minimum and maximum sizes leave the user no room to resize.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
        // Both corners are taken from the window frames, so the offset of 20 and 40 holds whatever
        // the width of the decorations.
        EXPECT_EQ(dialog.frameGeometry().topLeft(),
                  main_.frameGeometry().topLeft() + QPoint(20, 40));

        // An empty parent means a direct child of the dialog. Geometry is relative to the parent,
        // so buttons are placed from their frame's corner and not the dialog's.
        struct Row {
          const char* name;
          const char* parent;
          QRect geometry;
          const char* text;
        };
        // The port buttons are 25 pixels high but only 20 apart, so neighbours overlap by 5: the
        // first spans 16 to 41 and the second starts at 36. The 19200 button is 41 high to hold
        // its wrapped caption.
        const Row rows[] = {
            {"portFrame", "", {0, 0, 89, 153}, "Serial Comms"},
            {"portButton0", "portFrame", {8, 16, 57, 25}, "Port 1"},
            {"portButton1", "portFrame", {8, 36, 57, 25}, "Port 2"},
            {"portButton2", "portFrame", {8, 56, 57, 25}, "Port 3"},
            {"portButton3", "portFrame", {8, 76, 57, 25}, "Port 4"},
            {"speedFrame", "", {96, 0, 145, 153}, "Transmission Mode"},
            {"speed300Button",
             "speedFrame",
             {8, 16, 121, 25},
             "300 baud (no parity, 8 bits, 2 stop bits)"},
            {"speed9600Button",
             "speedFrame",
             {8, 48, 121, 25},
             "9600 baud (no parity, 8 bits, 1 stop bit)"},
            {"speed19200Button",
             "speedFrame",
             {8, 88, 121, 41},
             "19200 baud (no parity, 8 bits, 1 stop bit)"},
            {"okButton", "", {64, 160, 81, 25}, "OK"},
            {"cancelButton", "", {160, 160, 81, 25}, "Cancel"},
        };
        for (const Row& row : rows) {
          SCOPED_TRACE(row.name);
          QWidget* widget = Child<QWidget>(dialog, row.name);
          // Failing here leaves the lambda before the Escape at its end, and the guard timer in
          // Run then closes the dialog.
          ASSERT_NE(widget, nullptr);
          EXPECT_EQ(widget->geometry(), row.geometry);
          EXPECT_TRUE(widget->isVisible());
          const QString parent =
              widget->parentWidget() == &dialog ? QString() : widget->parentWidget()->objectName();
          EXPECT_EQ(parent, row.parent);
          QString text;
          // Frames carry their text as a group box title and the radio and push buttons as button
          // text, so one of these two casts fits each row.
          if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
          if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
          EXPECT_EQ(text, row.text);
        }
        EXPECT_TRUE(Child<QPushButton>(dialog, "okButton")->isDefault());
        // portButton2 stands for port 3, and the device function passed below subtracts one,
        // giving /dev/ttyUSB2.
        EXPECT_EQ(Child<QRadioButton>(dialog, "portButton2")->toolTip(), "/dev/ttyUSB2");
        // Activation showed the port in force and its speed.
        EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"portButton1", "speed9600Button"}));
        Press(dialog, Qt::Key_Escape);
      },
      [](int port) { return QStringLiteral("/dev/ttyUSB%1").arg(port - 1); });
}

TEST_F(OptionsDialogTest, ClicksSelectThroughTheModelAndEnterAppliesThem) {
  FakePort port;
  port.Preset(2, "9600,n,8,1", true);
  Run(port, [](QDialog& dialog) {
    // Anywhere in the button's box, the wrapped caption included.
    QTest::mouseClick(Child<QRadioButton>(dialog, "portButton3"), Qt::LeftButton, {},
                      QPoint(50, 20));
    QTest::mouseClick(Child<QRadioButton>(dialog, "speed19200Button"), Qt::LeftButton, {},
                      QPoint(100, 30));
    EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"portButton3", "speed19200Button"}));
    // The operator cannot clear a group.
    QTest::mouseClick(Child<QRadioButton>(dialog, "portButton3"), Qt::LeftButton);
    EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"portButton3", "speed19200Button"}));
    Press(dialog, Qt::Key_Return);
  });
  // The order matters: the open port is closed, its number changed, the port reopened, and the
  // settings applied last. portButton3 yields CommPort=4.
  EXPECT_EQ(port.calls, (Calls{"PortOpen=0", "CommPort=4", "PortOpen=1", "Settings=19200,n,8,1"}));
  EXPECT_TRUE(boxes_.shown.empty());
}

// A screen reader hears the same dialog.
TEST_F(OptionsDialogTest, AScreenReadersToggleSelectsThroughTheModel) {
  FakePort port;
  port.Preset(2, "9600,n,8,1", true);
  Run(port, [](QDialog& dialog) {
    QAccessibleInterface* port3 = Heard(dialog, "portButton2");
    ASSERT_NE(port3, nullptr);
    ASSERT_NE(port3->actionInterface(), nullptr);
    // This is the action assistive technology invokes, and it reaches the button without any mouse
    // or key event.
    port3->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(HeardTicked(dialog), (std::vector<std::string>{"portButton2", "speed9600Button"}));
    // Toggling the selected one does not leave the group empty.
    port3->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(HeardTicked(dialog), (std::vector<std::string>{"portButton2", "speed9600Button"}));
    Press(dialog, Qt::Key_Return);
  });
  // Only the port was changed, yet the speed is applied again along with it.
  EXPECT_EQ(port.calls, (Calls{"PortOpen=0", "CommPort=3", "PortOpen=1", "Settings=9600,n,8,1"}));
}

// What the dialog shows when it opens over a port, as a screen reader hears it.
struct OpeningCase {
  const char* name;
  // The port number counts from 1, so 2 here corresponds to portButton1 in the ticked list.
  int16_t port;
  const char* settings;
  std::vector<std::string> ticked;
};

class OptionsHeard : public OptionsDialogTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OptionsHeard, EveryOptionButtonIsARadioButtonTickedWhereTheModelSelects) {
  const OpeningCase& c = GetParam();
  FakePort port;
  port.Preset(c.port, c.settings, true);
  Run(port, [&c](QDialog& dialog) {
    // What is heard and what is drawn are compared with the same list, so the accessible state
    // cannot drift from the visible one unnoticed.
    EXPECT_EQ(HeardTicked(dialog), c.ticked);
    EXPECT_EQ(Checked(dialog), c.ticked);
    Press(dialog, Qt::Key_Escape);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Openings, OptionsHeard,
    ::testing::Values(
        OpeningCase{"Port2At9600", 2, "9600,n,8,1", {"portButton1", "speed9600Button"}},
        // No button for port 7: the port group shows none selected.
        OpeningCase{"Port7At19200", 7, "19200,n,8,1", {"speed19200Button"}},
        // No button for the speed: the first speed stays selected.
        OpeningCase{"Port4At4800", 4, "4800,n,8,1", {"portButton3", "speed300Button"}}),
    vc::testing::RowName());

// Arrow keys move the focus within a frame and select the button they reach, through the model:
// Enter then applies the selection.
struct ArrowCase {
  const char* name;
  int16_t port;
  const char* settings;
  // Where the keyboard focus starts. This need not be the selected button: the case for port 7
  // focuses portButton0 while no port is selected.
  const char* focus;
  std::vector<Qt::Key> keys;
  std::vector<std::string> ticked;
  Calls applied;
};

class OptionsArrows : public OptionsDialogTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(OptionsArrows, SelectTheButtonTheyReachAndEnterAppliesIt) {
  const ArrowCase& c = GetParam();
  FakePort port;
  port.Preset(c.port, c.settings, true);
  Run(port, [&c](QDialog& dialog) {
    // Keyboard focus belongs to the active window, so the dialog must be active before a button is
    // given focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Child<QRadioButton>(dialog, c.focus)->setFocus(Qt::TabFocusReason);
    // Each key goes to whichever widget has the focus by then, so repeated keys walk on: two Ups
    // from the 19200 button pass 9600 and end at 300.
    for (Qt::Key key : c.keys) Press(dialog, key);
    EXPECT_EQ(HeardTicked(dialog), c.ticked);
    Press(dialog, Qt::Key_Return);
  });
  // Enter runs the whole close, renumber, open and settings sequence even where the port stays the
  // same, as in the cases that begin and end on port 2 or port 4.
  EXPECT_EQ(port.calls, c.applied);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OptionsArrows,
    ::testing::Values(ArrowCase{"DownFromPort1",
                                1,
                                "300,n,8,2",
                                "portButton0",
                                {Qt::Key_Down},
                                {"portButton1", "speed300Button"},
                                {"PortOpen=0", "CommPort=2", "PortOpen=1", "Settings=300,n,8,2"}},
                      ArrowCase{"UpTwiceFrom19200",
                                2,
                                "19200,n,8,1",
                                "speed19200Button",
                                {Qt::Key_Up, Qt::Key_Up},
                                {"portButton1", "speed300Button"},
                                {"PortOpen=0", "CommPort=2", "PortOpen=1", "Settings=300,n,8,2"}},
                      // Port 7 has no button: moving into the empty group selects as well.
                      ArrowCase{"DownInAGroupWithNoneSelected",
                                7,
                                "9600,n,8,1",
                                "portButton0",
                                {Qt::Key_Down},
                                {"portButton1", "speed9600Button"},
                                {"PortOpen=0", "CommPort=2", "PortOpen=1", "Settings=9600,n,8,1"}},
                      // The keys stay inside the frame: past its last button nothing moves.
                      ArrowCase{"DownAtTheLastPort",
                                4,
                                "9600,n,8,1",
                                "portButton3",
                                {Qt::Key_Down},
                                {"portButton3", "speed9600Button"},
                                {"PortOpen=0", "CommPort=4", "PortOpen=1", "Settings=9600,n,8,1"}}),
    vc::testing::RowName());

// Each way of closing gets a fresh port, and a different port button is clicked first. An empty
// call list then means a pending choice was dropped, not that there was nothing to apply.
TEST_F(OptionsDialogTest, EscCancelAndTheCloseBoxChangeNothing) {
  const std::function<void(QDialog&)> closers[] = {
      [](QDialog& dialog) { Press(dialog, Qt::Key_Escape); },
      [](QDialog& dialog) {
        QTest::mouseClick(Child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
      },
      [](QDialog& dialog) { dialog.close(); },
  };
  for (const auto& close : closers) {
    FakePort port;
    port.Preset(2, "9600,n,8,1", true);
    Run(port, [&close](QDialog& dialog) {
      QTest::mouseClick(Child<QRadioButton>(dialog, "portButton0"), Qt::LeftButton);
      close(dialog);
    });
    EXPECT_TRUE(port.calls.empty());
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

// Two pseudo-terminals stand for ports 1 and 2.
class OptionsOverPtyTest : public OptionsDialogTest {
 protected:
  // The base set-up comes first to show the parent window. The links com1 and com2 must exist
  // before the port is opened, because QtSerialPort is given their folder to look in.
  void SetUp() override {
    OptionsDialogTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(line1_.LinkSlaveAs(dir_.filePath("com1").toStdString()));
    ASSERT_TRUE(line2_.LinkSlaveAs(dir_.filePath("com2").toStdString()));
    port_ = std::make_unique<QtSerialPort>(dir_.path().toStdString());
    // These port calls return something that tests true on an error, so ASSERT_FALSE here means
    // the call succeeded.
    ASSERT_FALSE(port_->SetPortOpen(true));  // port 1 at 300 baud
  }

  // Members are destroyed in reverse order, so the port goes before the pseudo-terminals, and they
  // go before the folder holding their links.
  QTemporaryDir dir_;
  harness::PtyPair line1_, line2_;
  std::unique_ptr<QtSerialPort> port_;
};

TEST_F(OptionsOverPtyTest, OkMovesToTheChosenPortAtTheChosenSpeed) {
  Run(*port_, [](QDialog& dialog) {
    EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"portButton0", "speed300Button"}));
    QTest::mouseClick(Child<QRadioButton>(dialog, "portButton1"), Qt::LeftButton);
    QTest::mouseClick(Child<QRadioButton>(dialog, "speed19200Button"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
  });
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(port_->CommPort(), 2);
  EXPECT_EQ(port_->Settings(), "19200,n,8,1");
  ASSERT_TRUE(port_->PortOpen());
  const termios line = line2_.SlaveTermios();
  // The speed is read from the second terminal itself, which shows that the setting reached the
  // line and not just the port object's own record.
  EXPECT_EQ(cfgetospeed(&line), speed_t(B19200));
  ASSERT_FALSE(port_->Output("x"));
  std::string received;
  // The byte may take several polls to arrive, so reads are accumulated while qWaitFor keeps the
  // event loop running. Any stray byte before it would make the comparison fail until the wait
  // runs out.
  EXPECT_TRUE(QTest::qWaitFor([&] { return (received += line2_.ReadAvailable()) == "x"; }));
}

// The operator's way without a mouse: Down from the port in force, then Enter.
TEST_F(OptionsOverPtyTest, DownThenEnterMovesToTheNextPort) {
  Run(*port_, [](QDialog& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Child<QRadioButton>(dialog, "portButton0")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(HeardTicked(dialog), (std::vector<std::string>{"portButton0", "speed300Button"}));
    Press(dialog, Qt::Key_Down);
    EXPECT_EQ(HeardTicked(dialog), (std::vector<std::string>{"portButton1", "speed300Button"}));
    Press(dialog, Qt::Key_Return);
  });
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(port_->CommPort(), 2);
  // The speed button was left alone, so the 300 baud settings, with their 2 stop bits, move to the
  // new port unchanged.
  EXPECT_EQ(port_->Settings(), "300,n,8,2");
  ASSERT_TRUE(port_->PortOpen());
  const termios line = line2_.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&line), speed_t(B300));
  ASSERT_FALSE(port_->Output("y"));
  std::string received;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (received += line2_.ReadAvailable()) == "y"; }));
}

// A second port object takes port 2 first, so the dialog's attempt to move there must fail and
// fall back to port 1.
TEST_F(OptionsOverPtyTest, APortHeldElsewhereIsReportedAndThePreviousOneReopened) {
  QtSerialPort holder(dir_.path().toStdString());
  ASSERT_FALSE(holder.SetCommPort(2));
  ASSERT_FALSE(holder.SetPortOpen(true));
  // The error message names the terminal's real path, not the com2 link through which it was
  // opened.
  const std::string held = line2_.SlavePath();

  Run(*port_, [&](QDialog& dialog) {
    QTest::mouseClick(Child<QRadioButton>(dialog, "portButton1"), Qt::LeftButton);
    QTest::mouseClick(Child<QRadioButton>(dialog, "speed9600Button"), Qt::LeftButton);
    Press(dialog, Qt::Key_Return);

    // The key press is handled before Press returns, so the message is already recorded here.
    // ASSERT is needed because the next lines index the first entry.
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text,
              "Error occurred when changing comms port.\r\nError No. 8012 : Serial port " + held +
                  " is in use by another program");
    EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::None);
    EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
    EXPECT_TRUE(dialog.isVisible());
    // After the failure the dialog stays open and keeps the operator's choice, while the port
    // itself is back on 1 and open.
    EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"portButton1", "speed9600Button"}));
    EXPECT_EQ(port_->CommPort(), 1);
    EXPECT_TRUE(port_->PortOpen());
    Press(dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(port_->CommPort(), 1);
  // The 9600 baud chosen along with the refused port was not applied to the old one either.
  EXPECT_EQ(port_->Settings(), "300,n,8,2");
  EXPECT_TRUE(port_->PortOpen());
  EXPECT_TRUE(holder.PortOpen());
}

}  // namespace
}  // namespace vc
