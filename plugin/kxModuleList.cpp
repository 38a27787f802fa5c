#include "plugin/kxModuleList.h"

#include <cstddef>

#include "environment/kxConsoleTools.h"
#include "environment/kxNet.h"
#include "export/kxPluginState.h"
#include "platform/db/OdbcModule.h"
#include "platform/net/NameLookup.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlLibrary.h"
#include "system/kxMD5.h"
#include "system/kxToolsEvo2_Identity.h"
#include "text/kxMath.h"

namespace kx::plugin {
namespace {

void InitFormatSettings() { FormatSettings(); }

// The slots' functions: zero-initialised, so filled before the constructor
// of the library runs the list.
struct SlotFunctions {
  void (*Initialize)();
  void (*Finalize)();
};
SlotFunctions g_slots[kModuleSlotCount];

template <ModuleSlot Slot>
void InitializeSlot() {
  if (g_slots[Slot].Initialize) g_slots[Slot].Initialize();
}
template <ModuleSlot Slot>
void FinalizeSlot() {
  if (g_slots[Slot].Finalize) g_slots[Slot].Finalize();
}

// Load order; an entry that a later module adds goes in at its place:
// platform core (format settings), libxml2, module path, kxMath, kxMD5,
// database layer, kxNet, name lookup, logging, GUI host, configuration-store
// registration, kxStyler, the main module last.
constexpr ModuleEntry kModules[] = {
    {"platform core", &InitFormatSettings, nullptr},
    // No finalisation: libxml2's global clean-up would pull it from under a
    // host that uses it too.
    {"libxml2", &kx::platform::InitializeXmlLibrary, nullptr},
    {"module path", &TkxTools::detail::InitializeModulePath, nullptr},
    {"kxMath", &TkxMath::detail::InitializeModule, nullptr},
    {"kxMD5", &TkxMD5::detail::InitializeModule, nullptr},
    // Lets connection strings reach ODBC through the ODBC module, loaded on
    // the first such string; its finalisation frees the module's ODBC
    // environment and unloads it.
    {"database layer", &kx::platform::db::EnableOdbcModule, &kx::platform::db::DisableOdbcModule},
    {"kxNet", &TkxNet::detail::InitializeModule, &TkxNet::detail::FinalizeModule},
    // Closed at unload: a name looked up while the library unloads could
    // make the resolver load libraries under the loader's lock.
    {"name lookup", &kx::platform::net::OpenNameLookup, &kx::platform::net::CloseNameLookup},
    // Stops the log thread of every live log writer after a last flush, before
    // the network and database layers go.
    {"logging", nullptr, &TkxConsoleTools::FinalizeLogWriters},
    // A slot (FillModuleSlot): the plug-in routes the desktop and the
    // settings dialog's factory to the GUI module there, loading nothing;
    // its finalisation finalises and unloads the GUI module if it was
    // loaded since (which ends the GUI thread it may have started).
    {"GUI host", &InitializeSlot<kGuiHostSlot>, &FinalizeSlot<kGuiHostSlot>},
    // A slot: the plug-in lets the environment's readers reach its
    // configuration store.
    {"configuration-store registration", &InitializeSlot<kConfigStoreRegistrationSlot>,
     &FinalizeSlot<kConfigStoreRegistrationSlot>},
    // A slot: the plug-in sets up the forms' style there (reading the style
    // file, no Qt call); when the host process runs Qt already it loads the
    // GUI module there too, which hooks the application's first activation.
    {"kxStyler", &InitializeSlot<kStylerSlot>, &FinalizeSlot<kStylerSlot>},
    // The main module: its finalisation frees the document and empties the
    // module texts.
    {"main module", nullptr, [] { kxExport::ResetPluginState(); }},
};

}  // namespace

std::span<const ModuleEntry> ModuleList() { return kModules; }

void FillModuleSlot(ModuleSlot Slot, void (*Initialize)(), void (*Finalize)()) {
  if (Slot < kModuleSlotCount) g_slots[Slot] = {Initialize, Finalize};
}

}  // namespace kx::plugin
