/*
 * Tests how the settings file is loaded into the port and the window and saved from them again,
 * with fakes for port, window and message box but real files in a scratch directory. The load
 * tests write bytes, load them and check what reached the window and the port and which message
 * was shown. A table in the middle covers the store, which can be told to keep a file without
 * settings. The save tests set various things at the path, make steps of the save fail, and check
 * that old content survives and no temporary file stays behind.
 */
#include "console/settings/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/settings/settings_format.h"
#include "tests/support/fakes.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::FakePort;
using testing::FakeSettingsWindow;
using testing::RecordingBoxes;
using testing::ScratchDir;
using Calls = std::vector<std::string>;
using vc::testing::PrintTo;

// The exact bytes that a save must produce for port 2 at 9600,n,8,1 and a window in state 0 at
// 1200, 900. The keys LEFT and TOP have a blank before the equals sign, the other three have none.
const std::string kExampleFile =
    "COMM=2\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";

// Expected when the file gives no usable port number. Its SETTINGS line is then ignored as well,
// so 19200 next to COMM=0 has no effect.
const Calls kDefaultPortCalls = {"CommPort=1", "Settings=300,n,8,2", "PortOpen=1"};

class SettingsFileTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the test goes on.
  void Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Opening follows links, so this reads the target of a link at path_. A file that cannot be
  // opened gives an empty string.
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Load() { LoadSettings(path_, port_, window_, boxes_); }
  void Save() { SaveSettings(path_, port_, window_, boxes_); }

  // Comparing the whole list checks the number of messages along with their wording.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.shown) texts.push_back(box.text);
    return texts;
  }

  // The order of these three counts: dir_ is taken from scratch_, and path_ is built from dir_.
  ScratchDir scratch_{"vc-settings"};
  fs::path dir_ = scratch_.path();
  std::string path_ = (dir_ / kSettingsFileName).string();
  FakePort port_;
  FakeSettingsWindow window_;
  RecordingBoxes boxes_;
};

// Used for failures in reading the file, in converting its numbers and in setting the window
// state.
std::string LoadText(const char* number, const char* description) {
  return std::string("Unable to load prog.cfg file\r\nError No.: ") + number + " : " + description;
}
// Used once the port itself refuses something. Error 380 can come with either text: from the
// window for INIT_STATE=7, from the port for an empty settings text.
std::string PortText(const char* number, const char* description) {
  return std::string("Unable to open serial comms port.\r\nError No.: ") + number + " : " +
         description;
}

