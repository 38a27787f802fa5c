// The runner of load lists (export/kxModuleList.h): the plug-in's and the
// GUI module's own.
#include "export/kxModuleList.h"

#include <cstddef>
#include <exception>

#include "platform/rtl/Exceptions.h"

namespace kx::plugin {
namespace {

// The library's constructor runs before the dynamic initialisers of the
// other objects linked into it, so the load state is built on first use: a
// namespace-scope text would be initialised after the failure was recorded,
// wiping it.
UnicodeString& LoadFailureText() {
  static UnicodeString text;
  return text;
}
size_t g_initialised = 0;  // how many entries of the last run are initialised (constant-initialised)

void FinalizeFirst(std::span<const ModuleEntry> entries, size_t count) {
  while (count > 0) {
    --count;
    if (entries[count].Finalize) {
      try {
        entries[count].Finalize();
      } catch (...) {
      }
    }
  }
}

}  // namespace

bool InitializeModules(std::span<const ModuleEntry> Entries) {
  g_initialised = 0;
  LoadFailureText().clear();
  for (const ModuleEntry& entry : Entries) {
    bool failed = false;
    try {
      if (entry.Initialize) entry.Initialize();
    } catch (const Exception& e) {
      failed = true;
      LoadFailureText() = e.Message;
    } catch (const std::exception& e) {
      failed = true;
      LoadFailureText() = ToUtf16(e.what());
    } catch (...) {
      failed = true;
    }
    if (failed) {
      // A failure without a text of its own must still read as one.
      if (LoadFailureText().empty())
        LoadFailureText() = u"initialisation of " + ToUtf16(entry.Name) + u" failed";
      FinalizeFirst(Entries, g_initialised);
      g_initialised = 0;
      return false;
    }
    ++g_initialised;
  }
  return true;
}

void FinalizeModules(std::span<const ModuleEntry> Entries) {
  FinalizeFirst(Entries, g_initialised < Entries.size() ? g_initialised : Entries.size());
  g_initialised = 0;
}

const UnicodeString& LoadFailure() { return LoadFailureText(); }

void ClearLoadFailureForTesting() { LoadFailureText().clear(); }

}  // namespace kx::plugin
