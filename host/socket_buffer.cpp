#include "host/socket_buffer.h"

#include <sys/socket.h>

namespace vc {

int SendBufferSize(int fd) {
  int size = 0;
  socklen_t length = sizeof size;
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) return -1;
  return size;
}

int WidenSendBuffer(int fd, int bytes) {
  const int before = SendBufferSize(fd);
  if (before < 0 || before >= bytes) return before;
  // Above wmem_max the system quietly takes wmem_max; a failure leaves the room as it was.
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  return SendBufferSize(fd);
}

}  // namespace vc
