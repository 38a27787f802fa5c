// TkxConfigManager: the export of a sub-tree into an export file, and the
// backups that the deletions take through it.
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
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
#include "text/kxStrings_PlaceHolders.h"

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

}  // namespace

// The export rules and what an export writes into, for one export.
class TkxConfigManager::ExportRun {
 public:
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
  // The compressed values of the file and its size so far, by the rule its
  // import reads them back by.
  TkxStrings::InflateBudget& Inflate;
  const uint64_t& Written;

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

  // The element of the node is open; writes its values, as the store holds
  // them (in name order).
  void WriteValues(const UnicodeString& NodeKey, TProperties& Values) {
    if (IsScriptKey(NodeKey)) {
      RemoveScriptRuntimeProperties(Values);
      if (PWProtectScripts) LockScriptForExport(Values);
    }
    for (TProperty& value : Values) {
      if (ValidProperties != nullptr && ValidProperties->IndexOf(value.Name) < 0) continue;
      if (IsExportExcluded(NodeKey, value.Name)) continue;
      if (const TProperty* d = FindExportDefault(NodeKey, value.Name)) {
        value.DataType = d->DataType;
        value.Value = d->Value;
      }
      Writing(NodeKey, u"value", value.Name, [&] {
        kxZ9File::WriteProperty(
            W, kxZ9File::MakePropertyForm(value, Version, Encoding, IncludeChangeInfos, Inflate, Written));
      });
    }
  }

  // Runs Write, which writes the node NodeKey or (Name not empty) its
  // value Name: a character that XML does not allow fails the export with
  // a text that names them.
  template <class F>
  static void Writing(const UnicodeString& NodeKey, const char16_t* What, const UnicodeString& Name, F&& Write) {
    try {
      Write();
    } catch (const EXMLDocError& e) {
      const UnicodeString key = Convert2VisKey(NodeKey);
      throw EXMLDocError(u"cannot export the " + UnicodeString(What) + u" \"" +
                         (Name.empty() ? key : key + u"/" + Name) + u"\": " + e.Message);
    }
  }

  // Opens the element of a node that is not excluded: the call-back, the
  // "Node" element (none for the start node, which is written into the open
  // "Content") and its attributes.
  void OpenNode(const UnicodeString& NodeKey, const UnicodeString& Name) {
    if (CallBack) CallBack(TkxConfigManager::Convert2VisKey(NodeKey));
    if (!Name.empty()) {
      W.StartElement("Node");
      Writing(NodeKey, u"node", UnicodeString(), [&] { W.Attribute(u"Name", Name); });
    }
    if (ValidProperties != nullptr) W.Attribute("Complete", "false");
  }

  // Starts a node, reading its values on the way: false when it is excluded.
  bool EnterNode(const UnicodeString& NodeKey, const UnicodeString& Name) {
    if (IsExportExcluded(NodeKey, UnicodeString())) return false;
    OpenNode(NodeKey, Name);
    TProperties values;
    if (!Store.GetNodeProperties(NodeKey, values, true, false, false, UnicodeString(), ' ', false, true, false))
      throw Exception(Store.Message.Get());
    WriteValues(NodeKey, values);
    return true;
  }

  // The node and, with SubNodes, its sub-tree: depth first, each node's
  // values before its sub-nodes, sub-nodes in name order.
  void ExportNode(const UnicodeString& StartKey) {
    if (!EnterNode(StartKey, UnicodeString())) return;
    if (SubNodes && !ExportSubtree(StartKey)) ExportNodeByNode(StartKey);
  }

 private:
  // One node of the sub-tree below the start node as the table holds it.
  struct TreeNode {
    UnicodeString Id;    // "ID" as stored
    UnicodeString Name;  // "KEYNAME"
    std::vector<size_t> Children;  // in name order
  };
  // Parents (or nodes) asked for in one statement; fewer are padded with the
  // first, so that the statement's text stays the same.
  static constexpr size_t kChunk = 256;

