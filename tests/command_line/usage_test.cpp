// The paragraph every program's --help has on where the files are.
#include "command_line/usage.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

TEST(FilesFolderText, NamesTheFolderOnALineOfItsOwnAsOutsideBytesAreShown) {
  EXPECT_NE(FilesFolderText({"/home/op/.config/validator-console", true})
                .find("\n  /home/op/.config/validator-console\n"),
            std::string::npos);
  // A folder's name is bytes: a line end or an escape in it cannot forge a line of --help.
  const std::string text = FilesFolderText({"/tmp/a\nb\x1b[31m\xff", false});
  EXPECT_NE(text.find("\n  /tmp/a\\nb\\x1b[31m\\xff\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vc
