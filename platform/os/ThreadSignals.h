// platform/os/ThreadSignals.h — signals that a thread of the library's own
// must not receive.
#pragma once

namespace kx::platform {

// Blocks SIGPIPE and SIGXFSZ for the calling thread: a write to a closed pipe
// (a standard output nobody reads any more) or past the file-size limit then
// fails with EPIPE or EFBIG instead of ending the process.
void BlockWriteSignalsOnThisThread();

}  // namespace kx::platform
