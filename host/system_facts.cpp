/*
 * Asks the system for the running kernel's name and release and for the effective user's login
 * name, keeping nothing between calls.
 */
#include "host/system_facts.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vc {

std::optional<KernelFacts> RunningKernel() {
  utsname info{};
  if (uname(&info) != 0) return std::nullopt;
  return KernelFacts{info.sysname, info.release};
}

std::optional<std::string> EffectiveUserName() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // The suggested size is only a hint; entries with long fields need more.
  while ((error = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found)) ==
             ERANGE &&
         scratch.size() < (1u << 20)) {
    // From 1024 bytes, ten doublings reach the 1 MiB bound; ERANGE there ends the loop as an
    // error.
    scratch.resize(scratch.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0')
    return std::nullopt;
  // pw_name points into scratch, so the name is copied out before that buffer goes.
  return std::string(found->pw_name);
}

}  // namespace vc
