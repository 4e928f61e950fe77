#include <QApplication>

#include "ui/main/app_icon.h"
#include "ui/main/console_program.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(vc::AppIcon());
  // The program ends when its main window unloads, never because a start-up message box was
  // the last window to close.
  QApplication::setQuitOnLastWindowClosed(false);

  vc::ConsoleProgram program(QCoreApplication::applicationDirPath());
  if (!program.Start()) return 0;
  return app.exec();
}
