#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vc {

// Text bound for a file descriptor (standard output, a record), written by a thread of its own,
// so that a reader who stops reading (a pager, a FIFO, a terminal on hold) never holds back a
// byte on the line or the program's event loop. What waits beyond kMostWaiting is left out, and
// said once on standard error. A write that fails is said once on standard error; the text is
// dropped from then on.
class BackgroundWriter {
 public:
  static constexpr std::size_t kMostWaiting = 64u << 20;

  // `program` names itself in its messages ("validator-tap"); `name` says what the descriptor
  // is in them ("standard output", "the session record FILE"); `goesOn` what the program does
  // once a write has failed ("the tap goes on passing bytes without it"). `ownsFd`: closed when
  // the writer goes. `readerMayGo`: a reader that goes away (`| head -1`) is no failure to tell
  // of; what it would have read is dropped.
  BackgroundWriter(int fd, std::string program, std::string name, std::string goesOn, bool ownsFd,
                   bool readerMayGo = false);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Never blocks beyond a lock the thread holds only to take the text.
  void Append(std::string_view text);
  // Waits up to `bound` for everything appended to be written; false when it was not.
  bool Drain(std::chrono::milliseconds bound);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vc