// One row per class of file: what the window and the port are given, and the one message.
TEST_F(SettingsFileTest, LoadAppliesWhatTheFileSays) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<int16_t> windowState;  // nullopt: never set
    // An empty list with a message means that loading stopped before the port. Numbers are
    // converted first, so COMM=40000 leaves even the window unset. The window state is applied
    // next, and the port comes last.
    Calls calls;
    std::optional<std::string> message;
  };
  // Nine lines. Adding "8" makes the COMM=4 that follows the eleventh line, and adding "8" and "9"
  // makes it the twelfth.
  const std::string eleven = "COMM=2\r\nSETTINGS=9600,n,8,1\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n";
  // Numbers are read leniently: blanks are dropped, so "1 2" gives 12, and halves go to the even
  // neighbour, so 2.5 gives 2 and 3.5 gives 4. Zero, negative numbers and letters lead to the
  // default port. Keys must match exactly in case and blanks, and of several COMM lines among the
  // first eleven the last one wins. A value runs from the first equals sign to the end of the
  // line, so a second one belongs to it.
  const Case cases[] = {
      {"the written example",
       kExampleFile,
       0,
       {"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"empty file", "", 0, kDefaultPortCalls, {}},
      {"no COMM entry ignores SETTINGS", "SETTINGS=9600,n,8,1\r\n", 0, kDefaultPortCalls, {}},
      {"COMM of 0", "COMM=0\r\nSETTINGS=19200,n,8,1\r\n", 0, kDefaultPortCalls, {}},
      {"COMM of -3", "COMM=-3\r\nSETTINGS=19200,n,8,1\r\n", 0, kDefaultPortCalls, {}},
      {"COMM of letters", "COMM=abc\r\nSETTINGS=19200,n,8,1\r\n", 0, kDefaultPortCalls, {}},
      {"COMM of a blank and 3",
       "COMM= 3\r\nSETTINGS=9600,n,8,1\r\n",
       0,
       {"CommPort=3", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"COMM of 1 blank 2",
       "COMM=1 2\r\nSETTINGS=9600,n,8,1\r\n",
       0,
       {"CommPort=12", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"COMM of 2.5",
       "COMM=2.5\r\nSETTINGS=9600,n,8,1\r\n",
       0,
       {"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"COMM of 3.5",
       "COMM=3.5\r\nSETTINGS=9600,n,8,1\r\n",
       0,
       {"CommPort=4", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"keys in other case or with a blank",
       "comm=3\r\nComm=3\r\nCOMM =3\r\n",
       0,
       kDefaultPortCalls,
       {}},
      {"later COMM wins",
       "COMM=2\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nCOMM=3\r\n",
       0,
       {"CommPort=3", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"COMM on line 11 is read",
       eleven + "8\r\nCOMM=4\r\n",
       0,
       {"CommPort=4", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"COMM on line 12 is not",
       eleven + "8\r\n9\r\nCOMM=4\r\n",
       0,
       {"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"lines starting with = or without =", "=COMM=3\r\nCOMM 3\r\n", 0, kDefaultPortCalls, {}},
      {"CR-only line ends",
       "COMM=2\rSETTINGS=9600,n,8,1\rINIT_STATE=2\r",
       2,
       {"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"LF-only line ends",
       "COMM=2\nSETTINGS=9600,n,8,1\nINIT_STATE=2\n",
       2,
       {"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"},
       {}},
      {"last line without an end",
       "COMM=2\r\nSETTINGS=19200,n,8,1",
       0,
       {"CommPort=2", "Settings=19200,n,8,1", "PortOpen=1"},
       {}},
      {"INIT_STATE 1 starts minimized", "INIT_STATE=1\r\n", 1, kDefaultPortCalls, {}},
      {"INIT_STATE 2 starts maximized", "INIT_STATE=2\r\n", 2, kDefaultPortCalls, {}},
      {"INIT_STATE 7 is refused by the window",
       "COMM=2\r\nINIT_STATE=7\r\n",
       {},
       {},
       LoadText("380", "Invalid property value")},
      {"COMM of 40000 overflows",
       "COMM=40000\r\nINIT_STATE=2\r\n",
       {},
       {},
       LoadText("6", "Overflow")},
      {"INIT_STATE overflow", "INIT_STATE=99999\r\n", {}, {}, LoadText("6", "Overflow")},
      {"COMM of 1E10 overflows", "COMM=1E10\r\n", {}, {}, LoadText("6", "Overflow")},
      {"COMM without SETTINGS gives an empty text, refused",
       "COMM=3\r\n",
       0,
       {"CommPort=3", "Settings="},
       PortText("380", "Invalid property value")},
      {"a settings value with = is passed whole",
       "COMM=3\r\nSETTINGS=9600,n,8,1=x\r\n",
       0,
       {"CommPort=3", "Settings=9600,n,8,1=x"},
       PortText("380", "Invalid property value")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The calls, the applied state and the boxes would otherwise carry over from the row before.
    port_ = FakePort();
    window_ = FakeSettingsWindow();
    boxes_ = RecordingBoxes();
    Write(c.file);
    Load();
    EXPECT_EQ(window_.applied, c.windowState);
    EXPECT_EQ(port_.calls, c.calls);
    // The port ends up open in exactly those rows that show no message.
    EXPECT_EQ(port_.PortOpen(), !c.message.has_value());
    if (c.message) {
      // Fatal, because the next lines index the first box and must not run on an empty list.
      ASSERT_EQ(boxes_.shown.size(), 1u);
      EXPECT_EQ(boxes_.shown[0].text, *c.message);
      EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);
      EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
    } else {
      // The streamed text is evaluated only when the check fails, so shown[0] is not touched while
      // the list is empty.
      EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    }
  }
}

TEST_F(SettingsFileTest, PortRefusalsStopLoadingWithTheStepsBeforeDone) {
  Write("COMM=3\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=2\r\n");
  // A missing port is refused as soon as its number is set, so the number stays 1. The window
  // state was applied before that and remains.
  port_.missingPorts = {3};
  Load();
  EXPECT_EQ(window_.applied, std::optional<int16_t>(2));
  EXPECT_EQ(port_.CommPort(), 1);
  EXPECT_EQ(Texts(), std::vector{PortText("8002", "Invalid Port Number")});

  port_ = FakePort();
  boxes_ = RecordingBoxes();
  // A held port takes its number and settings and fails only on opening, so both stay changed
  // while the port stays closed.
  port_.heldPorts = {3};
  Load();
  EXPECT_EQ(port_.calls, (Calls{"CommPort=3", "Settings=9600,n,8,1", "PortOpen=1"}));
  EXPECT_EQ(port_.CommPort(), 3);
  EXPECT_EQ(port_.Settings(), "9600,n,8,1");
  EXPECT_FALSE(port_.PortOpen());
  EXPECT_EQ(Texts(), std::vector{PortText("8012", "Port already in use")});
}

TEST_F(SettingsFileTest, FileThatCannotBeReadLeavesEverythingAlone) {
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  fs::create_directory(dir_ / "folder");
  std::ofstream(dir_ / "plain") << "COMM=2\r\n";
  // What exists but is no regular file gives error 75. A path that leads through a regular file
  // counts as not found and gives 53, like a missing file.
  const Case cases[] = {
      {"missing file", (dir_ / "prog.cfg").string(), LoadText("53", "File not found")},
      {"a directory", (dir_ / "folder").string(), LoadText("75", "Path/File access error")},
      {"a device that never ends", "/dev/zero", LoadText("75", "Path/File access error")},
      {"a path through a regular file", (dir_ / "plain" / "prog.cfg").string(),
       LoadText("53", "File not found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the boxes are renewed. The port and the window are shared by the rows, since no row may
    // touch them.
    boxes_ = RecordingBoxes();
    LoadSettings(c.path, port_, window_, boxes_);
    EXPECT_EQ(Texts(), std::vector{c.message});
    EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);
    EXPECT_FALSE(window_.applied.has_value());
    EXPECT_TRUE(port_.calls.empty());
  }
}

// About 50 MB of short lines after the first eleven: only those eleven count. And a 16 MB line
// without an end is cut instead of swallowing the memory.
TEST_F(SettingsFileTest, HugeFilesAreReadOnlyAsFarAsNeeded) {
  {
    // Two settings lines and nine fillers make eleven. If reading went on, the COMM=4 lines after
    // them would win and show up as CommPort=4.
    std::ofstream out(path_, std::ios::binary);
    out << "COMM=2\r\nSETTINGS=9600,n,8,1\r\n";
    for (int i = 0; i < 9; ++i) out << "x\r\n";
    // 8192 lines of 8 bytes make a block of 64 KiB, and 800 blocks make 50 MiB.
    const std::string block = [] {
      std::string b;
      for (int i = 0; i < 8192; ++i) b += "COMM=4\r\n";
      return b;
    }();
    for (int i = 0; i < 800; ++i) out << block;
  }
  Load();
  EXPECT_EQ(port_.calls, (Calls{"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"}));
  EXPECT_TRUE(boxes_.shown.empty());

  {
    // The file becomes a single line, COMM=3 followed by 16 MiB of zeros. However far it is read
    // beyond the first few digits, the number is out of range.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << "COMM=3";
    const std::string block(1 << 20, '0');
    for (int i = 0; i < 16; ++i) out << block;
  }
  port_ = FakePort();
  Load();
  // The first 64 KiB of the line read as a number far beyond 16 bits.
  EXPECT_EQ(Texts(), std::vector{LoadText("6", "Overflow")});
  EXPECT_TRUE(port_.calls.empty());
}

// A gigabyte file: eleven short lines, then a sparse gigabyte that must never be read.
TEST_F(SettingsFileTest, GigabyteFileIsReadOnlyToItsEleventhLine) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << "COMM=2\r\nSETTINGS=9600,n,8,1\r\n";
    for (int i = 0; i < 9; ++i) out << "x\r\n";
  }
  // Growing the file this way adds zero bytes without writing them, so on a file system with
  // sparse files it takes up almost no space.
  std::filesystem::resize_file(path_, std::uintmax_t{1} << 30);
  Load();
  EXPECT_EQ(port_.calls, (Calls{"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"}));
  EXPECT_TRUE(boxes_.shown.empty());
  std::filesystem::remove(path_);
}

TEST_F(SettingsFileTest, SaveWritesTheExampleByteForByteOverALongerFile) {
  // Longer than the 65 bytes to be saved, so that a save which only wrote over the start would
  // leave a tail of # signs.
  Write(std::string(500, '#'));
  port_.Preset(2, "9600,n,8,1", true);
  window_.left = 1200;
  window_.top = 900;
  Save();
  EXPECT_EQ(Read(), kExampleFile);
  // The five lines with their ends take 8 + 21 + 14 + 12 + 10 bytes.
  EXPECT_EQ(Read().size(), 65u);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(SettingsFileTest, SavedStateComesBackAtTheNextStart) {
  struct Case {
    int16_t stateAtExit;
    int16_t stateAtStart;
  };
  // State 1 at exit comes back as 0, so a window closed while minimized does not start minimized.
  // Loading does honour INIT_STATE=1, as the load table shows, so it is the save that must not
  // write the 1.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}}) {
    SCOPED_TRACE(c.stateAtExit);
    FakePort before;
    before.Preset(3, "19200,n,8,1", true);
    FakeSettingsWindow exiting;
    exiting.state = c.stateAtExit;
    // Negative positions must neither fail the save nor disturb the load that follows.
    exiting.left = -60;
    exiting.top = -60;
    SaveSettings(path_, before, exiting, boxes_);

    port_ = FakePort();
    window_ = FakeSettingsWindow();
    Load();
    EXPECT_EQ(window_.applied, std::optional<int16_t>(c.stateAtStart));
    EXPECT_EQ(port_.calls, (Calls{"CommPort=3", "Settings=19200,n,8,1", "PortOpen=1"}));
    EXPECT_TRUE(boxes_.shown.empty());
  }
}

TEST_F(SettingsFileTest, SaveFailureShowsOneMessageWithoutNumber) {
  std::ofstream(dir_ / "plain-file") << "x";
  fs::create_directory(dir_ / "prog-dir");
  const std::string paths[] = {
      (dir_ / "plain-file" / "prog.cfg").string(),  // parent is a regular file
      (dir_ / "prog-dir").string(),                 // the name is taken by a directory
      "/dev/full",                                  // opens, but no write succeeds
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    boxes_ = RecordingBoxes();
    SaveSettings(path, port_, window_, boxes_);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Unable to save to prog.cfg file");
    EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);
    EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
  }
}

TEST_F(SettingsFileTest, SaveFailureGoesToStandardErrorInsteadOfABoxWhenAsked) {
  fs::create_directory(path_);
  {
    // Each capture has a block of its own, so that the first one ends before the second begins and
    // their texts cannot mix.
    testing::StderrCapture errors;
    SaveSettings(path_, port_, window_, boxes_, SaveFailureReport::StandardError);
    EXPECT_EQ(errors.Text(), "Unable to save to prog.cfg file\n");
    EXPECT_TRUE(boxes_.shown.empty());
  }
  // With the directory gone the same call succeeds, and success must print nothing.
  fs::remove(path_);
  {
    testing::StderrCapture errors;
    SaveSettings(path_, port_, window_, boxes_, SaveFailureReport::StandardError);
    EXPECT_EQ(errors.Text(), "");
    EXPECT_FALSE(Read().empty());
  }
}

// What a load finds in the file, and whether a store that keeps someone else's file writes over
// it: only a file with bytes in it and no settings line among the lines read is kept.
struct FoundCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: none there
  SettingsFound found;
};

class SettingsFoundTable : public SettingsFileTest,
                           public ::testing::WithParamInterface<FoundCase> {};

TEST_P(SettingsFoundTable, DecidesWhetherAStoreThatKeepsOtherFilesWritesOverIt) {
  const FoundCase& c = GetParam();
  if (c.file) Write(*c.file);
  FileSettingsStore store(path_, boxes_);
  // Without this call the store overwrites any of these files, as the second half of the test
  // shows.
  store.KeepAFileWithoutSettings();
  store.Load(port_, window_);
  EXPECT_EQ(store.Found(), c.found);
  port_.Preset(2, "9600,n,8,1", true);
  window_.left = 1200;
  window_.top = 900;
  store.Save(port_, window_, SaveFailureReport::MessageBox);
  // Leaving the file alone does not count as a failed save.
  EXPECT_FALSE(store.LastSaveFailed());
  const bool kept = c.found == SettingsFound::NoSettingsLine;
  EXPECT_EQ(store.KeepsTheFile(), kept);
  // c.file is dereferenced only when the file is kept, and the row without a file does not expect
  // that.
  EXPECT_EQ(Read(), kept ? *c.file : kExampleFile);

  // prog.cfg itself, a store that keeps nothing, is written whatever it held.
  if (c.file) Write(*c.file);
  FileSettingsStore own(path_, boxes_);
  // The port is still open on port 2, and an open fake port refuses a new number. This load
  // therefore cannot move it to the default port, and the save below writes the example again even
  // after a file without settings.
  own.Load(port_, window_);
  own.Save(port_, window_, SaveFailureReport::MessageBox);
  EXPECT_EQ(Read(), kExampleFile);
}

// A fixed formula, so that each run tests the same 64 KiB. The i / 251 term shifts the pattern,
// which would otherwise repeat every 256 bytes.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 64 * 1024; ++i) bytes += static_cast<char>((i * 7919 + i / 251) % 256);
  return bytes;
}

// The rows Empty and ABlankLine mark the border: a single line end is already content and makes
// the file one to keep, while a file of no bytes is written over.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFoundTable,
    ::testing::Values(
        FoundCase{"NoneThere", std::nullopt, SettingsFound::Missing},
        FoundCase{"Empty", "", SettingsFound::Empty},
        FoundCase{"TheExample", kExampleFile, SettingsFound::Settings},
        FoundCase{"OneSettingsLineAmongOthers", "# bench 1\r\n\r\nTOP =900\r\n",
                  SettingsFound::Settings},
        // A settings line that does not read is still one: the file is a settings file gone bad.
        FoundCase{"ASettingsLineThatDoesNotRead", "COMM=99999\r\n", SettingsFound::Settings},
        FoundCase{"Notes", "Bench 1 goes back to the maker on Friday.\n",
                  SettingsFound::NoSettingsLine},
        FoundCase{"ABlankLine", "\n", SettingsFound::NoSettingsLine},
        FoundCase{"Binary", Binary(), SettingsFound::NoSettingsLine},
        // Keys are compared as the reader compares them.
        FoundCase{"KeysInAnotherCase", "comm=2\r\nsettings=9600,n,8,1\r\n",
                  SettingsFound::NoSettingsLine},
        // The reader never looks past the eleventh line, so neither does the judgement.
        FoundCase{"SettingsPastTheEleventhLine", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\nCOMM=2\r\n",
                  SettingsFound::NoSettingsLine}),
    vc::testing::RowName());

// What stands at prog.cfg before the save. Links are relative, "store/real.cfg", so they must be
// followed from the link's own directory.
enum class Before {
  RegularFile,
  LinkToRegularFile,
  // Saving must create store/real.cfg and leave the link itself in place.
  LinkToMissingFile,
  Missing,
  Fifo,
  Socket,
  LinkToDevice,
  Directory,
  MissingDirectory,  // prog.cfg in a directory that is not there
};

// What goes wrong during the save. The injected faults come from a file layer over the real one;
// the last two are real: a file-size limit stops the write after 12 bytes, and a tiny tmpfs is
// full before the save begins.
enum class Fault {
  None,
  WriteStopsPartWay,
  SyncFails,
  CloseFails,
  RenameFails,
  FileSizeLimit,
  FullDisk
};

// Pairs what stands at the path with what goes wrong, and gives the outcome to expect. A row with
// failureBox set must also give a reason, because the test builds a string from it, which a null
// pointer does not allow.
struct SaveCase {
  const char* name;
  Before before;
  Fault fault;
  std::optional<std::string> holds;  // prog.cfg read through any link afterwards; nullopt: unread
  bool failureBox;                   // "Unable to save to prog.cfg file"
  const char* reason = nullptr;      // heard before the box, with a failure
};

// The old file: port 1 at 1200 baud, maximized.
const std::string kOldFile =
    "COMM=1\r\nSETTINGS=1200,n,8,1\r\nINIT_STATE=2\r\nLEFT =0\r\nTOP =0\r\n";
// With a umask of 022 a new file would get 0644, so a save that dropped the old permissions would
// show.
constexpr unsigned kOldMode = 0640;

// Passes each step on to the real layer except the one that the fault names, so the steps before
// it act on real files and leave real traces to clean up.
class FaultyFiles : public PosixFileLayer {
 public:
  explicit FaultyFiles(Fault fault) : fault_(fault) {}
  FileOutcome Write(int handle, std::string_view bytes) override {
    // For this fault some bytes do reach the disk before the error, which shows whether a
    // half-written file can take the place of the old one.
    if (fault_ != Fault::WriteStopsPartWay) return PosixFileLayer::Write(handle, bytes);
    (void)PosixFileLayer::Write(handle, bytes.substr(0, 12));  // "COMM=2\r\nSETT"
    return FileOutcome::Failed(EIO);
  }
  FileOutcome Sync(int handle) override {
    if (fault_ == Fault::SyncFails) return FileOutcome::Failed(EIO);
    return PosixFileLayer::Sync(handle);
  }
  FileOutcome Close(int handle) override {
    // The handle is closed for real before the failure is reported, so that the injected fault
    // leaks no descriptor.
    FileOutcome closed = PosixFileLayer::Close(handle);
    if (closed && fault_ == Fault::CloseFails) return FileOutcome::Failed(EIO);
    return closed;
  }
  FileOutcome Rename(const std::string& from, const std::string& to) override {
    // Nothing is moved. The row for this fault expects the system's text for EXDEV, "Invalid
    // cross-device link".
    if (fault_ == Fault::RenameFails) return FileOutcome::Failed(EXDEV);
    return PosixFileLayer::Rename(from, to);
  }

 private:
  Fault fault_;
};

// Adds the set-up for the kinds of Before and Fault to the common fixture, and releases in
// TearDown whatever that set-up opened or mounted.
class SaveTable : public SettingsFileTest, public ::testing::WithParamInterface<SaveCase> {
 protected:
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    if (fifoReader_ >= 0) ::close(fifoReader_);
    // Done here because TearDown runs before the members, scratch_ among them, are destroyed.
    // MNT_DETACH takes the mount away even if something in it is still in use.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    SettingsFileTest::TearDown();
  }

  // A tiny tmpfs over the test's directory, in a mount namespace of this process's own, so that
  // nothing outside sees it and it goes with the process. False where mounting is not allowed.
  bool MountTinyDisk() {
    // Needs a privilege that an ordinary user often lacks. The caller skips the test when this
    // returns false.
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts may be shared with the parent namespace. Making the whole tree private first keeps
    // the next mount from spreading there.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("vc-full", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return false;
    // Set only after the mount has succeeded, so that TearDown does not unmount a directory that
    // was never mounted over.
    mounted_ = true;
    return true;
  }
  void FillDisk() {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Flushing after each block brings a full disk to light at once: the stream goes bad and the
    // next write ends the loop. The 64 KiB are used up after at most 16 blocks, and the bound of
    // 1024 stops it at 4 MiB in any case.
    for (int i = 0; i < 1024 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }

  void Arrange(Before before) {
    const fs::path store = dir_ / "store";
    // Created for each kind of Before, so that Names can list it whether or not a link points into
    // it.
    fs::create_directory(store);
    real_ = store / "real.cfg";
    switch (before) {
      case Before::RegularFile:
        WriteOld(path_);
        break;
      case Before::LinkToRegularFile:
        WriteOld(real_);
        fs::create_symlink("store/real.cfg", path_);
        break;
      case Before::LinkToMissingFile:
        fs::create_symlink("store/real.cfg", path_);
        break;
      case Before::Missing:
        break;
      case Before::Fifo:
        // Mode and reader do not matter to the save: it must refuse the FIFO for not being a
        // regular file.
        ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0);
        // A reader, so that a save that opened the FIFO would not hang the test but write into it.
        fifoReader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fifoReader_, 0);
        break;
      case Before::Socket: {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Leaves room for the terminating zero. copy does not write one, but the address was
        // zeroed above.
        ASSERT_LT(path_.size(), sizeof address.sun_path);
        path_.copy(address.sun_path, path_.size());
        // Binding is what creates the socket file at the path. It outlives the call and is what
        // the save then finds.
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
      }
      case Before::LinkToDevice:
        fs::create_symlink("/dev/null", path_);
        break;
      case Before::Directory:
        fs::create_directory(path_);
        break;
      case Before::MissingDirectory:
        // path_ itself changes, so the save and all later checks use the new place. The directory
        // is not created, and the save must not create it either.
        path_ = (dir_ / "nowhere" / kSettingsFileName).string();
        break;
    }
  }
  void WriteOld(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << kOldFile;
    // Set explicitly, because the mode at creation depends on the umask of whoever runs the test.
    fs::permissions(path, static_cast<fs::perms>(kOldMode));
  }

  // Every name in the directory and in store/, so that a temporary file left behind shows.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::path& d : {dir_, dir_ / "store"}) {
      // With an error code the iterator yields nothing for a directory that cannot be read, where
      // it would otherwise throw.
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(d, ignored))
        names.insert(entry.path().lexically_relative(dir_).string());
    }
    return names;
  }

  fs::path real_;
  // As with fifoReader_, -1 means never opened, so TearDown closes only what Arrange has made.
  int socket_ = -1;
  int fifoReader_ = -1;
  bool mounted_ = false;
};

