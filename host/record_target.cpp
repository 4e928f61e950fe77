#include "host/record_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vc {
namespace {

constexpr const char* kWhereARecordGoes = "; a record goes to a regular file, /dev/null or a pipe";

bool IsDevNull(const struct stat& facts) {
  struct stat null {};
  return S_ISCHR(facts.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         facts.st_rdev == null.st_rdev;
}

// Why a record may not go to what `facts` describe; empty when it may.
std::string Refusal(const struct stat& facts) {
  if (S_ISREG(facts.st_mode) || S_ISFIFO(facts.st_mode) || IsDevNull(facts)) return {};
  if (S_ISDIR(facts.st_mode)) return std::strerror(EISDIR);
  if (S_ISCHR(facts.st_mode))
    return std::string("it is a device (a terminal or a serial line, say), not a file") +
           kWhereARecordGoes;
  if (S_ISBLK(facts.st_mode)) return std::string("it is a block device") + kWhereARecordGoes;
  if (S_ISSOCK(facts.st_mode)) return std::string("it is a socket") + kWhereARecordGoes;
  return std::string("it is no file") + kWhereARecordGoes;
}

// The descriptor of standard output or error when `facts` is the same regular file: the record
// then shares its offset, so that neither overwrites what the other wrote (a shell's `>` opens
// a file without appending). -1 otherwise.
int StandardStreamOn(const struct stat& facts) {
  if (!S_ISREG(facts.st_mode)) return -1;
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat other {};
    if (::fstat(stream, &other) == 0 && other.st_dev == facts.st_dev &&
        other.st_ino == facts.st_ino)
      return stream;
  }
  return -1;
}

}  // namespace

RecordTarget OpenRecordTarget(const std::string& path, RecordWrites writes) {
  RecordTarget target;
  if (path.empty()) {
    target.error = "no file named";
    return target;
  }
  // What is there is looked at before it is opened: opening a serial device already changes its
  // modem lines.
  struct stat before {};
  const bool exists = ::stat(path.c_str(), &before) == 0;
  if (!exists && errno != ENOENT) {
    target.error = std::strerror(errno);
    return target;
  }
  if (exists) {
    target.error = Refusal(before);
    if (!target.error.empty()) return target;
  }
  // O_NONBLOCK: a FIFO nobody reads fails at once instead of hanging. O_NOCTTY: should a
  // terminal take the path's place meanwhile, it does not become the program's own.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    target.error = errno == ENXIO && exists && S_ISFIFO(before.st_mode)
                       ? "it is a FIFO nobody reads yet; start its reader first"
                       : std::strerror(errno);
    return target;
  }
  // What was opened is what counts: the path may have changed since it was looked at.
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    target.error = std::strerror(errno);
    ::close(fd);
    return target;
  }
  target.error = Refusal(facts);
  if (!target.error.empty()) {
    ::close(fd);
    return target;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (writes == RecordWrites::Wait &&
      (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    target.error = std::strerror(errno);
    ::close(fd);
    return target;
  }
  target.fd = fd;
  if (const int stream = StandardStreamOn(facts); stream >= 0) {
    target.fd = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (target.fd < 0) {
      target.error = std::strerror(errno);
      return target;
    }
  }
  target.pipe = S_ISFIFO(facts.st_mode);
  return target;
}

void CutBackToWholeLine(int fd, std::size_t partial) {
  if (partial == 0) return;
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return;
  const off_t whole = facts.st_size - static_cast<off_t>(partial);
  if (whole >= 0) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, whole);
  }
}

}  // namespace vc
