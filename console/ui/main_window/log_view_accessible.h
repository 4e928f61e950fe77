#pragma once

namespace vc {

// Makes the Serial I/O Monitor readable to screen readers and to any tool that reads the window
// through accessibility: its text, line by line, the caret and the selection, and edits through
// the same path as the operator's keys. Idempotent.
void InstallLogViewAccessibility();

}  // namespace vc
