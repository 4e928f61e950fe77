#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/program/console_program.h"
#include "console/program/termination_signals.h"
#include "console/settings/settings_format.h"
#include "console/ui/main_window/log_view.h"
#include "console/ui/main_window/main_status_bar.h"
#include "console/ui/main_window/qt_message_boxes.h"
#include "console/ui/main_window/qt_program_end.h"
#include "harness/pty_pair.h"
#include "tests/console/ui/main_window/window_fixture.h"
#include "tests/support/named_rows.h"
#include "tests/support/stderr_capture.h"

namespace vc::testing {

using harness::PtyPair;
namespace {

using vc::testing::PrintTo;

// Runs `action` inside the application's own event loop and returns the loop's exit code, or
// nullopt when nothing ended the loop within `limitMs`.
std::optional<int> RunLoop(std::function<void()> action, int limitMs = 5000) {
  bool timedOut = false;
  QTimer::singleShot(0, qApp, std::move(action));
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, qApp, [&] {
    timedOut = true;
    QCoreApplication::exit(-1);
  });
  limit.start(limitMs);
  const int code = QCoreApplication::exec();
  if (timedOut) return std::nullopt;
  return code;
}

// A message box the program put up: what it said, and over which window.
struct SeenBox {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  bool mainWindowVisible = false;
};

// Watches for message boxes while `action` runs, notes each one and presses its OK.
std::vector<SeenBox> PressOkOnEachBox(const std::function<void()>& action,
                                      const QWidget* mainWindow = nullptr) {
  std::vector<SeenBox> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (!box || !box->isVisible()) continue;
      seen.push_back({box->text(), box->windowTitle(), box->icon(), box->parentWidget(),
                      mainWindow && mainWindow->isVisible()});
      box->button(QMessageBox::Ok)->click();
    }
  });
  watch.start(10);
  action();
  return seen;
}

using Lifecycle = WindowTest;

// The first showing runs one silent status query, once the window is up; showing and activating
// the window again runs none (the model runs its own after its dialogs).
TEST_F(Lifecycle, FirstShowingActivatesOnceAndSilently) {
  port.OpenForTest();
  window.ShowAndActivate();
  EXPECT_TRUE(port.written.empty()) << "activation must wait until the window is up";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port.written.empty(); }));
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});
  EXPECT_TRUE(model.monitor.Log.Empty());

  window.hide();
  window.ShowAndActivate();
  window.activateWindow();
  QTest::qWait(20);
  EXPECT_EQ(port.written, std::vector<uint8_t>{182});
}

TEST_F(Lifecycle, CloseBoxAndQuitUnloadTheModelOnce) {
  window.show();
  ASSERT_TRUE(window.close());
  EXPECT_TRUE(model.Unloaded());
  EXPECT_EQ(end.ends, 1);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(CfgPath())));
  EXPECT_FALSE(window.isVisible());

  window.findChild<QAction*>("quitItem")->trigger();
  window.show();
  window.close();
  EXPECT_EQ(end.ends, 1);
}

TEST_F(Lifecycle, QuitMenuUnloadsAndSavesTheWindowState) {
  window.show();
  window.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
  window.findChild<QAction*>("quitItem")->trigger();
  EXPECT_EQ(end.ends, 1);
  QFile cfg(QString::fromStdString(CfgPath()));
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  const std::string saved = cfg.readAll().toStdString();
  const auto lines = FormatSettingsLines({1, "300,n,8,2", kWindowMaximized, 0, 0});
  EXPECT_NE(saved.find(lines[2]), std::string::npos) << saved;
}

// Listeners of a window that is gone fall silent; the model lives on.
TEST_F(Lifecycle, ModelOutlivesASecondWindow) {
  {
    MainWindow second(model);
    second.show();
  }
  model.inhibitBoxes[0].SetValue(CheckState::Ticked);
  model.vendLamps[0].SetFillColour(kLampRed);
  model.statusBar.SetPanel1("after");
  EXPECT_EQ(window.findChild<QCheckBox*>("inhibitBox_0")->checkState(), Qt::Checked);
}

