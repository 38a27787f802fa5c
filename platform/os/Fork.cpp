#include "platform/os/Fork.h"

#include <pthread.h>

namespace kx::platform {

void RunAroundFork(void (*Prepare)(), void (*Parent)(), void (*Child)()) {
  // Registered with the calling object's handle: the C library drops them
  // when that object is unloaded.
  ::pthread_atfork(Prepare, Parent, Child);
}

}  // namespace kx::platform
