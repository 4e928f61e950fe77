#pragma once

namespace vc {

// Standard error carries the console's own lines only. Qt's notes to developers (a platform
// plugin's "does not support propagateSizeHints()", QStandardPaths guessing a runtime folder)
// mean nothing to an operator and hide the lines that do; Qt's critical and fatal messages
// still come through, as the console's. VC_QT_MESSAGES=1 in the environment lets every message
// through as Qt writes it, for whoever works on the console itself.
void KeepQtNotesOffStandardError();

}  // namespace vc
