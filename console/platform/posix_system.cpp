/*
 * Turns kernel facts and the effective user's name into the forms the console asks for. The
 * release is first cut to its leading numbers, and the numeric version is parsed from that cut
 * text. A failed kernel lookup yields a fallback name, an empty release or version 0 instead of an
 * error.
 */
#include "console/platform/posix_system.h"

#include <charconv>
#include <cstring>

#include "host/system_facts.h"

namespace vc {

namespace {

// What the About box shows should uname() ever fail.
constexpr const char* kUnknownSystemName = "POSIX";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ReleaseMajorMinor(std::string_view release) {
  size_t end = 0;
  while (end < release.size() && IsDigit(release[end])) ++end;
  if (end == 0) return {};
  // The dot is taken only with a digit behind it, so "6.x" gives "6" and the result never ends in
  // a dot.
  if (end + 1 < release.size() && release[end] == '.' && IsDigit(release[end + 1])) {
    ++end;
    while (end < release.size() && IsDigit(release[end])) ++end;
  }
  return std::string(release.substr(0, end));
}

float PosixSystemInfo::OSVersion() const {
  const std::string text = SystemRelease();
  if (text.empty()) return 0.0f;
  // from_chars, unlike strtof, ignores the locale, which a Qt program takes from the user.
  float value = 0.0f;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
    return 0.0f;
  }
  return value;
}

std::string PosixSystemInfo::SystemName() const {
  const std::optional<KernelFacts> kernel = RunningKernel();
  if (!kernel || kernel->name.empty()) return kUnknownSystemName;
  return kernel->name;
}

std::string PosixSystemInfo::SystemRelease() const {
  const std::optional<KernelFacts> kernel = RunningKernel();
  if (!kernel) return {};
  return ReleaseMajorMinor(kernel->release);
}

bool PosixUserNames::GetUserNameA(char* buffer, uint32_t* size) {
  if (size == nullptr) return false;
  const std::optional<std::string> name = EffectiveUserName();
  if (!name) {
    *size = 0;
    return false;
  }
  // Counts the null: "root" needs 5, so a *size of 5 is enough and 4 is refused.
  const size_t needed = name->size() + 1;
  if (buffer == nullptr || needed > *size) {
    *size = static_cast<uint32_t>(needed);
    return false;
  }
  // c_str() guarantees the null that the last copied byte carries.
  std::memcpy(buffer, name->c_str(), needed);
  *size = static_cast<uint32_t>(needed);
  return true;
}

}  // namespace vc
