/*
 * Writes the text of --list-ports: the settings file and device in use, the port numbers that lead
 * somewhere, and the serial devices that none of them reaches. PortListing first walks the port
 * numbers, noting the devices reached and the numbers left free, then walks the devices and offers
 * the free numbers to those not reached. Devices are matched by their resolved paths, so different
 * links to one device count as the same. Commands are only printed; nothing on the system is
 * changed.
 */
#include "console/cli/port_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "host/device_access.h"
#include "host/port_path.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// When realpath fails, as for a device that is gone, the path comes back as given, so such paths
// match only when spelled alike.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// "present" for a device, "missing" when nothing is there, "not a device" for an ordinary
// file or a directory, which the port cannot open as a serial line.
std::string Presence(const std::string& device) {
  struct stat facts {};
  // stat follows links, so a link whose target is gone reads as missing.
  if (::stat(device.c_str(), &facts) != 0) return "missing";
  return S_ISCHR(facts.st_mode) ? "present" : "not a device";
}

// An empty path is not plain, so that ShellWord writes it as a pair of quotes instead of nothing.
// The ranges are spelled out so that the locale has no say, and bytes above 127 fail them.
bool Plain(const std::string& path) {
  return !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:@%+,=-").find(char(c)) != std::string_view::npos;
  });
}

