/*
 * Drives the real main window over a model with fake I/O and checks that widgets and model agree
 * in both directions. WindowTest builds the model first and then the window on it, so a test can
 * change the model and read the widget, or act on the widget and read the model, the fake port or
 * the recorded boxes and dialogs. Widgets are found by object name, which ties the names used here
 * to those the window assigns. Tests that depend on focus go through ShowActive, since focus and
 * access keys need an active window. The suites cover look, state and input, and resizing; the
 * first also leaves two pictures in an artifacts directory.
 */
#include "console/ui/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <map>
#include <vector>

#include "console/ui/main_window/lamp_widget.h"
#include "console/ui/main_window/log_view.h"
#include "console/ui/main_window/main_status_bar.h"
#include "tests/console/ui/main_window/window_fixture.h"
#include "tests/support/named_rows.h"

namespace vc::testing {
namespace {

using vc::testing::PrintTo;

QString Q(const std::string& text) { return QString::fromStdString(text); }
// The index counts from zero while the captions count from one: Indexed("vendLamp", 4) gives
// "vendLamp_4", the lamp of "Vend 5".
QString Indexed(const char* name, int i) { return QStringLiteral("%1_%2").arg(name).arg(i); }

// Where each element of the model stands: its widget's name, the panel it belongs to (the
// client area for the panels) and the model's measure in twips.
struct Placement {
  QString name;
  QString panel;
  Twips twips;
};

// Returns 66 rows: 5 frames, 3 × 16 array elements and 13 single ones. The rows hold copies of the
// names and measures, so they stay as they were when the model changes later.
std::vector<Placement> Placements(const MainWindowModel& m) {
  std::vector<Placement> rows;
  for (const Frame* frame :
       {&m.inhibitsFrame, &m.vendsFrame, &m.escrowFrame, &m.specialCodesFrame, &m.monitorFrame})
    rows.push_back({Q(frame->Name()), "clientArea", frame->Geometry()});
  for (int i = 0; i < 16; ++i) {
    // Array elements get their names from the index rather than from Name(), so a widget bound to
    // the wrong array slot shows up as a wrong position.
    rows.push_back({Indexed("inhibitBox", i), "inhibitsFrame", m.inhibitBoxes[i].Geometry()});
    rows.push_back({Indexed("vendLamp", i), "vendsFrame", m.vendLamps[i].Geometry()});
    rows.push_back({Indexed("vendLabel", i), "vendsFrame", m.vendLabels[i].Geometry()});
  }
  // The panel is written by hand for each element, as an expectation independent of what the
  // window does. A new single element must be added here to be covered by the placement and resize
  // tests.
  const std::vector<std::pair<const Element*, const char*>> singles = {
      {&m.enableValidatorBox, "inhibitsFrame"},
      {&m.escrowBox, "escrowFrame"},
      {&m.acceptButton, "escrowFrame"},
      {&m.rejectButton, "escrowFrame"},
      {&m.disableEscrowTimeoutBox, "escrowFrame"},
      {&m.specialCodeLabel, "specialCodesFrame"},
      {&m.specialCodeText, "specialCodesFrame"},
      {&m.sendCodeButton, "specialCodesFrame"},
      {&m.monitorTitle, "monitorFrame"},
      {&m.monitor, "monitorFrame"},
      {&m.clearLogButton, "monitorFrame"},
      {&m.checkStatusButton, "monitorFrame"},
      {&m.busyLabel, "monitorFrame"}};
  for (const auto& [element, panel] : singles)
    rows.push_back({Q(element->Name()), panel, element->Geometry()});
  return rows;
}

// Gives the full path for a picture under VC_BUILD_DIR, or under the temp directory when that
// variable is unset or empty. The file itself is not created here.
QString ArtifactPath(const QString& file) {
  QString base = qEnvironmentVariable("VC_BUILD_DIR");
  if (base.isEmpty()) base = QDir::tempPath();
  // mkpath also succeeds when the directory exists already. If it cannot be made, the callers
  // notice when saving the picture fails.
  QDir(base).mkpath(QStringLiteral("artifacts"));
  return base + QStringLiteral("/artifacts/") + file;
}

using MainWindowLook = WindowTest;

// The window as the operator sees it is kept as a picture in the build directory, and every
// element stands exactly at the model's measure: a whole number of pixels at 15 twips each,
// relative to its panel's outer corner, the panels relative to the client area.
TEST_F(MainWindowLook, EveryElementStandsAtTheModelsMeasure) {
  window.show();
  // Waits for the window system to show the window, so that layout is settled before sizes are
  // read and the picture is taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString png = ArtifactPath(QStringLiteral("main_window.png"));
  const QImage picture = window.grab().toImage();
  ASSERT_TRUE(picture.save(png)) << png.toStdString();
  // A grabbed picture is measured in device pixels and the window in logical ones, so they are
  // equal only at a display scale of 1.
  EXPECT_EQ(picture.size(), window.size());

  for (const Placement& row : Placements(model)) {
    SCOPED_TRACE(row.name.toStdString());
    // Checked before the divisions below, because integer division would hide a remainder: 1335 /
    // 15 and 1337 / 15 both give 89.
    for (int measure : {row.twips.left, row.twips.top, row.twips.width, row.twips.height})
      EXPECT_EQ(measure % 15, 0) << "not on a whole pixel";
    QWidget* widget = Find(row.name);
    // Find only records a failure and still returns null, so the test has to stop here before the
    // pointer is used.
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->parentWidget(), nullptr);
    // geometry() is relative to the parent widget, so the comparison below means something only if
    // the parent is the expected panel.
    EXPECT_EQ(widget->parentWidget()->objectName(), row.panel);
    EXPECT_EQ(widget->geometry(), QRect(row.twips.left / 15, row.twips.top / 15,
                                        row.twips.width / 15, row.twips.height / 15));
  }

