/*
 * Passes text from callers to a descriptor through one detached thread. Append adds to a buffer
 * under the mutex and wakes the thread, which takes the whole buffer, releases the lock and
 * writes. Both sides hold the shared state by shared_ptr, so it outlives whichever goes first, and
 * the last holder closes the descriptor if it is owned. After the first failed write the buffer is
 * emptied and later text is refused.
 */
#include "host/background_writer.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/record_target.h"

namespace vc {

// The mutex guards the buffer and the flags below it; the descriptor and the texts are set before
// the thread starts and stay unchanged.
struct BackgroundWriter::Shared {
  int fd = -1;
  bool ownsFd = false;
  bool readerMayGo = false;
  std::string program;
  std::string name;
  std::string goesOn;
  std::mutex mutex;
  std::condition_variable wake;     // text waiting, or the end
  std::condition_variable drained;  // nothing waiting and nothing being written
  std::string waiting;
  bool writing = false;
  bool stopping = false;
  bool failed = false;
  bool overflowSaid = false;

  ~Shared() {
    if (ownsFd && fd >= 0) close(fd);
  }

  void Run() {
    std::string batch;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !waiting.empty(); });
      // Stopping alone does not end the loop: text still waiting is written first.
      if (waiting.empty()) return;
      batch.clear();
      // The swap takes everything at once, so the lock is not held during a write that may block.
      batch.swap(waiting);
      writing = true;
      lock.unlock();
      // Only this thread sets failed, so it may read it here without the lock.
      const bool ok = failed || WriteAll(batch);
      lock.lock();
      writing = false;
      if (!ok && !failed) {
        failed = true;
        waiting.clear();
      }
      if (waiting.empty()) drained.notify_all();
    }
  }

  // `text` is whole lines; when a write fails part of the way, a file keeps whole lines only.
  bool WriteAll(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t written = write(fd, text.data() + done, text.size() - done);
      if (written > 0) {
        done += std::size_t(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        // A write that takes nothing sets no errno, so it is reported as a full device.
        const int error = written < 0 ? errno : ENOSPC;
        // If "ab\ncd\n" stops after 5 bytes, the last line end is at 2, so 5 - 3 = 2 bytes are
        // cut. With no line end before it, rfind's npos + 1 wraps to 0 and all 5 would go.
        if (done > 0 && text[done - 1] != '\n')
          CutBackToWholeLine(fd, done - (text.rfind('\n', done - 1) + 1));
        if (!(readerMayGo && error == EPIPE))
          std::fprintf(stderr, "%s: writing %s failed (%s); %s\n", program.c_str(), name.c_str(),
                       std::strerror(error), goesOn.c_str());
        return false;
      }
    }
    return true;
  }
};

BackgroundWriter::BackgroundWriter(int fd, std::string program, std::string name,
                                   std::string goesOn, bool ownsFd, bool readerMayGo)
    : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  shared_->ownsFd = ownsFd;
  shared_->readerMayGo = readerMayGo;
  shared_->program = std::move(program);
  shared_->name = std::move(name);
  shared_->goesOn = std::move(goesOn);
  // Signals are for the main thread's loop, never this one.
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits the signal mask, so signals are blocked before it starts and the
  // caller's mask is restored afterwards.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  std::thread([shared = shared_] { shared->Run(); }).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Does not wait for the thread; a caller that needs the text written calls Drain first.
BackgroundWriter::~BackgroundWriter() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
  // The thread keeps the shared part alive until it ends: a write blocked for good ends with
  // the process.
}

void BackgroundWriter::Append(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(shared_->mutex);
  if (shared_->failed) return;
  // Text that does not fit is dropped whole, never cut, so lines stay complete. The batch being
  // written is not counted.
  if (shared_->waiting.size() + text.size() > kMostWaiting) {
    if (!shared_->overflowSaid)
      std::fprintf(stderr, "%s: %s is not being read; lines are left out until it is\n",
                   shared_->program.c_str(), shared_->name.c_str());
    shared_->overflowSaid = true;
    return;
  }
  shared_->overflowSaid = false;
  // A non-empty buffer means the thread has been woken already or will see the text before it
  // waits again.
  const bool wasEmpty = shared_->waiting.empty();
  shared_->waiting.append(text);
  if (wasEmpty) shared_->wake.notify_one();
}

bool BackgroundWriter::Drain(std::chrono::milliseconds bound) {
  std::unique_lock lock(shared_->mutex);
  // The buffer is empty as soon as the thread takes it, so writing must be false as well. A
  // failure ends the wait too, since nothing more will go out.
  return shared_->drained.wait_for(lock, bound, [this] {
    return shared_->failed || (shared_->waiting.empty() && !shared_->writing);
  });
}

}  // namespace vc
