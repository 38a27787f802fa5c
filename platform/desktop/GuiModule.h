// platform/desktop/GuiModule.h — the GUI half of the plug-in as a module
// (platform/os/Modules.h): libkxexport_gui.so holds Qt, the library's GUI
// host (platform/ui/GuiHost.h), the desktop over Qt (platform/desktop_qt/)
// and the settings dialog with its styler, page control and panels. The
// plug-in loads it the first time something asks for a window, the
// clipboard or the desktop, or at load when the host process runs Qt
// already; once loaded it stays until the plug-in unloads.
//
// The plug-in's side:
//   - InstallModuleDesktop makes the desktop (Desktop.h) a hook that loads
//     the module when an operation needs Qt and forwards to it. When the
//     module cannot be loaded the operations give the headless answers, and
//     the clipboard raises EClipboardException with the loader's reason
//     (which names the file and the Debian package). Pumping events loads
//     the module only when Qt is in the process already.
//   - GuiModule() loads the module (raising the reason as an Exception when
//     it cannot); the settings dialog of command 800 goes through it.
//
// The interface: no Qt type crosses it, and no exception either: each call
// that can fail fills a ModuleFailure (platform/os/Modules.h), which the
// plug-in's side raises again. The module holds its own copy of the toolkits
// it uses; what it needs of the plug-in's state comes with GuiModuleSetup.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/DialogValues.h"
#include "platform/os/Modules.h"
#include "platform/rtl/Text.h"

namespace kx::platform {

// What the plug-in hands the module when it loads it.
struct GuiModuleSetup {
  // The plug-in's file: the module's code takes it for its own (version
  // texts, the installation's folders) and pins it with itself.
  std::string PluginFile;
  // The style of the forms, as the plug-in read it at load.
  UnicodeString FontName;
  int32_t FontSize = 0;
  int32_t FontSizeDelta = 0;
  UnicodeString PreserveFonts;
};

class GuiModuleInterface : public ModuleInterface {
 public:
  // Sets the module up (its own load list); false with F when it cannot.
  virtual bool Initialize(const GuiModuleSetup& Setup, ModuleFailure& F) = 0;

  // The desktop (Desktop.h), over Qt.
  virtual bool ShowMessage(const UnicodeString& Text, ModuleFailure& F) = 0;
  virtual bool PromptForCredentials(const UnicodeString& Caption, const UnicodeString& Message,
                                    UnicodeString& UserName, UnicodeString& Password, ModuleFailure& F) = 0;
  virtual void CopyToClipboard(const ClipboardContent& Content, ModuleFailure& F) = 0;
  virtual bool GrabScreenJpeg(bool ActiveWindow, int32_t Quality, std::string& Jpeg, ModuleFailure& F) = 0;
  virtual bool RaiseMainWindow(ModuleFailure& F) = 0;
  virtual void PumpEvents() = 0;

  // The settings dialog of command 800 (export/kxSettingsForm.h), whole:
  // made, set from Values, shown modally and, when it closes with Ok, read
  // back into Values, all on the GUI thread; true for Ok. Fails with "the
  // settings dialog needs a display" when no GUI can show it (no display, a
  // host application without widgets).
  virtual bool ShowSettingsDialog(DialogValues& Values, ModuleFailure& F) = 0;

 protected:
  ~GuiModuleInterface() = default;
};

constexpr uint32_t kGuiModuleVersion = 3;
// The entry's symbol, a ModuleEntry.
constexpr const char* kGuiModuleEntry = "kxGuiModule";

// ---- The plug-in's side ---------------------------------------------------------

// What the module gets when it loads; set before anything may load it.
void SetGuiModuleSetup(const GuiModuleSetup& Setup);
// The module, loaded and set up on the first call; raises an Exception with
// the reason when it cannot be.
GuiModuleInterface& GuiModule();
// Whether the module is loaded (loads nothing).
bool GuiModuleLoaded();
// Finalises and unloads the module if it is loaded.
void UnloadGuiModule();

// The desktop hook over the module (see the top); loads nothing.
void InstallModuleDesktop();

// Whether Qt is in the process already (its core library is loaded);
// loads nothing.
bool QtInProcess();

}  // namespace kx::platform