  // A few measures written out, so that a wrong model cannot hide behind itself.
  EXPECT_EQ(Find("inhibitBox_15")->geometry(), QRect(8, 16 + 24 * 15, 89, 33));
  // Widths are not uniform within an array: box 15 above is 89 pixels (1335 twips) and box 14 is
  // 81 (1215 twips).
  EXPECT_EQ(Find("inhibitBox_14")->width(), 81);
  EXPECT_EQ(Find("vendLabel_0")->geometry(), QRect(8, 24, 49, 17));
  EXPECT_EQ(Find("vendLabel_1")->width(), 73);
  EXPECT_EQ(Find("monitorFrame")->geometry(), QRect(248, 144, 257, 313));
  EXPECT_EQ(Find("monitor")->geometry(), QRect(16, 32, 225, 201));

  // The client area: 509 x 481 below the menu bar, the status bar at its bottom.
  QWidget* client = window.centralWidget();
  EXPECT_EQ(client->objectName(), "clientArea");
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the next free row
  // is one further down.
  EXPECT_EQ(client->geometry().top(), window.menuBar()->geometry().bottom() + 1);
  // 464 is the 481 pixels below the menu bar less the 17 of the status bar.
  EXPECT_EQ(client->size(), QSize(509, 464));
  QStatusBar* bar = window.statusBar();
  EXPECT_EQ(bar->objectName(), "statusBar");
  EXPECT_EQ(bar->geometry(), QRect(0, client->geometry().top() + 464, 509, 17));
  // The menu bar's height depends on the platform style, so it is taken off rather than counted in
  // a fixed window height.
  EXPECT_EQ(window.height() - window.menuBar()->height(), 481);

  // A second picture of a busy moment, for the eye: BUSY shown, a lamp lit, lines in the log.
  model.statusBar.SetPanel1("Port 1: enabled : Baud rate = 9600");
  model.SetBusyLabelVisible(true);
  model.SetLockoutEnabled(false);
  model.vendLamps[4].SetFillColour(kLampRed);
  model.inhibitBoxes[2].SetValue(CheckState::Ticked);
  model.specialCodeText.SetText("300");
  model.specialCodeText.SetBackground(kYellow);
  // Prepend puts each line in front of the earlier ones, so the list runs from oldest to newest
  // and the vend line ends up on top.
  for (const char* line : {"Send 133  - Inhibit Channel 3", "Receive 133  - Inhibit Channel 3",
                           "Receive 120  - Validator Busy ", "Receive 5  - Vend Channel 5"})
    model.monitor.Log.Prepend(line);
  const QString busy = ArtifactPath(QStringLiteral("main_window_busy.png"));
  EXPECT_TRUE(window.grab().save(busy)) << busy.toStdString();
}

// Samples pixels of each lamp: the middle for the fill, and the first and last pixel for the
// border at opposite corners.
TEST_F(MainWindowLook, LampsAreFilledRectanglesWithABlackBorderAboveTheirLabels) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    auto* lamp = Find<LampWidget>(Indexed("vendLamp", i));
    ASSERT_NE(lamp, nullptr);
    const QImage image = lamp->grab().toImage();
    // 192, 192, 192 is the fill before any change, the one the accessible description calls "light
    // grey".
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(192, 192, 192));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor(Qt::black));
    // The lamp is drawn over the label that reaches under it.
    const QWidget* frame = lamp->parentWidget();
    // childAt returns the topmost visible child at a point in the frame's coordinates, the same
    // ones geometry() uses. If the label were stacked above the lamp, the label would come back
    // instead.
    EXPECT_EQ(frame->childAt(lamp->geometry().center()), lamp);
  }
  model.vendLamps[4].SetFillColour(kLampRed);
  // grab() renders the widget on the spot, so the new colour is seen without waiting for a paint
  // event.
  const QImage lit = Find("vendLamp_4")->grab().toImage();
  EXPECT_EQ(QColor(lit.pixel(lit.width() / 2, lit.height() / 2)), QColor(255, 0, 0));
}

