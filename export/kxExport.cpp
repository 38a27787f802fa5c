#include "export/kxExport.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "export/kxExportRun.h"
#include "export/kxLoadFailure.h"
#include "export/kxPluginSettings.h"
#include "export/kxPluginState.h"
#include "export/kxSettingsForm.h"
#include "environment/kxVanto_Identity.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Trim.h"
#include "platform/rtl/Variant.h"
#include "platform/xml/XmlDocument.h"
#include "system/kxConfigTools.h"
#include "text/kxStrings_Search.h"

namespace kxExport {
namespace {

const char16_t kOuterPrefix[] = u"unexpected process exception (";

UnicodeString ReadBuffer(const char16_t* buffer) {
  return buffer == nullptr ? UnicodeString() : UnicodeString(buffer);
}

// Copies Text with its terminating zero.
void WriteBuffer(char16_t* buffer, const UnicodeString& text) {
  if (buffer == nullptr) return;
  for (char16_t unit : text) *buffer++ = unit;
  *buffer = u'\0';
}

// An error text, cut to kMaxErrorTextUnits units: what fits ends with
// "...", and a surrogate pair stays whole.
void WriteErrorText(char16_t* buffer, const UnicodeString& text) {
  if (text.size() <= static_cast<size_t>(kMaxErrorTextUnits)) return WriteBuffer(buffer, text);
  size_t keep = kMaxErrorTextUnits - 3;
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  WriteBuffer(buffer, text.substr(0, keep) + u"...");
}

// An answer that must go into Data.
void Answer(char16_t* Data, const UnicodeString& text) {
  if (Data == nullptr) throw Exception(u"no data buffer for the answer");
  WriteBuffer(Data, text);
}

TkxPluginTools& Tools(TkxPluginState& s) {
  if (!s.PluginTools) throw Exception(u"no document open (command 100 missing)");
  return *s.PluginTools;
}

// The orders in which the dialog fills its controls and builds its string,
// as indexes into kPluginSettings.
constexpr size_t kSettingCount = std::size(kPluginSettings);
constexpr uint8_t kDialogFillOrder[kSettingCount] = {0, 1, 16, 2, 3, 4, 5, 6, 7,
                                                     8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kDialogWriteOrder[kSettingCount] = {0, 1, 2, 3, 5, 4, 6, 7, 9,
                                                      10, 8, 11, 12, 13, 14, 15, 16};

// Command 110. The settings are assigned one by one as they are read: a
// value that does not convert ends the command with the settings before it
// already changed and those after it unchanged. That partial application is
// intended; hosts rely on the settings read so far.
void ApplyConfigString(TkxPluginState& s, const UnicodeString& text) {
  s.ConfigString = ToUtf8(text);
  TkxConfigTools cfg;
  // The string is the host's text in UTF-8, whatever its declaration says.
  if (!cfg.ParseConfigString(kx::platform::AsUtf8Document(s.ConfigString))) return;
  const bool given = !TrimBlanks(s.ConfigString).empty();
  for (const TkxSetting& k : kPluginSettings) {
    if (k.Text != nullptr) {
      s.*k.Text = VarToStr(cfg.GetConfigParam(k.Key, Variant::FromOleStr(UnicodeString())));
    } else if (k.Flag != nullptr) {
      const bool def = k.Default == kTrueWhenGiven ? given : k.Default != 0;
      s.*k.Flag = cfg.GetConfigParam(k.Key, Variant::FromBoolean(def)).ToBoolean();
    } else {
      s.*k.Number = cfg.GetConfigParam(k.Key, Variant::FromInteger(k.Default)).ToInteger();
    }
  }
}

// Command 800: the dialog builds a new configuration string; the settings
// change only when the host sends it back with 110. The dialog takes the
// values in their fill order and hands them back in the same list; the
// string is built in the write order.
void ShowSettingsDialog(TkxPluginState& s) {
  using kx::platform::DialogValue;
  kx::platform::DialogValues values;
  for (const uint8_t i : kDialogFillOrder) {
    const TkxSetting& k = kPluginSettings[i];
    DialogValue& v = values.emplace_back();
    v.Control = k.Control;
    if (k.Text != nullptr) {
      v.What = DialogValue::kText;
      v.Text = s.*k.Text;
    } else if (k.Flag != nullptr) {
      v.What = DialogValue::kChecked;
      v.Number = s.*k.Flag ? 1 : 0;
    } else {
      v.What = DialogValue::kSelectedIndex;
      v.Number = s.*k.Number;
    }
  }
  if (!ExecuteSettingsForm(CreateSettingsForm(), values)) return;

  TkxConfigTools cfg;
  for (const uint8_t i : kDialogWriteOrder) {
    const TkxSetting& k = kPluginSettings[i];
    const DialogValue& v = values[std::find(std::begin(kDialogFillOrder), std::end(kDialogFillOrder), i) -
                                  std::begin(kDialogFillOrder)];
    const Variant value = k.Text != nullptr   ? Variant::FromOleStr(v.Text)
                          : k.Flag != nullptr ? Variant::FromBoolean(v.Number != 0)
                                              : Variant::FromInteger(v.Number);
    cfg.AddConfigParam(k.Key, value, false, false);
  }
  s.ConfigString = cfg.BuiltConfigString(u"kxConfig", false, false, false);
}

// Answers 0, or -1 with ErrorText written by the command itself (600);
// raises for the outer form.
int32_t Dispatch(int32_t Command, char16_t* Data, char16_t* ErrorText) {
  if (!LoadFailure().empty()) throw Exception(LoadFailure());
  TkxPluginState& s = PluginState();
  switch (static_cast<TkxCommand>(Command)) {
    case TkxCommand::NewDocument:
      s.PluginTools.reset();
      s.PluginTools = std::make_unique<TkxPluginTools>();
      s.ExportTarget.clear();
      return 0;
    case TkxCommand::InterfaceVersion:
      Answer(Data, u"3");
      return 0;
    case TkxCommand::ProgramVersion:
      Answer(Data, TkxVanto::GetProgramVersionString());
      return 0;
    case TkxCommand::ApplySettings:
      ApplyConfigString(s, ReadBuffer(Data));
      return 0;
    case TkxCommand::SetTarget:
      s.ExportTarget = ReadBuffer(Data);
      return 0;
    case TkxCommand::ClearDocument:
      Tools(s).Clear();
      s.DocId.clear();
      s.StoredText.clear();
      return 0;
    case TkxCommand::StoreText:
      s.StoredText = ReadBuffer(Data);
      return 0;
    case TkxCommand::SetDocId:
      s.DocId = ToUtf8(ReadBuffer(Data));
      return 0;
    case TkxCommand::AddField: {
      TkxPluginTools& tools = Tools(s);
      if (!tools.AddField(ReadBuffer(Data)))
        throw Exception(u"add field failed (" + tools.Message + u")");
      return 0;
    }
    case TkxCommand::AddTableField:
      // A cell that does not parse is dropped; the result is not looked at.
      Tools(s).AddTableField(ReadBuffer(Data));
      return 0;
    case TkxCommand::AddBlob: {
      TkxPluginTools& tools = Tools(s);
      if (!tools.AddBlob(ReadBuffer(Data), RawByteString(), true))
        throw Exception(u"add blobb failed (" + tools.Message + u")");
      return 0;
    }
    case TkxCommand::SetBlobName: {
      TkxPluginTools& tools = Tools(s);
      if (tools.GetBlobCount() > 0) tools.Blobs.back().BlobName = ReadBuffer(Data);
      return 0;
    }
    case TkxCommand::SetBlobDocType: {
      TkxPluginTools& tools = Tools(s);
      if (tools.GetBlobCount() > 0) tools.Blobs.back().DocType = ReadBuffer(Data);
      return 0;
    }
    case TkxCommand::Export:
      s.LastExportError.clear();
      if (RunExport(s.LastExportError)) return 0;
      WriteErrorText(ErrorText, s.LastExportError);
      return -1;
    case TkxCommand::SettingsDialog:
      ShowSettingsDialog(s);
      return 0;
    case TkxCommand::GetSettings:
      Answer(Data, ToUtf16(s.ConfigString));
      return 0;
    case TkxCommand::CloseDocument:
      s.PluginTools.reset();
      return 0;
    default:
      return 0;
  }
}

void WriteOuterError(char16_t* ErrorText, const UnicodeString& reason) noexcept {
  try {
    WriteErrorText(ErrorText, kOuterPrefix + reason + u")");
  } catch (...) {
  }
}

}  // namespace

int32_t WideExport(int32_t Command, char16_t* Data, int32_t /*Reserved*/,
                   char16_t* ErrorText) noexcept {
  try {
    return Dispatch(Command, Data, ErrorText);
  } catch (...) {
    try {
      WriteOuterError(ErrorText, CurrentExceptionText());
    } catch (...) {
      WriteOuterError(ErrorText, u"unknown error");
    }
  }
  return -1;
}

int32_t BuildTest(int32_t Value) noexcept {
  if (!LoadFailure().empty()) return -1;
  return Value == 100 ? 0 : -1;
}

}  // namespace kxExport