TEST_P(SaveTable, ReplacesTheFileInOneStepOrLeavesItAsItWas) {
  const SaveCase& c = GetParam();
  // Mounting must come before Arrange, as the new file system hides whatever the directory already
  // held.
  if (c.fault == Fault::FullDisk && !MountTinyDisk())
    GTEST_SKIP() << "no tmpfs can be mounted here";
  Arrange(c.before);
  // Filling must come after Arrange, since the old file has to be written while there is still
  // room for it.
  if (c.fault == Fault::FullDisk) FillDisk();
  port_.Preset(2, "9600,n,8,1", true);
  window_.left = 1200;
  window_.top = 900;
  // Taken after the filler is written, so that the filler counts among the names that were there
  // before.
  const std::set<std::string> namesBefore = Names();
  // The mask can only be read by setting it, so it is set to 0 for a moment and put back on the
  // next line.
  const mode_t umaskNow = ::umask(0);
  ::umask(umaskNow);

  FaultyFiles files(c.fault);
  std::vector<std::string> heard;
  const SaveReasonListener listener = [&](const FileError& why) {
    // Marks a reason that arrives once a box is up. It then no longer equals the expected text,
    // and so the check on heard also checks the order.
    heard.push_back(why.text + (boxes_.shown.empty() ? "" : " (after the box)"));
  };
  if (c.fault == Fault::FileSizeLimit) {
    struct sigaction ignore {
    }, previous{};
    // By default this signal ends the process. With it ignored, a write beyond the limit returns
    // an error instead, which the row expects as "File too large".
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it may be raised again. Of the 65 bytes, 12 fit and the
    // rest do not.
    limited.rlim_cur = 12;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    SaveSettings(path_, port_, window_, boxes_, SaveFailureReport::MessageBox, files, listener);
    // Restored straight after the save, because limit and signal handling apply to the whole
    // process and would hit any file written later.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
  } else {
    SaveSettings(path_, port_, window_, boxes_, SaveFailureReport::MessageBox, files, listener);
  }

  // The message, its text as it always was, and why, heard before it.
  if (c.failureBox) {
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Unable to save to prog.cfg file");
    EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);
    EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
    // Exactly one reason is expected, so one that is reported twice fails as well.
    EXPECT_EQ(heard, std::vector<std::string>{c.reason});
  } else {
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    EXPECT_TRUE(heard.empty());
  }

  // The contents.
  if (c.holds) {
    EXPECT_EQ(Read(), *c.holds);
  }

  // What prog.cfg is: the same kind of thing as before, a link with the same text.
  std::error_code ignored;
  // symlink_status looks at the link itself, where status would give the type of its target. For a
  // name that is not there it gives not_found.
  const fs::file_type type = fs::symlink_status(path_, ignored).type();
  switch (c.before) {
    case Before::RegularFile:
      EXPECT_EQ(type, fs::file_type::regular);
      break;
    case Before::LinkToRegularFile:
    case Before::LinkToMissingFile:
      ASSERT_EQ(type, fs::file_type::symlink);
      EXPECT_EQ(fs::read_symlink(path_), "store/real.cfg");
      break;
    case Before::Missing:
      EXPECT_EQ(type, c.failureBox ? fs::file_type::not_found : fs::file_type::regular);
      break;
    case Before::Fifo: {
      EXPECT_EQ(type, fs::file_type::fifo);
      char byte;
      // The read end does not block. An empty FIFO gives 0 or -1, and 1 would mean that the save
      // had written into it.
      EXPECT_LE(::read(fifoReader_, &byte, 1), 0) << "bytes went into the FIFO";
      break;
    }
    case Before::Socket:
      EXPECT_EQ(type, fs::file_type::socket);
      break;
    case Before::LinkToDevice:
      ASSERT_EQ(type, fs::file_type::symlink);
      EXPECT_EQ(fs::read_symlink(path_), "/dev/null");
      break;
    case Before::Directory:
      ASSERT_EQ(type, fs::file_type::directory);
      // A temporary file must not be left inside the directory that took the name.
      EXPECT_TRUE(fs::is_empty(path_));
      break;
    case Before::MissingDirectory:
      EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
      break;
  }

  // Its permissions: the old file's, or those of any new file.
  if (!c.failureBox) {
    // A file that replaces an old one takes over its 0640. A new one gets 0666 less the umask, for
    // example 0644 with 022.
    const bool replaced = c.before == Before::RegularFile || c.before == Before::LinkToRegularFile;
    const auto perms = static_cast<unsigned>(fs::status(path_).permissions());
    EXPECT_EQ(perms, replaced ? kOldMode : 0666u & ~umaskNow) << std::oct << perms;
  }

  // No temporary file stays: the names are those from before, and the file the save made.
  std::set<std::string> expected = namesBefore;
  if (!c.failureBox && c.before == Before::Missing) expected.insert(kSettingsFileName);
  if (!c.failureBox && c.before == Before::LinkToMissingFile) expected.insert("store/real.cfg");
  EXPECT_EQ(Names(), expected);
}

