#pragma once

#include <cstdint>

#include "console/platform/platform.h"
#include "console/platform/user_name.h"

class QWidget;

namespace vc {

// Shows the About box modally, centred on `owner`, and returns when it has closed.
// `osPlatform` is the platform code the main window cached at load.
void RunAboutDialog(QWidget* owner, int32_t osPlatform, SystemInfo& sysInfo, UserNameSource& users);

}  // namespace vc
