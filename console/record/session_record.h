#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "console/monitor/monitor_log.h"
#include "protocol/record_line.h"

class QSocketNotifier;

namespace vc {

// The record of a session kept with --log FILE: every line the Serial I/O Monitor gains, oldest
// first, and notes ("# ...") of what the monitor does not show, each after the local time to
// the millisecond (see RecordLineFormat).
//
// It goes to a regular file (appended to), /dev/null, or a pipe (a FIFO, a shell's >(...),
// /dev/stdout on a pipe); anything else, a terminal or a serial device above all, is refused
// unwritten, so the record can never send text down a line. Nothing here ever blocks: lines
// gather in memory and go out together on the next pass of the event loop, so they are there
// before the monitor, which shows new lines in batches, can show them, and a flood costs a write
// per batch rather than per line. A pipe is written without waiting: what its reader has not
// taken yet waits in a queue of kPipeQueueBytes; past that, lines are dropped (said once on
// standard error) and their count goes into the record as a note once the reader has caught up.
// Whatever is left goes when the record is destroyed, a pipe's within kEndWait. A write that
// fails is reported once on standard error; a regular file is cut back to its last whole line,
// and from then on the console goes on without a record.
class SessionRecord : public QObject, public MonitorLog::LineListener {
 public:
  // What a pipe's reader may fall behind by before lines are dropped.
  static constexpr std::size_t kPipeQueueBytes = std::size_t{1} << 20;
  // How long the end waits for a pipe's reader to take what is left.
  static constexpr std::chrono::milliseconds kEndWait{2000};

  struct Opened {
    std::unique_ptr<SessionRecord> record;
    std::string error;  // why the file could not be opened, when `record` is null
  };
  // Opens `path` (bytes, as given) for appending; what it already holds stays. Needs no
  // application object.
  [[nodiscard]] static Opened Open(const std::string& path);

  ~SessionRecord() override;
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  const std::string& Path() const { return path_; }

  // A line the monitor has gained.
  void LineLogged(std::string_view line) override;
  // Something the monitor does not show; written as "# " + text.
  void Note(std::string_view text);
  // Writes what has gathered and the file or pipe takes now.
  void Flush();

 private:
  SessionRecord(std::string path, int fd, bool pipe);
  void Add(std::string_view text);
  std::size_t Unsent() const { return pending_.size() - sent_; }
  // Writes the queue until it is empty or the pipe is full; false once the record has failed.
  bool WriteQueue();
  void WaitForReader(bool wait);
  void EndWithin(std::chrono::milliseconds wait);
  void Fail(int errorNumber);

  std::string path_;
  int fd_ = -1;
  bool pipe_ = false;
  // Whole lines; the first `sent_` bytes have been written.
  std::string pending_;
  std::size_t sent_ = 0;
  bool flushQueued_ = false;
  // The record is going: nothing waits for the event loop any more.
  bool ending_ = false;
  // Lines dropped since the pipe's queue filled up; 0 while none are.
  std::size_t dropped_ = 0;
  // A pipe that is full is written again when it has room.
  QSocketNotifier* writable_ = nullptr;
  RecordLineFormat format_;
};

}  // namespace vc