TEST_F(MainWindowLook, CaptionsFontsIconAndTitle) {
  // text() returns the raw caption, with & before the access-key letter. Changing an & here also
  // changes which Alt key works, which AccessKeysActOnTheirElements relies on.
  const std::map<QString, QString> buttons = {
      {"inhibitBox_0", "Channel  1"},        {"inhibitBox_1", "Channel 2"},
      {"inhibitBox_15", "Channel 16"},       {"enableValidatorBox", "Enable &Validator"},
      {"escrowBox", "&Enable Escrow"},       {"acceptButton", "&Accept"},
      {"rejectButton", "&Reject"},           {"disableEscrowTimeoutBox", "Disable Escrow Timeout"},
      {"sendCodeButton", "Send Co&de"},      {"clearLogButton", "&Clear Log"},
      {"checkStatusButton", "Check &Status"}};
  for (const auto& [name, caption] : buttons)
    EXPECT_EQ(Find<QAbstractButton>(name)->text(), caption) << name.toStdString();
  const std::map<QString, QString> frames = {{"inhibitsFrame", "Inhibits"},
                                             {"vendsFrame", "Vends"},
                                             {"escrowFrame", "Escrow"},
                                             {"specialCodesFrame", "Special Codes"},
                                             {"monitorFrame", ""}};
  for (const auto& [name, title] : frames)
    EXPECT_EQ(Find<QGroupBox>(name)->title(), title) << name.toStdString();
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(Find<QLabel>(Indexed("vendLabel", i))->text(), QStringLiteral("Vend %1").arg(i + 1));

  auto* special = Find<QLabel>("specialCodeLabel");
  EXPECT_EQ(special->text(), "Enter s&pecial code to send (0 to 255):");
  EXPECT_TRUE(special->wordWrap());
  // A label takes no input itself; its access key moves the focus to its buddy. Without this link
  // Alt+P would not reach the code box.
  EXPECT_EQ(special->buddy(), Find("specialCodeText"));
  EXPECT_EQ(Find<QLabel>("monitorTitle")->text(), "Serial I/O Monitor");

  const QFont monitor = Find("monitorTitle")->font();
  // value(0) yields an empty string when no family is set, so that case fails the comparison
  // instead of reading past the list.
  EXPECT_EQ(monitor.families().value(0), "Times New Roman");
  // 15.75 points are 21 pixels at 96 dots per inch (15.75 × 96 / 72).
  EXPECT_DOUBLE_EQ(monitor.pointSizeF(), 15.75);
  EXPECT_FALSE(monitor.bold());
  // QFont holds what was asked for, QFontInfo what the system matched. Only size and style are
  // checked on the match, so a machine without Times New Roman can pass with another serif face.
  const QFontInfo monitorFace(monitor);
  EXPECT_NEAR(monitorFace.pointSizeF(), 15.75, 0.01);
  EXPECT_EQ(monitorFace.styleHint(), QFont::Serif);

  auto* busy = Find<QLabel>("busyLabel");
  EXPECT_EQ(busy->text(), "BUSY");
  EXPECT_DOUBLE_EQ(busy->font().pointSizeF(), 24);
  EXPECT_TRUE(busy->font().bold());
  EXPECT_EQ(busy->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  EXPECT_EQ(window.windowTitle(), "ZRV Validator Serial Mode Demo");
  const QList<QSize> sizes = window.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));

  // Flattens the menus into one list, items indented by two spaces under their menu, so that a
  // single comparison covers texts, nesting and order.
  std::vector<QString> menus;
  for (QAction* menu : window.menuBar()->actions()) {
    menus.push_back(menu->text());
    for (QAction* item : menu->menu()->actions()) {
      // Items are reached by access keys alone; a shortcut added to one of them fails here.
      EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
      menus.push_back(QStringLiteral("  ") + item->text());
    }
  }
  EXPECT_EQ(menus, (std::vector<QString>{"&File", "  Quit", "Set&up", "  &Options", "&Help",
                                         "  Help &About"}));
}

