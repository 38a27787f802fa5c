// TkxConfigManager: the export of a sub-tree into an export file, and the
// backups that the deletions take through it.
#include <cerrno>
#include <vector>

#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "config/kxConfigManager_Z9File.h"
#include "platform/file/ErrorText.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/file/StagedFile.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlWriter.h"
#include "system/internal/kxScriptTools.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Paths.h"
#include "system/kxMD5.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"

using namespace kxConfigDetail;
using kx::platform::XmlDocument;
using kx::platform::XmlElement;
using kx::platform::XmlWriter;

bool kxConfigDetail::IsScriptKey(const UnicodeString& PreparedKey) {
  return UpperText(PreparedKey).starts_with(u"VANTO/SCRIPTS/");
}

namespace {

constexpr char16_t kExclusionsKey[] = u"/vanto/Classes/Behaviour/Export/Exclusions";
constexpr char16_t kDefaultsKey[] = u"/vanto/Classes/Behaviour/Export/Defaults";

// The export rules and what an export writes into, for one export.
struct ExportRun {
  TkxConfigManager& Store;
  TProperties Exclusions;
  TProperties Defaults;
  XmlWriter& W;
  TkxExportFormatVersion Version;
  TCharEncodeType Encoding;
  bool SubNodes;
  bool IncludeChangeInfos;
  bool PWProtectScripts;
  AnsiString ScriptPassword;
  const TStringList* ValidProperties;
  const TProgressCallBackProc& CallBack;

  // The node path of a value ("/a/b/Name") or of a node ("/a/b/"), upper-cased.
  static UnicodeString RulePath(const UnicodeString& NodeKey, const UnicodeString& Name) {
    return UpperText(TkxConfigManager::Convert2VisKey(NodeKey) + u"/" + Name);
  }

  bool IsExportExcluded(const UnicodeString& NodeKey, const UnicodeString& Name) const {
    const UnicodeString path = RulePath(NodeKey, Name);
    if (path.starts_with(u"/VANTO/SCRIPTS") && Name == u"Redirect") return true;
    for (const TProperty& e : Exclusions)
      if (e.SORTL == path) return true;
    return false;
  }

  const TProperty* FindExportDefault(const UnicodeString& NodeKey, const UnicodeString& Name) const {
    const UnicodeString path = RulePath(NodeKey, Name);
    for (const TProperty& d : Defaults)
      if (d.SORTL == path) return &d;
    return nullptr;
  }

  static void RemoveScriptRuntimeProperties(TProperties& Values) {
    for (const char16_t* name : {u"ScriptBackup", u"LockDate", u"LockUser", u"Markers"})
      while (TkxConfigManager::DeletePropertyValueByName(name, Values)) {
      }
  }

  void LockScriptForExport(TProperties& Values) const {
    const int32_t script = TkxConfigManager::GetPropertyIdByName(u"Script", Values);
    if (script < 0) return;
    const UnicodeString text = TkxTypes::VarToStrExt(Values[script].Value);
    if (text.empty()) return;
    const int32_t secured = TkxConfigManager::GetPropertyIdByName(u"Secured", Values);
    if (secured >= 0 && TkxConversion::StrToBool(TkxTypes::VarToStrExt(Values[secured].Value))) return;
    Values[script].Value = TextValue(ToUtf16(kxInternal::TkxScriptTools::LockScript(
        ToUtf8(text), TkxMD5::GetMD5FromString(ScriptPassword))));
    Values[script].DataType = TDataTypeStr("STRING");
    if (secured >= 0) {
      Values[secured].Value = Variant::FromBoolean(true);
      Values[secured].DataType = TDataTypeStr("BOOLEAN");
    } else {
      TProperty entry;
      entry.Name = u"Secured";
      entry.SORTL = UpperText(entry.Name);
      entry.DataType = TDataTypeStr("BOOLEAN");
      entry.Value = Variant::FromBoolean(true);
      Values.push_back(std::move(entry));
    }
  }

  // The element of the node is open; writes its values.
  void WriteValues(const UnicodeString& NodeKey) {
    TProperties values;
    if (!Store.GetNodeProperties(NodeKey, values, true, false, false, UnicodeString(), ' ', false, true, false))
      throw Exception(Store.Message.Get());
    if (IsScriptKey(NodeKey)) {
      RemoveScriptRuntimeProperties(values);
      if (PWProtectScripts) LockScriptForExport(values);
    }
    for (TProperty& value : values) {
      if (ValidProperties != nullptr && ValidProperties->IndexOf(value.Name) < 0) continue;
      if (IsExportExcluded(NodeKey, value.Name)) continue;
      if (const TProperty* d = FindExportDefault(NodeKey, value.Name)) {
        value.DataType = d->DataType;
        value.Value = d->Value;
      }
      kxZ9File::WriteProperty(W, kxZ9File::MakePropertyForm(value, Version, Encoding, IncludeChangeInfos));
    }
  }

