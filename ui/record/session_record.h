#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <string_view>

#include "link/monitor_log.h"
#include "ui/record/record_line.h"

namespace vc {

// The record of a session kept with --log FILE: every line the Serial I/O Monitor gains, oldest
// first, and notes ("# ...") of what the monitor does not show, each after the local time to
// the millisecond (see RecordLineFormat).
//
// Lines gather in memory and go to the file together on the next pass of the event loop, so
// they are there before the monitor, which shows new lines in batches, can show them, and a
// flood costs a write per batch rather than per line. Whatever is left goes when the record is
// destroyed. A write that fails is reported once on standard error; from then on the console
// goes on without a record.
class SessionRecord : public QObject, public MonitorLog::LineListener {
 public:
  struct Opened {
    std::unique_ptr<SessionRecord> record;
    std::string error;  // why the file could not be opened, when `record` is null
  };
  // Opens `path` for appending; what it already holds stays. Needs no application object.
  [[nodiscard]] static Opened Open(const std::string& path);

  ~SessionRecord() override;
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  const std::string& Path() const { return path_; }

  // A line the monitor has gained.
  void LineLogged(std::string_view line) override;
  // Something the monitor does not show; written as "# " + text.
  void Note(std::string_view text);
  // Writes what has gathered now.
  void Flush();
  // False once a write has failed.
  bool Writing() const { return fd_ >= 0; }

 private:
  SessionRecord(std::string path, int fd);
  void Add(std::string_view text);
  void Fail(int errorNumber);

  std::string path_;
  int fd_ = -1;
  std::string pending_;
  bool flushQueued_ = false;
  RecordLineFormat format_;
};

}  // namespace vc
