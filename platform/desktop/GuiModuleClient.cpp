// The plug-in's side of the GUI module (platform/desktop/GuiModule.h).
#include <atomic>
#include <mutex>

#include "platform/desktop/GuiModule.h"
#include "platform/os/Modules.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform {
namespace {

constexpr ModuleSpec kGuiModule = {"libkxexport_gui.so", kGuiModuleEntry, "the GUI module",
                                   "the Debian package libqt6widgets6"};

// An exception of the module, raised again here under its class's name.
class EGuiModuleError : public Exception {
 public:
  EGuiModuleError(UnicodeString Name, UnicodeString Message)
      : Exception(std::move(Message)), name_(std::move(Name)) {}
  UnicodeString ClassName() const override { return name_; }

 private:
  UnicodeString name_;
};

std::mutex g_lock;
GuiModuleSetup* g_setup = nullptr;
void* g_handle = nullptr;
std::atomic<GuiModuleInterface*> g_module{nullptr};

// The module, or nullptr with Reason.
GuiModuleInterface* Load(UnicodeString& Reason) {
  if (GuiModuleInterface* module = g_module.load(std::memory_order_acquire)) return module;
  std::lock_guard lock(g_lock);
  if (GuiModuleInterface* module = g_module.load()) return module;
  void* handle = nullptr;
  void* entry = LoadModule(kGuiModule, handle, Reason);
  if (entry == nullptr) return nullptr;
  GuiModuleInterface* module = reinterpret_cast<GuiModuleEntry>(entry)(kGuiModuleVersion);
  GuiFailure failure;
  if (module == nullptr) {
    Reason = u"the GUI module libkxexport_gui.so belongs to another version of the library";
  } else if (!module->Initialize(g_setup != nullptr ? *g_setup : GuiModuleSetup(), failure)) {
    Reason = u"the GUI module cannot be set up: " + failure.Message;
    module = nullptr;
  }
  if (module == nullptr) {
    UnloadModule(handle);
    return nullptr;
  }
  g_handle = handle;
  g_module.store(module, std::memory_order_release);
  return module;
}

// The desktop over the module: Qt's answers when it loads, else the
// headless ones.
class ModuleDesktop final : public DesktopHook {
 public:
  bool ShowMessage(const UnicodeString& Text) override {
    UnicodeString reason;
    GuiModuleInterface* m = Load(reason);
    if (m == nullptr) return HeadlessDesktop().ShowMessage(Text);
    return CallGuiModule([&](GuiFailure& F) { return m->ShowMessage(Text, F); });
  }
  bool PromptForCredentials(const UnicodeString& Caption, const UnicodeString& Message,
                            UnicodeString& UserName, UnicodeString& Password) override {
    UnicodeString reason;
    GuiModuleInterface* m = Load(reason);
    if (m == nullptr) return HeadlessDesktop().PromptForCredentials(Caption, Message, UserName, Password);
    return CallGuiModule([&](GuiFailure& F) { return m->PromptForCredentials(Caption, Message, UserName, Password, F); });
  }
  void CopyToClipboard(const ClipboardContent& Content) override {
    UnicodeString reason;
    GuiModuleInterface* m = Load(reason);
    if (m == nullptr) throw EClipboardException(reason);
    CallGuiModule([&](GuiFailure& F) { return m->CopyToClipboard(Content, F), 0; });
  }
  bool GrabScreenJpeg(bool ActiveWindow, int32_t Quality, std::string& Jpeg) override {
    UnicodeString reason;
    GuiModuleInterface* m = Load(reason);
    if (m == nullptr) return HeadlessDesktop().GrabScreenJpeg(ActiveWindow, Quality, Jpeg);
    return CallGuiModule([&](GuiFailure& F) { return m->GrabScreenJpeg(ActiveWindow, Quality, Jpeg, F); });
  }
  bool RaiseMainWindow() override {
    UnicodeString reason;
    GuiModuleInterface* m = Load(reason);
    if (m == nullptr) return HeadlessDesktop().RaiseMainWindow();
    return CallGuiModule([&](GuiFailure& F) { return m->RaiseMainWindow(F); });
  }
  void PumpEvents() override {
    // Waits pump often: without Qt in the process there is nothing to pump.
    GuiModuleInterface* m = g_module.load(std::memory_order_acquire);
    UnicodeString reason;
    if (m == nullptr && QtInProcess()) m = Load(reason);
    if (m != nullptr) m->PumpEvents();
  }
};

}  // namespace

void SetGuiModuleSetup(const GuiModuleSetup& Setup) {
  std::lock_guard lock(g_lock);
  delete g_setup;
  g_setup = new GuiModuleSetup(Setup);
}

GuiModuleInterface& GuiModule() {
  UnicodeString reason;
  GuiModuleInterface* module = Load(reason);
  if (module == nullptr) throw Exception(reason);
  return *module;
}

bool GuiModuleLoaded() { return g_module.load(std::memory_order_acquire) != nullptr; }

void UnloadGuiModule() {
  std::lock_guard lock(g_lock);
  if (GuiModuleInterface* module = g_module.exchange(nullptr)) {
    module->Finalize();
    UnloadModule(g_handle);
    g_handle = nullptr;
  }
  delete g_setup;
  g_setup = nullptr;
}

void RaiseGuiFailure(const GuiFailure& F) {
  if (F.ClassName == u"EClipboardException") throw EClipboardException(F.Message);
  throw EGuiModuleError(F.ClassName, F.Message);
}

void InstallModuleDesktop() {
  static ModuleDesktop desktop;  // made here, not by a load-time initialiser
  SetDesktopHook(&desktop);
}

bool QtInProcess() { return SharedObjectLoaded("libQt6Core.so.6"); }

}  // namespace kx::platform
