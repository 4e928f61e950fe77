// A file replaced in one step, and why it was not: whichever step fails, its own reason comes
// back with the failure, and what was there before stays, with no temporary file beside it. A
// name as long as the system allows is replaced like any other.
#include "host/file_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/named_rows.h"
#include "tests/support/scratch_dir.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using vc::testing::PrintTo;

const std::string kOld = "the old file\n";

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The real file system, but for the steps a test makes fail, each with the error it names.
class FailingSteps : public PosixFileLayer {
 public:
  FileOutcome Write(int handle, std::string_view bytes) override {
    if (write) return FileOutcome::Failed(write);
    return PosixFileLayer::Write(handle, bytes);
  }
  FileOutcome Close(int handle) override {
    FileOutcome closed = PosixFileLayer::Close(handle);
    if (closed && close) return FileOutcome::Failed(close);
    return closed;
  }
  FileOutcome Rename(const std::string& from, const std::string& to) override {
    renamed.push_back(from);
    if (rename) return FileOutcome::Failed(rename);
    return PosixFileLayer::Rename(from, to);
  }
  int write = 0, close = 0, rename = 0;
  // The temporary files that were to take a file's place.
  std::vector<std::string> renamed;
};

struct ReasonCase {
  const char* name;
  // Makes what stands in the way in `dir`; the path the save is given.
  std::function<std::string(const std::string& dir, FailingSteps& files)> arrange;
  int number;  // 0: a refusal of the program's own
  const char* text;
};

class ReplaceFileReason : public ::testing::TestWithParam<ReasonCase> {
 protected:
  ScratchDir scratch_{"vc-file-layer"};
  std::string dir_ = scratch_.path();
};

TEST_P(ReplaceFileReason, IsThatOfTheStepThatFailedAndLeavesWhatWasThere) {
  const ReasonCase& c = GetParam();
  FailingSteps files;
  const std::string path = c.arrange(dir_, files);
  const std::set<std::string> before = Names(dir_);
  std::error_code unseen;
  const bool old = fs::is_regular_file(path, unseen);

  const FileOutcome saved = ReplaceFile(files, path, "new text\n");

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.Error().number, c.number);
  EXPECT_EQ(saved.Error().text, c.text);
  EXPECT_EQ(Names(dir_), before) << "no temporary file stays";
  if (old) {
    EXPECT_EQ(Read(path), kOld);
  }
}

std::string OldFile(const std::string& dir) {
  std::ofstream(dir + "/out.txt", std::ios::binary) << kOld;
  return dir + "/out.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFileReason,
    ::testing::Values(
        ReasonCase{"FolderNotThere",
                   [](const std::string& dir, FailingSteps&) { return dir + "/gone/out.txt"; },
                   ENOENT, "No such file or directory"},
        ReasonCase{"FolderIsAFile",
                   [](const std::string& dir, FailingSteps&) {
                     std::ofstream(dir + "/plain") << "x";
                     return dir + "/plain/out.txt";
                   },
                   ENOTDIR, "Not a directory"},
        ReasonCase{"LinksInALoop",
                   [](const std::string& dir, FailingSteps&) {
                     fs::create_symlink("b", dir + "/a");
                     fs::create_symlink("a", dir + "/b");
                     return dir + "/a";
                   },
                   ELOOP, "Too many levels of symbolic links"},
        ReasonCase{"AFolderInThePlace",
                   [](const std::string& dir, FailingSteps&) {
                     fs::create_directory(dir + "/out.txt");
                     return dir + "/out.txt";
                   },
                   0, "it is a folder"},
        ReasonCase{"ALinkToADevice",
                   [](const std::string& dir, FailingSteps&) {
                     fs::create_symlink("/dev/null", dir + "/out.txt");
                     return dir + "/out.txt";
                   },
                   0, "it is a device"},
        ReasonCase{"AFifoInThePlace",
                   [](const std::string& dir, FailingSteps&) {
                     EXPECT_EQ(::mkfifo((dir + "/out.txt").c_str(), 0600), 0);
                     return dir + "/out.txt";
                   },
                   0, "it is no regular file"},
        ReasonCase{"WriteFails",
                   [](const std::string& dir, FailingSteps& files) {
                     files.write = ENOSPC;
                     return OldFile(dir);
                   },
                   ENOSPC, "No space left on device"},
        // The close that follows a failed write fails too; the write's reason is the one told.
        ReasonCase{"WriteAndCloseFail",
                   [](const std::string& dir, FailingSteps& files) {
                     files.write = EFBIG;
                     files.close = EIO;
                     return OldFile(dir);
                   },
                   EFBIG, "File too large"},
        ReasonCase{"RenameFails",
                   [](const std::string& dir, FailingSteps& files) {
                     files.rename = EXDEV;
                     return OldFile(dir);
                   },
                   EXDEV, "Invalid cross-device link"}),
    vc::testing::RowName());

// Names of up to 255 bytes, the most a Linux folder takes, where the usual temporary name (a dot,
// the name, a dot and eight more) would be too long for it.
struct LongNameCase {
  const char* name;
  std::string file;
};

class ReplaceFileLongName : public ::testing::TestWithParam<LongNameCase> {
 protected:
  ScratchDir scratch_{"vc-file-layer"};
  std::string dir_ = scratch_.path();
};

TEST_P(ReplaceFileLongName, IsReplacedThroughAShorterTemporaryNameBesideIt) {
  const std::string path = dir_ + "/" + GetParam().file;
  std::ofstream(path, std::ios::binary) << kOld;
  ASSERT_EQ(Read(path), kOld) << "the system takes no such name";
  FailingSteps files;

  ASSERT_TRUE(ReplaceFile(files, path, "new text\n"));

  EXPECT_EQ(Read(path), "new text\n");
  EXPECT_EQ(Names(dir_), std::set<std::string>{GetParam().file});
  ASSERT_EQ(files.renamed.size(), 1u);
  const fs::path temp = files.renamed[0];
  EXPECT_EQ(temp.parent_path(), dir_);
  const std::string name = temp.filename();
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.front(), '.');
  // Cut between characters: what is left of the name is its own beginning, whole.
  const std::size_t kept = name.rfind('.') - 1;
  EXPECT_EQ(name.substr(1, kept), GetParam().file.substr(0, kept));
  EXPECT_NE(static_cast<unsigned char>(GetParam().file[kept]) & 0xC0, 0x80u) << kept;

  // A failure with such a name leaves the old file and no temporary one.
  files.rename = EXDEV;
  ASSERT_FALSE(ReplaceFile(files, path, "newer text\n"));
  EXPECT_EQ(Read(path), "new text\n");
  EXPECT_EQ(Names(dir_), std::set<std::string>{GetParam().file});
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  while (times-- > 0) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReplaceFileLongName,
    ::testing::Values(LongNameCase{"Bytes246", std::string(242, 'a') + ".cfg"},
                      LongNameCase{"Bytes255", std::string(251, 'b') + ".txt"},
                      // Two bytes a letter, so that a cut by bytes alone would split one.
                      LongNameCase{"Bytes255OfTwoByteLetters", Repeated("\xc3\xa9", 126) + "abc"},
                      LongNameCase{"Bytes255StartingWithADot", "." + std::string(254, 'c')}),
    vc::testing::RowName());

}  // namespace
}  // namespace vc
