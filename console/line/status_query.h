#pragma once

#include "console/line/console_surface.h"
#include "console/line/line_core.h"

namespace vc {

// Sends 182 and waits up to a second for the four-byte reply, then applies it to the check boxes
// and logs it (unless silent), or logs the timeout.
void GetStatus(LineCore& core, ConsoleSurface& surface, bool silent);

}  // namespace vc