// Spoken names drop the & of the caption. The code box and the log have no caption of their own
// and are announced with the texts of specialCodeLabel and monitorTitle.
TEST_F(MainWindowLook, ScreenReadersHearEveryControlByItsCaption) {
  const std::map<QString, QString> names = {
      {"inhibitBox_0", "Channel  1"},
      {"enableValidatorBox", "Enable Validator"},
      {"escrowBox", "Enable Escrow"},
      {"acceptButton", "Accept"},
      {"sendCodeButton", "Send Code"},
      {"checkStatusButton", "Check Status"},
      {"specialCodeText", "Enter special code to send (0 to 255):"},
      {"monitor", "Serial I/O Monitor"}};
  for (const auto& [name, spoken] : names) {
    // Qt keeps the interface in its own cache, so it is not deleted here.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Find(name));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), spoken) << name.toStdString();
  }
  for (int i = 0; i < 16; ++i) {
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(Find(Indexed("vendLamp", i)));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Vend lamp %1").arg(i + 1));
    // The description carries the colour in words, and it must follow the model, as the change to
    // red below shows.
    EXPECT_EQ(face->text(QAccessible::Description), "light grey");
  }
  model.vendLamps[2].SetFillColour(kLampRed);
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(Find("vendLamp_2"))->text(QAccessible::Description),
      "red");
}

using MainWindowState = WindowTest;

TEST_F(MainWindowState, StartsAsTheModelDescribes) {
  ShowActive();
  struct Box {
    QString name;
    Qt::CheckState state;
    bool enabled;
  };
  std::vector<Box> rows;
  // The sixteen channel boxes start unticked; of the three other boxes only enableValidatorBox
  // starts ticked.
  for (int i = 0; i < 16; ++i) rows.push_back({Indexed("inhibitBox", i), Qt::Unchecked, true});
  rows.push_back({"enableValidatorBox", Qt::Checked, true});
  rows.push_back({"escrowBox", Qt::Unchecked, true});
  rows.push_back({"disableEscrowTimeoutBox", Qt::Unchecked, true});
  for (const Box& row : rows) {
    auto* box = Find<QCheckBox>(row.name);
    EXPECT_EQ(box->checkState(), row.state) << row.name.toStdString();
    EXPECT_EQ(box->isEnabled(), row.enabled) << row.name.toStdString();
  }
  // Accept and Reject start disabled while escrow is unticked;
  // OperatorClickRunsTheModelsHandlerOnce shows the tick enabling them.
  const std::map<QString, bool> buttons = {{"acceptButton", false},
                                           {"rejectButton", false},
                                           {"sendCodeButton", true},
                                           {"clearLogButton", true},
                                           {"checkStatusButton", true}};
  for (const auto& [name, enabled] : buttons)
    EXPECT_EQ(Find(name)->isEnabled(), enabled) << name.toStdString();

  // isVisible() is true only when the ancestors are shown too, so the window must be up before
  // these checks can tell a hidden label from a visible one.
  EXPECT_FALSE(Find("busyLabel")->isVisible());
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(Find(Indexed("vendLabel", i))->isVisible());
    EXPECT_EQ(Find<LampWidget>(Indexed("vendLamp", i))->FillColour(), QColor(192, 192, 192));
  }
  auto* special = Find<QLineEdit>("specialCodeText");
  EXPECT_TRUE(special->text().isEmpty());
  // Compares with the application's palette for this widget instead of a fixed colour, so the
  // check holds under any theme.
  EXPECT_EQ(special->palette().color(QPalette::Base),
            QApplication::palette(special).color(QPalette::Base));
  EXPECT_TRUE(Find<LogView>("monitor")->Text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), Find("inhibitBox_0"));
}

