// A module with the log writer linked in (tests/support/LogModule.cpp),
// unloaded while its log output stalls.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/OwnProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"

// A module left alive at its unload leaves its writer behind for good: the
// leak check is off in the children that unload it.
std::atomic<bool> g_unloadingChild{false};
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return g_unloadingChild.load() ? 1 : 0;
}
#endif

namespace {

struct Module {
  void* handle;
  void (*Start)(const char*, int, int, size_t, int);
  void (*Log)(int);
  void (*Destroy)();
  int (*Starts)();
};

bool Open(Module& M) {
  M.handle = ::dlopen(KX_LOG_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (M.handle == nullptr) return false;
  M.Start = reinterpret_cast<decltype(M.Start)>(::dlsym(M.handle, "kxLogModuleStart"));
  M.Log = reinterpret_cast<decltype(M.Log)>(::dlsym(M.handle, "kxLogModuleLog"));
  M.Destroy = reinterpret_cast<decltype(M.Destroy)>(::dlsym(M.handle, "kxLogModuleDestroy"));
  M.Starts = reinterpret_cast<decltype(M.Starts)>(::dlsym(M.handle, "kxLogModuleStarts"));
  return M.Start && M.Log && M.Destroy && M.Starts;
}

bool Mapped() {
  void* handle = ::dlopen(KX_LOG_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

struct Case {
  const char* what;
  bool stall;
  int dropped;   // entries logged while held, far more than the queue holds
  bool destroy;  // the writer is destroyed before the unload
  bool kept;     // the module stays mapped after dlclose
  bool threadLeaves;
};

// In a child: loads the module, logs (its output held when the case
// stalls), unloads it, releases the output and lives on for 2 s. Exits 0
// when all went as the case says, with another code where it did not.
[[noreturn]] void UnloadInChild(const Case& C, const std::string& LogFile) {
  g_unloadingChild = true;
  int hold[2], held[2];
  if (::pipe(hold) != 0 || ::pipe(held) != 0) std::_Exit(2);
  const int threadsBefore = kx::testing::OwnThreads();
  Module m{};
  if (!Open(m)) std::_Exit(3);
  m.Start(LogFile.c_str(), C.stall ? hold[0] : -1, held[1], 4096, 200);
  m.Log(10);
  if (C.stall) {
    pollfd p{held[0], POLLIN, 0};
    char note = 0;
    if (::poll(&p, 1, 60000) != 1 || ::read(held[0], &note, 1) != 1) std::_Exit(4);
  }
  m.Log(C.dropped);
  if (C.destroy) m.Destroy();
  // The held write is released after the unload; an unload that waits for
  // it is released from another thread meanwhile.
  std::thread releaser;
  if (!C.kept)
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ::close(hold[1]);
    });
  ::dlclose(m.handle);
  if (releaser.joinable())
    releaser.join();
  else
    ::close(hold[1]);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (Mapped() != C.kept) std::_Exit(5);
  if (C.threadLeaves && !kx::testing::WaitUntil([&] { return kx::testing::OwnThreads() <= threadsBefore; }, 60000))
    std::_Exit(6);
  if (C.kept && (!Open(m) || m.Starts() != 1)) std::_Exit(7);
  std::exit(0);
}

class UnloadedModule : public kx::testing::ScratchFolderTest {};

// The host unloads a module whose log output stalled, then the output
// answers again. A log thread let go by the writer's destructor, or stalled
// so long that Log calls dropped entries, keeps its module mapped: dlclose
// leaves it (a later dlopen gets the same copy) and the thread goes on when
// the output answers. A module whose writer is left alive and whose output
// stalled only briefly was not kept: its unload waits for the held write,
// then unloads it. Without a stall the module unloads as any other. In
// every case the host lives on, 2 s after the output answered (exit 0, not
// a signal).
TEST_F(UnloadedModule, TheHostLivesOnWhenTheStalledOutputAnswers) {
  const Case cases[] = {
      {"writer destroyed", true, 0, true, true, true},
      {"writer alive, entries dropped", true, 2000, false, true, false},
      {"writer alive", true, 0, false, false, true},
      {"no stall", false, 0, true, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(UnloadInChild(c, P("log/svc")), ::testing::ExitedWithCode(0), "") << c.what;
}

}  // namespace
