/*
 * Checks how settings are loaded from and saved to disk, using real files and device nodes but
 * fakes for the serial port, the window and the message boxes. A test puts bytes on disk or
 * presets the fakes, calls the loader or saver, then reads the outcome from the fakes' records or
 * from the file. The fakes build up state, so a test that loads more than once must replace those
 * it checks for exact contents. Together the tests fix the order of a load: convert the numbers,
 * set the window state, then set the port's number, its settings and open it.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_format.h"
#include "tests/settings/fakes.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::FakeSerialPort;
using testing::FakeSettingsWindow;
using testing::RecordingBoxes;
using Calls = std::vector<std::string>;

// Serves both as input for loading and as the exact output expected from saving, so the CRLF ends
// and the blanks before "=" in the last two lines matter.
const std::string kExampleFile =
    "COMM=2\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n";

// Expected whenever the file gives no usable COMM. The number comes before the opening because an
// open port refuses a new number.
const Calls kDefaultPortCalls = {"CommPort=1", "Settings=300,n,8,2", "PortOpen=1"};

class SettingsFileTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the X's in place, so it needs a writable buffer, and afterwards the pattern
  // holds the name of the directory it made.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vc-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / kSettingsFileName).string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CR and LF exactly as given. The temporary stream closes at the end of the
  // statement, so the bytes are on disk before a following Load().
  void Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Load() { LoadSettings(path_, port_, window_, boxes_); }
  void Save() { SaveSettings(path_, port_, window_, boxes_); }

  // Comparing the whole list checks the wording and the number of boxes at once.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.shown) texts.push_back(box.text);
    return texts;
  }

  fs::path dir_;
  std::string path_;
  FakeSerialPort port_;
  FakeSettingsWindow window_;
  RecordingBoxes boxes_;
};

// For failures before the port is touched: reading the file, converting a number or setting the
// window state. Refusals by the port use PortText instead.
std::string LoadText(const char* number, const char* description) {
  return std::string("Unable to load prog.cfg file\r\nError No.: ") + number + " : " + description;
}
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
    // Compared exactly, and refused attempts count too, because the fake records a call before
    // judging it.
    Calls calls;
    // nullopt means no box at all, and also that the port must end up open.
    std::optional<std::string> message;
  };
  const std::string eleven = "COMM=2\r\nSETTINGS=9600,n,8,1\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n";
  // Some rows fix rules that are easy to break. Halves round to the even number (2.5 gives 2, 3.5
  // gives 4) and blanks inside a number are dropped ("1 2" gives 12). With COMM=40000 even a valid
  // INIT_STATE=2 is not applied, so the numbers must be converted before anything is set.
  // INIT_STATE=7 leaves the port without a single call, so the window has to come first.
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
    // Fresh fakes for each row; otherwise the calls, the applied state and the boxes of earlier
    // rows would be compared as well.
    port_ = FakeSerialPort();
    window_ = FakeSettingsWindow();
    boxes_ = RecordingBoxes();
    Write(c.file);
    Load();
    EXPECT_EQ(window_.applied, c.windowState);
    EXPECT_EQ(port_.calls, c.calls);
    EXPECT_EQ(port_.PortOpen(), !c.message.has_value());
    if (c.message) {
      ASSERT_EQ(boxes_.shown.size(), 1u);
      EXPECT_EQ(boxes_.shown[0].text, *c.message);
      EXPECT_EQ(boxes_.shown[0].icon, MessageIcon::Stop);
      EXPECT_EQ(boxes_.shown[0].caption, "Velmora");
    } else {
      // The streamed text is evaluated only when the check fails, which is when a first box exists
      // to be read.
      EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    }
  }
}

TEST_F(SettingsFileTest, PortRefusalsStopLoadingWithTheStepsBeforeDone) {
  Write("COMM=3\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=2\r\n");
  port_.missingPorts = {3};
  Load();
  // The window state was set before the port refused, and it is not taken back.
  EXPECT_EQ(window_.applied, std::optional<int16_t>(2));
  EXPECT_EQ(port_.CommPort(), 1);
  EXPECT_EQ(Texts(), std::vector{PortText("8002", "Invalid Port Number")});

  // The new fake also forgets missingPorts, so port 3 can now be selected and only the opening
  // fails.
  port_ = FakeSerialPort();
  boxes_ = RecordingBoxes();
  port_.heldPorts = {3};
  Load();
  EXPECT_EQ(port_.calls, (Calls{"CommPort=3", "Settings=9600,n,8,1", "PortOpen=1"}));
  // A failed opening does not undo the earlier steps: the new number and settings stay on the
  // closed port.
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
  // Error 53 is expected where the path leads to nothing, including one that runs through a
  // regular file; 75 where something exists but is no regular file. A loader that read /dev/zero
  // to its end would never return.
  const Case cases[] = {
      {"missing file", (dir_ / "prog.cfg").string(), LoadText("53", "File not found")},
      {"a directory", (dir_ / "folder").string(), LoadText("75", "Path/File access error")},
      {"a device that never ends", "/dev/zero", LoadText("75", "Path/File access error")},
      {"a path through a regular file", (dir_ / "plain" / "prog.cfg").string(),
       LoadText("53", "File not found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the boxes are renewed. The port and window carry over, so a change made by one case
    // would also fail those after it.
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
    std::ofstream out(path_, std::ios::binary);
    out << "COMM=2\r\nSETTINGS=9600,n,8,1\r\n";
    for (int i = 0; i < 9; ++i) out << "x\r\n";
    // 8192 lines of 8 bytes make 64 KiB, and 800 such blocks make 50 MiB.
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
    // The inner block closes the stream, so all the data is written out before Load() opens the
    // file.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << "COMM=3";
    const std::string block(1 << 20, '0');
    for (int i = 0; i < 16; ++i) out << block;
  }
  port_ = FakeSerialPort();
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
  std::filesystem::resize_file(path_, std::uintmax_t{1} << 30);
  Load();
  EXPECT_EQ(port_.calls, (Calls{"CommPort=2", "Settings=9600,n,8,1", "PortOpen=1"}));
  EXPECT_TRUE(boxes_.shown.empty());
  std::filesystem::remove(path_);
}

TEST_F(SettingsFileTest, SaveWritesTheExampleByteForByteOverALongerFile) {
  // Longer than the 65 bytes to be saved, so any old content that was not cut off would show up as
  // trailing "#".
  Write(std::string(500, '#'));
  port_.Preset(2, "9600,n,8,1", true);
  window_.left = 1200;
  window_.top = 900;
  Save();
  EXPECT_EQ(Read(), kExampleFile);
  EXPECT_EQ(Read().size(), 65u);
  EXPECT_TRUE(boxes_.shown.empty());
}

// A window closed while minimized (1) comes back normal (0); normal and maximized come back as
// they were. The negative positions check that such values in the file do not disturb loading.
TEST_F(SettingsFileTest, SavedStateComesBackAtTheNextStart) {
  struct Case {
    int16_t stateAtExit;
    int16_t stateAtStart;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}}) {
    SCOPED_TRACE(c.stateAtExit);
    FakeSerialPort before;
    before.Preset(3, "19200,n,8,1", true);
    FakeSettingsWindow exiting;
    exiting.state = c.stateAtExit;
    exiting.left = -60;
    exiting.top = -60;
    SaveSettings(path_, before, exiting, boxes_);

    // Loading into new fakes proves that the values came through the file and not from the objects
    // that were saved.
    port_ = FakeSerialPort();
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
  // The first two paths fail on opening. /dev/full opens normally and fails on writing, which a
  // buffered stream may report only when it is flushed, so checking the opening alone would miss
  // it.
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

// A file-size limit makes the second line fail halfway: the first stays, nothing is retried.
TEST_F(SettingsFileTest, LinesWrittenBeforeAFailureStay) {
  port_.Preset(2, "9600,n,8,1", true);
  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
  // an error that the saver can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Twelve bytes hold "COMM=2" with its line end (8) and the first four letters of SETTINGS. Only
  // the soft limit is lowered, so it can be raised again without privileges.
  limited.rlim_cur = 12;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  Save();
  // The limit and the signal setting apply to the whole process, so both are restored before the
  // checks and before other tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(Read(), "COMM=2\r\nSETT");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to save to prog.cfg file"});
}

}  // namespace
}  // namespace vc
