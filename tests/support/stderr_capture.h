#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vc::testing {

// Sends this process's standard error (descriptor 2) into a file while it lives; Text() is what
// arrived so far. The descriptor comes back when it goes.
class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/vc-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    if (file_ >= 0) ::unlink(name);
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (file_ >= 0) ::dup2(file_, 2);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    if (file_ >= 0) ::close(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t count = ::pread(file_, buffer, sizeof buffer, at);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
      at += count;
    }
    return text;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
};

}  // namespace vc::testing
