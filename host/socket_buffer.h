#pragma once

namespace vc {

// The room the socket `fd` has for its outgoing bytes, as the system counts it, or -1 when `fd`
// is no socket.
int SendBufferSize(int fd);

// Lets the socket `fd` hold at least `bytes` on their way out before a write has to wait for the
// peer, as far as the system lets a program without privileges (net.core.wmem_max). The room in
// effect after, as the system counts it (Linux counts its own bookkeeping in, twice what was
// asked), or -1 when `fd` is no socket. A socket that holds `bytes` already is left alone.
int WidenSendBuffer(int fd, int bytes);

}  // namespace vc
