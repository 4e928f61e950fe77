#include "console/program/console_program.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "command_line/version.h"
#include "console/cli/command_line.h"
#include "console/record/session_record.h"
#include "console/settings/settings_format.h"
#include "console/ui/main_window/main_status_bar.h"
#include "host/files_folder.h"
#include "host/port_path.h"
#include "host/signal_pipe.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// How soon a silent query held back by a running one or a modal window is tried again.
constexpr int kSettleRetryMs = 200;

// One line on standard error, for whoever watches the console's output. It names a device, which
// is outside text.
void Report(const std::string& description) {
  std::fprintf(stderr, "validator-console: %s\n", Printable(description).c_str());
}

// Sees the main window's close event before the window does, while the model has yet to
// unload: that is the close box (or the window system) ending the program.
class CloseBoxWatch : public QObject {
 public:
  explicit CloseBoxWatch(std::function<void()> closing) : closing_(std::move(closing)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) closing_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> closing_;
};

}  // namespace

FolderSettingsStore::FolderSettingsStore(std::string directory, std::string file,
                                         MessageBoxes& boxes)
    : directory_(file.empty() ? std::move(directory) : std::string()),
      path_(file.empty() ? SettingsFileIn(directory_) : std::move(file)),
      file_(path_, boxes) {
  if (directory_.empty()) file_.KeepAFileWithoutSettings();
}

void FolderSettingsStore::Save(const SerialPort& port, const SettingsWindow& window,
                               SaveFailureReport report) {
  if (file_.KeepsTheFile()) {
    std::fprintf(stderr,
                 "validator-console: the settings were not saved: %s holds no settings and is "
                 "left as it is\n",
                 Printable(path_).c_str());
    return;
  }
  // A folder that cannot be made shows as the save's own failure.
  if (!directory_.empty()) static_cast<void>(MakeFolder(directory_));
  file_.Save(port, window, report);
}

ConsoleProgram::ConsoleProgram(const std::string& directory, SessionRecord* record)
    : ConsoleProgram(ConsoleFiles{directory, {}, {}}, record) {}

ConsoleProgram::ConsoleProgram(const ConsoleFiles& files, SessionRecord* record)
    : directory_(files.directory),
      port_(files.directory),
      timer_(kLineTimerIntervalMs, true),
      dialogs_(port_, boxes_, sysInfo_, users_,
               [this](int port) {
                 return QString::fromStdString(Printable(port_.PathFor(port).device));
               }),
      settings_(files.directory, files.settingsFile, boxes_),
      model_(MainPlatform{port_, timer_, dispatch_, boxes_, sysInfo_, dialogs_, end_, settings_}),
      window_(model_),
      record_(record) {
  if (!files.device.empty()) port_.SetDeviceOverride(files.device);
  boxes_.SetMainWindow(&window_);
  dialogs_.Attach(&window_, &model_);
  fileDialogs_.SetMainWindow(&window_);
  std::vector<KeptFile> kept = {
      {settings_.Path(), std::string("the settings file this console writes when it ends") +
                             (files.settingsFile.empty() ? "" : " (--config)")}};
  if (record_)
    kept.push_back({record_->Path(), "the session record this console is writing (--log)"});
  window_.SetMonitorSaveDialogs(fileDialogs_, boxes_, std::move(kept));
  end_.SetMainWindow(&window_);
  // The failure's box and line keep their one fixed text; why it failed is said beside them.
  settings_.SetSaveReasonListener([this](const FileError& why) {
    const std::string text =
        "cannot save the settings file " + Printable(settings_.Path()) + ": " + why.text;
    std::fprintf(stderr, "validator-console: %s\n", text.c_str());
    if (record_) record_->Note(text);
  });
  // A line that went away closed the port; the port line says so.
  QObject::connect(&port_, &QtSerialPort::lineLost, &window_,
                   [this](const std::string& description) {
                     Report(description);
                     if (record_) record_->Note(description);
                     if (!model_.Unloaded()) model_.ShowPortStatus();
                   });
  // The port reopened itself (see QtSerialPort). The port line follows at once; the boxes follow
  // through the same silent query as an activation, held back until nothing waits: the reopen
  // may come inside a status query (whose 182 went into the closed port: it times out as usual,
  // and the fresh query follows it), a vend flash, or a message box (a query's wait would run
  // nested in the box's loop). Options and About query the validator themselves when they
  // close, so a return while one of them is up leaves the query to them.
  auto* settle = new QTimer(&window_);
  settle->setSingleShot(true);
  QObject::connect(settle, &QTimer::timeout, &window_, [this, settle] {
    if (model_.Unloaded() || model_.Core().Ending() || !port_.PortOpen()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !qobject_cast<QMessageBox*>(modal)) return;
    if (modal || model_.Core().InStatusQuery || model_.Decoder().FlashDepth() > 0) {
      settle->start(kSettleRetryMs);
      return;
    }
    model_.Activate();
  });
  QObject::connect(&port_, &QtSerialPort::lineBack, &window_,
                   [this, settle](const std::string& description) {
                     Report(description);
                     if (record_) record_->Note(description);
                     if (model_.Unloaded()) return;
                     model_.ShowPortStatus();
                     settle->start(0);
                   });
  // Bytes that never left at a close, a device the watch will not take.
  QObject::connect(&port_, &QtSerialPort::trouble, &window_,
                   [this](const std::string& description) {
                     Report(description);
                     // While the console starts, its first note tells how the port was found.
                     if (record_ && started_) record_->Note(description);
                   });
  // The port panel's tooltip follows the port wherever it goes.
  for (const auto signal :
       {&QtSerialPort::changed, &QtSerialPort::lineLost, &QtSerialPort::lineBack})
    QObject::connect(&port_, signal, &window_, [this] { ShowFilesTip(); });
  QObject::connect(&terminations_, &TerminationSignals::received, &window_, [this](int signo) {
    EndBy(SignalName(signo));
    model_.Unload(UnloadCause::System);
  });
  if (record_) AttachRecord();
}