// The real end: the window closes and the application's loop returns 0, from the close box and
// from Quit chosen inside a status query's wait.
class ProgramEnding : public ::testing::Test, public MainWindowModelBuilder {
 protected:
  QApplication& app = TestApp();
  QtProgramEnd programEnd;
  MainWindowModel model{UseEnd(programEnd).Platform()};
  MainWindow window{model};

  void SetUp() override {
    programEnd.SetMainWindow(&window);
    window.show();
  }
};

TEST_F(ProgramEnding, CloseBoxClosesTheWindowAndEndsTheLoop) {
  EXPECT_EQ(RunLoop([this] { window.close(); }), std::optional<int>(0));
  EXPECT_TRUE(programEnd.Ended());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(CfgPath())));
}

TEST_F(ProgramEnding, QuitInsideAStatusWaitEndsAtOnce) {
  port.OpenForTest();
  dispatch.Then([this] { window.findChild<QAction*>("quitItem")->trigger(); });
  EXPECT_EQ(RunLoop([this] { window.findChild<QPushButton*>("checkStatusButton")->click(); }),
            std::optional<int>(0));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(dispatch.dispatches, 1) << "the wait went on after Quit";
}

struct BoxCase {
  const char* name;
  MessageIcon icon;
  QMessageBox::Icon shown;
};

class MessageBoxes : public WindowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxes, ShowTextIconCaptionAndOneOkOverTheVisibleWindow) {
  QtMessageBoxes qtBoxes;
  qtBoxes.SetMainWindow(&window);
  // Before the window is shown (a start-up failure), the box stands on its own.
  auto seen = PressOkOnEachBox(
      [&] {
        qtBoxes.Show("Unable to load prog.cfg file\r\nError No.: 53 : File not found",
                     GetParam().icon, "Velmora");
      },
      &window);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Unable to load prog.cfg file\nError No.: 53 : File not found");
  EXPECT_EQ(seen[0].title, "Velmora");
  EXPECT_EQ(seen[0].icon, GetParam().shown);
  EXPECT_EQ(seen[0].parent, nullptr);

  window.show();
  seen = PressOkOnEachBox(
      [&] { qtBoxes.Show("Command 300is NOT a valid value", GetParam().icon, "Velmora"); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].parent, &window);
  EXPECT_EQ(seen[0].text, "Command 300is NOT a valid value");
}

INSTANTIATE_TEST_SUITE_P(
    Icons, MessageBoxes,
    ::testing::Values(BoxCase{"Stop", MessageIcon::Stop, QMessageBox::Critical},
                      BoxCase{"Exclamation", MessageIcon::Exclamation, QMessageBox::Warning},
                      BoxCase{"None", MessageIcon::None, QMessageBox::NoIcon}),
    vc::testing::RowName());

struct SignalCase {
  const char* name;
  int signo;
};

class TerminationSignalsTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  QApplication& app = TestApp();
};

