/*
 * Asks for a save path through Qt's modal file dialog.
 */
#include "console/ui/main_window/qt_file_dialogs.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QString>

namespace vc {

std::string QtFileDialogs::AskSavePath(const std::string& caption, const std::string& suggested,
                                       const std::string& filter) {
  const QString path = QFileDialog::getSaveFileName(
      window_, QString::fromStdString(caption),
      QFile::decodeName(QByteArray::fromStdString(suggested)), QString::fromStdString(filter));
  // Paths travel in the file system's encoding, not UTF-8 like the caption; cancelling yields an
  // empty string.
  return QFile::encodeName(path).toStdString();
}

}  // namespace vc
