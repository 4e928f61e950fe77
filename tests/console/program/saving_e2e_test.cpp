// The real validator-console saving what it keeps: Save Monitor As through its file dialog, and
// the settings file at the end. Whatever fails is told with its reason, and what was there stays.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "harness/pty_pair.h"
#include "tests/support/named_rows.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

const std::string kProgCfg =
    "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";
// The validator's answer to the start-up query: channel 1 inhibited, so that its box shows when
// the query is over.
const std::string kStatusReply{char(182), char(0), char(1), char(0)};
// A byte the validator may send at any time: the monitor gains a line for it.
const std::string kCommandError = "\xFF";
constexpr const char* kCommandErrorLine = "Receive 255  - Command Error ";

// The five lines the console writes, for port 1 at `settings` (where the window stood is the
// window system's).
bool IsSavedSettings(const std::string& bytes, const std::string& settings) {
  static const std::regex lines(
      "COMM=1\r\nSETTINGS=([^\r\n]*)\r\nINIT_STATE=0\r\nLEFT =[^\r\n]+\r\nTOP =[^\r\n]+\r\n");
  std::smatch found;
  return std::regex_match(bytes, found, lines) && found[1] == settings;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The console beside its prog.cfg for port 1, whose link com1 leads to a pseudo-terminal of the
// test's own; started on whatever the test gives it, its start-up query answered.
class E2eSaving : public ::testing::Test {
 protected:
  // "{dir}" stands for the scratch directory.
  std::string Expand(const std::string& text) const { return Replaced(text, "{dir}", dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Start(const std::vector<std::string>& args) {
    ASSERT_TRUE(peer_.LinkSlaveAs(Path("com1")));
    if (!fs::exists(Path("prog.cfg"))) WriteFile(Path("prog.cfg"), kProgCfg);
    std::vector<std::string> expanded;
    for (const std::string& arg : args) expanded.push_back(Expand(arg));
    console_.emplace(scratch_, expanded);
    window_.emplace(console_->snapshotPath(), console_->commandPath());
    ASSERT_EQ(ReadSent(peer_), "\xB6") << Diagnostics();
    ASSERT_TRUE(peer_.WriteAll(kStatusReply));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      return s.MainWindowVisible() && s.Checked("inhibitBox_0") == 1;
    })) << Diagnostics();
  }

  // A line in the monitor, so that a save of it has something to write.
  void GainALine() {
    ASSERT_TRUE(peer_.WriteAll(kCommandError));
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      return s.TopLogLine() == kCommandErrorLine;
    })) << Diagnostics();
  }

  // Save Monitor As from the monitor's context menu, `path` typed into its file dialog; with
  // `replace` the dialog's question whether to replace the file there is answered Yes.
  void SaveMonitorAs(const std::string& path, bool replace) {
    ASSERT_TRUE(window_->Do("menu-item monitor monitorSave", false)) << Diagnostics();
    ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
      return s.DialogTitle() == std::optional<std::string>("Save Monitor As");
    })) << Diagnostics();
    ASSERT_TRUE(window_->Do("answer-file " + path, false)) << Diagnostics();
    if (replace) {
      ASSERT_TRUE(window_->WaitUntil([](const Snapshot& s) {
        return s.MessageBoxText().value_or("").find("already exists") != std::string::npos;
      })) << Diagnostics();
      ASSERT_TRUE(window_->Do("press-yes", false)) << Diagnostics();
    }
  }

  // The text of the message box that comes up, once it is closed with OK.
  std::string BoxText() {
    const bool shown = window_->WaitUntil(
        [](const Snapshot& s) { return s.MessageBoxText().has_value() && !s.DialogTitle(); });
    if (!shown) return "(no box) " + Diagnostics();
    const std::string text = *window_->last().MessageBoxText();
    if (!window_->Do("press-ok")) return text + " (not closed) " + Diagnostics();
    return text;
  }

  // Ends the console by Quit; how it ended.
  std::string Quit() {
    if (!window_->Do("click quitItem", false)) return "no Quit";
    return Ended();
  }
  std::string EndBySignal() {
    console_->process().Signal(SIGTERM);
    return Ended();
  }
  std::string Ended() {
    std::string how;
    console_->process().WaitExit(kDeadline, &how);
    return how;
  }

  // What a save may have left behind: the names in the scratch directory that begin with a dot.
  std::vector<std::string> TemporaryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().front() == '.') names.push_back(entry.path());
    return names;
  }

  std::string Diagnostics() const {
    return "\n--- last window snapshot:\n" + (window_ ? window_->last().Dump() : std::string()) +
           "--- console output:\n" + (console_ ? console_->Output() : std::string());
  }

  ScratchDir scratch_{"vc-e2e-save"};
  std::string dir_ = fs::canonical(scratch_.path()).string();
  harness::PtyPair peer_;
  std::optional<Console> console_;
  std::optional<WindowDriver> window_;
};

