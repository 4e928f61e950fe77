#pragma once

#include <cstddef>
#include <string>

namespace vc {

// Where a session record may go, as the console's --log and the tap's --log both take it: a
// regular file, appended to; /dev/null; or a pipe (a FIFO, /dev/stdout on a pipe), which its
// reader must already hold open. Anything else is refused before it is opened (opening a serial
// device already changes its modem lines): a folder, a terminal or serial line, a block device,
// a socket.
struct RecordTarget {
  int fd = -1;  // open for appending and close-on-exec; -1 when refused
  bool pipe = false;
  // Why not, in words that follow "cannot open the session record FILE: "; empty when opened.
  std::string error;
};
// `writes`: whether a write may wait for a pipe's reader (a writer thread of its own), or fails at
// once with EAGAIN instead (an event loop, which waits for the pipe to take more).
enum class RecordWrites { Wait, NeverWait };
[[nodiscard]] RecordTarget OpenRecordTarget(const std::string& path, RecordWrites writes);

// A write into a record failed after `partial` bytes of its last line had gone: a regular file
// is cut back by them, so that it keeps whole lines only. Nothing is done to anything else.
void CutBackToWholeLine(int fd, std::size_t partial);

}  // namespace vc
