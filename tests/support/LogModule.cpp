// tests/support/LogModule.cpp — a module that logs: a shared library of the
// unload test (environment/kxConsoleTools_Unload_test.cpp) with the log
// writer linked in, which its host loads with dlopen and unloads with
// dlclose. Its log file's writes can be held, as a file system that does not
// answer holds a write in the kernel: the log thread then waits in this
// module's code, on a pipe.
#include <unistd.h>

#include <chrono>
#include <cstddef>

#include "environment/kxConsoleTools.h"
#include "platform/rtl/NumberText.h"

namespace {

TkxConsoleTools* g_tools = nullptr;
int g_starts = 0;
int g_hold = -1;  // read end the held write waits on
int g_held = -1;  // write end that gets a byte when a write is held

// The log thread's hook: says on g_held that it holds the write, then waits
// for a byte on g_hold or for its other end to be closed; a closed end holds
// nothing more.
void HoldWrite() {
  if (g_hold < 0) return;
  char note = 1;
  if (::write(g_held, &note, 1) != 1) return;
  if (::read(g_hold, &note, 1) <= 0) g_hold = -1;
}

}  // namespace

extern "C" {

// A writer that logs into LogFile as a service does, its queue bound at
// QueueLimit bytes, its shutdown waiting ShutdownWaitMs for a stalled output.
// With Hold at or above 0, each write to the log file is held (see above).
__attribute__((visibility("default"))) void kxLogModuleStart(const char* LogFile, int Hold, int Held,
                                                              size_t QueueLimit, int ShutdownWaitMs) {
  ++g_starts;
  g_hold = Hold;
  g_held = Held;
  TkxConsoleTools::SetLogFileWriteHookForTesting(&HoldWrite);
  TkxConsoleTools::SetShutdownWaitForTesting(std::chrono::milliseconds(ShutdownWaitMs));
  g_tools = new TkxConsoleTools();
  g_tools->AsService = true;
  g_tools->LogFile = ToUtf16(LogFile);
  g_tools->SetQueueLimitForTesting(QueueLimit);
}

__attribute__((visibility("default"))) void kxLogModuleLog(int Entries) {
  for (int i = 0; i < Entries; ++i) g_tools->Log(kxLog_Info, u"entry " + IntToStr(i), u"", TDateTime(0), kxLOT_System);
}

__attribute__((visibility("default"))) void kxLogModuleDestroy() {
  delete g_tools;
  g_tools = nullptr;
}

// How often kxLogModuleStart ran in this copy of the module.
__attribute__((visibility("default"))) int kxLogModuleStarts() { return g_starts; }
}
