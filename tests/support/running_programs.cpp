/*
 * Starts the simulator and the console as child processes and lets a test operate and observe them
 * from outside. The console runs with an inspector library preloaded, and the two sides talk
 * through two files: WindowDriver puts numbered commands in one and parses JSON from the other
 * into a Snapshot, whose getters answer questions about the window. Waits here go through WaitFor,
 * which polls a condition until it holds or time runs out.
 */
#include "tests/support/running_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;

// The pause between two tries of a condition; a wait can overrun its timeout by about this much
// plus the time the condition itself takes.
constexpr auto kPollPeriod = 20ms;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string ConsoleExecutable() { return VC_CONSOLE_EXE; }

// Returns at the first poll that finds bytes, so a message still arriving may come back in part;
// empty means nothing came in time.
std::string ReadSent(harness::PtyPair& line, Clock::duration timeout) {
  std::string bytes;
  WaitFor([&] { return !(bytes += line.ReadAvailable()).empty(); }, timeout);
  return bytes;
}

// A file that cannot be opened reads as an empty string, which is how WindowDriver::Read gets past
// a snapshot that does not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// It is not called again after it returns true, which matters for conditions that consume input,
// as in ReadSent and Preset.
bool WaitFor(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollPeriod);
  }
}

SimulatorProcess::SimulatorProcess(const std::string& linkPath, const std::string& outputPath)
    : linkPath_(linkPath),
      outputPath_(outputPath),
      child_(
          {.argv = {VC_SIM_EXE, "--link", linkPath}, .outputPath = outputPath, .stdinPipe = true}) {
}

bool SimulatorProcess::WaitReady() {
  // The link is looked at once, after the ready text has appeared; is_symlink examines the link
  // itself and does not follow it.
  return WaitOutput("validator-sim: ready ->") && fs::is_symlink(linkPath_);
}

// Searches all the output so far, so text printed before the call counts too.
bool SimulatorProcess::WaitOutput(const std::string& text, Clock::duration timeout) const {
  return WaitFor([&] { return Output().find(text) != std::string::npos; }, timeout);
}

