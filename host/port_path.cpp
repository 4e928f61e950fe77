/*
 * Works out which device a port number opens. PortPathFor looks for a comN entry in the folder and
 * falls back to the system's device, while FixedPortPath takes a path as given; both hand a
 * symbolic link to FollowLink. The result is a snapshot of the file system, so a link changed
 * later shows only in a new call.
 */
#include "host/port_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "protocol/printable.h"

namespace vc {
namespace {

// realpath needs the whole path to exist, so a dangling link gives an empty string here.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string LinkText(const std::string& path) {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  return length > 0 ? std::string(buffer.data(), std::size_t(length)) : std::string();
}

// Fills in what a link at `path` (absolute) leads to.
void FollowLink(PortPath& found, const std::string& path) {
  found.isLink = true;
  const std::string target = LinkText(path);
  // A relative target counts from the link's own folder, not the working folder: /f/com1 with the
  // text ../dev/x leads to /dev/x.
  found.linkTarget = AbsolutePath(
      target.empty() || target.front() == '/' ? target : PathIn(DirectoryOf(path), target));
  const std::string device = RealPath(path);
  // For a dangling link the missing target stands in, so an error on opening can name it.
  found.device = device.empty() ? found.linkTarget : device;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole.front() != '/') {
    char here[PATH_MAX];
    whole = PathIn(::getcwd(here, sizeof here) ? here : "/", path);
  }
  std::vector<std::string> words;
  std::size_t start = 0;
  // Splits at slashes and keeps a stack of words: /a/./b/../c pushes a and b, drops b at "..",
  // then pushes c, giving /a/c. The last word ends at the string's size, which puts start beyond
  // it and ends the loop.
  while (start <= whole.size()) {
    const std::size_t end = std::min(whole.find('/', start), whole.size());
    const std::string word = whole.substr(start, end - start);
    start = end + 1;
    if (word.empty() || word == ".") continue;
    if (word == "..") {
      // At the root ".." has nothing to take away and is dropped.
      if (!words.empty()) words.pop_back();
      continue;
    }
    words.push_back(word);
  }
  std::string clean;
  for (const std::string& word : words) clean += "/" + word;
  return clean.empty() ? "/" : clean;
}

bool PathExists(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0;
}

bool PortPath::LeadsSomewhere() const { return isEntry || PathExists(path); }

std::string PortPath::FallbackReason(const std::string& folder) const {
  if (isEntry) return {};
  return "no com" + std::to_string(number) + " in " + Printable(folder) + ", so " +
         Printable(device);
}

PortPath PortPathFor(int port, const std::string& folder, const std::string& systemPrefix) {
  PortPath found;
  found.number = port;
  const std::string entry = AbsolutePath(ComEntryPath(folder, port));
  struct stat facts {};
  // lstat looks at the entry itself; stat would miss a dangling link and fall through to the
  // system's device.
  if (::lstat(entry.c_str(), &facts) == 0) {
    found.path = found.device = entry;
    found.isEntry = true;
    if (S_ISLNK(facts.st_mode)) FollowLink(found, entry);
  } else {
    found.path = found.device = systemPrefix + std::to_string(port - 1);
  }
  return found;
}

PortPath FixedPortPath(int port, const std::string& path) {
  PortPath found;
  found.number = port;
  // Set even when nothing is at the path, so LeadsSomewhere stays true and FallbackReason stays
  // empty.
  found.isEntry = true;
  found.path = found.device = AbsolutePath(path);
  struct stat facts {};
  if (::lstat(found.path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode))
    FollowLink(found, found.path);
  return found;
}

std::string DevicePathFor(int port, const std::string& folder) {
  return PortPathFor(port, folder).device;
}

}  // namespace vc