// No events are processed between a change and its check, so the binding has to update the widget
// within the model call itself.
TEST_F(MainWindowState, EveryModelChangeShowsAtOnce) {
  window.show();
  model.busyLabel.SetVisible(true);
  EXPECT_TRUE(Find("busyLabel")->isVisible());
  // False turns the listed controls off. disableEscrowTimeoutBox is outside the lockout and stays
  // usable.
  model.SetLockoutEnabled(false);
  for (const char* name : {"inhibitBox_0", "inhibitBox_15", "enableValidatorBox", "acceptButton",
                           "rejectButton", "checkStatusButton", "escrowBox"})
    EXPECT_FALSE(Find(name)->isEnabled()) << name;
  EXPECT_TRUE(Find("disableEscrowTimeoutBox")->isEnabled());
  model.SetLockoutEnabled(true);
  // Accept was disabled before the lockout, yet it is enabled now: lifting the lockout switches
  // the button on and does not restore its earlier state.
  EXPECT_TRUE(Find("acceptButton")->isEnabled());

  model.vendLamps[15].SetFillColour(kLampBlack);
  EXPECT_EQ(Find<LampWidget>("vendLamp_15")->FillColour(), QColor(0, 0, 0));

  model.inhibitBoxes[5].SetValue(CheckState::Grey);
  EXPECT_EQ(Find<QCheckBox>("inhibitBox_5")->checkState(), Qt::PartiallyChecked);

  auto* special = Find<QLineEdit>("specialCodeText");
  model.specialCodeText.SetText("300");
  EXPECT_EQ(special->text(), "300");
  model.specialCodeText.SetBackground(kYellow);
  EXPECT_EQ(special->palette().color(QPalette::Base), QColor(255, 255, 0));
  // An empty optional removes the override and brings back the theme's own colour, which need not
  // be white.
  model.specialCodeText.SetBackground(std::nullopt);
  EXPECT_EQ(special->palette().color(QPalette::Base),
            QApplication::palette(special).color(QPalette::Base));

  model.statusBar.SetPanel1("Port 2: enabled : Baud rate = 9600");
  EXPECT_EQ(window.StatusPanels()->Panel(1)->text(), "Port 2: enabled : Baud rate = 9600");
}

// What the operator types into the special-code box is what the model reads, and the refusal's
// yellow goes with the next accepted code.
TEST_F(MainWindowState, TypedSpecialCodeReachesTheModel) {
  ShowActive();
  port.OpenForTest();
  auto* special = Find<QLineEdit>("specialCodeText");
  special->setFocus();
  // 300 lies outside the 0 to 255 named in the label and does not fit the single byte that is
  // sent, which makes it the refused case.
  QTest::keyClicks(special, "300");
  EXPECT_EQ(model.specialCodeText.Text(), "300");
  QTest::mouseClick(Find("sendCodeButton"), Qt::LeftButton);
  // Has to stop the test on failure, since the next line indexes the first box.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Command 300is NOT a valid value");
  EXPECT_EQ(special->palette().color(QPalette::Base), QColor(255, 255, 0));

  // Typed keys are added to what is there, so without clearing the box would hold "3007".
  special->clear();
  QTest::keyClicks(special, "7");
  QTest::mouseClick(Find("sendCodeButton"), Qt::LeftButton);
  // Comparing the whole list also proves that the refused 300 wrote nothing to the port.
  EXPECT_EQ(port.written, std::vector<uint8_t>{7});
  EXPECT_EQ(special->palette().color(QPalette::Base),
            QApplication::palette(special).color(QPalette::Base));
  // Sending leaves the code in the box.
  EXPECT_EQ(special->text(), "7");
}

// The check box rules, through the widgets: who changes the value, whether Click is raised.
struct ClickRule {
  const char* name;
  std::function<void(MainWindowModel&)> before;  // model state set up by the program
  // The step under test. It gets both model and widget, so a row can act as the program or as the
  // operator.
  std::function<void(MainWindowModel&, QCheckBox*)> act;
  CheckState value;
  Qt::CheckState shown;
  // Clicks raised by act alone; those caused by before are not counted.
  int clicks;
};

// Takes the model only to fit the signature of act.
void OperatorClick(MainWindowModel&, QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton); }

