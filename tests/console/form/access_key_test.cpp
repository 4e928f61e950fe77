// The one access-key rule: what the window shows of a caption, which the script names it by.
#include "console/form/access_key.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vc {
namespace {

// The key is the zero-based position in the shown text of the letter that the mark names, or -1
// when there is none.
struct AccessKeyCase {
  const char* name;
  std::string caption;
  std::string shown;
  int key;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const AccessKeyCase& c, std::ostream* out) { *out << c.name; }

class AccessKeyCaptions : public ::testing::TestWithParam<AccessKeyCase> {};

TEST_P(AccessKeyCaptions, ShowTheCaptionAsTheWindowPaintsIt) {
  const AccessKeyCaption shown = WithoutAccessKey(GetParam().caption);
  EXPECT_EQ(shown.text, GetParam().shown);
  EXPECT_EQ(shown.key, GetParam().key);
}

// In "A&&&B" the first two marks become one ampersand and the third marks B, so the key is 2 in
// "A&B". Later single marks are dropped without moving the key. The case names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Captions, AccessKeyCaptions,
    ::testing::Values(AccessKeyCase{"NoMark", "Check Status", "Check Status", -1},
                      AccessKeyCase{"MarkFirst", "&Reset", "Reset", 0},
                      AccessKeyCase{"MarkInside", "Check &Status", "Check Status", 6},
                      AccessKeyCase{"DoubledIsOneAmpersand", "Lamps && Boxes", "Lamps & Boxes", -1},
                      AccessKeyCase{"DoubledBeforeTheMark", "A&&&B", "A&B", 2},
                      AccessKeyCase{"FirstMarkNamesTheKey", "&One &Two", "One Two", 0},
                      // The toolkit paints nothing for a mark with no letter after it.
                      AccessKeyCase{"LoneMarkAtTheEnd", "Go&", "Go", -1},
                      AccessKeyCase{"DoubledThenLoneAtTheEnd", "Go&&&", "Go&", -1},
                      AccessKeyCase{"OnlyAMark", "&", "", -1},
                      AccessKeyCase{"MarkedMultibyteLetter", "Kan&\xc3\xa4le", "Kan\xc3\xa4le", 3},
                      AccessKeyCase{"Empty", "", "", -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vc
