/*
 * Works out why a device cannot be opened and words the advice for the user. It compares the
 * device's group with two views of membership: the groups this process runs with, and those the
 * account database would give a new login. A group found only in the second means that logging in
 * again is enough.
 */
#include "host/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vc {
namespace {

constexpr const char* kAskAdministrator = "ask the administrator for read and write access to it";

bool SessionHas(gid_t group) {
  // The effective group is checked by itself because getgroups need not list it.
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// The account's groups as a new login would get them, from the group database.
bool AccountHas(gid_t group) {
  const passwd* user = ::getpwuid(::getuid());
  if (!user || !user->pw_name) return false;
  const gid_t primary = user->pw_gid;
  if (primary == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // The count goes in as the room available and comes out as the number found. An account with 70
  // groups fails with room for 64, count becomes 70, and the second call fits.
  if (::getgrouplist(user->pw_name, primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, primary, groups.data(), &count) < 0) return false;
  }
  return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

}  // namespace

std::optional<DeviceGroupFacts> DeviceGroupFactsOf(const std::string& device) {
  struct stat facts {};
  // stat follows symbolic links, so a link to a device yields the device's own group and mode.
  if (::stat(device.c_str(), &facts) != 0) return std::nullopt;
  DeviceGroupFacts found;
  const group* owner = ::getgrgid(facts.st_gid);
  // The name is copied at once, because later database lookups may overwrite what owner points to.
  // A group without an entry is shown by its number.
  found.group =
      owner && owner->gr_name ? std::string(owner->gr_name) : std::to_string(facts.st_gid);
  found.groupMayReadWrite = (facts.st_mode & S_IRGRP) && (facts.st_mode & S_IWGRP);
  found.sessionInGroup = SessionHas(facts.st_gid);
  found.accountInGroup = AccountHas(facts.st_gid);
  return found;
}

// Joining the group helps only if it may both read and write and the session lacks it; otherwise
// the obstacle lies elsewhere.
std::string PermissionAdvice(const DeviceGroupFacts& facts) {
  // Membership is granted at login: a user added to the group meanwhile must log in again.
  if (!facts.groupMayReadWrite || facts.sessionInGroup) return kAskAdministrator;
  if (facts.accountInGroup)
    return "your user was added to its group " + facts.group + " since this login: log in again";
  return "add your user to its group " + facts.group + " (sudo usermod -aG " + facts.group +
         " $USER) and log in again";
}

// Only a refusal counts: a device that does not exist gives ENOENT and so false.
bool NoPermissionFor(const std::string& device) {
  return ::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

std::string PermissionAdviceFor(const std::string& device) {
  const auto facts = DeviceGroupFactsOf(device);
  return facts ? PermissionAdvice(*facts) : kAskAdministrator;
}

}  // namespace vc
