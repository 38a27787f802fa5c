/*
 * Adds SIGPIPE and SIGXFSZ to the calling thread's mask with SIG_BLOCK, keeping signals it already
 * blocked.
 */
#include "platform/os/ThreadSignals.h"

#include <pthread.h>
#include <signal.h>

namespace kx::platform {

void BlockWriteSignalsOnThisThread() {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  sigaddset(&blocked, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

}  // namespace kx::platform
