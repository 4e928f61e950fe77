/*
 * Opens the modal About box over a visible owner window, with faked system and user data, and
 * checks its layout, its texts and the keys that close it. Opening the box blocks the test, so
 * each inspection is queued beforehand and runs inside the box's own event loop, followed by the
 * key press that lets the call return. A separate event filter catches what a label shows at its
 * first paint.
 */
#include "console/ui/about/about_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "tests/support/fakes.h"
#include "tests/support/qt_app.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace vc {
namespace {

// Records, application-wide, the text a named label shows the first time it paints.
class FirstPaint : public QObject {
 public:
  // Filtering on the application object reaches widgets that do not exist yet, so this can be set
  // up before the dialog is built. It needs a running QApplication; Qt drops the filter when this
  // object is destroyed.
  explicit FirstPaint(QString labelName) : labelName_(std::move(labelName)) {
    QApplication::instance()->installEventFilter(this);
  }
  QString text;
  // Latches on the first matching paint, so later repaints cannot overwrite `text`. It also tells
  // a label painted empty from one never painted.
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted && watched->objectName() == labelName_) {
      if (auto* label = qobject_cast<QLabel*>(watched)) {
        painted = true;
        text = label->text();
      }
    }
    // False passes the event on, so the label still paints normally.
    return false;
  }

 private:
  QString labelName_;
};

class AboutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system.platform = -1;
    system.name = "Linux";
    system.release = "6.1";
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
  }

  // Opens the About box from the owner, lets `look` inspect it once it is up, presses `key` on
  // the widget with the focus, and returns once the box has closed. A box the key does not close
  // is hidden by a rescue timer, so a fault fails the test instead of hanging it.
  void RunPressing(int key, const std::function<void(QDialog&)>& look) {
    bool looked = false;
    // Queued before the blocking call below, so it fires once the dialog's event loop runs.
    // Capturing locals by reference works because this function stays on the stack until the box
    // has closed.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        ADD_FAILURE() << "no modal dialog up";
        return;
      }
      looked = true;
      look(*dialog);
      // With no focused child, the dialog itself receives the key.
      QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
      QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
    // A local timer, so returning from this function destroys it and a rescue still pending never
    // fires.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (QWidget* stuck = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "the key left the dialog open";
        stuck->hide();
      }
    });
    rescue.start(10000);
    RunAboutDialog(&owner, system.platform, system, users);
    // Fails the test if the inspection never ran, since its checks would otherwise be skipped
    // silently.
    EXPECT_TRUE(looked);
  }

  // Declared first because members are built in order and `owner`, a QWidget, needs the
  // application to exist.
  QApplication& app = testing::TestApp();
  testing::FakeSystemInfo system;
  testing::FakeUsers users;
  QWidget owner;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing child is
