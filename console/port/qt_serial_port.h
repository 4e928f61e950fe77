#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/line/serial_port.h"
#include "host/port_path.h"
#include "host/serial_device.h"

namespace vc {

// How long the port waits for things; the program takes the defaults, a test its own.
struct SerialPortTiming {
  // How often the device of a lost line is looked for; 0 or less: never, the port stays closed
  // until it is opened again. Twice a second is quick enough for a person plugging an adapter
  // back in, and costs next to nothing while the device stays away (a few file look-ups).
  int returnWatchMs = 500;
  // How long bytes that follow a read are left to gather; 0 takes each one as it arrives.
  int gatherWindowMs = 8;
};

// The console's serial port over QSerialPort.
//
// Port number N is the device `comN` in the program's directory when that entry exists (a
// symbolic link to /dev/ttyUSB0, a pseudo-terminal, ...), otherwise /dev/ttyS(N-1), which the
// port says when it opens it (host/port_path.h). The port is opened exclusively, without flow
// control; the modem lines are left as the driver sets them on open.
//
// Received bytes are moved into our own unbounded buffer, so a flood is counted in full however
// slowly the handler takes it. Closing the port, or losing the line, discards what was not yet
// taken.
//
// Bytes are gathered: after a read, what arrives within the next few milliseconds waits and is
// taken in one go, so a steady stream costs a wake-up of the program per gathering rather than
// per byte. A line whose gathering brought nothing hands its bytes on in bursts (a UART's FIFO,
// a USB adapter's latency timer): its reads open no gathering until one brings a byte or two
// again. Each byte still gets its own notification, in order; none of them posts an event of its
// own (see ScheduleNotification). A
// reader that counts the bytes (the status query waiting for exactly four) sees each one as it
// arrives: counting stops the gathering until that reader says it is done (NotifyUnread).
//
// A lost line (adapter pulled, far end of a pseudo-terminal closed) closes the port, and the
// port then looks for the device again the way it had found it: a line opened through comN is
// looked for through comN alone, resolved afresh each time, so a link re-pointed meanwhile
// counts as well; a line opened as /dev/ttyS(N-1) is looked for there. When the device opens
// again, with the settings the port had, lineBack says so. A failed attempt (the device back but
// busy, say) is retried quietly. Any explicit SetPortOpen or SetCommPort ends the watch: the
// program has decided.
//
// A terminal that is some session's controlling terminal (a shell's) is never opened, by the
// watch or on request: a pseudo-terminal number freed by a lost line is soon somebody's shell.
//
// Closing the port first lets what was written leave: the bytes still queued get the time they
// take at the line's speed, plus a margin; what cannot leave in that time is reported.
//
// Whoever keeps a record subscribes to the signals; nothing wraps the port.
class QtSerialPort : public QObject, public SerialPort {
  Q_OBJECT

 public:
  // Looks for `comN` links in deviceDir: the program's own directory, or a test's.
  explicit QtSerialPort(std::string deviceDir, SerialPortTiming timing = {},
                        QObject* parent = nullptr);
  ~QtSerialPort() override;

  // The device the port opens now, links followed (see PortPathFor).
  std::string DevicePath() const { return PathFor(port_).device; }
  // Where port number `port` leads: the fixed device when one is set, else as PortPathFor.
  PortPath PathFor(int port) const;
  // For this run every port number opens `path` (--device) instead of its comN entry or the
  // system's device; empty: the usual lookup. Applies from the next open.
  void SetDeviceOverride(std::string path) { deviceOverride_ = std::move(path); }
  const std::string& DeviceOverride() const { return deviceOverride_; }
  // Why the port last failed to open on request; empty once it has opened.
  const std::string& OpenFailure() const { return openFailure_; }

  int16_t CommPort() const override { return port_; }
  [[nodiscard]] Status SetCommPort(int16_t port) override;

  std::string Settings() const override { return settings_; }
  [[nodiscard]] Status SetSettings(const std::string& settings) override;

  bool PortOpen() const override { return open_; }
  [[nodiscard]] Status SetPortOpen(bool open) override;

  [[nodiscard]] Status Output(std::string_view bytes) override;
  [[nodiscard]] Expected<std::string> Input() override;
  // Counting the bytes stops gathering them (see above).
  [[nodiscard]] Expected<int> InBufferCount() const override;
  int16_t CommEvent() const override { return commEvent_; }