  // Starts a node: false when it is excluded. The start node (no name) is
  // written into the open "Content".
  bool EnterNode(const UnicodeString& NodeKey, const UnicodeString& Name) {
    if (IsExportExcluded(NodeKey, UnicodeString())) return false;
    if (CallBack) CallBack(TkxConfigManager::Convert2VisKey(NodeKey));
    if (!Name.empty()) {
      W.StartElement("Node");
      W.Attribute(u"Name", Name);
    }
    if (ValidProperties != nullptr) W.Attribute("Complete", "false");
    WriteValues(NodeKey);
    return true;
  }

  // The node and, with SubNodes, its sub-tree, depth first with an explicit
  // stack.
  void ExportNode(const UnicodeString& StartKey) {
    struct Frame {
      TConfigNodes children;
      size_t next = 0;
      bool named = false;
    };
    std::vector<Frame> stack;
    auto enter = [&](const UnicodeString& key, const UnicodeString& name) {
      if (!EnterNode(key, name)) return;
      Frame f;
      f.named = !name.empty();
      if (SubNodes && !Store.GetChildNodes(key, f.children, true)) throw Exception(Store.Message.Get());
      stack.push_back(std::move(f));
    };
    enter(StartKey, UnicodeString());
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.children.size()) {
        const TConfigNode child = top.children[top.next++];
        enter(child.Key, child.Name);  // may move the stack
        continue;
      }
      if (top.named) W.EndElement();
      stack.pop_back();
    }
  }
};

[[noreturn]] void RaiseFileError(const UnicodeString& What, const UnicodeString& File, int Error) {
  throw Exception(What + u" " + File + u" (" + kx::platform::OSErrorMessage(Error) + u")");
}

}  // namespace

bool TkxConfigManager::Export(const UnicodeString& RootKey, const UnicodeString& FileName, bool SubNodes,
                              bool AsPackage, const UnicodeString& PackageName,
                              const UnicodeString& PackageVersion, const UnicodeString& InfoText,
                              bool OverwritePackage, TCharEncodeType Encoding, const TProgressCallBackProc& CallBack,
                              const TStringList* ValidProperties, TkxPackageDescriptionType InfoTextType,
                              bool PWProtectScripts, const AnsiString& ScriptPassword, bool IncludeChangeInfos,
                              const UnicodeString& ReleaseRequired, TkxExportFormatVersion FormatVersion) {
  try {
    const UnicodeString startKey = PrepareKey(RootKey);
    kxZ9File::PackageHeader header{PackageName, PackageVersion, kxZ9File::DateText(NowTime()),
                                   ToUtf16(TkxTools::CreateId().View()), ReleaseRequired};

    TProperties exclusions, defaults;
    if (!GetNodeProperties(kExclusionsKey, exclusions, false, false, true, UnicodeString(), ' ', false, true,
                           false))
      throw Exception(u"error loading export exclusions");
    if (!GetNodeProperties(kDefaultsKey, defaults, true, false, true, UnicodeString(), ' ', false, true, false))
      throw Exception(u"error loading export defaults");

    const UnicodeString file = kx::platform::ChangeFileExt(FileName, u".xml");
    TkxFiles::CreatePath(file, true);
    // A file there is replaced only when the new one is complete (below);
    // anything else in its place stays.
    if (kx::platform::EntryExists(file) && !kx::platform::RegularFileExists(file))
      throw Exception(u"file " + file + u" is in use");

    // An existing package file: its root and contents are written again,
    // and the new content in the file's own format version.
    XmlDocument existing;
    TkxExportFormatVersion version = kxZ9File::WrittenVersion(FormatVersion);
    const bool append = AsPackage && !OverwritePackage && kx::platform::RegularFileExists(file);
    if (append) {
      AnsiString bytes;
      if (!TkxFiles::LoadFileToString(file, bytes)) RaiseFileError(u"cannot read", file, errno);
      existing = XmlDocument::Load(bytes);
      const XmlElement root = existing.DocumentElement();
      if (root.Name() != u"z9Document") throw Exception(u"Unknown XML filetype!");
      version = kxZ9File::WrittenVersion(GetExportFormatVersion(root.GetAttribute(u"FormatVersion")));
    }

    kx::platform::StagedFile staged(file);
    kx::platform::FileXmlSink sink(staged);
    XmlWriter w(sink, Encoding == kxCE_UTF16 ? kx::platform::XmlOutputEncoding::Utf16
                                             : kx::platform::XmlOutputEncoding::Utf8);
    if (append)
      existing.DocumentElement().WriteTo(w, true);
    else
      kxZ9File::StartDocument(w, version, AsPackage, header, InfoText, InfoTextType);

    w.StartElement("Content");
    w.Attribute(u"RootNode", Convert2VisKey(startKey));
    ExportRun run{*this,    std::move(exclusions), std::move(defaults), w,
                  version,  Encoding,              SubNodes,            IncludeChangeInfos,
                  PWProtectScripts, ScriptPassword, ValidProperties,    CallBack};
    run.ExportNode(startKey);
    w.EndElement();
    w.EndElement();
    w.Finish();
    if (!staged.Publish(file, true)) RaiseFileError(u"cannot save", file, errno);
    Message.Clear();
    return true;
  } catch (...) {
    Message = CurrentErrorText();
    RaiseException(Message.Get());
    return false;
  }
}
