#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

// A parameterised table is its rows: each row is a struct whose `name` (letters, digits and
// underscores, as GoogleTest wants a test's name) both names its test and is what a failure shows
// for it, so no table needs a printer or a name generator of its own:
//
//   struct ReleaseCase {
//     const char* name;
//     ...
//   };
//   INSTANTIATE_TEST_SUITE_P(Releases, ReleaseText, ::testing::Values(ReleaseCase{"Debian", ...}),
//                            vc::testing::RowName());
//
// GoogleTest finds a printer only beside the row's type (the test file's own namespace), so the
// file brings the generic one in with `using vc::testing::PrintTo;` in the namespace of its rows.
// A row that says more in a failure than its name keeps a PrintTo of its own, which wins.
namespace vc::testing {

template <class Row>
concept NamedRow = requires(const Row& row) {
  std::string_view(row.name);
};

// The name generator of a table of named rows, the last argument of INSTANTIATE_TEST_SUITE_P.
struct RowName {
  template <NamedRow Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

// A failure reads "where GetParam() = Debian", never "24-byte object <...>".
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << std::string_view(row.name);
}

}  // namespace vc::testing
