/*
 * Exercises MonitorSave, which asks for a path, writes the log's text there and reports a failure
 * in one box. The text is taken from the log after the dialog has been answered, and it replaces
 * the old file by a rename, so a failed save leaves the old file whole and no temporary file
 * behind. Files named through KeepFrom are refused even when another path or a link leads to them.
 * The tests work on real files in a scratch directory; only the dialog, the boxes and, on request,
 * the rename are under the test's control.
 */
#include "console/main_window/monitor_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/monitor/monitor_log.h"
#include "protocol/record_line.h"
#include "tests/support/fakes.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc::testing {
namespace {

using vc::testing::PrintTo;

// The real file system, but for a rename that the test may make fail.
class Files : public PosixFileLayer {
 public:
  // EXDEV is what a real rename across file systems gives, and its system text is the reason the
  // ReplaceRefused row expects.
  FileOutcome Rename(const std::string& from, const std::string& to) override {
    if (refuseRename) return FileOutcome::Failed(EXDEV);
    return PosixFileLayer::Rename(from, to);
  }
  bool refuseRename = false;
};

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A marker in place of an empty string, so a missing file is not taken for an empty one.
  if (!file) return "(unreadable)";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lines as this system ends a text line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += kRecordLineEnd;
  return text;
}

class MonitorSaving : public ::testing::Test {
 protected:
  MonitorSaving() {
    // Prepended in this order, so the receive line is the newer and comes first in the saved text.
    log.Prepend("Send 131  - Inhibit Channel 1");
    log.Prepend("Receive 131  - Inhibit Channel 1");
  }
  // The names in the scratch directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir{"vc-monitor-save"};
  MonitorLog log;
  FakeFileDialogs dialogs;
  RecordingBoxes boxes;
  Files files;
  // The scratch directory stands for the operator's home.
  MonitorSave save{dialogs, boxes, files, dir.path()};
};

TEST_F(MonitorSaving, WritesTheTextAsShownOverTheOldFileInOneStep) {
  const std::string path = dir / "monitor.txt";
  Write(path, "an older file, longer than the new text will be, which must not show through");
  dialogs.answer = path;
  save.SaveAs(log);

  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].caption, "Save Monitor As");
  EXPECT_EQ(dialogs.asked[0].suggested, dir / "monitor.txt");
  EXPECT_EQ(dialogs.asked[0].filter, "Text files (*.txt);;All files (*)");
  // Newest first, each line ended as this system ends a text line, the empty tail last.
  EXPECT_EQ(Read(path),
            Lines({"Receive 131  - Inhibit Channel 1", "Send 131  - Inhibit Channel 1"}));
  EXPECT_EQ(Names(), std::vector<std::string>{"monitor.txt"}) << "no temporary file left";
  EXPECT_TRUE(boxes.shown.empty());
}

// The text is the log's once the operator has chosen: lines that came in while the dialog was up
// (the view has yet to show them), and the operator's typing after the last line end.
TEST_F(MonitorSaving, SavesTheLinesThatCameWhileTheDialogWasUp) {
  const std::string path = dir / "monitor.txt";
  dialogs.answer = path;
  // Runs while the dialog is up, after SaveAs was called, so a text fetched before asking would
  // lack both changes.
  dialogs.onAsk = [this] {
    log.Prepend("Escrow Status 0");
    // Replaces the last part, the empty piece after the final line end. Nothing ends the typed
    // text, so the expected file has no line end after it.
    log.ReplaceParts(log.PartCount() - 1, 1, {"typed"});
  };
  save.SaveAs(log);
  EXPECT_EQ(Read(path), Lines({"Escrow Status 0", "Receive 131  - Inhibit Channel 1",
                               "Send 131  - Inhibit Channel 1"}) +
                            "typed");
}

TEST_F(MonitorSaving, CancelWritesNothing) {
  // No answer is set, and an empty path from the dialog means cancelled.
  save.SaveAs(log);
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MonitorSaving, TheDialogOpensWhereTheLastSaveWent) {
  // Created first, since saving into a folder that does not exist fails.
  std::filesystem::create_directory(dir / "bench 2");
  dialogs.answer = dir / "bench 2/Tuesday.txt";
  save.SaveAs(log);
  dialogs.answer.clear();  // a cancelled dialog moves nothing
  save.SaveAs(log);
  save.SaveAs(log);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[0].suggested, dir / "monitor.txt");
  EXPECT_EQ(dialogs.asked[1].suggested, dir / "bench 2/monitor.txt");
  EXPECT_EQ(dialogs.asked[2].suggested, dir / "bench 2/monitor.txt");

  // The root already ends in a slash, so joining must not add a second and give //monitor.txt.
  MonitorSave atRoot{dialogs, boxes, files, "/"};
  atRoot.SaveAs(log);
  EXPECT_EQ(dialogs.asked.back().suggested, "/monitor.txt");
}

// However the save fails, the operator is told in one box why, and what was there stays.
struct FailureCase {
  const char* name;
  // Makes the failure in `dir`; the path the operator chooses.
  std::function<std::string(const ScratchDir& dir, Files& files)> arrange;
  // Null where there is no old text to compare; for the named pipe a read would block, as nothing
  // writes to it.
  const char* before;  // the file there before, if any
  const char* reason;  // after the path and ": "
};

