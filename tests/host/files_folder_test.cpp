// Which folder holds prog.cfg and the comN links: beside the executable of a copy of its own,
// the user's configuration folder for an installed copy; and how that folder is made.
#include "host/files_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "tests/support/named_rows.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using vc::testing::PrintTo;

// Tests, on real temporary trees, which folder is chosen for the program's files, how a path is
// cut to its folder and how the folder is made. A scratch directory is created on construction and
// removed with its contents on destruction, so an assertion or a skip that returns early still
// cleans up. The folder choice takes the environment as a lookup function, which lets the tests
// state variables without touching those of the process. MakeFolder reports success as an empty
// string and a failure as a text.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vc-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What stands at the marker path. Only a regular file there makes the copy count as installed; a
// folder of the same name is treated like nothing at all.
enum class Marker { None, File, Folder };

struct FolderCase {
  std::string name;
  Marker marker;
  std::map<std::string, std::string> env;  // "~" stands for the scratch home
  std::string expected;                    // "BIN" is the executable's folder, "~" the home
  bool perUser;
};

class FilesFolderRule : public ::testing::TestWithParam<FolderCase> {
 protected:
  // Only a leading BIN or ~ is replaced, because rfind from position 0 can match nowhere else.
  // With /t/home as the home, "~/cfg//" becomes "/t/home/cfg//", while "cfg" and "" come back
  // unchanged, as the rows for a relative and an empty variable need.
  std::string Expand(std::string text) const {
    if (text.rfind("BIN", 0) == 0) return bin_ + text.substr(3);
    if (text.rfind("~", 0) == 0) return home_ + text.substr(1);
    return text;
  }

  // Must stay declared before bin_ and home_: members are initialised in declaration order, and
  // both take their paths from it.
  ScratchDir root_;
  std::string bin_ = root_.path() + "/prefix/bin";
  std::string home_ = root_.path() + "/home";
};

TEST_P(FilesFolderRule, PicksTheFolderBothProgramsUse) {
  const FolderCase& c = GetParam();
  fs::create_directories(bin_);
  const std::string marker = root_.path() + "/prefix/share/validator-console/installed";
  // The parent is made for every row, so that a row without a marker lacks the marker alone and
  // not the whole share folder.
  fs::create_directories(fs::path(marker).parent_path());
  if (c.marker == Marker::File) std::ofstream(marker) << "installed\n";
  if (c.marker == Marker::Folder) fs::create_directories(marker);
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : c.env) env[name] = Expand(value);

  // A name absent from the map gives nullptr, which stands for an unset variable and is distinct
  // from one set to "". The pointers lead into the strings of env, which must therefore outlive
  // the call.
  const FilesFolder folder = FilesFolderFor(bin_, [&env](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });

  EXPECT_EQ(folder.path, Expand(c.expected));
  EXPECT_EQ(folder.perUser, c.perUser);
}

// perUser is true in exactly the rows with a marker file. Among those, XDG_CONFIG_HOME counts only
// when it is an absolute path: "~/cfg//" leads to ~/cfg/validator-console, while "cfg", "" and an
// unset variable all lead to ~/.config/validator-console.
INSTANTIATE_TEST_SUITE_P(
    Copies, FilesFolderRule,
    ::testing::Values(FolderCase{"BuildTreeKeepsItsFilesBesideItselfWhateverTheEnvironment",
                                 Marker::None,
                                 {{"HOME", "~"}, {"XDG_CONFIG_HOME", "~/cfg"}},
                                 "BIN",
                                 false},
                      FolderCase{"AFolderWhereTheMarkerWouldBeIsNoMarker",
                                 Marker::Folder,
                                 {{"HOME", "~"}},
                                 "BIN",
                                 false},
                      FolderCase{"InstalledUsesXdgConfigHome",
                                 Marker::File,
                                 {{"HOME", "~"}, {"XDG_CONFIG_HOME", "~/cfg"}},
                                 "~/cfg/validator-console",
                                 true},
                      FolderCase{"InstalledDropsTrailingSlashesOfXdgConfigHome",
                                 Marker::File,
                                 {{"HOME", "~"}, {"XDG_CONFIG_HOME", "~/cfg//"}},
                                 "~/cfg/validator-console",
                                 true},
                      FolderCase{"InstalledWithoutXdgConfigHomeUsesDotConfig",
                                 Marker::File,
                                 {{"HOME", "~"}},
                                 "~/.config/validator-console",
                                 true},
                      FolderCase{"InstalledTakesAnEmptyXdgConfigHomeAsUnset",
                                 Marker::File,
                                 {{"HOME", "~"}, {"XDG_CONFIG_HOME", ""}},
                                 "~/.config/validator-console",
                                 true},
                      FolderCase{"InstalledIgnoresARelativeXdgConfigHome",
                                 Marker::File,
                                 {{"HOME", "~"}, {"XDG_CONFIG_HOME", "cfg"}},
                                 "~/.config/validator-console",
                                 true}),
    vc::testing::RowName());