ConsoleProgram::~ConsoleProgram() {
  model_.monitor.Log.SetLineListener(nullptr);
  if (!record_) return;
  QObject::disconnect(&port_, &QtSerialPort::changed, nullptr, nullptr);
  if (started_) record_->Note(endCause_.empty() ? std::string("end") : "end: " + endCause_);
}

void ConsoleProgram::AddLineListener(MonitorLog::LineListener* listener) {
  lines_.Add(listener);
  model_.monitor.Log.SetLineListener(&lines_);
}

void ConsoleProgram::Note(const std::string& note) {
  if (record_ && started_) record_->Note(note);
}

void ConsoleProgram::End(std::string cause) {
  EndBy(std::move(cause));
  model_.Unload();
}

void ConsoleProgram::AttachRecord() {
  AddLineListener(record_);
  model_.OnOperatorEvent = [this](MainWindowModel::OperatorEvent event) {
    switch (event) {
      case MainWindowModel::OperatorEvent::ClearLog:
        record_->Note("Clear Log");
        break;
      case MainWindowModel::OperatorEvent::OptionsClosed:
        record_->Note("Setup > Options closed: " + model_.statusBar.Panel1() + "; " + PortState());
        break;
      case MainWindowModel::OperatorEvent::Quit:
        EndBy("Quit");
        break;
    }
  };
  closeBoxWatch_ = std::make_unique<CloseBoxWatch>([this] {
    if (!model_.Unloaded()) EndBy("close box");
  });
  window_.installEventFilter(closeBoxWatch_.get());
}

bool ConsoleProgram::Start() {
  // The first run's box says the file is missing; standard error also says which file and what
  // follows, for whoever started the console from a terminal or a script.
  if (struct stat facts{}; ::stat(settings_.Path().c_str(), &facts) != 0 && errno == ENOENT)
    std::fprintf(stderr,
                 "validator-console: no settings file %s yet; the console starts with the "
                 "defaults and writes it at the end\n",
                 Printable(settings_.Path()).c_str());
  model_.Load();
  // Said once the load has shown whatever it had to, and in the record after its start note.
  std::string keeps;
  if (settings_.KeepsTheFile()) {
    keeps = "the settings file " + Printable(settings_.Path()) +
            " holds no settings; it is left as it is, the console starts with the defaults and "
            "saves nothing there at the end (give --config a settings file, a new one or an "
            "empty one)";
    std::fprintf(stderr, "validator-console: %s\n", keeps.c_str());
  }
  ShowFilesTip();
  if (record_) {
    std::string start = NameAndVersion(kConsoleName) + " started: settings " + settings_.Path() +
                        "; " + PortState();
    if (!port_.PortOpen() && !port_.OpenFailure().empty())
      start += " (" + port_.OpenFailure() + ")";
    record_->Note(start);
    started_ = true;
    if (!keeps.empty()) record_->Note(keeps);
    // From here on each change of the port is a note of its own; the start line tells how
    // loading left it.
    QObject::connect(&port_, &QtSerialPort::changed, &window_,
                     [this](const std::string& note) { record_->Note(note); });
  }
  if (model_.Unloaded()) return false;
  window_.ShowAndActivate();
  return true;
}

void ConsoleProgram::EndBy(std::string cause) {
  if (endCause_.empty()) endCause_ = std::move(cause);
}

std::string ConsoleProgram::DeviceOf(int16_t port) const {
  const PortPath path = port_.PathFor(port);
  std::string text = path.device;
  if (path.isLink) text += " (link " + path.path + ")";
  if (!port_.DeviceOverride().empty())
    text += " (--device)";
  else if (!path.isEntry)
    text += " (" + path.FallbackReason(directory_) + ")";
  return text;
}

void ConsoleProgram::ShowFilesTip() {
  QLabel* panel = window_.StatusPanels() ? window_.StatusPanels()->Panel(1) : nullptr;
  if (!panel) return;
  const auto shown = [](const std::string& bytes) {
    return QString::fromStdString(Printable(bytes));
  };
  panel->setToolTip(QStringLiteral("Settings file: %1\nPort %2 device: %3")
                        .arg(shown(settings_.Path()))
                        .arg(port_.CommPort())
                        .arg(shown(DeviceOf(port_.CommPort()))));
}

std::string ConsoleProgram::PortState() const {
  const int16_t port = port_.CommPort();
  return "port " + std::to_string(port) + " = " + DeviceOf(port) + ", " + port_.Settings() +
         (port_.PortOpen() ? ", open" : ", not open");
}

}  // namespace vc
