/*
 * Checks that SingleText writes a float in its short decimal form: 5.1f reads "5.1", one third
 * stops after seven digits, and negative zero loses its sign.
 */
#include "console/form/single_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace vc {
namespace {

TEST(SingleText, ShortestSinglePrecisionForm) {
  const std::pair<float, const char*> cases[] = {
      {1200.0f, "1200"}, {900.0f, "900"},
      {5.1f, "5.1"},     {4.0f, "4"},
      {-7.5f, "-7.5"},   {0.0f, "0"},
      {-0.0f, "0"},      {-120.0f, "-120"},
      {6.1f, "6.1"},     {1234567.0f, "1234567"},
      {0.1f, "0.1"},     {1.0f / 3, "0.3333333"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(SingleText(value), text) << value;
}

}  // namespace
}  // namespace vc
