// plugin/kxExportLibrary.cpp — what makes libkxexport.so a plug-in: the two
// exported functions and the load and unload of its modules.
//
// The constructor runs under the loader lock: it starts no thread, and it
// loads a library only when the host process runs Qt already (the GUI module,
// see the styler's slot below). A module that fails to initialise is
// recorded, not thrown (see plugin/kxModuleList.h).
//
// Unloading comes in two ways: dlclose, or a host that simply returns from
// main with the library still loaded. In the second, exit() runs every
// destructor registered with __cxa_atexit before the loader runs the
// library's destructor, so the library's own statics would be gone before
// its modules are finalised, and finalising would write into destroyed
// objects. The library is therefore linked with --wrap=__cxa_atexit
// (platform/os/StaticDestructors.h): the destructors of its statics are
// kept instead of going into the C library's list, and run by UnloadLibrary
// after the modules' finalisation, whichever way the library goes.
//
// The GUI half (Qt) and the ODBC back end are modules of their own beside
// this file (platform/desktop/GuiModule.h, platform/db/OdbcModule.h),
// loaded on first use: this library links neither.
#include <cstdint>
#include <memory>

#include "config/kxConfigAccessImpl.h"
#include "config/kxStyler_Definition.h"
#include "export/kxExport.h"
#include "export/kxSettingsForm.h"
#include "platform/desktop/GuiModule.h"
#include "platform/os/StaticDestructors.h"
#include "platform/os/System.h"
#include "plugin/kxModuleList.h"
#ifdef KX_TEST_FAILING_SELFTEST
#include "text/kxMath.h"
#endif

namespace {

using kx::platform::CallModule;
using kx::platform::ModuleFailure;

// The settings dialog of command 800, in the GUI module: one call across.
class ModuleSettingsForm final : public kxExport::TkxSettingsForm {
 public:
  explicit ModuleSettingsForm(kx::platform::GuiModuleInterface& Module) : m_(Module) {}
  bool Execute(kx::platform::DialogValues& Values) override {
    return CallModule([&](ModuleFailure& F) { return m_.ShowSettingsDialog(Values, F); });
  }

 private:
  kx::platform::GuiModuleInterface& m_;
};

// Loads the GUI module (raising its reason when it cannot).
std::unique_ptr<kxExport::TkxSettingsForm> CreateModuleSettingsForm() {
  return std::make_unique<ModuleSettingsForm>(kx::platform::GuiModule());
}

// The "GUI host" slot: the desktop and the settings dialog go to the GUI
// module, which loads when first needed. Loads nothing here; its
// finalisation unloads the module if it was loaded since.
void InitializeGuiHost() {
  kx::platform::InstallModuleDesktop();
  kxExport::SetSettingsFormFactory(&CreateModuleSettingsForm);
}
void FinalizeGuiHost() {
  kxExport::SetSettingsFormFactory(nullptr);
  kx::platform::SetDesktopHook(nullptr);
  kx::platform::UnloadGuiModule();
}

// The "kxStyler" slot: the style is read here, without Qt, and handed to the
// GUI module for whenever it loads. When the host runs Qt already the module
// loads now, so that its hook sees the application's first activation; a
// module that cannot be loaded leaves the load as it is (800 then says why).
void InitializeStyler() {
  kxStyler::InitializeStyleDefinition();
  const TkxCommonStyleDefinition& common = kxStyler::StyleDefinition().Common;
  kx::platform::GuiModuleSetup setup;
  setup.PluginFile = kx::platform::ModuleFileName();
  setup.FontName = common.Font->Name();
  setup.FontSize = common.Font->Size();
  setup.FontSizeDelta = common.FontSizeDelta;
  setup.PreserveFonts = common.PreserveFonts;
  kx::platform::SetGuiModuleSetup(setup);
  if (kx::platform::QtInProcess()) {
    try {
      kx::platform::GuiModule();
    } catch (...) {
    }
  }
}

__attribute__((constructor)) void LoadLibrary() {
  kx::plugin::FillModuleSlot(kx::plugin::kGuiHostSlot, &InitializeGuiHost, &FinalizeGuiHost);
  kx::plugin::FillModuleSlot(kx::plugin::kConfigStoreRegistrationSlot, &RegisterConfigAccess,
                             &UnregisterConfigAccess);
  kx::plugin::FillModuleSlot(kx::plugin::kStylerSlot, &InitializeStyler, &kxStyler::FinalizeStyleDefinition);
#ifdef KX_TEST_FAILING_SELFTEST
  // The test-only copy of the plug-in: its math self test fails.
  TkxMath::detail::SetSelftestOverrideForTesting([] { return false; });
#endif
  kx::plugin::InitializeModules(kx::plugin::ModuleList());
}

__attribute__((destructor)) void UnloadLibrary() {
  kx::plugin::FinalizeModules(kx::plugin::ModuleList());
  kx::platform::RunStaticDestructors();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t kxWideExport(
    int32_t Command, char16_t* Data, int32_t Reserved, char16_t* ErrorText) noexcept {
  return kxExport::WideExport(Command, Data, Reserved, ErrorText);
}

extern "C" __attribute__((visibility("default"))) int32_t kxBuildTest(int32_t Value) noexcept {
  return kxExport::BuildTest(Value);
}
