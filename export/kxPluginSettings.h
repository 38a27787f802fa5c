// export/kxPluginSettings.h — the plug-in's seventeen settings and their
// table: the key of each in the configuration string (command 110), the
// settings dialog's control that shows it (command 800), where it is held
// and the value it takes when a configuration string lacks its key.
//
// The table is the one place that names the keys and the controls: the
// command entry reads and builds configuration strings from it, and the
// dialog names its controls after it.
#pragma once

#include <cstdint>

#include "platform/rtl/Text.h"

namespace kxExport {

// The settings, in the order command 110 reads them. Empty at load (Priority
// 0, all Booleans false) until the first command 110.
struct TkxPluginSettings {
  UnicodeString Importfile;
  UnicodeString ServerName;
  UnicodeString State;
  UnicodeString Task;
  int32_t Priority = 0;
  bool ByRef = false;
  bool Include = false;
  UnicodeString Application;
  UnicodeString Project;
  UnicodeString Destination;
  UnicodeString ExportTitle;
  UnicodeString ExportService;
  UnicodeString ConvertScheme;
  UnicodeString ScriptScheme;
  UnicodeString PostScheme;
  UnicodeString ExportScheme;
  bool CreateNewDocId = false;
};

// One setting: exactly one of Text, Flag and Number names where it is held,
// and so its kind. Default is the value of a flag or number whose key a
// configuration string lacks (a text's is empty).
struct TkxSetting {
  const char16_t* Key;
  const char16_t* Control;
  UnicodeString TkxPluginSettings::*Text = nullptr;
  bool TkxPluginSettings::*Flag = nullptr;
  int32_t TkxPluginSettings::*Number = nullptr;
  int32_t Default = 0;

  constexpr bool Holds(UnicodeString TkxPluginSettings::*Field) const { return Text == Field; }
  constexpr bool Holds(bool TkxPluginSettings::*Field) const { return Flag == Field; }
  constexpr bool Holds(int32_t TkxPluginSettings::*Field) const { return Number == Field; }
};

// The Default of CreateNewDocId: true when a configuration string was given.
inline constexpr int32_t kTrueWhenGiven = -1;

// In the order command 110 reads them; the dialog fills its controls and
// builds its string in orders of its own, which hosts and stored strings
// know.
inline constexpr TkxSetting kPluginSettings[] = {
    {u"Importfile", u"edt_Importfile", &TkxPluginSettings::Importfile},
    {u"ServerName", u"edt_Server", &TkxPluginSettings::ServerName},
    {u"State", u"cb_State", &TkxPluginSettings::State},
    {u"Task", u"cb_Task", &TkxPluginSettings::Task},
    {u"Priority", u"cb_Priority", nullptr, nullptr, &TkxPluginSettings::Priority, 4},
    {u"ByRef", u"cb_ByRef", nullptr, &TkxPluginSettings::ByRef},
    {u"Include", u"cb_Include", nullptr, &TkxPluginSettings::Include},
    {u"Application", u"edt_Application", &TkxPluginSettings::Application},
    {u"Project", u"edt_project", &TkxPluginSettings::Project},
    {u"Destination", u"edt_Destination", &TkxPluginSettings::Destination},
    {u"ExportTitle", u"edt_ExportTitle", &TkxPluginSettings::ExportTitle},
    {u"ExportService", u"cb_ExportService", &TkxPluginSettings::ExportService},
    {u"ConvertScheme", u"cb_Convert", &TkxPluginSettings::ConvertScheme},
    {u"ScriptScheme", u"cb_Script", &TkxPluginSettings::ScriptScheme},
    {u"PostScheme", u"cb_Post", &TkxPluginSettings::PostScheme},
    {u"ExportScheme", u"cb_EScheme", &TkxPluginSettings::ExportScheme},
    {u"CreateNewDocId", u"cb_newdocid", nullptr, &TkxPluginSettings::CreateNewDocId, nullptr,
     kTrueWhenGiven},
};

// The dialog's control that shows the setting held in Field (known at
// compile time: a field without a setting does not compile).
//   SettingControl(&TkxPluginSettings::Project) == u"edt_project"
template <class T>
consteval const char16_t* SettingControl(T TkxPluginSettings::*Field) {
  for (const TkxSetting& setting : kPluginSettings)
    if (setting.Holds(Field)) return setting.Control;
  throw "no setting holds this field";
}

}  // namespace kxExport
