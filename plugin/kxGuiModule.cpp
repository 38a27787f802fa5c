// plugin/kxGuiModule.cpp — the entry of libkxexport_gui.so, the plug-in's GUI
// half (platform/desktop/GuiModule.h): the GUI host, the desktop over Qt and
// the settings dialog, behind the module's interface. No exception leaves
// through it: each becomes a ModuleFailure.
//
// The module carries its own copy of the toolkits it uses, with their own
// state. It sets that state up with its own load list, a part of the
// plug-in's: the format settings and libxml2 as the plug-in does, the
// plug-in's file as its own (handed over), ODBC through the ODBC module, the
// name lookup, the log writers' last flush, the GUI host, the
// configuration store's registration and the styler, whose style
// definition the plug-in read at load and hands over. The self tests, the
// network settings factory and the plug-in's own state are not needed here.
//
// Like the plug-in it is linked with --wrap=__cxa_atexit: the destructors of
// its statics run when the plug-in finalises it, not at exit before that.
#include <cstdint>
#include <memory>
#include <new>

#include "config/dialog/ConfigUnit_SettingsForm.h"
#include "config/dialog/kxStyler.h"
#include "config/kxConfigAccessImpl.h"
#include "environment/kxConsoleTools.h"
#include "export/kxLoadFailure.h"
#include "export/kxSettingsForm.h"
#include "platform/db/OdbcModule.h"
#include "platform/desktop/GuiModule.h"
#include "platform/desktop_qt/QtDesktop.h"
#include "platform/net/NameLookup.h"
#include "platform/os/StaticDestructors.h"
#include "platform/os/System.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/GuiHost.h"
#include "platform/xml/XmlLibrary.h"
#include "plugin/kxModuleList.h"

namespace kx::gui {
namespace {

using kx::platform::IntoModuleFailure;
using kx::platform::ModuleFailure;

kx::platform::GuiModuleSetup& Setup() {
  static kx::platform::GuiModuleSetup setup;
  return setup;
}

// ---- The module's load list ----------------------------------------------------

void InitFormatSettings() { FormatSettings(); }
void AdoptPluginFile() { kx::platform::AdoptModuleFileName(Setup().PluginFile); }

void InitializeGuiHost() {
  // Qt came with the module and stays when it goes (see GuiHost.h).
  kx::platform::ui::KeepQtLoaded();
  kx::platform::InstallQtDesktop();
}

// The style as the plug-in read it, then the hooks over Qt.
void InitializeStyler() {
  TkxCommonStyleDefinition& common = kxStyler::StyleDefinition().Common;
  common.Font = std::make_unique<TFont>();
  common.Font->SetName(Setup().FontName);
  common.Font->SetSize(Setup().FontSize);
  common.FontSizeDelta = Setup().FontSizeDelta;
  common.PreserveFonts = Setup().PreserveFonts;
  kxStyler::InstallQtHooks();
}
void FinalizeStyler() {
  kxStyler::RemoveQtHooks();
  kxStyler::FinalizeStyleDefinition();
}

constexpr kx::plugin::ModuleEntry kModules[] = {
    {"platform core", &InitFormatSettings, nullptr},
    {"libxml2", &kx::platform::InitializeXmlLibrary, nullptr},
    {"module path", &AdoptPluginFile, nullptr},
    {"database layer", &kx::platform::db::EnableOdbcModule, &kx::platform::db::DisableOdbcModule},
    {"name lookup", &kx::platform::net::OpenNameLookup, &kx::platform::net::CloseNameLookup},
    {"logging", nullptr, &TkxConsoleTools::FinalizeLogWriters},
    // Its finalisation ends the GUI thread the module may have started.
    {"GUI host", &InitializeGuiHost, &kx::platform::UninstallQtDesktop},
    {"configuration-store registration", &RegisterConfigAccess, &UnregisterConfigAccess},
    {"kxStyler", &InitializeStyler, &FinalizeStyler},
};

// ---- The interface ---------------------------------------------------------------

class GuiModule final : public kx::platform::GuiModuleInterface {
 public:
  bool Initialize(const kx::platform::GuiModuleSetup& S, ModuleFailure& F) override {
    return IntoModuleFailure(F, false, [&] {
      Setup() = S;
      if (!kx::plugin::InitializeModules(kModules)) throw Exception(kxExport::LoadFailure());
      return true;
    });
  }
  void Finalize() override {
    kx::plugin::FinalizeModules(kModules);
    kx::platform::RunStaticDestructors();
  }

  bool ShowMessage(const UnicodeString& Text, ModuleFailure& F) override {
    return IntoModuleFailure(F, false, [&] { return kx::platform::Desktop().ShowMessage(Text); });
  }
  bool PromptForCredentials(const UnicodeString& Caption, const UnicodeString& Message, UnicodeString& UserName,
                            UnicodeString& Password, ModuleFailure& F) override {
    return IntoModuleFailure(F, false, [&] {
      return kx::platform::Desktop().PromptForCredentials(Caption, Message, UserName, Password);
    });
  }
  void CopyToClipboard(const kx::platform::ClipboardContent& Content, ModuleFailure& F) override {
    IntoModuleFailure(F, [&] { kx::platform::Desktop().CopyToClipboard(Content); });
  }
  bool GrabScreenJpeg(bool ActiveWindow, int32_t Quality, std::string& Jpeg, ModuleFailure& F) override {
    return IntoModuleFailure(F, false, [&] { return kx::platform::Desktop().GrabScreenJpeg(ActiveWindow, Quality, Jpeg); });
  }
  bool RaiseMainWindow(ModuleFailure& F) override {
    return IntoModuleFailure(F, true, [&] { return kx::platform::Desktop().RaiseMainWindow(); });
  }
  void PumpEvents() override {
    ModuleFailure ignored;
    IntoModuleFailure(ignored, [&] { kx::platform::Desktop().PumpEvents(); });
  }

  bool ShowSettingsDialog(kx::platform::DialogValues& Values, ModuleFailure& F) override {
    return IntoModuleFailure(F, false, [&] { return kxExport::ExecuteSettingsForm(CreateCfgSettingsForm(), Values); });
  }
};

}  // namespace
}  // namespace kx::gui

extern "C" __attribute__((visibility("default"))) kx::platform::ModuleInterface* kxGuiModule(uint32_t Version) {
  static kx::gui::GuiModule module;
  return Version == kx::platform::kGuiModuleVersion ? &module : nullptr;
}
