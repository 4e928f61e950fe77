/*
 * Resolves a port number or a fixed path to the device to open, following links on systems other
 * than Windows. Nothing is opened here, so the file system may have changed by the time the result
 * is used.
 */
#include "console/port/port_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vc {

bool PortPath::LeadsSomewhere() const {
  if (isEntry) return true;
#ifdef Q_OS_WIN
  return true;
#else
  return QFileInfo::exists(path);
#endif
}

PortPath PortPathFor(int port, const QString& dir, const QString& systemPrefix) {
  PortPath found;
  found.number = port;
#ifdef Q_OS_WIN
  // "comN" names the device itself in every Windows directory, so there is nothing to look up.
  Q_UNUSED(dir);
  Q_UNUSED(systemPrefix);
  found.path = found.device = QStringLiteral("COM%1").arg(port);
#else
  const QFileInfo entry(QFile::decodeName(
      QByteArray::fromStdString(ComEntryPath(QFile::encodeName(dir).toStdString(), port))));
  // Tested before exists(), which follows links and is false for a dangling one; in the other
  // order such an entry would fall through to the system's device.
  if (entry.isSymLink()) {
    found.path = entry.absoluteFilePath();
    found.isEntry = found.isLink = true;
    found.linkTarget = entry.symLinkTarget();
    const QString canonical = entry.canonicalFilePath();
    // The canonical path is empty when the target is missing, so the link's own target stands in.
    found.device = canonical.isEmpty() ? found.linkTarget : canonical;
  } else if (entry.exists()) {
    found.path = found.device = entry.absoluteFilePath();
    found.isEntry = true;
  } else {
    // Ports count from 1 and these devices from 0: port 3 gets the prefix followed by 2.
    found.path = found.device = systemPrefix + QString::number(port - 1);
  }
#endif
  return found;
}

PortPath FixedPortPath(int port, const QString& path) {
  PortPath found;
  found.number = port;
  found.isEntry = true;
  const QFileInfo entry(path);
  found.path = entry.absoluteFilePath();
  found.device = found.path;
#ifndef Q_OS_WIN
  if (entry.isSymLink()) {
    found.isLink = true;
    found.linkTarget = entry.symLinkTarget();
    const QString canonical = entry.canonicalFilePath();
    found.device = canonical.isEmpty() ? found.linkTarget : canonical;
  }
#endif
  return found;
}

QString DevicePathFor(int port, const QString& dir) { return PortPathFor(port, dir).device; }

}  // namespace vc
