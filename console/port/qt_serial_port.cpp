#include "console/port/qt_serial_port.h"

#include <sys/ioctl.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include "host/device_access.h"
#include "host/port_path.h"
#include "host/serial_device.h"
#include "protocol/line_settings.h"

namespace vc {
namespace {

// Taken bytes are dropped from the front of the buffer in batches, not one by one.
constexpr qsizetype kCompactAfter = 4096;
// How long one posted notification may go on notifying while bytes are taken and remain.
constexpr qint64 kBatchBudgetMs = 5;
// What a close allows beyond the time the queued bytes take on the line: the driver's and the
// far end's turn.
constexpr qint64 kDrainMarginMs = 250;

// Bits on the line for one byte: start, data, parity, stop.
int BitsPerByte(const std::string& settings) {
  const auto parsed = ParseLineSettings(settings);
  if (!parsed) return 11;
  return 1 + parsed->dataBits + (parsed->parity == LineParity::None ? 0 : 1) +
         (parsed->stopBits == LineStopBits::One ? 1 : 2);
}

int BaudOf(const std::string& settings) {
  const auto parsed = ParseLineSettings(settings);
  return parsed && parsed->baud > 0 ? parsed->baud : 300;
}
// A read that brings this much comes from a stream too fast for a gathering to save wake-ups
// (at 115200 baud a gathering collects about 90 bytes); resting after it would only hold the
// stream back, a pseudo-terminal's buffer being full long before the window ends.
constexpr qsizetype kGatherBelow = 256;
// A line that has shown it comes in bursts (see burstsSeen_) is gathered again only after a
// read of this many bytes at most: one that comes a byte or two at a time again.
constexpr qsizetype kLoneBytes = 2;

Error Fail(int number, const QString& description) {
  return Error{number, description.toStdString()};
}

Error Fail(int number, std::string description) { return Error{number, std::move(description)}; }

// The name QSerialPort is given for a device's path.
QString QtName(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

QSerialPort::Parity ToQt(LineParity parity) {
  switch (parity) {
    case LineParity::Even:
      return QSerialPort::EvenParity;
    case LineParity::Odd:
      return QSerialPort::OddParity;
    case LineParity::Mark:
      return QSerialPort::MarkParity;
    case LineParity::Space:
      return QSerialPort::SpaceParity;
    case LineParity::None:
      break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(LineStopBits stopBits) {
  switch (stopBits) {
    case LineStopBits::Two:
      return QSerialPort::TwoStop;
    case LineStopBits::OneAndHalf:
#ifdef Q_OS_WIN
      return QSerialPort::OneAndHalfStop;
#else
      // termios has no 1.5; with 5 data bits a UART's "two stop bits" setting sends 1.5.
      return QSerialPort::TwoStop;
#endif
    case LineStopBits::One:
      break;
  }
  return QSerialPort::OneStop;
}

// Errors that mean the open line is gone; the others come from a call that was refused and leave
// the line as it was.
bool LosesLine(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::UnknownError:
      return true;
    case QSerialPort::NoError:
    case QSerialPort::OpenError:
    case QSerialPort::NotOpenError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
      return false;
  }
  return true;
}

QString LossReason(QSerialPort::SerialPortError error, const QString& qtText) {
  // Qt's text for these is often the errno of some earlier call.
  switch (error) {
    case QSerialPort::ResourceError:
      return QStringLiteral("the device disappeared");
    case QSerialPort::ReadError:
      return QStringLiteral("reading from it failed");
    case QSerialPort::WriteError:
      return QStringLiteral("writing to it failed");
    default:
      return qtText;
  }
}

}  // namespace

QtSerialPort::QtSerialPort(std::string deviceDir, SerialPortTiming timing, QObject* parent)
    : QObject(parent), deviceDir_(std::move(deviceDir)), returnWatchMs_(timing.returnWatchMs) {
  connect(&serial_, &QSerialPort::readyRead, this, &QtSerialPort::OnReadyRead);
  connect(&serial_, &QSerialPort::errorOccurred, this, &QtSerialPort::OnError);
  gatherTimer_.setSingleShot(true);
  gatherTimer_.setInterval(timing.gatherWindowMs);
  connect(&gatherTimer_, &QTimer::timeout, this, &QtSerialPort::EndGathering);
  if (auto* loop = QAbstractEventDispatcher::instance(thread()))
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &QtSerialPort::OnLoopAboutToBlock);
}

PortPath QtSerialPort::PathFor(int port) const {
  return deviceOverride_.empty() ? PortPathFor(port, deviceDir_)
                                 : FixedPortPath(port, deviceOverride_);
}

QtSerialPort::~QtSerialPort() {
  serial_.disconnect(this);
  Close();
}

Status QtSerialPort::SetCommPort(int16_t port) {
  EndReturnWatch();
  if (port < kLowestPortNumber || port > kHighestPortNumber) {
    return Fail(errc::kInvalidPortNumber, QStringLiteral("Invalid port number %1 (ports %2 to %3)")
                                              .arg(port)
                                              .arg(kLowestPortNumber)
                                              .arg(kHighestPortNumber));
  }
  if (open_) return Fail(errc::kPortAlreadyOpen, QStringLiteral("Port already open"));
  port_ = port;
  return std::nullopt;
}

Status QtSerialPort::SetSettings(const std::string& settings) {
  Status failure;
  if (!ParseLineSettings(settings)) {
    failure = Fail(errc::kInvalidPropertyValue,
                   QStringLiteral("Invalid line settings \"%1\": expected baud rate, parity, data "
                                  "bits and stop bits, such as \"9600,n,8,1\"")
                       .arg(QString::fromStdString(settings)));
  } else if (open_ && (failure = Apply(settings))) {
    // Back to what the line had; the driver took it before.
    static_cast<void>(Apply(settings_));
  }
  // Settings on a closed port show with its next opening.
  if (open_ && failure) {
    emit changed("port " + std::to_string(port_) + " refused the settings " + settings + ": " +
                 failure->description);
  } else if (open_ && settings != settings_) {
    emit changed("port " + std::to_string(port_) + " settings now " + settings);
  }
  if (failure) return failure;
  settings_ = settings;
  return std::nullopt;
}

Status QtSerialPort::Apply(const std::string& settings) {
  const auto parsed = ParseLineSettings(settings);
  if (!parsed) {
    return Fail(
        errc::kInvalidPropertyValue,
        QStringLiteral("Invalid line settings \"%1\"").arg(QString::fromStdString(settings)));
  }
  busy_ = true;
  const bool ok = serial_.setBaudRate(parsed->baud) && serial_.setParity(ToQt(parsed->parity)) &&
                  serial_.setDataBits(static_cast<QSerialPort::DataBits>(parsed->dataBits)) &&
                  serial_.setStopBits(ToQt(parsed->stopBits)) &&
                  serial_.setFlowControl(QSerialPort::NoFlowControl);
  busy_ = false;
  if (ok) return std::nullopt;
  const QString why = serial_.errorString();
  serial_.clearError();
  return Fail(errc::kInvalidPropertyValue, "Serial port " + devicePath_ +
                                               " refused the line settings \"" + settings +
                                               "\": " + why.toStdString());
}

Status QtSerialPort::SetPortOpen(bool open) {
  EndReturnWatch();
  if (open == open_) return std::nullopt;
  if (!open) {
    Close();
    emit changed("port " + std::to_string(port_) + " closed");
    return std::nullopt;
  }
  const PortPath where = PathFor(port_);
  Status failed = Open(where);
  // Port N is /dev/ttyS(N-1) only for want of its comN entry, which the operator may well have
  // meant to make: said once with each opening, whether it worked or not.
  const std::string fallback = deviceOverride_.empty() ? where.FallbackReason(deviceDir_) : "";
  const std::string port = "port " + std::to_string(port_);
  if (failed) {
    if (!fallback.empty()) failed->description += " (" + fallback + ")";
    openFailure_ = failed->description;
    emit changed(port + " could not be opened: " + openFailure_);
  } else {
    openFailure_.clear();
    std::string device = devicePath_;
    if (openedThrough_.isLink) device += " (link " + openedThrough_.path + ")";
    emit changed(port + " opened: " + device + ", " + settings_);
    if (!fallback.empty()) emit trouble(port + " opened " + devicePath_ + ": " + fallback);
  }
  return failed;
}

std::string QtSerialPort::Where() const {
  if (!openedThrough_.isLink) return devicePath_;
  return devicePath_ + ", link " + openedThrough_.path;
}

// Why QSerialPort could not open `path`, in the operator's words; clears the port's error.
Error QtSerialPort::OpenFailure(const std::string& path) {
  const QSerialPort::SerialPortError error = serial_.error();
  const QString why = serial_.errorString();
  serial_.clearError();
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return Fail(errc::kPortNotAvailable, "Serial port " + path + " not found");
    case QSerialPort::PermissionError:
      // Qt reports a device held by someone else (its lock file, TIOCEXCL) the same way as a
      // device we may not open at all.
      if (NoPermissionFor(path))
        return Fail(errc::kPortNotAvailable,
                    "No permission to open serial port " + path + ": " + PermissionAdviceFor(path));
      return Fail(errc::kPortInUse, "Serial port " + path + " is in use by another program");
    default:
      return Fail(errc::kPortNotAvailable,
                  "Serial port " + path + " could not be opened: " + why.toStdString());
  }
}

Status QtSerialPort::Open(const PortPath& where) {
  // A line lost a moment ago may still wait for its queued close.
  if (serial_.isOpen()) serial_.close();
  ++generation_;
  lastRefusal_ = DeviceRefusal::None;

  const std::string& path = where.device;
  // Looked at before anything of the terminal is changed.
  if (const DeviceCheck check = CheckSerialDevice(path); check.refusal != DeviceRefusal::None) {
    lastRefusal_ = check.refusal;
    return Fail(errc::kPortNotAvailable, check.words);
  }
  serial_.setPortName(QtName(path));
  devicePath_ = path;
  openedThrough_ = where;
  // On a closed QSerialPort these only record the values; open() applies them.
  if (auto failure = Apply(settings_)) return failure;

  busy_ = true;
  const bool opened = serial_.open(QIODevice::ReadWrite);
  busy_ = false;
  if (!opened) return OpenFailure(path);

  // TIOCEXCL does not stop root, and Qt's lock file does not stop programs that ignore lock
  // files; an flock on the device itself covers both, and is what the other programs take.
  if (!LockOpenDevice(serial_.handle())) {
    serial_.close();
    return Fail(errc::kPortInUse, "Serial port " + path + " is in use by another program");
  }

  buffer_.clear();
  head_ = 0;
  burstsSeen_ = false;
  notificationPending_ = false;
  changedSinceNotification_ = false;
  open_ = true;
  // Bytes may already wait in the driver; they are notified from the event loop, not inside
  // this call.
  TakeReceived(true);
  return std::nullopt;
}

void QtSerialPort::Close() {
  qint64 unsent = 0;
  if (open_ && !Drain(unsent)) {
    emit trouble("port " + std::to_string(port_) + " (" + Where() + ") closed with " +
                 std::to_string(unsent) + (unsent == 1 ? " byte" : " bytes") +
                 " written but not sent: the line did not take them in time");
  }
  if (serial_.isOpen()) serial_.close();
  serial_.clearError();
  open_ = false;
  buffer_.clear();
  head_ = 0;
}

// The one wait on the program's thread, and only at a close: every byte the console has written
// (and logged as sent) must be on the line before the port goes. QSerialPort sends its queue from
// the event loop, which may not run again; what the driver holds still has to cross the wire.
bool QtSerialPort::Drain(qint64& unsent) {
  if (!serial_.isOpen()) return true;
  const auto driverQueue = [this]() -> qint64 {
#ifdef Q_OS_UNIX
    int queued = 0;
    if (::ioctl(serial_.handle(), TIOCOUTQ, &queued) == 0 && queued > 0) return queued;
#endif
    return 0;
  };
  const qint64 pending = serial_.bytesToWrite() + driverQueue();
  if (pending == 0) return true;
  const qint64 allowed =
      pending * BitsPerByte(settings_) * 1000 / BaudOf(settings_) + kDrainMarginMs;
  QElapsedTimer elapsed;
  elapsed.start();
  // A line that fails meanwhile is told as bytes not sent, not as a loss.
  busy_ = true;
  while (serial_.bytesToWrite() > 0 && elapsed.elapsed() < allowed) {
    if (!serial_.waitForBytesWritten(static_cast<int>(allowed - elapsed.elapsed()))) break;
  }
  while (serial_.bytesToWrite() == 0 && driverQueue() > 0 && elapsed.elapsed() < allowed)
    QThread::msleep(1);
  busy_ = false;
  unsent = serial_.bytesToWrite() + driverQueue();
  return unsent == 0;
}

Status QtSerialPort::Output(std::string_view bytes) {
  if (!open_) return Fail(errc::kPortNotOpen, QStringLiteral("Port is not open"));
  if (bytes.empty()) return std::nullopt;
  // QSerialPort queues what the driver cannot take at once and sends it from the event loop.
  const qint64 written = serial_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (written == static_cast<qint64>(bytes.size())) return std::nullopt;
  return Fail(errc::kLineLost, "Writing to serial port " + devicePath_ +
                                   " failed: " + serial_.errorString().toStdString());
}

Expected<std::string> QtSerialPort::Input() {
  if (!open_) return Fail(errc::kPortNotOpen, QStringLiteral("Port is not open"));
  if (Unread() == 0) return std::string();
  const char byte = buffer_.at(head_++);
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= kCompactAfter && head_ * 2 >= buffer_.size()) {
    buffer_.remove(0, head_);
    head_ = 0;
  }
  changedSinceNotification_ = true;
  // Inside a delivery the next notification follows from it directly, or, when the handler
  // waits, from its wait (OnLoopAboutToBlock): nothing is posted for a byte read.
  if (delivering_ == 0) ScheduleNotification();
  return std::string(1, byte);
}