// reported by name and comes back as null, which the loops below test before going on.
template <typename T>
T* Child(QDialog& dialog, const char* name) {
  T* child = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

TEST_F(AboutDialogTest, ShowsTheFormAtItsPixelPlaces) {
  RunPressing(Qt::Key_Escape, [&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "About ZRV Validator Serial Comms Test");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(382, 203));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.parentWidget(), &owner);
    const QPoint offset = dialog.geometry().center() - owner.geometry().center();
    // Exact centring is impossible: 400 - 203 leaves 197 pixels to share above and below, 98.5
    // each. The tolerance covers such rounding.
    EXPECT_LE(offset.manhattanLength(), 2) << "not centred on its owner";

    const std::map<const char*, QRect> places = {
        {"logo", QRect(8, 8, 32, 37)},
        {"titleLabel", QRect(56, 32, 318, 43)},
        {"userLabel", QRect(112, 96, 153, 17)},
        {"platformLabel", QRect(272, 96, 105, 17)},
        {"websiteLabel", QRect(8, 184, 273, 17)},
        {"okButton", QRect(288, 175, 84, 23)},
        {"divider(0)", QRect(8, 143, 371, 2)},
        {"divider(1)", QRect(6, 147, 372, 1)},
    };
    for (const auto& [name, place] : places) {
      if (QWidget* widget = Child<QWidget>(dialog, name)) {
        EXPECT_EQ(widget->geometry(), place) << name;
      }
    }
    // Labels that size themselves keep their corner and fit their text.
    for (const char* name : {"makerLabel", "versionLabel", "addressLabel", "phoneLabel"}) {
      if (QLabel* label = Child<QLabel>(dialog, name)) {
        EXPECT_EQ(label->size(), label->sizeHint()) << name;
      }
    }
    // Only the corner is fixed here, since the size of these labels follows the font.
    EXPECT_EQ(Child<QLabel>(dialog, "makerLabel")->pos(), QPoint(56, 8));
    EXPECT_EQ(Child<QLabel>(dialog, "phoneLabel")->pos(), QPoint(8, 168));

    const QFont heading = Child<QLabel>(dialog, "titleLabel")->font();
    EXPECT_EQ(heading.families().value(0), "Arial");
    EXPECT_TRUE(heading.bold());
    EXPECT_EQ(heading.pointSize(), 12);
    EXPECT_FALSE(Child<QLabel>(dialog, "userLabel")->font().bold());
    EXPECT_TRUE(Child<QLabel>(dialog, "titleLabel")->wordWrap());

    EXPECT_EQ(Child<QWidget>(dialog, "divider(0)")->palette().color(QPalette::Window),
              QColor(255, 255, 255));
    EXPECT_EQ(Child<QWidget>(dialog, "divider(1)")->palette().color(QPalette::Window),
              QColor(128, 128, 128));
    const QLabel* picture = Child<QLabel>(dialog, "logo");
    EXPECT_EQ(picture->pixmap().size(), QSize(32, 37));
    EXPECT_TRUE(Child<QPushButton>(dialog, "okButton")->isDefault());
  });
}

TEST_F(AboutDialogTest, FillsTheLabelsBeforeTheyArePainted) {
  // Has to exist before the box opens, or the first paint would be missed.
  FirstPaint firstPaint("versionLabel");
  RunPressing(Qt::Key_Escape, [&](QDialog& dialog) {
    // Keeps events running until the window is exposed, so that painting can happen before the key
    // closes the box.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(Child<QLabel>(dialog, "versionLabel")->text(), "Version 1.4.0");
    EXPECT_EQ(Child<QLabel>(dialog, "titleLabel")->text(),
              "ZRV Validator serial communications mode test program");
    EXPECT_EQ(Child<QLabel>(dialog, "userLabel")->text(), "Current User: alice");
    EXPECT_EQ(Child<QLabel>(dialog, "platformLabel")->text(), "Linux, 6.1");
    EXPECT_EQ(Child<QLabel>(dialog, "descriptionLabel")->text(),
              "Customer Version - to aid development of serial mode interfaces");
    EXPECT_TRUE(
        Child<QLabel>(dialog, "websiteLabel")->text().startsWith("More information from: "));
  });
  // The placeholder never reached the screen.
  EXPECT_TRUE(firstPaint.painted);
  EXPECT_EQ(firstPaint.text, "Version 1.4.0");
}

// Enter and Esc both press OK, which closes the box; each showing starts afresh.
TEST_F(AboutDialogTest, EnterAndEscPressOkAndEachShowingShowsTheSameTexts) {
  std::map<QString, QString> firstTexts;
  // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    int okClicks = 0;
    std::map<QString, QString> texts;
    RunPressing(key, [&](QDialog& dialog) {
      // Connected while the box is up and before the key is sent, so the click the key causes is
      // counted. Exactly one click for Esc shows that it goes through OK and does not merely
      // dismiss the box.
      QObject::connect(Child<QPushButton>(dialog, "okButton"), &QPushButton::clicked,
                       [&] { ++okClicks; });
      for (QLabel* label : dialog.findChildren<QLabel*>())
        texts[label->objectName()] = label->text();
    });
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The first round stores its texts and so compares equal to itself; the two later showings are
    // the real comparison.
    if (firstTexts.empty()) firstTexts = texts;
    EXPECT_EQ(texts, firstTexts);
  }
}

}  // namespace
}  // namespace vc
