#include "console/cli/port_listing.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>
#include <QStringList>
#include <algorithm>

#include "console/port/port_paths.h"
#include "protocol/printable.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include "host/device_access.h"
#endif

namespace vc {
namespace {

// Text from outside the program (a path, a link's target, what a device says of itself) as the
// listing shows it: a line end in a link's target cannot forge a line of the listing, nor an
// escape sequence reach the terminal.
QString Shown(const QString& text) {
  return QString::fromStdString(Printable(QFile::encodeName(text).toStdString()));
}

QString Canonical(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

// "present" for a device, "missing" when nothing is there, "not a device" for an ordinary
// file or a directory, which the port cannot open as a serial line.
QString Presence(const QString& device) {
#ifdef Q_OS_UNIX
  struct stat facts {};
  if (::stat(QFile::encodeName(device).constData(), &facts) != 0) return QStringLiteral("missing");
  return S_ISCHR(facts.st_mode) ? QStringLiteral("present") : QStringLiteral("not a device");
#else
  return QFileInfo::exists(device) ? QStringLiteral("present") : QStringLiteral("missing");
#endif
}

// A path as a shell reads it back: quoted when it holds anything but plain characters, and in
// $'...' with its control bytes as \xHH when it holds those, so that the command stays one line
// that a shell reads as the path.
QString ShellWord(const QString& path) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+,=-]+$"));
  if (plain.match(path).hasMatch()) return path;
  const std::string bytes = QFile::encodeName(path).toStdString();
  if (Printable(bytes) != bytes) {
    std::string quoted;
    for (const char c : bytes) {
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
    return QStringLiteral("$'") + QString::fromStdString(Printable(quoted)) + QLatin1Char('\'');
  }
  QString quoted = path;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The line under a device this user may not open, with what to do about it; empty otherwise.
QString PermissionLine(const QString& device) {
#ifdef Q_OS_UNIX
  const std::string name = QFile::encodeName(device).toStdString();
  if (NoPermissionFor(name))
    return QStringLiteral("    no permission to open it: ") +
           QString::fromStdString(Printable(PermissionAdviceFor(name))) + QLatin1Char('\n');
#else
  Q_UNUSED(device);
#endif
  return {};
}

QString Details(const SerialDevice& device) {
  QStringList parts;
  if (!device.description.isEmpty()) parts << Shown(device.description);
  if (!device.manufacturer.isEmpty()) parts << Shown(device.manufacturer);
  if (!device.serialNumber.isEmpty())
    parts << QStringLiteral("serial number ") + Shown(device.serialNumber);
  return parts.isEmpty()
             ? QString()
             : QStringLiteral("  (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Each device a link in `stableDir` leads to, with that link (the first by name when several).
QHash<QString, QString> StableNames(const QString& stableDir) {
  QHash<QString, QString> names;
  const QDir folder(stableDir);
  const QStringList entries = folder.entryList(QDir::System | QDir::Files, QDir::Name);
  for (const QString& entry : entries) {
    const QFileInfo link(folder.filePath(entry));
    if (!link.isSymLink()) continue;
    const QString device = link.canonicalFilePath();
    if (!device.isEmpty() && !names.contains(device)) names.insert(device, link.filePath());
  }
  return names;
}

}  // namespace

QString InUseListing(const QString& settingsFile, bool configGiven, const QString& device) {
  QString text = QStringLiteral("Settings file: ") + Shown(settingsFile) +
                 (configGiven ? QStringLiteral(" (--config)\n") : QStringLiteral("\n"));
  if (device.isEmpty()) return text;
  const PortPath port = FixedPortPath(kLowestPortNumber, device);
  text += QStringLiteral("Device: every port number opens ") + Shown(device);
  if (port.isLink) {
    text += QStringLiteral(" -> ") + Shown(port.linkTarget);
    if (port.device != port.linkTarget) text += QStringLiteral(" = ") + Shown(port.device);
  }
  return text + QStringLiteral("  ") + Presence(port.device) + QStringLiteral(" (--device)\n") +
         PermissionLine(port.device);
}

QList<SerialDevice> SystemSerialDevices() {
  QList<SerialDevice> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    devices.append(
        {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return devices;
}

QString PortListing(const QString& dir, const QList<SerialDevice>& devices,
                    const QString& systemPrefix, const QString& stableDir) {
  const QHash<QString, QString> stable = StableNames(stableDir);
  const QString absoluteDir = QDir(dir).absolutePath();
  QString text = QStringLiteral("Port numbers that lead somewhere (comN in %1, else %2(N-1)):\n")
                     .arg(Shown(absoluteDir), Shown(systemPrefix));
  QSet<QString> reached;
  QList<int> free;
  for (int number = kLowestPortNumber; number <= kHighestPortNumber; ++number) {
    const PortPath port = PortPathFor(number, dir, systemPrefix);
    if (!port.LeadsSomewhere()) {
      free.append(number);
      continue;
    }
    QString line = QStringLiteral("  port %1  %2").arg(number).arg(Shown(port.path));
    if (port.isLink) {
      line += QStringLiteral(" -> ") + Shown(port.linkTarget);
      if (port.device != port.linkTarget) line += QStringLiteral(" = ") + Shown(port.device);
    }
    line += QStringLiteral("  ") + Presence(port.device);
    text += line + QLatin1Char('\n') + PermissionLine(port.device);
    reached.insert(Canonical(port.device));
  }
  if (reached.isEmpty()) text += QStringLiteral("  none\n");

  text += QStringLiteral("Serial devices no port number leads to:\n");
  int unreached = 0;
  for (const SerialDevice& device : devices) {
    if (reached.contains(Canonical(device.path))) continue;
    ++unreached;
    const QString stableName = stable.value(Canonical(device.path));
    text += QStringLiteral("  ") + Shown(device.path) + Details(device) + QLatin1Char('\n');
    if (!stableName.isEmpty())
      text += QStringLiteral("    stable name: ") + Shown(stableName) +
              QStringLiteral(" (the same adapter on any socket)\n");
    text += PermissionLine(device.path);
    if (free.isEmpty()) {
      text += QStringLiteral("    no port number is free for it\n");
      continue;
    }
    const int number = free.takeFirst();
    // An installed copy's folder is made by its first save; until then the link needs it made.
    const QString makeFolder = QDir(absoluteDir).exists()
                                   ? QString()
                                   : QStringLiteral("mkdir -p %1 && ").arg(ShellWord(absoluteDir));
    text += QStringLiteral("    make it port %1: %2ln -s %3 %4\n")
                .arg(number)
                .arg(makeFolder, ShellWord(stableName.isEmpty() ? device.path : stableName),
                     ShellWord(QFile::decodeName(QByteArray::fromStdString(
                         ComEntryPath(QFile::encodeName(absoluteDir).toStdString(), number)))));
  }
  if (unreached == 0) text += QStringLiteral("  none\n");
  return text;
}

}  // namespace vc
