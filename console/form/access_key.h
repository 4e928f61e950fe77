#pragma once

#include <string>
#include <string_view>

namespace vc {

// A caption as the window shows it, without its access-key marks, and where the key's letter
// stands in it (its first byte; -1 for none). "&" marks the character after it as the key and is
// not shown, "&&" shows one "&", and a lone "&" at the end marks nothing and is not shown either,
// as the toolkit paints it; the first mark names the key.
struct AccessKeyCaption {
  std::string text;
  int key = -1;
};
[[nodiscard]] AccessKeyCaption WithoutAccessKey(std::string_view caption);

}  // namespace vc
