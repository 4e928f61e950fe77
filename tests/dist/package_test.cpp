// The Debian package cpack makes from the install rules: its name, its files under /usr, its
// dependencies read from the programs' libraries, stripped programs, and lintian's verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "tests/dist/install_support.h"
#include "tests/support/running_programs.h"

namespace vc::install {
namespace {

namespace fs = std::filesystem;

// Each stage needs the one before it, so the build, the listing, the field read and the unpacking
// are asserted and stop the test. The findings are only expected, so one run reports every missing
// file or dependency.
TEST(DebianPackage, HoldsTheInstalledCopyUnderUsrDependsOnItsLibrariesAndPassesLintian) {
  const testing::ScratchDir out{"vc-package"};
  const Ran packed = Shell(Quote(VC_CPACK_COMMAND) + " -G DEB -B " + Quote(out.path()) +
                           " --config " + Quote(BuildDir() + "/CPackConfig.cmake"));
  ASSERT_EQ(packed.status, 0) << packed.output;
  const Ran arch = Shell("dpkg --print-architecture");
  ASSERT_EQ(arch.status, 0) << arch.output;
  // dpkg ends the architecture with a newline, which is cut off here: "amd64\n" gives a name
  // ending in "_amd64.deb".
  const std::string deb = out / ("validator-console_" VC_PROJECT_VERSION "_" +
                                 arch.output.substr(0, arch.output.find('\n')) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << packed.output;

  const Ran contents = Shell("dpkg-deb -c " + Quote(deb));
  ASSERT_EQ(contents.status, 0) << contents.output;
  const std::string id = VC_APP_ID;
  // A listing line must show root/root, a size, a date and time, then the path and at once the
  // line's end, so a symbolic link, listed as "path -> target", does not match. The dots are
  // escaped because a bare one would match any character.
  for (const std::string& path : std::vector<std::string>{
           "./usr/bin/validator-console", "./usr/bin/validator-sim", "./usr/bin/validator-tap",
           "./usr/share/applications/" + id + ".desktop",
           "./usr/share/metainfo/" + id + ".metainfo.xml",
           "./usr/share/icons/hicolor/48x48/apps/" + id + ".png",
           "./usr/share/man/man1/validator-console.1.gz", "./usr/share/man/man1/validator-sim.1.gz",
           "./usr/share/man/man1/validator-tap.1.gz", "./usr/share/validator-console/installed",
           "./usr/share/doc/validator-console/copyright",
           "./usr/share/doc/validator-console/changelog.gz"})
    EXPECT_TRUE(std::regex_search(
        contents.output, std::regex(" root/root +[0-9]+ [-0-9: ]+" +
                                    std::regex_replace(path, std::regex("\\."), "\\.") + "\n")))
        << path << " missing or not owned by root:\n"
        << contents.output;

  // Asked for several fields, dpkg-deb prints each as "Name: value" on its own line, the form
  // searched for below.
  const Ran fields = Shell("dpkg-deb -f " + Quote(deb) + " Package Version Depends");
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_NE(fields.output.find("Package: validator-console\n"), std::string::npos);
  EXPECT_NE(fields.output.find("Version: " VC_PROJECT_VERSION "\n"), std::string::npos);
  // A plain substring search, so a version bound or a longer name such as libqt6core6t64 also
  // counts.
  for (const char* library :
       {"libqt6widgets6", "libqt6serialport6", "libqt6core6", "libc6", "qt6-qpa-plugins"})
    EXPECT_NE(fields.output.find(library), std::string::npos) << library << "\n" << fields.output;

  const Ran unpacked = Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(out / "root"));
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  for (const char* program : {"validator-console", "validator-sim", "validator-tap"}) {
    const Ran sections = Shell("readelf -S --wide " + Quote(out / "root/usr/bin/" + program));
    ASSERT_EQ(sections.status, 0) << sections.output;
    // The dynamic symbols stay in .dynsym after stripping, so only .symtab is looked for.
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program << " not stripped";
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << program << " not stripped";
  }

  const Ran lintian = Shell("lintian --no-tag-display-limit " + Quote(deb));
  // A shell returns 127 for a command it cannot find. Without this check a missing lintian would
  // print no tags and pass both searches below.
  EXPECT_NE(lintian.status, 127) << "lintian missing? scripts/setup.sh installs it";
  // The tag letter counts only at the start of a line.
  EXPECT_FALSE(std::regex_search(lintian.output, std::regex("(^|\n)E: "))) << lintian.output;
  EXPECT_FALSE(std::regex_search(lintian.output, std::regex("(^|\n)W: "))) << lintian.output;
}

}  // namespace
}  // namespace vc::install
