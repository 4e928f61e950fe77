#pragma once

namespace vc {

// SIGINT, SIGTERM and SIGHUP turned into a byte (the signal's number) on a pipe, so that a poll
// loop sees them among its descriptors; SIGPIPE is ignored, so that a reader of standard output
// that goes away fails a write instead of ending the program. For programs that run their own
// poll loop; one per process. False when the pipe cannot be made.
[[nodiscard]] bool InstallSignalPipe();

// The end to poll for POLLIN and read a signal's number from; -1 before InstallSignalPipe.
[[nodiscard]] int SignalPipeReadEnd();

}  // namespace vc