// Sends one command byte at a time and waits for its echo before the next. Stops at the first
// failure, with `error` filled in; commands already echoed are not undone.
bool SimulatorProcess::Preset(const std::vector<uint8_t>& commands, std::string& error) {
  // O_NOCTTY keeps the line from becoming the test's own controlling terminal.
  const int fd = open(linkPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + linkPath_ + ": " + strerror(errno);
    return false;
  }
  bool ok = true;
  for (const uint8_t code : commands) {
    if (write(fd, &code, 1) != 1) {
      error = "cannot write to " + linkPath_;
      ok = false;
      break;
    }
    uint8_t echo = 0;
    // Poll gets a zero timeout because WaitFor does the waiting; the read is tried only once poll
    // reports something.
    const bool answered = WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) == 1 && read(fd, &echo, 1) == 1;
    });
    // `answered` is tested apart from the value because echo starts at 0: for code 0, silence
    // would otherwise pass as an echo. A timeout on code 5 reads "no echo of 5 (got 0)".
    if (!answered || echo != code) {
      error = "no echo of " + std::to_string(code) + " (got " + std::to_string(echo) + ")";
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

Console::Console(const ScratchDir& dir, std::vector<std::string> arguments,
                 std::map<std::string, std::string> environment, std::string controllingTerminal)
    : outputPath_(dir / "console.out"),
      snapshotPath_(dir / "window.json"),
      commandPath_(dir / "window.cmd") {
  const std::string executable = dir / "validator-console";
  // Overwriting lets a second Console start in the same scratch directory.
  fs::copy_file(ConsoleExecutable(), executable, fs::copy_options::overwrite_existing);
  // Started from another directory, so a prog.cfg read from the working directory would show.
  const std::string elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  std::string preload = VC_INSPECTOR_LIB;
  // Libraries already preloaded for the test run stay in force, after the inspector and split by a
  // colon; an empty value counts as unset.
  if (const char* inherited = getenv("LD_PRELOAD"); inherited && *inherited)
    preload += std::string(":") + inherited;
  std::vector<std::string> argv = {executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                            {"LD_PRELOAD", preload},
                                            {"VC_INSPECT_FILE", snapshotPath_},
                                            {"VC_INSPECT_CMD", commandPath_}};
  // The caller's values win over the defaults above. An LD_PRELOAD given here replaces the whole
  // joined list, inspector included.
  for (auto& [name, value] : environment) env[name] = value;
  child_.emplace(ChildProcess::Launch{.argv = argv,
                                      .env = env,
                                      .cwd = elsewhere,
                                      .outputPath = outputPath_,
                                      .controllingTerminal = std::move(controllingTerminal)});
}

// A missing field reads as 0, here and in done(); the text and flag getters below likewise give an
// empty string or false.
int Snapshot::seq() const { return json_.value("seq").toInt(); }
int Snapshot::done() const { return json_.value("done").toInt(); }
std::string Snapshot::error() const { return json_.value("error").toString().toStdString(); }

// An unknown name gives an empty object, not an error, so Visible is false for an absent widget as
// well as a hidden one; Has tells them apart.
QJsonObject Snapshot::Widget(const std::string& name) const {
  return json_.value("widgets").toObject().value(Q(name)).toObject();
}

bool Snapshot::Has(const std::string& name) const { return !Widget(name).isEmpty(); }
std::vector<std::string> Snapshot::Names() const {
  std::vector<std::string> names;
  for (const QString& name : json_.value("widgets").toObject().keys())
    names.push_back(name.toStdString());
  return names;
}
std::string Snapshot::Class(const std::string& name) const {
  return Widget(name).value("class").toString().toStdString();
}
std::string Snapshot::WindowOf(const std::string& name) const {
  return Widget(name).value("window").toString().toStdString();
}
bool Snapshot::Visible(const std::string& name) const {
  return Widget(name).value("visible").toBool();
}
bool Snapshot::Enabled(const std::string& name) const {
  return Widget(name).value("enabled").toBool();
}
int Snapshot::Checked(const std::string& name) const {
  // -1 marks an absent widget or one without a check state, distinct from a reported 0.
  return Widget(name).value("checked").toInt(-1);
}

std::vector<int> Snapshot::ScreenRect(const std::string& name) const {
  std::vector<int> rect;
  for (const QJsonValue value : Widget(name).value("screen").toArray())
    rect.push_back(value.toInt());
  return rect;
}

std::string Snapshot::Text(const std::string& name) const {
  return Widget(name).value("text").toString().toStdString();
}

std::string Snapshot::Focus() const { return json_.value("focus").toString().toStdString(); }

std::string Snapshot::Pixel(const std::string& name) const {
  return Widget(name).value("pixel").toString().toStdString();
}

std::string Snapshot::Base(const std::string& name) const {
  return Widget(name).value("base").toString().toStdString();
}

// The first visible modal window that is not a message box; nullopt means none is up, while an
// empty string is a dialog without a title.
std::optional<std::string> Snapshot::DialogTitle() const {
  for (const auto& value : json_.value("windows").toArray()) {
    const QJsonObject window = value.toObject();
    if (window.value("visible").toBool() && window.value("modal").toBool() &&
        window.value("class").toString() != "QMessageBox")
      return window.value("title").toString().toStdString();
  }
  return std::nullopt;
}

// Blank lines at the end are dropped, those in between kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Snapshot::LogLines() const {
  std::vector<std::string> lines;
  const QString text = Widget("monitor").value("text").toString();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string Snapshot::TopLogLine() const {
  const auto lines = LogLines();
  return lines.empty() ? std::string() : lines.front();
}

std::vector<std::string> Snapshot::StatusBar() const {
  std::vector<std::string> panels;
  for (const auto& panel : json_.value("statusBar").toArray())
    panels.push_back(panel.toString().toStdString());
  return panels;
}

std::vector<std::string> Snapshot::StatusBarTips() const {
  std::vector<std::string> tips;
  for (const auto& tip : json_.value("statusBarTips").toArray())
    tips.push_back(tip.toString().toStdString());
  return tips;
}

bool Snapshot::MainWindowVisible() const {
  for (const auto& window : json_.value("windows").toArray())
    if (window.toObject().value("name").toString() == "mainWindow")
      return window.toObject().value("visible").toBool();
  return false;
}

// Hidden boxes are skipped; with several visible, the first one listed is taken.
std::optional<QJsonObject> Snapshot::MessageBox() const {
  for (const auto& value : json_.value("windows").toArray()) {
    const QJsonObject window = value.toObject();
    if (window.value("class").toString() == "QMessageBox" && window.value("visible").toBool())
      return window;
  }
  return std::nullopt;
}

std::optional<std::string> Snapshot::MessageBoxText() const {
  const auto box = MessageBox();
  if (!box) return std::nullopt;
  return box->value("text").toString().toStdString();
}

std::optional<std::string> Snapshot::MessageBoxTitle() const {
  const auto box = MessageBox();
  if (!box) return std::nullopt;
  return box->value("title").toString().toStdString();
}

std::string Snapshot::Dump() const {
  return QJsonDocument(json_).toJson(QJsonDocument::Indented).toStdString();
}

Snapshot WindowDriver::Read() {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(snapshotPath_)));
  // Text that does not parse as a JSON object leaves the previous snapshot in place, so callers
  // may see an older state but not a broken one.
  if (document.isObject()) last_ = Snapshot(document.object());
  return last_;
}

bool WindowDriver::WaitUntil(const std::function<bool(const Snapshot&)>& done,
                             Clock::duration timeout) {
  return WaitFor(
      [&] {
        const Snapshot snapshot = Read();
        // `done` is not asked until a snapshot is valid, so conditions need not handle that case.
        return snapshot.valid() && done(snapshot);
      },
      timeout);
}

bool WindowDriver::WaitPortLine(const std::string& text, Clock::duration timeout) {
  return WaitUntil(
      [&](const Snapshot& s) {
        const auto panels = s.StatusBar();
        return !panels.empty() && panels.front() == text;
      },
      timeout);
}

bool WindowDriver::Do(const std::string& command, bool waitDone) {
  // The number goes up even if the command then fails to be handed over, so no two commands of
  // this driver share one.
  const int seq = ++seq_;
  const std::string temporary = commandPath_ + ".tmp";
  WriteFile(temporary, std::to_string(seq) + " " + command + "\n");
  // The rename puts the finished file in place in one step, so a reader never finds a half-written
  // command.
  if (std::rename(temporary.c_str(), commandPath_.c_str()) != 0) return false;
  // Compares with >= so that a snapshot already past this number still counts. Without waitDone,
  // the command's error is not looked at.
  if (!waitDone) return WaitUntil([seq](const Snapshot& s) { return s.seq() >= seq; });
  // last_ is the snapshot that ended the wait, so the error belongs to the state in which the
  // command was reported done.
  return WaitUntil([seq](const Snapshot& s) { return s.done() >= seq; }) && last_.error().empty();
}

}  // namespace vc::e2e