class SaveFailures : public MonitorSaving, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailures, SayWhichFileAndWhyAndLeaveWhatWasThere) {
  dialogs.answer = GetParam().arrange(dir, files);
  // Taken after arrange, so it includes what the row created; any name added by the save shows as
  // a difference.
  const std::vector<std::string> names = Names();
  save.SaveAs(log);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "Unable to save the monitor to " + dialogs.answer + ": " + GetParam().reason);
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Stop);
  EXPECT_EQ(boxes.shown[0].caption, kAppTitle);
  EXPECT_EQ(Names(), names) << "no temporary file left";
  if (GetParam().before) {
    EXPECT_EQ(Read(dialogs.answer), GetParam().before);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveFailures,
                         ::testing::Values(FailureCase{"NamedPipe",
                                                       [](const ScratchDir& dir, Files&) {
                                                         // Refused unopened: opening it would
                                                         // block.
                                                         const std::string path =
                                                             dir / "monitor.txt";
                                                         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                                         return path;
                                                       },
                                                       nullptr, "it is no regular file"},
                                           FailureCase{"FolderGone",
                                                       [](const ScratchDir& dir, Files&) {
                                                         return dir / "gone/monitor.txt";
                                                       },
                                                       nullptr, "No such file or directory"},
                                           FailureCase{"ReplaceRefused",
                                                       [](const ScratchDir& dir, Files& files) {
                                                         // The new text can be written, but the last step of
                                                         // putting it in place fails; the old text must
                                                         // survive and the temporary file must go.
                                                         files.refuseRename = true;
                                                         Write(dir / "monitor.txt", "the old text");
                                                         return dir / "monitor.txt";
                                                       },
                                                       "the old text",
                                                       "Invalid cross-device link"}),
                         vc::testing::RowName());

// The console's own record and settings file are never saved over, whatever name or link the
// operator reaches them by: the box says which file it is, and the file stays as it was.
struct KeptCase {
  const char* name;
  // Makes the name the operator chooses, in `dir`.
  std::function<std::string(const ScratchDir& dir)> arrange;
  const char* what;  // after "it is "
};

// The two descriptions are handed to KeepFrom with their paths and come back in the box after "it
// is ".
constexpr const char* kRecord = "the session record this console is writing (--log)";
constexpr const char* kSettings = "the settings file this console writes when it ends (--config)";

class SaveOntoAKeptFile : public MonitorSaving, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(SaveOntoAKeptFile, IsRefusedAndLeavesItAsItWas) {
  // Both files exist before arrange runs, because a hard link can only be made to an existing
  // file.
  Write(dir / "rec.log", "the record\n");
  Write(dir / "b.cfg", "COMM=1\r\n");
  save.KeepFrom({{dir / "rec.log", kRecord}, {dir / "b.cfg", kSettings}});
  // The inode number tells a file left alone from one replaced by a rename, even if the bytes were
  // the same.
  struct stat before {};
  ASSERT_EQ(::stat((dir / "rec.log").c_str(), &before), 0);
  dialogs.answer = GetParam().arrange(dir);
  save.SaveAs(log);

  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "Unable to save the monitor to " + dialogs.answer + ": it is " + GetParam().what);
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Stop);
  struct stat after {};
  ASSERT_EQ(::stat((dir / "rec.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the record is the file it was";
  EXPECT_EQ(Read(dir / "rec.log"), "the record\n");
  // Checked in each row, so a refusal for one kept file cannot hide damage to the other.
  EXPECT_EQ(Read(dir / "b.cfg"), "COMM=1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveOntoAKeptFile,
    ::testing::Values(KeptCase{"TheRecord", [](const ScratchDir& dir) { return dir / "rec.log"; },
                               kRecord},
                      KeptCase{"TheRecordByAnotherPath",
                               [](const ScratchDir& dir) {
                                 // The folder sub has to exist for sub/.. to resolve. The path is
                                 // spelled differently from the kept one, so comparing the strings
                                 // would not match.
                                 std::filesystem::create_directory(dir / "sub");
                                 return dir / "sub/../rec.log";
                               },
                               kRecord},
                      KeptCase{"TheRecordThroughALink",
                               [](const ScratchDir& dir) {
                                 // The link target is relative to the link's own directory, so
                                 // monitor.txt leads to the rec.log beside it.
                                 std::filesystem::create_symlink("rec.log", dir / "monitor.txt");
                                 return dir / "monitor.txt";
                               },
                               kRecord},
                      KeptCase{"TheRecordThroughAHardLink",
                               [](const ScratchDir& dir) {
                                 // A hard link is a second name for the same inode with no target
                                 // to follow, so resolving paths cannot reveal the record; the
                                 // file's identity has to be compared.
                                 std::filesystem::create_hard_link(dir / "rec.log",
                                                                   dir / "monitor.txt");
                                 return dir / "monitor.txt";
                               },
                               kRecord},
                      KeptCase{"TheSettingsFile",
                               [](const ScratchDir& dir) { return dir / "b.cfg"; }, kSettings}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc::testing
