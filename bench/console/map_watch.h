#pragma once

// A watch for the first window a process maps on an X display (built with Xlib only).

#ifdef VC_BENCH_X11

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bench/console/line.h"

using Display = struct _XDisplay;

namespace vc::bench {

class MapWatch {
 public:
  // Armed before the program starts, so its first map is not missed.
  explicit MapWatch(const std::string& display);
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  struct Mapped {
    unsigned long window;
    uint64_t when;
  };

  // The first top-level window of `pid` to be mapped (there is no window manager: top-level
  // windows are the root's children). The line is served meanwhile; gives up when `alive` fails.
  std::optional<Mapped> Wait(pid_t pid, uint64_t timeout, Pty* line,
                             const std::function<bool()>& alive);

 private:
  long PidOf(unsigned long window);

  Display* dpy_ = nullptr;
  unsigned long netWmPid_ = 0;  // the atom _NET_WM_PID
};

}  // namespace vc::bench

#endif