class CheckBoxRules : public WindowTest, public ::testing::WithParamInterface<ClickRule> {};

// Each row runs on a fresh window and model, always on channel box 3. Model value, widget state
// and click count are checked together: an echo from the widget back into the model would leave
// both states right but raise the count.
TEST_P(CheckBoxRules, ClickIsRaisedOnceForEachChangeAndNeverEchoed) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const ClickRule& rule = GetParam();
  // Rows without preparation pass nullptr, and calling an empty std::function throws.
  if (rule.before) rule.before(model);
  // Hooked in after the preparation on purpose. In OperatorUnticks the preparing SetValue raises a
  // click of its own, which would otherwise turn the expected 1 into 2.
  ClickCounter clicks(model.inhibitBoxes[3]);
  auto* box = Find<QCheckBox>("inhibitBox_3");
  rule.act(model, box);
  EXPECT_EQ(model.inhibitBoxes[3].Value(), rule.value);
  EXPECT_EQ(box->checkState(), rule.shown);
  EXPECT_EQ(clicks.count, rule.clicks);
}

// A click is due when the value changes, whoever changes it: setting Ticked twice adds none.
// Clicking a grey box must give unticked, whereas Qt's own tri-state cycle would go on to checked.
// Disabling stops the operator but not the program. The last two rows reach the box by the
// accessibility interface and the keyboard, with the same result as the mouse.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckBoxRules,
    ::testing::Values(
        ClickRule{"OperatorTicks", nullptr, OperatorClick, CheckState::Ticked, Qt::Checked, 1},
        ClickRule{"OperatorUnticks",
                  [](MainWindowModel& m) { m.inhibitBoxes[3].SetValue(CheckState::Ticked); },
                  OperatorClick, CheckState::Unticked, Qt::Unchecked, 1},
        ClickRule{"OperatorUnticksGrey",
                  [](MainWindowModel& m) { m.inhibitBoxes[3].SetValue(CheckState::Grey); },
                  OperatorClick, CheckState::Unticked, Qt::Unchecked, 1},
        ClickRule{
            "ProgramChangesValue", nullptr,
            [](MainWindowModel& m, QCheckBox*) { m.inhibitBoxes[3].SetValue(CheckState::Ticked); },
            CheckState::Ticked, Qt::Checked, 1},
        ClickRule{
            "ProgramSetsGrey", nullptr,
            [](MainWindowModel& m, QCheckBox*) { m.inhibitBoxes[3].SetValue(CheckState::Grey); },
            CheckState::Grey, Qt::PartiallyChecked, 1},
        ClickRule{
            "ProgramSetsSameValue",
            [](MainWindowModel& m) { m.inhibitBoxes[3].SetValue(CheckState::Ticked); },
            [](MainWindowModel& m, QCheckBox*) { m.inhibitBoxes[3].SetValue(CheckState::Ticked); },
            CheckState::Ticked, Qt::Checked, 0},
        ClickRule{"DisabledIgnoresOperator",
                  [](MainWindowModel& m) { m.inhibitBoxes[3].SetEnabled(false); }, OperatorClick,
                  CheckState::Unticked, Qt::Unchecked, 0},
        ClickRule{
            "DisabledStillFollowsProgram",
            [](MainWindowModel& m) { m.inhibitBoxes[3].SetEnabled(false); },
            [](MainWindowModel& m, QCheckBox*) { m.inhibitBoxes[3].SetValue(CheckState::Ticked); },
            CheckState::Ticked, Qt::Checked, 1},
        ClickRule{"ScreenReaderToggle", nullptr,
                  [](MainWindowModel&, QCheckBox* box) {
                    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
                    // A fatal assertion leaves only this lambda; the checks in the test body still
                    // run afterwards and fail as well.
                    ASSERT_NE(face, nullptr);
                    ASSERT_NE(face->actionInterface(), nullptr);
                    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                  },
                  CheckState::Ticked, Qt::Checked, 1},
        ClickRule{"SpaceBarToggles", nullptr,
                  [](MainWindowModel&, QCheckBox* box) {
                    // The key is sent straight to the box; a check box toggles when the space bar
                    // is released, and keyClick sends both press and release.
                    box->setFocus();
                    QTest::keyClick(box, Qt::Key_Space);
                  },
                  CheckState::Ticked, Qt::Checked, 1}),
    vc::testing::RowName());

