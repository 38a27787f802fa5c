// The runner of load lists (plugin/kxModuleList.h): the plug-in's and the
// GUI module's own.
#include "plugin/kxModuleList.h"

#include <cstddef>
#include <exception>

#include "export/kxLoadFailure.h"
#include "platform/rtl/Exceptions.h"

namespace kx::plugin {
namespace {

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
  kxExport::SetLoadFailure(u"");
  for (const ModuleEntry& entry : Entries) {
    bool failed = false;
    UnicodeString text;
    try {
      if (entry.Initialize) entry.Initialize();
    } catch (const Exception& e) {
      failed = true;
      text = e.Message;
    } catch (const std::exception& e) {
      failed = true;
      text = ToUtf16(e.what());
    } catch (...) {
      failed = true;
    }
    if (failed) {
      // A failure without a text of its own must still read as one.
      if (text.empty()) text = u"initialisation of " + ToUtf16(entry.Name) + u" failed";
      kxExport::SetLoadFailure(text);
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

}  // namespace kx::plugin