TEST_P(TerminationSignalsTest, ArriveOnTheEventLoopAndLeaveThePreviousHandlerBehind) {
  const int signo = GetParam().signo;
  struct sigaction before = {};
  ::sigaction(signo, nullptr, &before);
  {
    TerminationSignals terminations;
    ASSERT_TRUE(terminations.Installed());
    QSignalSpy received(&terminations, &TerminationSignals::received);
    ASSERT_EQ(::kill(::getpid(), signo), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toInt(), signo);
  }
  struct sigaction after = {};
  ::sigaction(signo, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(SignalCase{"Sigterm", SIGTERM},
                                           SignalCase{"Sighup", SIGHUP},
                                           SignalCase{"Sigint", SIGINT}),
                         vc::testing::RowName());

struct TimeCase {
  const char* locale;
  const char* expected;  // for 14:06:30
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.locale; }

class StatusBarTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(StatusBarTime, ShowsHoursAndMinutesOnly) {
  const QLocale locale(QString::fromLatin1(GetParam().locale));
  EXPECT_EQ(locale.toString(QTime(14, 6, 30), HoursMinutesFormat(locale)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, StatusBarTime,
                         ::testing::Values(TimeCase{"C", "14:06"}, TimeCase{"en_GB", "14:06"},
                                           TimeCase{"en_US", "2:06 PM"},
                                           TimeCase{"de_DE", "14:06"}),
                         [](const auto& info) { return std::string(info.param.locale); });

TEST(StatusBarPanels, DateAndTimeFollowTheSystemLocale) {
  TestApp();
  MainStatusBar bar;
  const QDateTime when(QDate(2003, 7, 21), QTime(14, 6, 59));
  bar.ShowDateTime(when);
  const QLocale system = QLocale::system();
  EXPECT_EQ(bar.Panel(2)->text(), system.toString(when.date(), QLocale::ShortFormat));
  EXPECT_EQ(bar.Panel(3)->text(), system.toString(when.time(), HoursMinutesFormat(system)));
  EXPECT_FALSE(bar.Panel(3)->text().contains(QLatin1String("59")));
}

// The whole console in this process, over a pseudo-terminal linked as com1, with the real
// timer and dispatch: the waits really run.
class WholeConsole : public ::testing::Test {
 protected:
  void WriteCfg(int16_t port, const std::string& settings) {
    QFile file(dir.filePath(QStringLiteral("prog.cfg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const std::string& line : FormatSettingsLines({port, settings, kWindowNormal, 0, 0}))
      file.write(line.data(), static_cast<qint64>(line.size()));
  }
  bool LinkCom1() { return peer.LinkSlaveAs(dir.filePath(QStringLiteral("com1")).toStdString()); }
  // The validator's side: answers each status command with the next reply. It runs from the
  // event loop, so it answers inside the console's own wait as a device on the line would.
  void AnswerStatusWith(std::vector<std::string> replies) {
    replies_ = std::move(replies);
    responder_.emplace(peer.Master(), QSocketNotifier::Read);
    QObject::connect(&*responder_, &QSocketNotifier::activated, [this] {
      for (char byte : peer.ReadAvailable()) {
        if (byte != '\xB6') continue;
        ++queries;
        if (!replies_.empty()) {
          peer.WriteAll(replies_.front());
          replies_.erase(replies_.begin());
        }
      }
    });
  }
  template <class W = QWidget>
  W* Find(const char* name) {
    return program->Window().findChild<W*>(QString::fromLatin1(name));
  }
  QString PortLine() { return program->Window().StatusPanels()->Panel(1)->text(); }

  QApplication& app = TestApp();
  QTemporaryDir dir;
  PtyPair peer;
  int queries = 0;
  std::vector<std::string> replies_;
  std::optional<QSocketNotifier> responder_;
  std::optional<ConsoleProgram> program;
};

TEST_F(WholeConsole, StartsOnTheStoredPortShowsTheReplyFollowsALostLineAndEndsOnSigterm) {
  ASSERT_TRUE(LinkCom1());
  WriteCfg(1, "9600,n,8,1");
  AnswerStatusWith({std::string{'\xB6', '\x01', '\x80', '\x00'}});
  program.emplace(dir.path().toStdString());
  const auto seen = PressOkOnEachBox([&] { ASSERT_TRUE(program->Start()); });
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(program->Window().isVisible());
  EXPECT_EQ(PortLine(), "Port 1: enabled : Baud rate = 9600");

  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Find<QCheckBox>("inhibitBox_7")->isChecked() &&
           Find<QCheckBox>("inhibitBox_8")->isChecked();
  }));
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(Find<QCheckBox>("inhibitBox_0")->isChecked());
  EXPECT_TRUE(Find<LogView>("monitor")->Text().isEmpty()) << "the query is silent";

  responder_.reset();
  // The link goes first: the freed pseudo-terminal number may be another test's next line.
  QFile::remove(dir.filePath(QStringLiteral("com1")));
  peer.CloseMaster();
  EXPECT_TRUE(QTest::qWaitFor([&] { return PortLine() == "Port 1: disabled : Baud rate = 9600"; }))
      << PortLine().toStdString();

  QFile::remove(dir.filePath(QStringLiteral("prog.cfg")));
  EXPECT_EQ(RunLoop([] { ::kill(::getpid(), SIGTERM); }), std::optional<int>(0));
  EXPECT_FALSE(program->Window().isVisible());
  QFile cfg(dir.filePath(QStringLiteral("prog.cfg")));
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cfg.readAll().contains("9600,n,8,1"));
}

TEST_F(WholeConsole, SettingsFailureIsReportedBeforeTheWindowShows) {
  program.emplace(dir.path().toStdString());
  const auto seen = PressOkOnEachBox([&] { ASSERT_TRUE(program->Start()); }, &program->Window());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].text.startsWith("Unable to load prog.cfg file"))
      << seen[0].text.toStdString();
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[0].parent, nullptr);
  EXPECT_FALSE(seen[0].mainWindowVisible);
  EXPECT_TRUE(program->Window().isVisible());
  EXPECT_EQ(PortLine(), "Port 1: disabled : Baud rate = 300");
}