// A path as a shell reads it back: quoted when it holds anything but plain characters, and in
// $'...' with its control bytes as \xHH when it holds those, so that the command stays one line
// that a shell reads as the path.
std::string ShellWord(const std::string& path) {
  if (Plain(path)) return path;
  // A path that Printable changes needs the $'...' form. Backslashes and quotes are escaped before
  // Printable runs; the other way round, the backslashes of its \xHH would be doubled and the
  // shell would read them as text.
  if (Printable(path) != path) {
    std::string quoted;
    for (const char c : path) {
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
    return "$'" + Printable(quoted) + "'";
  }
  std::string quoted = "'";
  // Nothing can be escaped within single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The line under a device this user may not open, with what to do about it; empty otherwise.
std::string PermissionLine(const std::string& device) {
  if (!NoPermissionFor(device)) return {};
  return "    no permission to open it: " + Printable(PermissionAdviceFor(device)) + "\n";
}

// Leaves out the fields the system does not give. A description "USB Serial" and a serial number
// "A1" make "  (USB Serial, serial number A1)"; with no field at all the result is empty, without
// brackets.
std::string Details(const SerialDevice& device) {
  std::vector<std::string> parts;
  if (!device.description.empty()) parts.push_back(Printable(device.description));
  if (!device.manufacturer.empty()) parts.push_back(Printable(device.manufacturer));
  if (!device.serialNumber.empty())
    parts.push_back("serial number " + Printable(device.serialNumber));
  if (parts.empty()) return {};
  std::string text = "  (";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text + ")";
}

// Each device a link in `stableDir` leads to, with that link (the first by name when several).
std::map<std::string, std::string> StableNames(const std::string& stableDir) {
  std::vector<std::string> entries;
  if (DIR* folder = ::opendir(stableDir.c_str())) {
    while (const dirent* entry = ::readdir(folder))
      if (entry->d_name[0] != '.') entries.emplace_back(entry->d_name);
    ::closedir(folder);
  }
  // readdir promises no order. Sorting makes the first link by name come first, and emplace below
  // keeps the first entry for a device.
  std::sort(entries.begin(), entries.end());
  std::map<std::string, std::string> names;
  for (const std::string& entry : entries) {
    const std::string link = PathIn(stableDir, entry);
    struct stat facts {};
    // lstat looks at the entry itself; stat would follow the link and never report one.
    if (::lstat(link.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) continue;
    char resolved[PATH_MAX];
    // A link that leads nowhere is skipped, since there is no device to file it under.
    if (!::realpath(link.c_str(), resolved)) continue;
    names.emplace(resolved, link);
  }
  return names;
}

// The part after "=" appears only when the resolved device differs from the link's own target, so
// a link straight to the device does not show the same path twice.
std::string LinkTail(const PortPath& port) {
  if (!port.isLink) return {};
  std::string text = " -> " + Printable(port.linkTarget);
  if (port.device != port.linkTarget) text += " = " + Printable(port.device);
  return text;
}

// encodeName gives the bytes the file system uses for the name, which the path needs for stat and
// realpath.
std::string FromQt(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

std::string InUseListing(const std::string& settingsFile, bool configGiven,
                         const std::string& device) {
  std::string text =
      "Settings file: " + Printable(settingsFile) + (configGiven ? " (--config)\n" : "\n");
  if (device.empty()) return text;
  // Any port number would do, as a fixed device is opened whatever the number; the lowest is
  // simply a valid one.
  const PortPath port = FixedPortPath(kLowestPortNumber, device);
  return text + "Device: every port number opens " + Printable(device) + LinkTail(port) + "  " +
         Presence(port.device) + " (--device)\n" + PermissionLine(port.device);
}

std::vector<SerialDevice> SystemSerialDevices() {
  std::vector<SerialDevice> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    devices.push_back({FromQt(info.systemLocation()), info.description().toStdString(),
                       info.manufacturer().toStdString(), info.serialNumber().toStdString()});
  // The order is by bytes, so ttyUSB10 comes before ttyUSB2. PortListing hands out free numbers in
  // the order it is given.
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return devices;
}

std::string PortListing(const std::string& dir, const std::vector<SerialDevice>& devices,
                        const std::string& systemPrefix, const std::string& stableDir) {
  const std::map<std::string, std::string> stable = StableNames(stableDir);
  const std::string absoluteDir = AbsolutePath(dir);
  std::string text = "Port numbers that lead somewhere (comN in " + Printable(absoluteDir) +
                     ", else " + Printable(systemPrefix) + "(N-1)):\n";
  // Holds resolved paths, so a device that two port numbers lead to is held once.
  std::set<std::string> reached;
  std::vector<int> free;
  for (int number = kLowestPortNumber; number <= kHighestPortNumber; ++number) {
    const PortPath port = PortPathFor(number, dir, systemPrefix);
    if (!port.LeadsSomewhere()) {
      free.push_back(number);
      continue;
    }
    std::string line = "  port " + std::to_string(number) + "  " + Printable(port.path) +
                       LinkTail(port) + "  " + Presence(port.device);
    if (!port.isEntry) line += " (" + port.FallbackReason(absoluteDir) + ")";
    text += line + "\n" + PermissionLine(port.device);
    reached.insert(Canonical(port.device));
  }
  // Each port that leads somewhere adds a path, so an empty set means that no port line was
  // written.
  if (reached.empty()) text += "  none\n";

  text += "Serial devices no port number leads to:\n";
  int unreached = 0;
  // Moves on with each number offered, so two devices are never offered the same one. If 2 and 3
  // are the lowest free numbers, the first device gets 2 and the next gets 3.
  std::size_t nextFree = 0;
  for (const SerialDevice& device : devices) {
    if (reached.count(Canonical(device.path))) continue;
    ++unreached;
    const auto stableName = stable.find(Canonical(device.path));
    text += "  " + Printable(device.path) + Details(device) + "\n";
    if (stableName != stable.end())
      text += "    stable name: " + Printable(stableName->second) +
              " (the same adapter on any socket)\n";
    text += PermissionLine(device.path);
    // The device is still listed with its names, only without a command.
    if (nextFree == free.size()) {
      text += "    no port number is free for it\n";
      continue;
    }
    const int number = free[nextFree++];
    // An installed copy's folder is made by its first save; until then the link needs it made.
    struct stat folder {};
    // Each command carries its own mkdir, so any one of them works alone; -p lets a second one
    // pass once the folder exists.
    const std::string makeFolder = ::stat(absoluteDir.c_str(), &folder) == 0
                                       ? std::string()
                                       : "mkdir -p " + ShellWord(absoluteDir) + " && ";
    // The stable link is preferred as the target. The absolute folder keeps the command
    // independent of the directory it is typed in.
    text += "    make it port " + std::to_string(number) + ": " + makeFolder + "ln -s " +
            ShellWord(stableName != stable.end() ? stableName->second : device.path) + " " +
            ShellWord(ComEntryPath(absoluteDir, number)) + "\n";
  }
  if (unreached == 0) text += "  none\n";
  return text;
}

}  // namespace vc