// The lookup answers nullptr for every name, so the home can come only from the account entry of
// the real user id. Where that entry or its home is missing there is nothing to compare with, and
// the test is skipped.
TEST(FilesFolderHome, InstalledWithoutHomeFallsBackToTheAccountsHome) {
  ScratchDir root;
  fs::create_directories(root.path() + "/bin");
  fs::create_directories(root.path() + "/share/validator-console");
  std::ofstream(root.path() + "/share/validator-console/installed") << "installed\n";
  const passwd* account = ::getpwuid(::getuid());
  if (!account || !account->pw_dir || !*account->pw_dir) GTEST_SKIP() << "account has no home";

  const FilesFolder folder =
      FilesFolderFor(root.path() + "/bin", [](const char*) -> const char* { return nullptr; });

  EXPECT_EQ(folder.path, std::string(account->pw_dir) + "/.config/validator-console");
  EXPECT_TRUE(folder.perUser);
}

// Where a save puts its temporary file and where the executable's folder is: never "" (the
// current folder) and never the path itself.
TEST(DirectoryOf, IsTheFolderPartOfAPath) {
  // In "/prog.cfg" nothing stands before the last slash, so the root has to be given as "/" and
  // not as the empty rest. The paths are handled as text and need not exist.
  const std::pair<const char*, const char*> cases[] = {
      {"prog.cfg", "."},
      {"/prog.cfg", "/"},
      {"/home/op/prog.cfg", "/home/op"},
      {"build/validator-console", "build"},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(DirectoryOf(path), folder) << path;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a private
// folder compares equal to 0700. A failed stat gives all ones, which no masked mode can equal, so
// a missing path fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : mode_t(-1);
}

TEST(MakeFolder, MakesEveryMissingFolderPrivateToTheUser) {
  ScratchDir root;
  const std::string config = root.path() + "/home/.config";
  const std::string folder = config + "/validator-console";
  // Under a mask of 022 a folder requested with 0777 would end up as 0755, so the 0700 expected
  // below cannot be owed to a strict mask of the caller. The mask belongs to the whole process and
  // is put back before the first ASSERT, which could leave the test early.
  const mode_t mask = ::umask(022);

  EXPECT_EQ(MakeFolder(folder), "");
  ::umask(mask);

  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ModeOf(root.path() + "/home"), 0700u);
  EXPECT_EQ(ModeOf(config), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(MakeFolder, LeavesAnExistingFolderAsItIs) {
  ScratchDir root;
  const std::string folder = root.path() + "/shared";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // mkdir's mode is cut by the process mask, for example to 0700 under 077; chmod sets 0755
  // exactly. Only with a mode other than 0700 would a tightening of the existing folder show.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  std::ofstream(folder + "/prog.cfg") << "COMM=1\r\n";

  EXPECT_EQ(MakeFolder(folder), "");

  EXPECT_EQ(ModeOf(folder), 0755u);
  EXPECT_TRUE(fs::exists(folder + "/prog.cfg"));
}

// The file is in the way once as a parent of the wanted folder and once as the folder itself. The
// longer path begins with the blocker's, so a message naming either one satisfies the first
// search. The file must also survive both calls.
TEST(MakeFolder, RefusesAFileInTheWayNamingIt) {
  ScratchDir root;
  const std::string blocker = root.path() + "/.config";
  std::ofstream(blocker) << "not a folder\n";

  const std::string below = MakeFolder(blocker + "/validator-console");
  const std::string itself = MakeFolder(blocker);

  EXPECT_NE(below.find(blocker), std::string::npos) << below;
  EXPECT_NE(itself.find(blocker), std::string::npos) << itself;
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

}  // namespace
}  // namespace vc