Expected<int> QtSerialPort::InBufferCount() const {
  if (!open_) return Fail(errc::kPortNotOpen, QStringLiteral("Port is not open"));
  counting_ = true;
  return Unread();
}

void QtSerialPort::OnReadyRead() {
  if (!open_) {
    serial_.readAll();
    return;
  }
  // Inside a gathering what QSerialPort has read stays there until the window ends.
  if (gatherTimer_.isActive() && !counting_) return;
  TakeReceived(!counting_, false);
  // QSerialPort's read handler is the event loop's own turn: what it read is notified here,
  // without a turn of its own, unless a delivery is already under way (in a handler's wait, see
  // OnLoopAboutToBlock) or on its way.
  if (delivering_ == 0 && !notificationPending_) {
    if (changedSinceNotification_) DeliverNotification();
  } else {
    ScheduleNotification();
  }
}

QSocketNotifier* QtSerialPort::SerialReadNotifier() const {
  if (!serial_.isOpen()) return nullptr;
  for (QSocketNotifier* notifier :
       serial_.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
    if (notifier->type() == QSocketNotifier::Read && notifier->socket() == serial_.handle() &&
        notifier->isEnabled())
      return notifier;
  }
  return nullptr;
}

void QtSerialPort::TakeReceived(bool gather, bool schedule) {
  const QByteArray received = serial_.readAll();
  if (received.isEmpty()) return;
  if (received.size() <= kLoneBytes) burstsSeen_ = false;
  if (gather && gatherTimer_.interval() > 0 && received.size() < kGatherBelow && !burstsSeen_) {
    // QSerialPort's own read notifier, stopped, lets the line gather without a single wake-up;
    // where there is none to be found, a read buffer of one byte stops QSerialPort after the
    // first byte that comes.
    heldNotifier_ = SerialReadNotifier();
    if (heldNotifier_)
      heldNotifier_->setEnabled(false);
    else
      serial_.setReadBufferSize(1);
    gatherTimer_.start();
  } else {
    StopGathering();
  }
  buffer_.append(received);
  changedSinceNotification_ = true;
  if (schedule) ScheduleNotification();
}

void QtSerialPort::StopGathering() {
  gatherTimer_.stop();
  serial_.setReadBufferSize(0);
  // Only the notifier it stopped, and only on the line it belongs to: a port closed meanwhile
  // took its notifier with it, and a reopened one has a working notifier of its own.
  if (heldNotifier_ && serial_.isOpen() && heldNotifier_->socket() == serial_.handle())
    heldNotifier_->setEnabled(true);
  heldNotifier_ = nullptr;
}

void QtSerialPort::EndGathering() {
  // QSerialPort reads again: what waits in the driver comes with its next readyRead, which
  // opens the next gathering.
  StopGathering();
  if (!open_) return;
  // Nothing came while it was open: the line hands its bytes on in bursts (a UART's receive
  // FIFO, a USB adapter's latency timer), each already gathered, and a gathering after each
  // would only wake the program once more for nothing.
  burstsSeen_ = serial_.bytesAvailable() == 0 && DriverUnread() == 0;
  // A byte that stopped it (with the one-byte read buffer) goes first; when nothing follows it
  // there is no readyRead to bring it.
  if (serial_.bytesAvailable() > 0) TakeReceived(false, false);
  // This is the event loop's own turn (a timer's), not QSerialPort's read handler: what was
  // gathered is notified here, without a turn of its own.
  if (!notificationPending_ && changedSinceNotification_) DeliverNotification();
}

qint64 QtSerialPort::DriverUnread() const {
#ifdef Q_OS_UNIX
  // While the notifier is stopped QSerialPort reads nothing: what came waits in the driver.
  int unread = 0;
  if (serial_.isOpen() && ::ioctl(serial_.handle(), FIONREAD, &unread) == 0) return unread;
#endif
  return 0;
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
  // Refusals of our own calls are read back and reported by those calls.
  if (error == QSerialPort::NoError || busy_) return;
  const QString why = serial_.errorString();
  serial_.clearError();
  // A dead line repeats its error on every pass of the loop; only the first one counts. The
  // other codes (a refused modem-line request, say) leave the line working.
  if (!open_ || !LosesLine(error)) return;
  // A pulled adapter or a closed pseudo-terminal takes its device node with it, and a failed
  // read says less than that.
  LoseLine(PathExists(devicePath_) ? LossReason(error, why).toStdString()
                                   : std::string("the device disappeared"));
}

void QtSerialPort::LoseLine(const std::string& why) {
  open_ = false;
  buffer_.clear();
  head_ = 0;
  watchAfterLoss_ = true;
  const std::string description =
      "port " + std::to_string(port_) + " (" + Where() + ") lost: " + why;
  // Not closed here: QSerialPort is still inside its own read or write handler. Until the queued
  // close runs, the repeated errors of a dead pseudo-terminal find the port already given up.
  QMetaObject::invokeMethod(
      this,
      [this, generation = generation_, description] {
        if (generation != generation_) return;  // reopened meanwhile
        if (serial_.isOpen()) serial_.close();
        serial_.clearError();
        // Before the signal, so that a handler that closes or reopens the port ends the watch.
        if (watchAfterLoss_ && returnWatchMs_ > 0) {
          connect(&returnWatch_, &QTimer::timeout, this, &QtSerialPort::CheckReturn,
                  Qt::UniqueConnection);
          watchRefusalTold_ = false;
          returnWatch_.start(returnWatchMs_);
        }
        watchAfterLoss_ = false;
        emit lineLost(description);
      },
      Qt::QueuedConnection);
}

void QtSerialPort::EndReturnWatch() {
  watchAfterLoss_ = false;
  returnWatch_.stop();
}

// A timer tick, from whatever event loop runs: the main one, a wait of the model's, or a modal
// dialog's. Opening the port is safe in any of them: to the model the port was closed, and a
// wait that sent into the closed port runs out as it would have.
void QtSerialPort::CheckReturn() {
  PortPath where = PathFor(port_);
  // The way the line was found is the only way it comes back: without its comN entry the port
  // number would lead to /dev/ttyS(N-1), which is some other line.
  if (openedThrough_.isEntry != where.isEntry) return;
  if (!where.isEntry) where = openedThrough_;
  // A stat or two while the device stays away: no open attempts on a path that is not there.
  if (!PathExists(where.device)) return;
  // There but not usable yet (busy, permission): look again next time.
  if (Status refused = Open(where)) {
    if (!watchRefusalTold_ && lastRefusal_ == DeviceRefusal::SessionTerminal) {
      watchRefusalTold_ = true;
      emit trouble("port " + std::to_string(port_) + " not reopened: " + refused->description +
                   "; still waiting for the line");
    }
    return;
  }
  returnWatch_.stop();
  emit lineBack("port " + std::to_string(port_) + " (" + Where() + ") back: reopened at " +
                settings_);
}

// OnComm, one byte per notification. A notification is posted when bytes wait, none is pending
// and something changed since the last one was delivered: bytes arrived, or a read took one. A
// handler that takes a byte each time is therefore called once per byte; one that returns
// without reading (the decoder during a status query, which reads the reply itself) is not
// called again for the same bytes in a tight loop. Bytes it left are offered again when new ones
// arrive, when anyone reads, or when the reader says it is ready for them (NotifyUnread), so a
// status query that timed out with bytes in the buffer hands them to the decoder as it ends.
//
// A notification comes from the event loop, never as a call from inside Input or SetPortOpen:
// QSerialPort's read handler (readyRead) and the end of a gathering, each a turn of the loop's
// own, deliver at once.
// Notifications for bytes that wait are batched behind that one turn (see DeliverNotification);
// each is still one call per byte. A handler's read posts nothing: the delivery goes on with the
// next byte when the handler returns, and when the handler waits in DispatchPendingEvents (the
// vend flash) the next notification is delivered as that wait is about to sleep, so the
// following byte is still seen nested inside it. An event is posted only when a delivery has
// run its time out with bytes left, or for bytes that come to a reader that counts them.
void QtSerialPort::ScheduleNotification() {
  if (!open_ || Unread() == 0 || notificationPending_ || !changedSinceNotification_) return;
  notificationPending_ = true;
  QMetaObject::invokeMethod(this, &QtSerialPort::DeliverNotification, Qt::QueuedConnection);
}

void QtSerialPort::DeliverNotification() {
  notificationPending_ = false;
  // A round trip through the event loop per byte would cap a flood at some tens of thousands
  // of bytes a second; so while the handler keeps taking bytes, the next notifications follow
  // here directly, for a few milliseconds at most before the loop gets its turn again.
  // The clock is read every few bytes only: a read of it costs about as much as decoding one.
  constexpr int kBytesPerLook = 16;
  QElapsedTimer batch;
  batch.start();
  for (int delivered = 1;; ++delivered) {
    // Someone else (a status query) may have taken the bytes since this was posted; an empty
    // notification would read as a received 0.
    if (!open_ || Unread() == 0) return;
    changedSinceNotification_ = false;
    commEvent_ = kCommEventReceive;
    ++delivering_;
    RaiseOnComm();
    --delivering_;
    if (!changedSinceNotification_) break;
    if (delivered % kBytesPerLook == 0 && batch.elapsed() >= kBatchBudgetMs) break;
  }
  ScheduleNotification();
}

void QtSerialPort::OnLoopAboutToBlock() {
  if (delivering_ == 0) return;
  // A delivery from QSerialPort's read handler waits inside it, where QSerialPort goes on
  // reading but says nothing of it (it never raises readyRead inside its own): what it has read
  // is taken here, as its readyRead would have, unless a gathering holds it.
  if (open_ && serial_.bytesAvailable() > 0 && (!gatherTimer_.isActive() || counting_))
    TakeReceived(!counting_, false);
  // The handler below waits (the vend flash): the bytes behind its own are notified here, as
  // the loop is about to sleep, in the turn that brought them, and nothing is posted for them.
  if (!notificationPending_ && changedSinceNotification_) DeliverNotification();
}

void QtSerialPort::NotifyUnread() {
  counting_ = false;
  changedSinceNotification_ = true;
  ScheduleNotification();
}

}  // namespace vc