  void NotifyUnread() override;

 signals:
  // The open line went away (adapter pulled, peer of a pseudo-terminal closed). Raised once per
  // loss, from the event loop, after the port has closed itself, with a line such as
  // "port 1 (/dev/ttyUSB0) lost: the device disappeared".
  void lineLost(const std::string& description);
  // The device of a lost line opened again by itself, with the settings the port had: "port 1
  // (/dev/ttyUSB0) back: reopened at 9600,n,8,1". Raised from the event loop, which may be one
  // nested in a wait or a modal dialog.
  void lineBack(const std::string& description);
  // A change the program asked for, in a line for a record: "port 2 opened: /dev/ttyUSB0
  // (link /opt/vc/com2), 9600,n,8,1", "port 1 could not be opened: ...", "port 1 closed",
  // "port 1 settings now 19200,n,8,1", "port 1 refused the settings ...".
  void changed(const std::string& note);
  // Something the operator should hear of at once: bytes that never left at a close, a device
  // the watch will not take, the system's device opened for want of a comN entry.
  void trouble(const std::string& description);

 private:
  // Opens the device that `where` leads to.
  Status Open(const PortPath& where);
  Error OpenFailure(const std::string& path);
  // "/dev/pts/3" or "/dev/pts/3, link /opt/vc/com1".
  std::string Where() const;
  void Close();
  // Gives the bytes still queued for the line their time to leave; false when some could not.
  bool Drain(qint64& unsent);
  [[nodiscard]] Status Apply(const std::string& settings);
  void OnReadyRead();
  // Moves what QSerialPort holds into buffer_; `gather` opens a window for what follows;
  // `schedule`: a notification is to follow from the loop (the caller delivers it otherwise).
  void TakeReceived(bool gather, bool schedule = true);
  void EndGathering();
  void StopGathering();
  // Bytes the driver holds that QSerialPort has not read yet.
  qint64 DriverUnread() const;
  QSocketNotifier* SerialReadNotifier() const;
  void OnError(QSerialPort::SerialPortError error);
  void LoseLine(const std::string& why);
  void EndReturnWatch();
  void CheckReturn();
  int Unread() const { return static_cast<int>(buffer_.size() - head_); }
  void ScheduleNotification();
  void DeliverNotification();
  // The thread's event loop is about to sleep: a handler inside a delivery is waiting there (the
  // vend flash), and the bytes behind its own are notified inside that wait.
  void OnLoopAboutToBlock();

  // Paths are bytes, as the file system names them.
  std::string deviceDir_;
  std::string deviceOverride_;
  // The device last opened, for messages (QSerialPort keeps only a short name).
  std::string devicePath_;
  // How it was reached: through comN (the entry's path), or as the system's device.
  PortPath openedThrough_;
  std::string openFailure_;
  // Why the last open would not touch the device, if that was why it failed.
  DeviceRefusal lastRefusal_ = DeviceRefusal::None;
  // The watch has said once why it will not take the device that is there.
  bool watchRefusalTold_ = false;
  QSerialPort serial_;
  int16_t port_ = kInitialCommPort;
  std::string settings_ = kInitialSettings;
  bool open_ = false;
  // Distinguishes errors of our own calls (open, applying settings) from a failing line.
  bool busy_ = false;
  // Bumped on every open, so that a close queued for a lost line leaves a newer opening alone.
  unsigned generation_ = 0;
  int16_t commEvent_ = 0;

  // Received bytes; those before head_ are already taken.
  QByteArray buffer_;
  qsizetype head_ = 0;

  bool notificationPending_ = false;
  bool changedSinceNotification_ = false;
  // Deliveries under way (one nested in the wait of another's handler makes two).
  int delivering_ = 0;
  const int returnWatchMs_;
  QTimer returnWatch_;
  // A loss waits for its queued close; an explicit open or close meanwhile cancels the watch.
  bool watchAfterLoss_ = false;

  // Runs while a gathering is open, while QSerialPort reads nothing.
  QTimer gatherTimer_;
  // The last gathering brought nothing: the line comes in bursts.
  bool burstsSeen_ = false;
  // QSerialPort's own read notifier, stopped for the gathering (where it could be found).
  QPointer<QSocketNotifier> heldNotifier_;
  // Set when someone counts the received bytes, cleared by NotifyUnread.
  mutable bool counting_ = false;
};

}  // namespace vc
