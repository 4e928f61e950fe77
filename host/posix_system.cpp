/*
 * Answers questions about the operating system and the current user through uname and the password
 * database. OSVersion builds on SystemRelease, which cuts the kernel's release text down with
 * ReleaseMajorMinor. Failures come back as a fallback name, an empty string, zero or false,
 * without exceptions of its own.
 */
#include "host/posix_system.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace vc {

namespace {

// What the About box shows should uname() ever fail.
constexpr const char* kUnknownSystemName = "POSIX";

bool ReadUname(utsname& info) { return uname(&info) == 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Keeps the leading number and, if there is one, the second: "6.8.0-41-generic" gives "6.8", and
// text that starts with no digit gives an empty string.
std::string ReleaseMajorMinor(std::string_view release) {
  size_t end = 0;
  while (end < release.size() && IsDigit(release[end])) ++end;
  if (end == 0) return {};
  // The dot is taken only with a digit behind it, so "6.x" gives "6" and not "6.".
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
  utsname info{};
  if (!ReadUname(info) || info.sysname[0] == '\0') return kUnknownSystemName;
  return info.sysname;
}

std::string PosixSystemInfo::SystemRelease() const {
  utsname info{};
  if (!ReadUname(info)) return {};
  return ReleaseMajorMinor(info.release);
}

bool PosixUserNames::GetUserNameA(char* buffer, uint32_t* size) {
  if (size == nullptr) return false;
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The strings that entry points to live in this buffer, so it must outlast the copy at the end.
  std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // The suggested size is only a hint; entries with long fields need more.
  while ((error = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found)) ==
             ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  // A user without an entry is reported as no error with a null result, so both are checked. A
  // size of 0 tells this apart from a buffer that is too small.
  if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
    *size = 0;
    return false;
  }
  // The size counts the terminating zero: "root" needs 5, so a buffer of 4 gets false and the size
  // 5 to retry with.
  const size_t needed = std::strlen(found->pw_name) + 1;
  if (buffer == nullptr || needed > *size) {
    *size = static_cast<uint32_t>(needed);
    return false;
  }
  std::memcpy(buffer, found->pw_name, needed);
  *size = static_cast<uint32_t>(needed);
  return true;
}

}  // namespace vc
