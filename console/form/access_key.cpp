/*
 * Drops access-key ampersands from a caption in one pass.
 */
#include "console/form/access_key.h"

#include <cstddef>

namespace vc {

AccessKeyCaption WithoutAccessKey(std::string_view caption) {
  AccessKeyCaption shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (++i == caption.size()) break;
      // Taken before the append, the size is the letter's index: "E&xit" gives 1.
      if (caption[i] != '&' && shown.key < 0) shown.key = static_cast<int>(shown.text.size());
    }
    shown.text += caption[i];
  }
  return shown;
}

}  // namespace vc
