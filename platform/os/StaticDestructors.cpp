#include "platform/os/StaticDestructors.h"

#include <pthread.h>

#include <cstdlib>

namespace {

struct StaticDestructor {
  void (*Function)(void*);
  void* Argument;
  StaticDestructor* Next;
};

// Constant-initialised: neither needs a destructor of its own.
pthread_mutex_t g_destructorsLock = PTHREAD_MUTEX_INITIALIZER;
StaticDestructor* g_destructors = nullptr;  // the last registered first

}  // namespace

namespace kx::platform {

void RunStaticDestructors() {
  for (;;) {
    pthread_mutex_lock(&g_destructorsLock);
    StaticDestructor* entry = g_destructors;
    if (entry != nullptr) g_destructors = entry->Next;
    pthread_mutex_unlock(&g_destructorsLock);
    if (entry == nullptr) return;
    entry->Function(entry->Argument);
    std::free(entry);
  }
}

}  // namespace kx::platform

// Every registration of a destructor by code of the object linked with
// --wrap=__cxa_atexit arrives here; see the header.
extern "C" int __wrap___cxa_atexit(void (*Function)(void*), void* Argument, void*) {
  auto* entry = static_cast<StaticDestructor*>(std::malloc(sizeof(StaticDestructor)));
  if (entry == nullptr) return -1;
  entry->Function = Function;
  entry->Argument = Argument;
  pthread_mutex_lock(&g_destructorsLock);
  entry->Next = g_destructors;
  g_destructors = entry;
  pthread_mutex_unlock(&g_destructorsLock);
  return 0;
}
