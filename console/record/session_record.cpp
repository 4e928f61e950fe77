#include "console/record/session_record.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/record_target.h"
#include "protocol/printable.h"

namespace vc {
namespace {

// Past this much the lines go to the file at once, whether or not the event loop gets a turn.
constexpr std::size_t kMostPending = 1 << 20;
// Written lines are taken off the front of the queue once this many bytes have gone.
constexpr std::size_t kCompactAfter = 64 * 1024;

std::size_t LineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

SessionRecord::Opened SessionRecord::Open(const std::string& path) {
  Opened opened;
  // A pipe is never waited on: the event loop hears when it takes more.
  const RecordTarget target = OpenRecordTarget(path, RecordWrites::NeverWait);
  if (target.fd < 0) {
    opened.error = target.error;
    return opened;
  }
  opened.record.reset(new SessionRecord(path, target.fd, target.pipe));
  return opened;
}

SessionRecord::SessionRecord(std::string path, int fd, bool pipe)
    : path_(std::move(path)), fd_(fd), pipe_(pipe) {}

SessionRecord::~SessionRecord() {
  EndWithin(kEndWait);
  if (fd_ >= 0) ::close(fd_);
}

void SessionRecord::LineLogged(std::string_view line) { Add(line); }

void SessionRecord::Note(std::string_view text) { Add(NoteText(text)); }

void SessionRecord::Add(std::string_view text) {
  if (fd_ < 0) return;
  if (dropped_ > 0) {
    ++dropped_;
    return;
  }
  if (pipe_ && Unsent() >= kPipeQueueBytes) {
    // The reader may have made room since the last pass of the event loop.
    Flush();
    if (fd_ < 0) return;
    if (Unsent() >= kPipeQueueBytes) {
      dropped_ = 1;
      std::fprintf(stderr,
                   "validator-console: the reader of the session record %s falls behind; lines "
                   "are left out of it until it catches up\n",
                   Printable(path_).c_str());
      return;
    }
  }
  format_.Append(pending_, RecordLineFormat::Clock::now(), text);
  if (Unsent() >= kMostPending) return Flush();
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushQueued_ = false;
        Flush();
      },
      Qt::QueuedConnection);
}

void SessionRecord::Flush() {
  if (!WriteQueue() || Unsent() > 0) return;
  if (dropped_ == 0) return;
  // The reader has caught up: the gap is told where it is.
  const std::size_t dropped = dropped_;
  dropped_ = 0;
  format_.Append(pending_, RecordLineFormat::Clock::now(),
                 NoteText(std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
                          " left out: the reader of the record fell behind"));
  WriteQueue();
}

bool SessionRecord::WriteQueue() {
  while (fd_ >= 0 && Unsent() > 0) {
    const ssize_t written = ::write(fd_, pending_.data() + sent_, Unsent());
    if (written > 0) {
      sent_ += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitForReader(true);
      // Whole lines that have gone leave the queue; a line partly written stays at its front.
      if (sent_ >= kCompactAfter) {
        const std::size_t lineStart = pending_.rfind('\n', sent_ - 1) + 1;
        pending_.erase(0, lineStart);
        sent_ -= lineStart;
      }
      return true;
    } else {
      Fail(written < 0 ? errno : ENOSPC);
      return false;
    }
  }
  if (fd_ < 0) return false;
  pending_.clear();
  sent_ = 0;
  WaitForReader(false);
  return true;
}

void SessionRecord::WaitForReader(bool wait) {
  if (!wait || ending_) {
    if (writable_) writable_->setEnabled(false);
    return;
  }
  if (!writable_) {
    writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(writable_, &QSocketNotifier::activated, this, [this] { Flush(); });
  }
  writable_->setEnabled(true);
}

void SessionRecord::EndWithin(std::chrono::milliseconds wait) {
  // The event loop may be gone: from here on the pipe is waited on here.
  ending_ = true;
  if (writable_) writable_->setEnabled(false);
  Flush();
  if (fd_ < 0 || (Unsent() == 0 && dropped_ == 0)) return;
  // Only a pipe is ever left with a queue: its reader gets a bounded chance to take it.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (fd_ >= 0 && (Unsent() > 0 || dropped_ > 0)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    Flush();
  }
  if (fd_ < 0 || (Unsent() == 0 && dropped_ == 0)) return;
  const std::size_t lost = LineCount(std::string_view(pending_).substr(sent_)) + dropped_;
  std::fprintf(stderr,
               "validator-console: the reader of the session record %s did not take its last "
               "%zu line%s\n",
               Printable(path_).c_str(), lost, lost == 1 ? "" : "s");
}

void SessionRecord::Fail(int errorNumber) {
  // A regular file keeps whole lines only: what went of the line being written is cut off again.
  if (!pipe_ && sent_ > 0 && pending_[sent_ - 1] != '\n')
    CutBackToWholeLine(fd_, sent_ - (pending_.rfind('\n', sent_ - 1) + 1));
  std::fprintf(stderr,
               "validator-console: writing the session record %s failed (%s); the console goes "
               "on without it\n",
               Printable(path_).c_str(), std::strerror(errorNumber));
  // Fail may run inside the notifier's own signal.
  if (writable_) {
    writable_->setEnabled(false);
    writable_->deleteLater();
    writable_ = nullptr;
  }
  ::close(fd_);
  fd_ = -1;
  pending_.clear();
  sent_ = 0;
  dropped_ = 0;
}

}  // namespace vc
