/*
 * Appends time-stamped text to a file through a raw descriptor. Logged lines and notes share one
 * buffer through Add, so their order holds, and Flush empties it. The descriptor doubles as the
 * state: once Fail sets it to -1, Add drops new text and Flush writes nothing.
 */
#include "ui/record/session_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vc {
namespace {

// Past this much the lines go to the file at once, whether or not the event loop gets a turn.
constexpr std::size_t kMostPending = 1 << 20;

}  // namespace

SessionRecord::Opened SessionRecord::Open(const std::string& path) {
  Opened opened;
  if (path.empty()) {
    opened.error = "no file named";
    return opened;
  }
  // O_NONBLOCK only for the opening: a FIFO nobody reads fails at once instead of hanging.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    opened.error = std::strerror(errno);
    return opened;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    opened.error = std::strerror(errno);
    ::close(fd);
    return opened;
  }
  opened.record.reset(new SessionRecord(path, fd));
  return opened;
}

SessionRecord::SessionRecord(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

SessionRecord::~SessionRecord() {
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

void SessionRecord::LineLogged(std::string_view line) { Add(line); }

void SessionRecord::Note(std::string_view text) { Add(NoteText(text)); }

void SessionRecord::Add(std::string_view text) {
  if (fd_ < 0) return;
  format_.Append(pending_, RecordLineFormat::Clock::now(), text);
  // A flush from here leaves an already queued one standing; that one writes whatever has gathered
  // since, perhaps nothing.
  if (pending_.size() >= kMostPending) return Flush();
  if (flushQueued_) return;
  flushQueued_ = true;
  // With `this` as context, Qt drops the call if the record is destroyed first; the destructor
  // flushes instead.
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushQueued_ = false;
        Flush();
      },
      Qt::QueuedConnection);
}

void SessionRecord::Flush() {
  std::size_t done = 0;
  // A write may take only part: with 100 bytes pending and 60 taken, the next starts at 60 for 40.
  // Fail ends the loop through fd_.
  while (fd_ >= 0 && done < pending_.size()) {
    const ssize_t written = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno, so ENOSPC is reported for it.
      Fail(written < 0 ? errno : ENOSPC);
    }
  }
  pending_.clear();
}

void SessionRecord::Fail(int errorNumber) {
  std::fprintf(stderr,
               "validator-console: writing the session record %s failed (%s); the console goes "
               "on without it\n",
               path_.c_str(), std::strerror(errorNumber));
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vc
