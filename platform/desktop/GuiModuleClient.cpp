// The plug-in's side of the GUI module (platform/desktop/GuiModule.h).
#include <mutex>

#include "platform/desktop/GuiModule.h"
#include "platform/os/Modules.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform {
namespace {

// g_setupLock guards g_setup, the heap copy that SetGuiModuleSetup replaces, UnloadGuiModule frees
// and SetUp reads; null means no setup was given.
std::mutex g_setupLock;
GuiModuleSetup* g_setup = nullptr;

// Passed to g_module as its set-up hook: hands the module the stored setup, or a default
// GuiModuleSetup when none is stored, holding the lock so the copy cannot be freed during
// Initialize.
bool SetUp(ModuleInterface& Module, ModuleFailure& F) {
  std::lock_guard lock(g_setupLock);
  return static_cast<GuiModuleInterface&>(Module).Initialize(g_setup != nullptr ? *g_setup : GuiModuleSetup(), F);
}

constexpr ModuleSpec kGuiModule = {"libkxexport_gui.so", kGuiModuleEntry, kGuiModuleVersion, "the GUI module",
                                   "the Debian package libqt6widgets6"};
// constinit makes g_module constant-initialised, so code running in other static initialisers
// finds it ready.
constinit Module<GuiModuleInterface> g_module(kGuiModule, &SetUp);

// The desktop over the module: Qt's answers when it loads, else the
// headless ones (Headless, on the headless desktop).
class ModuleDesktop final : public DesktopHook {
 public:
  bool ShowMessage(const UnicodeString& Text) override {
    return Forward([&](DesktopHook& H) { return H.ShowMessage(Text); },
                   [&](GuiModuleInterface& M, ModuleFailure& F) { return M.ShowMessage(Text, F); });
  }
  bool PromptForCredentials(const UnicodeString& Caption, const UnicodeString& Message,
                            UnicodeString& UserName, UnicodeString& Password) override {
    return Forward(
        [&](DesktopHook& H) { return H.PromptForCredentials(Caption, Message, UserName, Password); },
        [&](GuiModuleInterface& M, ModuleFailure& F) {
          return M.PromptForCredentials(Caption, Message, UserName, Password, F);
        });
  }
  // Unlike the other calls this one has no headless answer: a module that cannot be loaded makes
  // the load's reason an EClipboardException.
  void CopyToClipboard(const ClipboardContent& Content) override {
    UnicodeString reason;
    GuiModuleInterface* m = g_module.Load(reason);
    if (m == nullptr) throw EClipboardException(reason);
    CallModule([&](ModuleFailure& F) { m->CopyToClipboard(Content, F); });
  }
  bool GrabScreenJpeg(bool ActiveWindow, int32_t Quality, std::string& Jpeg) override {
    return Forward([&](DesktopHook& H) { return H.GrabScreenJpeg(ActiveWindow, Quality, Jpeg); },
                   [&](GuiModuleInterface& M, ModuleFailure& F) {
                     return M.GrabScreenJpeg(ActiveWindow, Quality, Jpeg, F);
                   });
  }
  bool RaiseMainWindow() override {
    return Forward([&](DesktopHook& H) { return H.RaiseMainWindow(); },
                   [&](GuiModuleInterface& M, ModuleFailure& F) { return M.RaiseMainWindow(F); });
  }
  void PumpEvents() override {
    // Waits pump often: without Qt in the process there is nothing to pump.
    GuiModuleInterface* m = g_module.Loaded();
    UnicodeString reason;
    // Loaded() never loads, so the frequent pumps cost nothing without Qt; a load is tried only
    // when Qt is already in the process, and its failure is ignored.
    if (m == nullptr && QtInProcess()) m = g_module.Load(reason);
    if (m != nullptr) m->PumpEvents();
  }

 private:
  // Call on the module when it loads, else Headless on the headless desktop.
  template <class H, class C>
  static bool Forward(H&& Headless, C&& Call) {
    UnicodeString reason;
    GuiModuleInterface* m = g_module.Load(reason);
    // The load failure's reason is dropped here; the headless desktop's answer stands in for the
    // module's.
    if (m == nullptr) return Headless(HeadlessDesktop());
    return CallModule([&](ModuleFailure& F) { return Call(*m, F); });
  }
};

}  // namespace

void SetGuiModuleSetup(const GuiModuleSetup& Setup) {
  std::lock_guard lock(g_setupLock);
  // Deleting the old copy under the same lock SetUp takes means a second call frees the first copy
  // and SetUp never reads a freed one.
  delete g_setup;
  g_setup = new GuiModuleSetup(Setup);
}

GuiModuleInterface& GuiModule() {
  UnicodeString reason;
  GuiModuleInterface* module = g_module.Load(reason);
  // Callers that need the module itself get no headless fallback: the load's reason is thrown.
  if (module == nullptr) throw Exception(reason);
  return *module;
}

bool GuiModuleLoaded() { return g_module.Loaded() != nullptr; }

void UnloadGuiModule() {
  // The module is unloaded before the setup lock is taken; the setup is then dropped, so a later
  // load gets a default GuiModuleSetup unless SetGuiModuleSetup is called again.
  g_module.Unload();
  std::lock_guard lock(g_setupLock);
  delete g_setup;
  g_setup = nullptr;
}

void InstallModuleDesktop() {
  // A function-local static is built on the first call, once and thread-safely; later calls
  // reinstall the same object.
  static ModuleDesktop desktop;  // made here, not by a load-time initialiser
  SetDesktopHook(&desktop);
}

// Qt counts as present when libQt6Core.so.6 is already loaded into the process.
bool QtInProcess() { return SharedObjectLoaded("libQt6Core.so.6"); }

}  // namespace kx::platform