// In the rows with an injected or real fault the old content must still be readable in full, also
// through a link. Where no file stood before, holds is empty and the check on the type demands
// that none has appeared. The reasons are the system's own error texts, except for things at the
// path that are no regular file, which have wording of their own.
INSTANTIATE_TEST_SUITE_P(
    Save, SaveTable,
    ::testing::Values(
        SaveCase{"RegularFile", Before::RegularFile, Fault::None, kExampleFile, false},
        SaveCase{"LinkToRegularFile", Before::LinkToRegularFile, Fault::None, kExampleFile, false},
        SaveCase{"LinkToMissingFile", Before::LinkToMissingFile, Fault::None, kExampleFile, false},
        SaveCase{"Missing", Before::Missing, Fault::None, kExampleFile, false},
        SaveCase{"Fifo", Before::Fifo, Fault::None, std::nullopt, true, "it is no regular file"},
        SaveCase{"Socket", Before::Socket, Fault::None, std::nullopt, true,
                 "it is no regular file"},
        SaveCase{"LinkToDevice", Before::LinkToDevice, Fault::None, std::nullopt, true,
                 "it is a device"},
        SaveCase{"Directory", Before::Directory, Fault::None, std::nullopt, true, "it is a folder"},
        SaveCase{"MissingDirectory", Before::MissingDirectory, Fault::None, std::nullopt, true,
                 "No such file or directory"},
        SaveCase{"WriteStopsPartWay", Before::RegularFile, Fault::WriteStopsPartWay, kOldFile, true,
                 "Input/output error"},
        SaveCase{"WriteStopsPartWayThroughALink", Before::LinkToRegularFile,
                 Fault::WriteStopsPartWay, kOldFile, true, "Input/output error"},
        SaveCase{"WriteStopsPartWayOnANewFile", Before::Missing, Fault::WriteStopsPartWay,
                 std::nullopt, true, "Input/output error"},
        SaveCase{"SyncFails", Before::RegularFile, Fault::SyncFails, kOldFile, true,
                 "Input/output error"},
        SaveCase{"CloseFails", Before::RegularFile, Fault::CloseFails, kOldFile, true,
                 "Input/output error"},
        SaveCase{"RenameFails", Before::LinkToRegularFile, Fault::RenameFails, kOldFile, true,
                 "Invalid cross-device link"},
        SaveCase{"FileSizeLimit", Before::RegularFile, Fault::FileSizeLimit, kOldFile, true,
                 "File too large"},
        SaveCase{"FullDisk", Before::RegularFile, Fault::FullDisk, kOldFile, true,
                 "No space left on device"},
        SaveCase{"FullDiskNewFile", Before::Missing, Fault::FullDisk, std::nullopt, true,
                 "No space left on device"}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc
