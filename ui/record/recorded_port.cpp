/*
 * Compares the wrapped port's state before and after a change and words the difference as a note;
 * the wrapped port's own status goes back to the caller either way.
 */
#include "ui/record/recorded_port.h"

#include <utility>

namespace vc {

RecordedPort::RecordedPort(SerialPort& port, std::function<std::string(int16_t)> describe)
    : port_(port), describe_(std::move(describe)) {
  // The lambda keeps `this`, so the wrapped port must raise no event once this object is gone.
  port_.SetOnComm([this] { RaiseOnComm(); });
}

Status RecordedPort::SetSettings(const std::string& settings) {
  const bool open = port_.PortOpen();
  const std::string before = port_.Settings();
  Status failed = port_.SetSettings(settings);
  // Settings on a closed port show with its next opening.
  if (!open) return failed;
  if (failed)
    Note(Named() + " refused the settings " + settings + ": " + failed->description);
  else if (port_.Settings() != before)
    Note(Named() + " settings now " + port_.Settings());
  return failed;
}

Status RecordedPort::SetPortOpen(bool open) {
  const bool was = port_.PortOpen();
  Status failed = port_.SetPortOpen(open);
  // Opening a port that is already open notes nothing and leaves the last failure text as it was.
  if (open && !was) {
    if (failed) {
      openFailure_ = failed->description;
      Note(Named() + " could not be opened: " + openFailure_);
    } else {
      openFailure_.clear();
      Note(Named() + " opened: " + (describe_ ? describe_(port_.CommPort()) : std::string()) +
           ", " + port_.Settings());
    }
  } else if (!open && was && !port_.PortOpen()) {
    Note(Named() + " closed");
  }
  return failed;
}

}  // namespace vc