// Each of the program's dialogs comes up over the main window; when it closes the model runs
// its activation, a new silent status query on the port.
TEST_F(WholeConsole, DialogsOpenOverTheWindowAndTheirCloseActivatesIt) {
  ASSERT_TRUE(LinkCom1());
  WriteCfg(1, "19200,n,8,1");
  const std::string idle{'\xB6', '\x00', '\x00', '\x00'};
  const std::string channel2{'\xB6', '\x00', '\x02', '\x00'};
  const std::string channel3{'\xB6', '\x00', '\x04', '\x00'};
  AnswerStatusWith({idle, channel2, channel3});
  program.emplace(dir.path().toStdString());
  ASSERT_TRUE(program->Start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return queries == 1; }));

  int expectedQueries = 1;
  for (const char* item : {"aboutItem", "optionsItem"}) {
    SCOPED_TRACE(item);
    QWidget* owner = nullptr;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        owner = dialog->parentWidget();
        dialog->reject();
      }
    });
    watch.start(10);
    program->Window().findChild<QAction*>(QString::fromLatin1(item))->trigger();
    watch.stop();
    EXPECT_EQ(owner, &program->Window());
    EXPECT_EQ(queries, ++expectedQueries) << "one silent query after the dialog";
  }
  // The last reply inhibits channel 3 alone.
  EXPECT_TRUE(Find<QCheckBox>("inhibitBox_2")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("inhibitBox_1")->isChecked());
  EXPECT_EQ(PortLine(), "Port 1: enabled : Baud rate = 19200");
}

// Save Monitor As asks in the program's file dialog, over the main window, and tells of a failure
// in the program's message box, over the main window too.
TEST_F(WholeConsole, SaveMonitorAsAsksAndTellsOverTheWindow) {
  program.emplace(dir.path().toStdString());
  PressOkOnEachBox([&] { ASSERT_TRUE(program->Start()); });  // no prog.cfg yet
  // A named pipe, which the save refuses unopened.
  const QString path = dir.filePath(QStringLiteral("monitor.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

  QWidget* dialogOwner = nullptr;
  QWidget* boxOwner = nullptr;
  QString told;
  QWidget* last = nullptr;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last) return;
    last = modal;
    // Answered from the event loop: an answer may bring up the next window, whose own loop must
    // see this timer again.
    QMetaObject::invokeMethod(
        qApp,
        [&, modal] {
          if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialogOwner = dialog->parentWidget();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
          } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* replace = box->button(QMessageBox::Yes)) return replace->click();
            boxOwner = box->parentWidget();
            told = box->text();
            box->button(QMessageBox::Ok)->click();
          }
        },
        Qt::QueuedConnection);
  });
  watch.start(10);
  std::unique_ptr<QMenu> menu(Find<LogView>("monitor")->CreateContextMenu());
  menu->findChild<QAction*>("monitorSave")->trigger();
  watch.stop();
  EXPECT_EQ(dialogOwner, &program->Window());
  EXPECT_EQ(boxOwner, &program->Window());
  EXPECT_EQ(told, "Unable to save the monitor to " + path + ": it is no regular file");
}

