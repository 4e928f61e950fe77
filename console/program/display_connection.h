#pragma once

namespace vc {

// While bytes stream in, each batch sends the monitor's pixels to the X server over the
// connection, some 200 KB at line rate. The system's default room for a socket's outgoing bytes
// holds about that much, so a batch's writes filled it and waited for the server to take them,
// a wake-up or two a batch; with room for a few batches they go out at once. Nothing on any
// other platform, or before the application connects to its display.
void WidenDisplayConnection();

}  // namespace vc