  // The sub-tree below the start node in few statements (one per level and
  // chunk of parents for the nodes, one per chunk of nodes for the values),
  // written in the same order and form as node by node. False (nothing
  // written) when the sub-tree has a node that the keys of the node-by-node
  // way would not reach as itself: an empty name, a name with "%2F" or with
  // blanks or control characters at an end, an id that keys cannot carry, or
  // a sibling of the same name (by the database's comparison); those trees
  // are exported node by node.
  bool ExportSubtree(const UnicodeString& StartKey) {
    if (StartKey.empty()) return false;
    // As listing the start node's sub-nodes would, makes it when missing.
    const TIdType startId = Store.RunGuarded(
        TIdType(), [&] { return Store.GetParentTreeId(StartKey, true, false); }, kStep);
    if (Store.IsTIdStringEmpty(startId)) return false;
    std::vector<TreeNode> tree{{IdText(startId), UnicodeString(), {}}};
    if (!ReadTree(tree)) return false;

    // The nodes to write, depth first, with their keys and depths.
    struct Visit {
      size_t Node;
      size_t Depth;
      UnicodeString Key;
    };
    std::vector<Visit> visits;
    std::vector<Visit> pending;
    for (auto c = tree[0].Children.rbegin(); c != tree[0].Children.rend(); ++c)
      pending.push_back({*c, 1, StartKey + EncodeKeyPart(tree[*c].Name) + u"/"});
    while (!pending.empty()) {
      Visit v = std::move(pending.back());
      pending.pop_back();
      if (IsExportExcluded(v.Key, UnicodeString())) continue;
      for (auto c = tree[v.Node].Children.rbegin(); c != tree[v.Node].Children.rend(); ++c)
        pending.push_back({*c, v.Depth + 1, v.Key + EncodeKeyPart(tree[*c].Name) + u"/"});
      visits.push_back(std::move(v));
    }

    size_t open = 0;  // "Node" elements open
    std::unordered_map<UnicodeString, TProperties> values;
    for (size_t i = 0; i < visits.size(); ++i) {
      if (i % kChunk == 0) {
        std::vector<const UnicodeString*> ids;
        for (size_t j = i; j < visits.size() && j < i + kChunk; ++j) ids.push_back(&tree[visits[j].Node].Id);
        values = ReadValues(ids);
      }
      const Visit& v = visits[i];
      for (; open >= v.Depth; --open) W.EndElement();
      OpenNode(v.Key, EncodeKeyPart(tree[v.Node].Name));
      ++open;
      TProperties& own = values[tree[v.Node].Id];
      const UnicodeString visKey = Convert2VisKey(v.Key);
      for (TProperty& p : own) p.Path = visKey;
      WriteValues(v.Key, own);
    }
    for (; open > 0; --open) W.EndElement();
    return true;
  }

  // A query of the chunked statements; raises in the store's failure form.
  void Read(const UnicodeString& Sql, std::vector<std::pair<UnicodeString, Variant>> Params,
            const std::vector<const UnicodeString*>& Ids, const std::function<void()>& PerRow) {
    for (size_t i = 0; i < kChunk; ++i)
      Params.emplace_back(u"P" + ToUtf16(std::to_string(i)), TextValue(*Ids[i < Ids.size() ? i : 0]));
    Store.RunGuarded(false, [&] {
      Store.ReadRows(Sql, Params, PerRow);
      return true;
    }, kStep);
  }

  // The store's failure form for a step of the export: the text in Message,
  // the connection check, and the export ends.
  static constexpr uint8_t kStep = kKeepMessage | kAlwaysRaise;

  static UnicodeString Markers() {
    UnicodeString list;
    for (size_t i = 0; i < kChunk; ++i) list += (i == 0 ? u":P" : u", :P") + ToUtf16(std::to_string(i));
    return list;
  }

  // Fills the tree below node 0, level by level; false when a node is one
  // that keys would not reach as itself (see ExportSubtree).
  bool ReadTree(std::vector<TreeNode>& Tree) {
    const UnicodeString& t = Store.CfgTabName;
    const UnicodeString sql =
        u"SELECT p.ID AS OWNERID, c.ID, c.KEYNAME, CASE WHEN EXISTS (SELECT 1 FROM " + t +
        u" d WHERE d.PARENTID = c.PARENTID AND d.KEYNAME = c.KEYNAME AND d.DATATYPE = :DATATYPE AND NOT (d.ID = "
        u"c.ID)) THEN 1 ELSE 0 END AS TWINS FROM " + t + u" c JOIN " + t +
        u" p ON c.PARENTID = p.ID WHERE p.ID IN (" + Markers() +
        u") AND c.DATATYPE = :DATATYPE ORDER BY p.ID, c.KEYNAME, c.ID";
    std::unordered_map<UnicodeString, size_t> index{{Tree[0].Id, 0}};
    std::vector<size_t> level{0};
    bool regular = true;
    while (!level.empty() && regular) {
      std::vector<size_t> next;
      for (size_t at = 0; at < level.size() && regular; at += kChunk) {
        std::vector<const UnicodeString*> ids;
        for (size_t j = at; j < level.size() && j < at + kChunk; ++j) ids.push_back(&Tree[level[j]].Id);
        Read(sql, {{u"DATATYPE", TextValue(u"TREE")}}, ids, [&] {
          if (!regular) return;
          const auto owner = index.find(Store.FieldText(u"OWNERID"));
          TreeNode node{Store.FieldText(u"ID"), Store.FieldText(u"KEYNAME"), {}};
          // Parents that lead back to a node met before (a damaged table)
          // are not followed again.
          if (index.contains(node.Id)) return;
          if (owner == index.end() || Store.FieldText(u"TWINS") != u"0" || !Reachable(node)) {
            regular = false;
            return;
          }
          index.emplace(node.Id, Tree.size());
          Tree[owner->second].Children.push_back(Tree.size());
          next.push_back(Tree.size());
          Tree.push_back(std::move(node));
        });
      }
      level = std::move(next);
    }
    return regular;
  }

