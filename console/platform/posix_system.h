#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform/platform.h"
#include "console/platform/user_name.h"

namespace vc {

// The platform code of a system that belongs to no Windows family. The main window caches it
// at load; the About box then shows the system's own name and release instead of a family.
inline constexpr int16_t kNoWindowsPlatform = -1;

// The running kernel as uname() reports it: SystemName() "Linux", SystemRelease() "6.1" for a
// release "6.1.0-18-amd64", OSVersion() 6.1. Read afresh at each call.
class PosixSystemInfo : public SystemInfo {
 public:
  int16_t OSPlatform() const override { return kNoWindowsPlatform; }
  // major.minor as a number, so a release "6.10" reads 6.1; SystemRelease() keeps the text.
  float OSVersion() const override;
  // Never empty, so the About box never mistakes this system for a Windows one.
  std::string SystemName() const override;
  std::string SystemRelease() const override;
};

// The leading "major.minor" of a kernel release ("6.1.0-18-amd64" gives "6.1", "22" gives
// "22"); empty when the release does not start with a digit.
std::string ReleaseMajorMinor(std::string_view release);

// The effective user's login name from the system's user database.
class PosixUserNames : public UserNameSource {
 public:
  // No entry for the user: false and *size 0. A name with its null longer than *size: false and
  // *size the capacity it needs, the buffer untouched.
  bool GetUserNameA(char* buffer, uint32_t* size) override;
};

}  // namespace vc
