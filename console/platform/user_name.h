#pragma once

#include <cstdint>

namespace vc {

// The operating system's user-name call: fills `buffer` (capacity *size bytes) with the current
// user's name and a terminating null, and sets *size to the name's length plus one. Returns
// false, leaving *size as it decides, when there is no name to give.
class UserNameSource {
 public:
  virtual ~UserNameSource() = default;
  virtual bool GetUserNameA(char* buffer, uint32_t* size) = 0;
};

}  // namespace vc