// A ticked box sends its command through the model's handler, exactly once per click.
TEST_F(MainWindowState, OperatorClickRunsTheModelsHandlerOnce) {
  window.show();
  port.OpenForTest();
  QTest::mouseClick(Find("inhibitBox_0"), Qt::LeftButton);
  QTest::mouseClick(Find("inhibitBox_15"), Qt::LeftButton);
  // The second click on the same box unticks it, which covers the enable command as well as the
  // inhibit one.
  QTest::mouseClick(Find("inhibitBox_15"), Qt::LeftButton);
  // Ticking sends 131 plus the index, so box 0 gives 131 and box 15 gives 146; unticking box 15
  // gives 166. Exactly three bytes for three clicks rules out a handler run twice.
  EXPECT_EQ(port.written, (std::vector<uint8_t>{131, 146, 166}));
  // Part(0) is the newest line, because lines are prepended. Box 15 is channel 16.
  EXPECT_EQ(model.monitor.Log.Part(0), "Send 166  - Enable Channel 16");

  // Ticking escrow enables Accept and Reject; the operator can use it at once, before the
  // window has painted the batch with the escrow box's line, and the window shows it.
  QTest::mouseClick(Find("escrowBox"), Qt::LeftButton);
  QTest::mouseClick(Find("acceptButton"), Qt::LeftButton);
  // Looks at the last byte only, so anything ticking escrow may have sent before it is not pinned
  // here.
  EXPECT_EQ(port.written.back(), 172);
  EXPECT_TRUE(Find("acceptButton")->isEnabled());
}

// Counts clicks on one button that starts disabled and on one disabled halfway; the second count
// has to stay at 1.
TEST_F(MainWindowState, ButtonsAndMenusRaiseClickOnlyForTheOperatorWhileEnabled) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ClickCounter status(model.checkStatusButton);
  ClickCounter accept(model.acceptButton);
  QTest::mouseClick(Find("acceptButton"), Qt::LeftButton);  // disabled at start
  EXPECT_EQ(accept.count, 0);
  QTest::mouseClick(Find("checkStatusButton"), Qt::LeftButton);
  EXPECT_EQ(status.count, 1);
  model.checkStatusButton.SetEnabled(false);
  QTest::mouseClick(Find("checkStatusButton"), Qt::LeftButton);
  EXPECT_EQ(status.count, 1);

  // trigger() acts as if the item had been chosen, without opening the menu. The fake dialogs only
  // count the requests.
  window.findChild<QAction*>("optionsItem")->trigger();
  window.findChild<QAction*>("aboutItem")->trigger();
  EXPECT_EQ(dialogs.options, 1);
  EXPECT_EQ(dialogs.about, 1);
}

// Alt and the underlined letter act as a click; Alt+P puts the focus into the code box.
TEST_F(MainWindowState, AccessKeysActOnTheirElements) {
  ShowActive();
  ClickCounter clear(model.clearLogButton);
  QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
  // Qt answers a button's access key with an animated click, which raises the click after a short
  // delay, so the result is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return clear.count == 1; }));

  QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.escrowBox.Value() == CheckState::Ticked; }));
  // This box starts ticked, so its key unticks it, while Alt+E above ticks the escrow box.
  QTest::keyClick(&window, Qt::Key_V, Qt::AltModifier);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return model.enableValidatorBox.Value() == CheckState::Unticked; }));

  // Moving the focus to the label's buddy involves no animation, so it can be checked straight
  // away.
  QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Find("specialCodeText"));
}

// Returns steps + 1 names, the starting widget first. The window must be active, or no widget has
// the focus to begin with.
std::vector<QString> TabWalk(QWidget* start, int steps) {
  std::vector<QString> names;
  start->setFocus(Qt::TabFocusReason);
  names.push_back(QApplication::focusWidget()->objectName());
  for (int i = 0; i < steps; ++i) {
    // Sent to whichever widget holds the focus now, so the walk follows the real tab chain rather
    // than a fixed list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    names.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                : QStringLiteral("(none)"));
  }
  return names;
}

