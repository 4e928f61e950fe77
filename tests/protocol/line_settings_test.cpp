#include "protocol/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

struct Accepted {
  std::string text;
  int baud;
  LineParity parity;
  int dataBits;
  LineStopBits stopBits;
};

TEST(ParseLineSettings, TakesEachFieldApart) {
  const Accepted cases[] = {
      {"300,n,8,2", 300, LineParity::None, 8, LineStopBits::Two},
      {"9600,n,8,1", 9600, LineParity::None, 8, LineStopBits::One},
      {"19200,N,8,1", 19200, LineParity::None, 8, LineStopBits::One},
      {"110,e,7,1", 110, LineParity::Even, 7, LineStopBits::One},
      {"115200,O,6,2", 115200, LineParity::Odd, 6, LineStopBits::Two},
      {"1200,m,5,1.5", 1200, LineParity::Mark, 5, LineStopBits::OneAndHalf},
      {"57600,S,8,1", 57600, LineParity::Space, 8, LineStopBits::One},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseLineSettings(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->baud, c.baud);
    EXPECT_EQ(parsed->parity, c.parity);
    EXPECT_EQ(parsed->dataBits, c.dataBits);
    EXPECT_EQ(parsed->stopBits, c.stopBits);
  }
}

TEST(ParseLineSettings, RefusesAnythingElse) {
  const char* refused[] = {
      "",                            // empty
      "9600",                        // one field
      "9600,n,8",                    // three fields
      "9600,n,8,1,",                 // five fields
      "9600,x,8,1",                  // unknown parity
      "9600,,8,1",                   // missing parity
      "9600,no,8,1",                 // parity word
      "abc,n,8,1",                   // baud not a number
      "9601,n,8,1",                  // not a standard rate
      "14400,n,8,1",                 // a Windows-only rate
      "-9600,n,8,1",                 // sign
      "99999999999999999999,n,8,1",  // overflow
      "9600,n,9,1",                  // data bits too many
      "9600,n,4,1",                  // data bits too few
      "9600,n,8,0",                  // stop bits
      "9600,n,8,3",                  // stop bits
      "9600,n,8,1.5",                // 1.5 stop bits need 5 data bits
      " 9600,n,8,1",                 // blanks
      "9600, n,8,1",
      "9600,n,8,1 ",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(ParseLineSettings(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vc
