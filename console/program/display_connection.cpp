#include "console/program/display_connection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include "host/socket_buffer.h"

namespace vc {

namespace {

// A few batches of a monitor at full height.
constexpr int kDisplayConnectionRoom = 1 << 20;

}  // namespace

void WidenDisplayConnection() {
  if (!qGuiApp) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  (void)WidenSendBuffer(xcb_get_file_descriptor(x11->connection()), kDisplayConnectionRoom);
}

}  // namespace vc