TEST_F(MainWindowState, TabWalksTheControlsInOrderSkippingDisabledOnes) {
  ShowActive();
  std::vector<QString> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(Indexed("inhibitBox", i));
  // Accept and Reject are absent because they are disabled at this point. The log must hand Tab on
  // instead of keeping it, and the final inhibitBox_0 proves that the walk wraps round.
  const std::vector<QString> rest = {
      "escrowBox",          "monitor",         "clearLogButton", "checkStatusButton",
      "enableValidatorBox", "specialCodeText", "sendCodeButton", "disableEscrowTimeoutBox",
      "inhibitBox_0"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  // 16 + 9 names make 25 entries, so 24 steps: TabWalk lists the start without a key press.
  EXPECT_EQ(TabWalk(Find("inhibitBox_0"), static_cast<int>(expected.size()) - 1), expected);

  // Escrow on: Accept and Reject join the walk after the escrow box.
  model.escrowBox.SetValue(CheckState::Ticked);
  const std::vector<QString> escrow = {"escrowBox", "acceptButton", "rejectButton", "monitor"};
  EXPECT_EQ(TabWalk(Find("escrowBox"), 3), escrow);
}

using MainWindowResize = WindowTest;

TEST_F(MainWindowResize, OnlyTheStatusBarFollowsTheWindowsEdges) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::map<QString, QRect> before;
  // Taken at the designed size and compared after each resize, so it holds whatever the placement
  // is; the measures themselves are checked in the look tests.
  for (const Placement& row : Placements(model)) before[row.name] = Find(row.name)->geometry();

  // Expects the two right-hand panels at a fixed 67 pixels and panel 1 to take the rest: at a
  // width of 700 that is 700 - 134 = 566.
  auto check = [&](const char* how) {
    SCOPED_TRACE(how);
    for (const auto& [name, rect] : before)
      EXPECT_EQ(Find(name)->geometry(), rect) << name.toStdString();
    QStatusBar* bar = window.statusBar();
    const QRect inWindow = window.rect();
    EXPECT_EQ(bar->geometry(), QRect(0, inWindow.height() - 17, inWindow.width(), 17));
    auto* panels = window.StatusPanels();
    EXPECT_EQ(panels->Panel(2)->width(), 67);
    EXPECT_EQ(panels->Panel(3)->width(), 67);
    // QRect::right() is x + width - 1, so panel 3 ends on the bar's last pixel and leaves no gap
    // at the edge.
    EXPECT_EQ(panels->Panel(3)->geometry().right(), bar->width() - 1);
    EXPECT_EQ(panels->Panel(2)->geometry().right() + 1, panels->Panel(3)->x());
    EXPECT_EQ(panels->Panel(1)->x(), 0);
    EXPECT_EQ(panels->Panel(1)->width(), bar->width() - 134);
  };
  check("designed size");
  EXPECT_EQ(window.StatusPanels()->Panel(1)->width(), 509 - 134);

  window.resize(700, 560);
  // Lets pending resize and layout events run before geometry is read.
  QTest::qWait(0);
  check("resized");
  window.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
  check("maximized");
  window.resize(150, 560);
  QTest::qWait(0);
  // At 150 pixels the rest would be 150 - 134 = 16, under the minimum, so the remainder rule in
  // check does not apply. The limit is 67 because 67 × 15 = 1005 is the first whole pixel to reach
  // 1000 twips.
  EXPECT_GE(window.StatusPanels()->Panel(1)->width(), 67) << "panel 1 is never under 1000 twips";
}

TEST_F(MainWindowResize, WindowStateGoesBothWays) {
  // The program's state (from the settings file) decides how the window first shows.
  ASSERT_FALSE(model.window.SetState(kWindowMaximized).has_value());
  // Reads the state just set in the model, so SetState has to come first.
  window.ShowInModelState();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));

  // The operator's changes reach the model, and so the settings file.
  window.showNormal();
  // State changes arrive as events from the window system, so the model is polled instead of read
  // at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.window.State() == kWindowNormal; }));
  window.showMinimized();
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.window.State() == kWindowMinimized; }));
  window.showNormal();
  window.move(120, 45);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    // The model keeps the outer frame's corner in twips, so frameGeometry() is used rather than
    // geometry(), which leaves out the title bar. The float comparison is exact because these are
    // small whole numbers.
    return model.window.Left() == window.frameGeometry().x() * 15.0f &&
           model.window.Top() == window.frameGeometry().y() * 15.0f;
  }));
  // The wait above only needs model and window to agree, wherever the window stands; this ties the
  // left edge to the requested 120 pixels, 1800 twips.
  EXPECT_EQ(model.window.Left(), 120 * 15.0f);
}

}  // namespace
}  // namespace vc::testing