// Save Monitor As where the save cannot be made: the box names the file and says why, and
// nothing is left behind.
struct MonitorFailureCase {
  const char* name;
  const char* path;  // "{dir}" as above
  std::function<void(const std::string& path)> prepare;
  bool replace;        // the file dialog asks whether to replace what is there
  const char* reason;  // after "Unable to save the monitor to PATH: "
};

class E2eMonitorSaveFailure : public E2eSaving,
                              public ::testing::WithParamInterface<MonitorFailureCase> {};

TEST_P(E2eMonitorSaveFailure, TellsWhichFileAndWhy) {
  const MonitorFailureCase& c = GetParam();
  const std::string path = Expand(c.path);
  if (c.prepare) c.prepare(path);
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ASSERT_NO_FATAL_FAILURE(GainALine());
  ASSERT_NO_FATAL_FAILURE(SaveMonitorAs(path, c.replace));
  EXPECT_EQ(BoxText(), "Unable to save the monitor to " + path + ": " + c.reason);
  EXPECT_EQ(EndBySignal(), "exited with 0") << Diagnostics();
  EXPECT_EQ(TemporaryNames(), std::vector<std::string>{});
  if (c.replace) {
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, E2eMonitorSaveFailure,
    ::testing::Values(MonitorFailureCase{"FolderNotThere", "{dir}/nonexistent-dir/out.txt", nullptr,
                                         false, "No such file or directory"},
                      MonitorFailureCase{"AFifoInThePlace", "{dir}/out.fifo",
                                         [](const std::string& path) {
                                           ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                         },
                                         true, "it is no regular file"}),
    vc::testing::RowName());

// The settings file cannot be saved when the operator quits: the box keeps its one fixed text,
// and standard error and the record say why.
TEST_F(E2eSaving, SettingsThatCannotBeSavedAreToldWithTheReasonBesideTheFixedBox) {
  fs::create_directory(Path("bench"));
  WriteFile(Path("bench/b.cfg"), kProgCfg);
  ASSERT_NO_FATAL_FAILURE(Start({"--config", "{dir}/bench/b.cfg", "--log", "{dir}/rec.log"}));
  fs::remove_all(Path("bench"));
  ASSERT_TRUE(window_->Do("click quitItem", false)) << Diagnostics();
  EXPECT_EQ(BoxText(), "Unable to save to prog.cfg file");
  EXPECT_EQ(Ended(), "exited with 3") << Diagnostics();
  const std::string why =
      "cannot save the settings file " + Path("bench/b.cfg") + ": No such file or directory\n";
  EXPECT_NE(console_->Output().find("validator-console: " + why), std::string::npos)
      << Diagnostics();
  EXPECT_NE(ReadFile(Path("rec.log")).find("  # " + why), std::string::npos)
      << ReadFile(Path("rec.log"));
}

// Names of 246 to 255 bytes, the most a Linux folder takes: a temporary name made by adding to
// them would be too long, yet they save as any other name does.
enum class Saved { Settings, Monitor };

struct LongNameCase {
  const char* name;
  Saved saved;
  std::string file;  // in the scratch directory
};

class E2eLongName : public E2eSaving, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(E2eLongName, IsSavedLikeAnyOther) {
  const LongNameCase& c = GetParam();
  const std::string path = Path(c.file);
  if (c.saved == Saved::Settings) {
    WriteFile(path, "COMM=1\r\nSETTINGS=19200,n,8,1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start({"--config", path}));
    EXPECT_EQ(EndBySignal(), "exited with 0") << Diagnostics();
    EXPECT_TRUE(IsSavedSettings(ReadFile(path), "19200,n,8,1")) << ReadFile(path);
  } else {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(GainALine());
    ASSERT_NO_FATAL_FAILURE(SaveMonitorAs(path, false));
    const std::string text = std::string(kCommandErrorLine) + "\n";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(path) == text; }))
        << "the box: " << window_->Read().MessageBoxText().value_or("none") << Diagnostics();
    EXPECT_EQ(EndBySignal(), "exited with 0") << Diagnostics();
  }
  EXPECT_EQ(TemporaryNames(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, E2eLongName,
                         ::testing::Values(LongNameCase{"SettingsOf246Bytes", Saved::Settings,
                                                        std::string(242, 's') + ".cfg"},
                                           LongNameCase{"SettingsOf255Bytes", Saved::Settings,
                                                        std::string(251, 's') + ".cfg"},
                                           LongNameCase{"MonitorOf255Bytes", Saved::Monitor,
                                                        std::string(251, 'm') + ".txt"}),
                         vc::testing::RowName());

// A settings file that holds something but no settings line is someone else's file, named by
// mistake: a --config FILE of that kind is never written over, and the console says so at the
// start (standard error, the record) and at the end, and runs as usual meanwhile. prog.cfg beside
// the program is its own, and is saved whatever it held; so is a --config FILE with nothing in it.
struct ForeignCase {
  const char* name;
  const char* file;  // in the scratch directory; "prog.cfg" without --config
  std::string bytes;
  bool kept;
  bool byQuit;  // else by SIGTERM
};

class E2eForeignSettings : public E2eSaving, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(E2eForeignSettings, AreLeftAsTheyWereAndSaidSo) {
  const ForeignCase& c = GetParam();
  const std::string path = Path(c.file);
  WriteFile(path, c.bytes);
  std::vector<std::string> args = {"--log", "{dir}/rec.log"};
  if (std::string(c.file) != "prog.cfg") args.insert(args.end(), {"--config", path});
  ASSERT_NO_FATAL_FAILURE(Start(args));
  const std::string atStart =
      "the settings file " + path +
      " holds no settings; it is left as it is, the console starts with the defaults and saves "
      "nothing there at the end (give --config a settings file, a new one or an empty one)\n";
  EXPECT_EQ(console_->Output().find("validator-console: " + atStart) != std::string::npos, c.kept)
      << Diagnostics();
  // The console runs as usual: the port opened at the defaults and its lines are shown.
  ASSERT_NO_FATAL_FAILURE(GainALine());
  EXPECT_EQ(c.byQuit ? Quit() : EndBySignal(), "exited with 0") << Diagnostics();

  const std::string atEnd = "validator-console: the settings were not saved: " + path +
                            " holds no settings and is left as it is\n";
  EXPECT_EQ(console_->Output().find(atEnd) != std::string::npos, c.kept) << Diagnostics();
  const std::string record = ReadFile(Path("rec.log"));
  EXPECT_EQ(record.find("  # " + atStart) != std::string::npos, c.kept) << record;
  if (c.kept) {
    EXPECT_TRUE(ReadFile(path) == c.bytes) << "the file was written over";
  } else {
    EXPECT_TRUE(IsSavedSettings(ReadFile(path), "300,n,8,2")) << ReadFile(path);
  }
}

// Bytes of no text, as a photograph or an archive has them, a few megabytes of them.
std::string Binary() {
  std::string bytes(5 << 20, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2eForeignSettings,
    ::testing::Values(ForeignCase{"BinaryGivenAsConfig", "photo.jpg", Binary(), true, true},
                      ForeignCase{"NotesGivenAsConfig", "notes.txt",
                                  "Bench 1 goes back on Friday.\n", true, false},
                      ForeignCase{"EmptyGivenAsConfig", "b.cfg", "", false, false},
                      ForeignCase{"BinaryAsTheProgramsOwnProgCfg", "prog.cfg", Binary(), false,
                                  true}),
    vc::testing::RowName());

// Save Monitor As onto the file the console writes its record into, or its settings file: the
// save is refused with a box that says which file it is, the record goes on in the file it was
// in, and the settings are saved at the end as ever.
struct KeptCase {
  const char* name;
  std::vector<std::string> args;
  const char* chosen;  // "{dir}" as above; a link there leads to `linkTo`
  const char* linkTo;
  const char* what;      // after "it is "
  const char* settings;  // the file the settings are saved in at the end
};

constexpr const char* kRecordIs = "the session record this console is writing (--log)";

class E2eMonitorSaveOntoAKeptFile : public E2eSaving,
                                    public ::testing::WithParamInterface<KeptCase> {};

TEST_P(E2eMonitorSaveOntoAKeptFile, IsRefusedAndTheFileGoesOnAsItWas) {
  const KeptCase& c = GetParam();
  const std::string chosen = Expand(c.chosen);
  WriteFile(Path("b.cfg"), kProgCfg);
  const std::string earlier = "2020-01-01 00:00:00.000  # an earlier run\n";
  WriteFile(Path("rec.log"), earlier);
  if (c.linkTo) fs::create_symlink(c.linkTo, chosen);
  struct stat record {};
  ASSERT_EQ(::stat(Path("rec.log").c_str(), &record), 0);
  ASSERT_NO_FATAL_FAILURE(Start(c.args));
  ASSERT_NO_FATAL_FAILURE(GainALine());

  ASSERT_NO_FATAL_FAILURE(SaveMonitorAs(chosen, true));
  EXPECT_EQ(BoxText(), "Unable to save the monitor to " + chosen + ": it is " + c.what);
  // The record's later lines reach the file under its name.
  ASSERT_TRUE(window_->Do("click clearLogButton")) << Diagnostics();
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(Path("rec.log")).find("  # Clear Log\n") != std::string::npos;
  })) << ReadFile(Path("rec.log"));
  EXPECT_EQ(EndBySignal(), "exited with 0") << Diagnostics();

  struct stat after {};
  ASSERT_EQ(::stat(Path("rec.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, record.st_ino) << "the record is the file it was";
  const std::string kept = ReadFile(Path("rec.log"));
  EXPECT_EQ(kept.rfind(earlier, 0), 0u) << kept;
  EXPECT_NE(kept.find(std::string("  ") + kCommandErrorLine + "\n"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("\n" + std::string(kCommandErrorLine) + "\n"), std::string::npos)
      << "the monitor's text went into the record: " << kept;
  EXPECT_TRUE(IsSavedSettings(ReadFile(Path(c.settings)), "9600,n,8,1"))
      << ReadFile(Path(c.settings));
  EXPECT_EQ(TemporaryNames(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2eMonitorSaveOntoAKeptFile,
    ::testing::Values(KeptCase{"TheRecord",
                               {"--log", "{dir}/rec.log"},
                               "{dir}/rec.log",
                               nullptr,
                               kRecordIs,
                               "prog.cfg"},
                      KeptCase{"TheRecordThroughALink",
                               {"--log", "{dir}/rec.log"},
                               "{dir}/monitor.txt",
                               "rec.log",
                               kRecordIs,
                               "prog.cfg"},
                      KeptCase{"TheConfigFile",
                               {"--log", "{dir}/rec.log", "--config", "{dir}/b.cfg"},
                               "{dir}/b.cfg",
                               nullptr,
                               "the settings file this console writes when it ends (--config)",
                               "b.cfg"},
                      KeptCase{"TheProgramsOwnProgCfg",
                               {"--log", "{dir}/rec.log"},
                               "{dir}/prog.cfg",
                               nullptr,
                               "the settings file this console writes when it ends",
                               "prog.cfg"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::e2e