  // Whether the node-by-node way reaches Node by its key: a name that the
  // key keeps as it is, an id that keys carry whole.
  static bool Reachable(const TreeNode& Node) {
    return !Node.Name.empty() && DecodeKeyPart(EncodeKeyPart(Node.Name)) == Node.Name &&
           TrimKey(Node.Name) == Node.Name && IdText(IdOf(Node.Id)) == Node.Id;
  }

  // The values of the nodes Ids (stored "ID" texts) as GetNodeProperties
  // reads them, by node.
  std::unordered_map<UnicodeString, TProperties> ReadValues(const std::vector<const UnicodeString*>& Ids) {
    const UnicodeString& t = Store.CfgTabName;
    const UnicodeString sql = u"SELECT p.ID AS OWNERID, " + Store.PropertyColumns(u"v.", true) + u" FROM " + t +
                              u" v JOIN " + t + u" p ON v.PARENTID = p.ID WHERE p.ID IN (" + Markers() +
                              u") AND NOT(v.DATATYPE = :DATATYPE) AND v.KEYNAME LIKE :NAMEPREFIX"
                              u" ORDER BY p.ID, v.KEYNAME, v.ID";
    std::unordered_map<UnicodeString, TProperties> values;
    Read(sql, {{u"DATATYPE", TextValue(u"TREE")}, {u"NAMEPREFIX", TextValue(u"%")}}, Ids, [&] {
      values[Store.FieldText(u"OWNERID")].push_back(Store.PropertyOfRow(true, false, UnicodeString()));
    });
    return values;
  }

  // The sub-nodes of the start node, one query per node, each found by its key.
  void ExportNodeByNode(const UnicodeString& StartKey) {
    struct Frame {
      TConfigNodes children;
      size_t next = 0;
      bool named = false;
    };
    std::vector<Frame> stack;
    auto children = [&](const UnicodeString& key, Frame& f) {
      if (!Store.GetChildNodes(key, f.children, true)) throw Exception(Store.Message.Get());
    };
    stack.emplace_back();
    children(StartKey, stack.back());
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.children.size()) {
        const TConfigNode child = top.children[top.next++];
        if (!EnterNode(child.Key, child.Name)) continue;
        Frame f;
        f.named = !child.Name.empty();
        children(child.Key, f);
        stack.push_back(std::move(f));  // may move the stack
        continue;
      }
      if (top.named) W.EndElement();
      stack.pop_back();
    }
  }
};

bool TkxConfigManager::Export(const UnicodeString& RootKey, const UnicodeString& FileName, bool SubNodes,
                              bool AsPackage, const UnicodeString& PackageName,
                              const UnicodeString& PackageVersion, const UnicodeString& InfoText,
                              bool OverwritePackage, TCharEncodeType Encoding, const TProgressCallBackProc& CallBack,
                              const TStringList* ValidProperties, TkxPackageDescriptionType InfoTextType,
                              bool PWProtectScripts, const AnsiString& ScriptPassword, bool IncludeChangeInfos,
                              const UnicodeString& ReleaseRequired, TkxExportFormatVersion FormatVersion) {
  return RunGuarded(false, [&] {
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
      existing = kxConfigDetail::LoadExportFile(file);
      const XmlElement root = existing.DocumentElement();
      if (root.Name() != u"z9Document") throw Exception(u"Unknown XML filetype!");
      version = kxZ9File::WrittenVersion(GetExportFormatVersion(root.GetAttribute(u"FormatVersion")));
    }

    kx::platform::StagedFile staged(file);
    kx::platform::FileXmlSink fileSink(staged);
    kxZ9File::CountingSink sink(&fileSink);
    XmlWriter w(sink, Encoding == kxCE_UTF16 ? kx::platform::XmlOutputEncoding::Utf16
                                             : kx::platform::XmlOutputEncoding::Utf8);
    // What the file's compressed values declare: those of the contents it
    // holds first.
    TkxStrings::InflateBudget inflate(0);
    if (append) {
      kxZ9File::FitCompressedValues(existing.DocumentElement(),
                                    static_cast<uint64_t>(std::max<int64_t>(TkxFiles::GetFileSizeEx(file), 0)),
                                    Encoding, inflate);
      existing.DocumentElement().WriteTo(w, true);
    } else {
      kxZ9File::StartDocument(w, version, AsPackage, header, InfoText, InfoTextType);
    }

    w.StartElement("Content");
    ExportRun::Writing(startKey, u"node", UnicodeString(),
                       [&] { w.Attribute(u"RootNode", Convert2VisKey(startKey)); });
    ExportRun run{*this,    std::move(exclusions), std::move(defaults), w,
                  version,  Encoding,              SubNodes,            IncludeChangeInfos,
                  PWProtectScripts, ScriptPassword, ValidProperties,    CallBack,
                  inflate,  sink.Count};
    run.ExportNode(startKey);
    w.EndElement();
    w.EndElement();
    w.Finish();
    if (const auto published = staged.Publish(file, true); !published)
      throw Exception(u"cannot save " + file + u" (" + kx::platform::OSErrorMessage(published.Error) + u")");
    return true;
  }, kNoConnectionCheck);
}
