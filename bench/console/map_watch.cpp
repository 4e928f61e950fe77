/*
 * Reports when a given process first gets a window onto an X display. The constructor subscribes
 * to the root window's map notices, so it has to run before the process is launched. Wait then
 * drains the event queue, matches windows to the process through PidOf, and serves the line
 * between polls.
 */
#include "bench/console/map_watch.h"

#ifdef VC_BENCH_X11

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "bench/console/common.h"

namespace vc::bench {
namespace {

// A window can vanish between its map notice and the property query; Xlib's default handler would
// end the program on that error.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

MapWatch::MapWatch(const std::string& display) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) Die("cannot open display " + display);
  XSetErrorHandler(IgnoreXError);
  XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
  netWmPid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
  XSync(dpy_, False);
}

MapWatch::~MapWatch() { XCloseDisplay(dpy_); }

std::optional<MapWatch::Mapped> MapWatch::Wait(pid_t pid, uint64_t timeout, Pty* line,
                                               const std::function<bool()>& alive) {
  const uint64_t deadline = NowNs() + timeout;
  while (NowNs() < deadline && alive()) {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != MapNotify || ev.xmap.override_redirect) continue;
      // Read before PidOf, whose round trip to the server would otherwise be counted in the
      // result.
      const uint64_t when = NowNs();
      if (PidOf(ev.xmap.window) == pid) return Mapped{ev.xmap.window, when};
    }
    if (line) line->Service();
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    if (line) {
      pollfd both[2] = {p, {line->master(), POLLIN, 0}};
      ::poll(both, 2, 5);
    } else {
      ::poll(&p, 1, 5);
    }
  }
  return std::nullopt;
}

long MapWatch::PidOf(unsigned long window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy_, window, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32) {
    // Xlib returns format 32 items as longs, even where a long has 64 bits.
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

}  // namespace vc::bench

#endif
