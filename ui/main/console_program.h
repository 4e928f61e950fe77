#pragma once

#include <QString>
#include <string>

#include "console/frm_main.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_dialogs.h"
#include "ui/main/qt_message_boxes.h"
#include "ui/main/qt_program_end.h"
#include "ui/main/termination_signals.h"
#include "ui/port/qt_dispatch.h"
#include "ui/port/qt_serial_port.h"
#include "ui/port/qt_timer.h"
#include "ui/system/posix_system.h"

namespace vc {

// The whole console put together: the platform over Qt and POSIX, the main window model and its
// window. `directory` is where the comN links and prog.cfg are looked for: the program's own
// directory when it runs, a scratch directory in a test. SIGTERM, SIGHUP and SIGINT unload the
// main window as its close box does, except that a failed save goes to standard error instead of
// a box nobody may be there to close. Needs a QApplication; one instance at a time.
class ConsoleProgram {
 public:
  explicit ConsoleProgram(const QString& directory);
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;

  // Loads (a settings-file message comes before the window), shows the window in the loaded
  // state and queues the first activation. False when the program was ended meanwhile (a
  // termination signal during the start-up message): then there is nothing left to run.
  [[nodiscard]] bool Start();

  frmMain& Model() { return model_; }
  MainWindow& Window() { return window_; }
  QtSerialPort& Port() { return port_; }

 private:
  QtSerialPort port_;
  QtOneShotTimer timer_;
  QtEventDispatch dispatch_;
  PosixSystemInfo sysInfo_;
  PosixUserNames users_;
  QtMessageBoxes boxes_;
  QtDialogs dialogs_;
  QtProgramEnd end_;
  frmMain model_;
  // Goes before the model it shows.
  MainWindow window_;
  TerminationSignals terminations_;
};

}  // namespace vc
