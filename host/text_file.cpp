#include "host/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vc {

TextFile ReadTextFile(const std::string& path, std::size_t longest) {
  TextFile read;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    read.error = std::strerror(errno);
    return read;
  }
  if (S_ISDIR(info.st_mode)) {
    read.error = "it is a directory";
    return read;
  }
  // A file or a pipe (a shell's <(...)); a device could be a validator's own line.
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    read.error = "it is a device or a socket, not a file";
    return read;
  }
  // Without O_NONBLOCK, opening a FIFO nobody writes to would wait for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    read.error = std::strerror(errno);
    return read;
  }
  // What was opened is what counts: the name may have changed since it was looked at.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || (!S_ISREG(opened.st_mode) && !S_ISFIFO(opened.st_mode))) {
    ::close(fd);
    read.error = "it is a device or a socket, not a file";
    return read;
  }
  const bool pipe = S_ISFIFO(opened.st_mode);
  const auto deadline = std::chrono::steady_clock::now() + kPipeWait;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      read.text.append(chunk, static_cast<std::size_t>(n));
      if (read.text.size() > longest) {
        read.error = "longer than " + std::to_string(longest / 1024) + " KiB";
        break;
      }
      continue;
    }
    if (n == 0) {
      // A FIFO whose writer has not come yet reads as its end, too.
      if (pipe && read.text.empty() && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10'000);
        continue;
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 100);
      continue;
    }
    if (errno != EAGAIN)
      read.error = std::string("a read failed: ") + std::strerror(errno);
    else
      read.error =
          std::string(read.text.empty() ? "nothing came from the pipe" : "the pipe did not end") +
          " within " + std::to_string(kPipeWait.count()) + " s";
    break;
  }
  ::close(fd);
  if (read.error.empty() && read.text.empty() && pipe)
    read.error = "nothing came from the pipe within " + std::to_string(kPipeWait.count()) + " s";
  if (!read.error.empty()) read.text.clear();
  return read;
}

}  // namespace vc
