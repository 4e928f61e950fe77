// A socket given more room for its outgoing bytes takes more of them before a write would wait,
// and the room reported is the one in effect.
#include "host/socket_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vc {
namespace {

struct SocketPair {
  int ends[2] = {-1, -1};
  SocketPair() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  }
  ~SocketPair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // What one end takes, unread by the other, before a write would wait.
  long Holds() {
    const std::vector<char> chunk(16384, 'x');
    long held = 0;
    for (;;) {
      const ssize_t n = ::write(ends[0], chunk.data(), chunk.size());
      if (n < 0) return errno == EAGAIN ? held : -1;
      held += n;
    }
  }
  int Room() const { return SendBufferSize(ends[0]); }
};

TEST(SocketBuffer, AWidenedSocketTakesMoreBeforeAWriteWaits) {
  SocketPair plain;
  SocketPair widened;
  const int room = WidenSendBuffer(widened.ends[0], 1 << 20);
  EXPECT_EQ(room, widened.Room());
  EXPECT_GT(room, plain.Room());
  const long before = plain.Holds();
  const long after = widened.Holds();
  ASSERT_GT(before, 0);
  EXPECT_GT(after, before);
}

TEST(SocketBuffer, ASocketWithRoomEnoughIsLeftAlone) {
  SocketPair socket;
  const int room = socket.Room();
  EXPECT_EQ(WidenSendBuffer(socket.ends[0], room / 2), room);
  EXPECT_EQ(socket.Room(), room);
}

TEST(SocketBuffer, NoSocketHasNoRoom) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(WidenSendBuffer(pipe[1], 1 << 20), -1);
  EXPECT_EQ(WidenSendBuffer(-1, 1 << 20), -1);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

}  // namespace
}  // namespace vc