// prog.cfg is a directory, so every save fails. Quit tells the operator in a box; a signal, which
// may come from a system shutting down, gets the line on standard error and ends the program at
// once, also while the start-up message about prog.cfg waits for its OK.
enum class Ending { QuitMenu, Sigterm, SigtermDuringStartUpMessage };

struct SaveFailureCase {
  const char* name;
  Ending ending;
  bool saveBox;          // "Unable to save to prog.cfg file" in a box
  bool onStandardError;  // the same text as a line on standard error
};

class WholeConsoleSaveFailure : public WholeConsole,
                                public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(WholeConsoleSaveFailure, IsToldWhereItCanBeSeenAndTheProgramEnds) {
  const SaveFailureCase& c = GetParam();
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("prog.cfg")));
  program.emplace(dir.path().toStdString());
  StderrCapture errors;
  std::vector<SeenBox> seen;
  std::optional<int> loopEnd;

  if (c.ending == Ending::SigtermDuringStartUpMessage) {
    // The signal instead of the OK; any box after that is noted and closed, and should the
    // signal not end the box's loop, a generous limit presses OK on it.
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      ++ticks;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible()) continue;
        if (seen.empty() || seen.back().text != box->text() || ticks > 1000) {
          seen.push_back(
              {box->text(), box->windowTitle(), box->icon(), box->parentWidget(), false});
          if (seen.size() == 1)
            ::kill(::getpid(), SIGTERM);
          else
            box->button(QMessageBox::Ok)->click();
        }
      }
    });
    watch.start(10);
    EXPECT_FALSE(program->Start()) << "nothing is left to run after the signal";
    ASSERT_GE(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("Unable to load prog.cfg file"))
        << seen[0].text.toStdString();
    seen.erase(seen.begin());
  } else {
    const auto startUp = PressOkOnEachBox([&] { ASSERT_TRUE(program->Start()); });
    ASSERT_EQ(startUp.size(), 1u);
    seen = PressOkOnEachBox([&] {
      loopEnd = RunLoop([&] {
        if (c.ending == Ending::Sigterm)
          ::kill(::getpid(), SIGTERM);
        else
          program->Window().findChild<QAction*>("quitItem")->trigger();
      });
    });
    EXPECT_EQ(loopEnd, std::optional<int>(0));
  }

  if (c.saveBox) {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Unable to save to prog.cfg file");
    EXPECT_EQ(seen[0].title, "Velmora");
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  } else {
    EXPECT_TRUE(seen.empty()) << seen[0].text.toStdString();
  }
  const bool lineOnStandardError =
      errors.Text().find("Unable to save to prog.cfg file\n") != std::string::npos;
  EXPECT_EQ(lineOnStandardError, c.onStandardError) << errors.Text();
  EXPECT_TRUE(program->Model().Unloaded());
  EXPECT_FALSE(program->Window().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, WholeConsoleSaveFailure,
    ::testing::Values(SaveFailureCase{"QuitMenu", Ending::QuitMenu, true, false},
                      SaveFailureCase{"Sigterm", Ending::Sigterm, false, true},
                      SaveFailureCase{"SigtermDuringStartUpMessage",
                                      Ending::SigtermDuringStartUpMessage, false, true}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::testing
