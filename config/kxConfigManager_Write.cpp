// TkxConfigManager: writing values, deleting values, subtrees and the
// values of a node, with the backups taken before deletions.
#include <unordered_set>

#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "environment/kxVanto_Paths.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/LikePattern.h"
#include "platform/os/HostProgram.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxADO.h"
#include "system/kxFiles_Paths.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Variant.h"

namespace db = kx::platform::db;
using namespace kxConfigDetail;

namespace {

// Empty unless a test sets it through SetBackupHook. While set, RunBackup calls it instead of
// exporting.
kxConfigHooks::BackupProc& BackupHook() {
  static kxConfigHooks::BackupProc hook;
  return hook;
}

// Closes the data set on every way out, exceptions included. Callers read the member again after
// OpenQuery, because a reconnect replaces the object ADODataSet points to.
struct CloseOnExit {
  TkxADODataSet* DataSet;
  ~CloseOnExit() {
    if (DataSet != nullptr) DataSet->Close();
  }
};

// DATATYPE of node rows. Every other DATATYPE marks a value.
constexpr char16_t kTree[] = u"TREE";
// Times an update is tried again when another writer deleted its row.
constexpr int kUpdateRetries = 3;

UnicodeString CutTypeName(const UnicodeString& Name) {
  // Cut like TDataTypeStr, so the stored type name is exactly what a TDataTypeStr of it would
  // hold.
  return ToUtf16(TDataTypeStr(ToUtf8(Name)).View());
}

// Whether the field Name of Query's row reads as Text (as its AsString
// does), without a copy of a long stored text.
bool FieldReads(const TkxADODataSet& Query, const UnicodeString& Name, const UnicodeString& Text) {
  const db::Field field = Query.FieldByName(Name);
  // When the value holds its own text, it is compared in place; otherwise it goes through
  // AsString.
  if (const UnicodeString* own = field.Value().UnicodeText(); own != nullptr) return *own == Text;
  return field.AsString() == Text;
}

// The backup export of a deletion: the node (with SubNodes its sub-tree) as
// a plain 1.5 export in UTF-8. A test may plug in a hook instead.
bool RunBackup(TkxConfigManager& Store, const UnicodeString& RootKey, const UnicodeString& FileName,
               bool SubNodes) {
  if (BackupHook()) return BackupHook()(Store, RootKey, FileName, SubNodes);
  return Store.Export(RootKey, FileName, SubNodes, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                      kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5);
}

}  // namespace

void kxConfigHooks::SetBackupHook(BackupProc Proc) { BackupHook() = std::move(Proc); }

// ---- Writing ----------------------------------------------------------------------------

bool TkxConfigManager::WriteValue(const UnicodeString& Key, const UnicodeString& VarName,
                                  const Variant& Value, const TDataTypeStr* DataType,
                                  const UnicodeString& User, TDateTime Date, bool ForceTrackChanges,
                                  bool ShortExtend, const TIdType* NodeId) {
  return RunGuarded(false, [&] {
    const UnicodeString name = TrimName(VarName);
    // No node is made when the caller already gives its id.
    if (name.empty()) {  // the node alone
      if (NodeId == nullptr) GetParentTreeId(Key, true, false);
      return true;
    }
    // The stored text: a text value's own, referred to and never copied on
    // its way to the statement, else the value's text.
    UnicodeString typeName;
    Variant converted;  // the stored text of a value that is no text itself
    if (DataType != nullptr) {
      // An explicit type is upper-cased and cut, and "BOOL" is stored as "BOOLEAN". A value that
      // is already text keeps its own text.
      typeName = CutTypeName(UpperText(ToUtf16(DataType->View())));
      if (TrimName(typeName) == u"BOOL") typeName = u"BOOLEAN";
      if (VarDeref(Value).UnicodeText() == nullptr) converted = TextValue(VarToStr(Value));
    } else {
      // Without a type, both the type name and the text come from the Variant itself.
      typeName = CutTypeName(TkxTypes::GetVarTypeStr(Value.VarType()));
      converted = TextValue(TkxTypes::VarToStrExt(Value));
    }
    const Variant& stored = converted.IsEmpty() ? VarDeref(Value) : converted;
    // stored always holds text here: either Value's own text or the converted one.
    const UnicodeString& text = *stored.UnicodeText();
    // Nothing is written, not even a node of the key, of a value the
    // database would not hold as it is.
    CheckValueTexts(Key, name, &text);
    TIdType nodeId = NodeId != nullptr ? *NodeId : GetParentTreeId(Key, true, false);
    // With no node there is nothing to write; the call still counts as successful.
    if (IsTIdStringEmpty(nodeId)) return true;
    auto extend = [&](TConfigRecord& record) {
      // ShortExtend stamps with the store's user and the current time; otherwise the caller's user
      // and date are used.
      if (ShortExtend)
        ExtendRecord(record);
      else
        ExtendRecord(record, User, Date, ForceTrackChanges);
    };

    // One counter serves both update retries and unique-violation retries. The third failure in
    // all throws.
    int32_t redo = 0;
    bool rewalked = false;
    for (;;) {
      DbGuard lock(*this);
      TIdType rowId;
      // A name known to be absent under a node made in this batch goes straight to the insert.
      if (batch_ == nullptr || !batch_->KnownAbsent(nodeId, name)) {
        CloseOnExit close{ADODataSet.get()};
        // A binary value is written whatever the row holds: its old text
        // is not read.
        const bool binary = typeName == u"BINARY";
        OpenQuery(UnicodeString(binary ? u"SELECT ID" : u"SELECT ID, DATATYPE, KEYVALUE") + u" FROM " + CfgTabName +
                      u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE",
                  {{u"KEYNAME", TextValue(name)},
                   {u"PARENTID", IdValue(nodeId)},
                   {u"TREEDATATYPE", TextValue(kTree)}});
        close.DataSet = ADODataSet.get();
        if (!ADODataSet->Eof()) {
          // Same text and same type means nothing is written, so the change columns keep their old
          // stamp.
          if (!binary && FieldReads(*ADODataSet, u"KEYVALUE", text) && FieldText(u"DATATYPE") == typeName) break;
          rowId = IdOf(FieldText(u"ID"));
        }
      }
      if (!IsTIdStringEmpty(rowId)) {
        TConfigRecord record = {{u"KEYNAME", TextValue(name)},
                                {u"DATATYPE", TextValue(typeName)},
                                {u"KEYVALUE", Variant::FromVariantRef(stored)}};
        extend(record);
        // An update that changes no rows means the row has vanished since it was found.
        if (UpdateRow(rowId, record) > 0) break;
        // Another writer deleted the row since it was found: look again.
        if (++redo >= kUpdateRetries) throw Exception(u"row cannot be located for updating");
        continue;
      }
      TConfigRecord record = {{u"ID", IdValue(TkxTools::CreateId())},
                              {u"PARENTID", IdValue(nodeId)},
                              {u"KEYNAME", TextValue(name)},
                              {u"DATATYPE", TextValue(typeName)},
                              {u"KEYVALUE", Variant::FromVariantRef(stored)}};
      extend(record);
      try {
        // A false result means the node is gone: see the handling below.
        if (AppendRow(record, nodeId)) break;
      } catch (const EDatabaseError& e) {
        // Another writer appended the value meanwhile: update it instead.
        if (e.Kind != db::ErrorKind::UniqueViolation || ++redo >= kUpdateRetries) throw;
        continue;
      }
      // The node was deleted by another process after this store found it.
      if (rewalked) throw Exception(u"node of " + Convert2VisKey(Key) + u" was deleted meanwhile");
      rewalked = true;
      // The cached levels of the key are dropped and the node is looked up or made again. This
      // happens once; a second loss throws.
      ForgetKeyLevels(Key);
      nodeId = GetParentTreeId(Key, true, true);
      if (IsTIdStringEmpty(nodeId)) break;
    }
    return true;
  });
}

bool TkxConfigManager::UserContentKept(const UnicodeString& Key, const UnicodeString& VarName,
                                       bool& Failed) {
  // Starts as true and is cleared only after ChangedByUser returned, so a failure inside shows up
  // through Failed.
  Failed = true;
  return RunGuarded(false, [&] {
    const bool kept = ChangedByUser(Key, VarName);
    Failed = false;
    return kept;
  }, kKeepMessage);
}

bool TkxConfigManager::SetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                      const Variant& Value) {
  return WriteValue(Key, VarName, Value, nullptr, UnicodeString(), TDateTime(), false, true);
}

bool TkxConfigManager::SetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                      const Variant& Value, bool KeepUserContent) {
  // A value the user changed is left alone and counts as success. A failure to find out returns
  // false without writing.
  if (KeepUserContent) {
    bool failed = false;
    if (UserContentKept(Key, VarName, failed)) {
      Message.Clear();
      return true;
    }
    if (failed) return false;
  }
  return SetConfigValue(Key, VarName, Value);
}

bool TkxConfigManager::SetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                      const Variant& Value, const TDataTypeStr& DataType) {
  // Stamps with the store's user and the time now. The stamp is still written only when
  // TrackChanges is on.
  return SetConfigValue(Key, VarName, Value, DataType, Username, NowTime(), false);
}

bool TkxConfigManager::SetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                      const Variant& Value, const TDataTypeStr& DataType,
                                      bool KeepUserContent) {
  if (KeepUserContent) {
    bool failed = false;
    if (UserContentKept(Key, VarName, failed)) {
      Message.Clear();
      return true;
    }
    if (failed) return false;
  }
  return SetConfigValue(Key, VarName, Value, DataType);
}

bool TkxConfigManager::SetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                      const Variant& Value, const TDataTypeStr& DataType,
                                      const UnicodeString& User, TDateTime Date,
                                      bool ForceTrackChanges) {
  return WriteValue(Key, VarName, Value, &DataType, User, Date, ForceTrackChanges, false);
}

// ---- Deleting ---------------------------------------------------------------------------

void TkxConfigManager::CollectSubtreeIds(const TIdType& Id, std::vector<TIdType>& List) {
  // Seeded with List, so ids already there, such as the start node, are not added twice.
  std::unordered_set<std::string> listed;
  for (const TIdType& id : List) listed.insert(id.ToString());
  // Level by level from Id: the rows of a node, then each sub-node's in turn.
  struct Walker {
    TkxConfigManager& Store;
    std::vector<TIdType>& List;
    std::unordered_set<std::string>& Listed;
    void Collect(const TIdType& Parent) {
      // Node ids are gathered first and followed only after the query is closed. Each level reuses
      // the one ADODataSet. List ends up with parents before their children.
      std::vector<TIdType> nodes;
      {
        DbGuard lock(Store);
        CloseOnExit close{Store.ADODataSet.get()};
        Store.OpenQuery(u"SELECT ID,PARENTID,DATATYPE,KEYNAME FROM " + Store.CfgTabName +
                            u" WHERE PARENTID = :PARENTID",
                        {{u"PARENTID", IdValue(Parent)}});
        close.DataSet = Store.ADODataSet.get();
        for (; !Store.ADODataSet->Eof(); Store.ADODataSet->Next()) {
          const TIdType id = IdOf(Store.FieldText(u"ID"));
          // An id met before (a cycle of parents) is not followed again.
          if (!Listed.insert(id.ToString()).second) continue;
          List.push_back(id);
          if (TrimName(Store.FieldText(u"DATATYPE")) == kTree) nodes.push_back(id);
        }
      }
      for (const TIdType& node : nodes) Collect(node);
    }
  } walker{*this, List, listed};
  walker.Collect(Id);
}

bool TkxConfigManager::BackupTree(const UnicodeString& Key) {
  // A missing node needs no backup and counts as done.
  if (!NodeExists(Key, false)) return true;
  const UnicodeString file =
      TkxFiles::GetFreeFileName(TkxVanto::GetBackupPath() + u"z9backup_" + TkxFiles::ConvertToFileName(Key) +
                                    u"." + TimeStampText() + u".xml",
                                99999999, u"-", false, false);
  // A failed backup throws, so the deletion that asked for it does not run.
  if (RunBackup(*this, Key, file, true)) return true;
  throw Exception(u"backup failed (" + Message.Get() + u")!");
}

void TkxConfigManager::DeleteSubtree(const TIdType& NodeId, const UnicodeString& Key) {
  // The cache entries go first, so no reader is served rows that are about to vanish.
  if (!Key.empty()) RemoveKeyFromCache(Key);
  RemoveKeyIdFromCache(NodeId);
  SetDatabaseChangeState();
  std::vector<TIdType> list{NodeId};
  CollectSubtreeIds(NodeId, list);
  // Runs in reverse, so children are deleted before their parents. Each row takes its own lock, so
  // other threads may interleave between rows.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    DbGuard lock(*this);
    RunStatement(u"DELETE FROM " + CfgTabName + u" WHERE ID = :ID", {{u"ID", IdValue(*it)}});
  }
}

bool TkxConfigManager::DeleteConfigTree(const UnicodeString& Key) {
  return RunGuarded(false, [&] {
    // The backup comes before the lookup, and its exception stops the deletion.
    if (BackupChanges) BackupTree(Key);
    const TIdType nodeId = GetParentTreeId(Key, false, false);
    if (IsTIdStringEmpty(nodeId)) return false;
    DeleteSubtree(nodeId, Key);
    return true;
  });
}

bool TkxConfigManager::DeleteNodeRowsMatching(const TIdType& NodeId, const UnicodeString& VarName,
                                              bool DeleteAlike) {
  // DeleteAlike: the name followed by anything, "%" and "_" in it wildcards,
  // every other character itself.
  const db::LikeClause like = DeleteAlike ? db::LikePattern(engine_, VarName + u"%") : db::LikeClause{VarName, {}};
  const UnicodeString condition = DeleteAlike ? u" WHERE KEYNAME like :KEYNAME" + like.Escape + u" AND PARENTID = :PARENTID"
                                              : u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID";
  const Variant pattern = TextValue(like.Pattern);
  // A node row among the matches goes with its subtree, never alone.
  std::vector<std::pair<TIdType, UnicodeString>> nodes;
  {
    DbGuard lock(*this);
    CloseOnExit close{ADODataSet.get()};
    OpenQuery(u"SELECT ID,PARENTID,DATATYPE,KEYNAME FROM " + CfgTabName + condition,
              {{u"KEYNAME", pattern}, {u"PARENTID", IdValue(NodeId)}});
    close.DataSet = ADODataSet.get();
    for (; !ADODataSet->Eof(); ADODataSet->Next())
      if (TrimName(FieldText(u"DATATYPE")) == kTree)
        nodes.emplace_back(IdOf(FieldText(u"ID")), UnicodeString());
  }
  // Keys are resolved after the data set is closed, because it is no longer needed for the
  // matches.
  for (auto& [id, key] : nodes) {
    bool isNode = false;
    key = KeyOfId(id, isNode);
  }
  // Every backup is taken before anything is deleted. One failed backup therefore deletes nothing.
  if (BackupChanges)
    for (const auto& [id, key] : nodes) BackupTree(key);
  for (const auto& [id, key] : nodes) DeleteSubtree(id, key);
  DbGuard lock(*this);
  // The remaining value rows go with the same condition. The result is true even when nothing
  // matched.
  RunStatement(u"DELETE FROM " + CfgTabName + condition, {{u"KEYNAME", pattern}, {u"PARENTID", IdValue(NodeId)}});
  return true;
}

bool TkxConfigManager::DeleteConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                         bool DeleteAlike) {
  const UnicodeString name = TrimName(VarName);
  return RunGuarded(false, [&] {
    // The name is checked as a LIKE pattern only when it will be used as one.
    CheckValueTexts(Key, name, nullptr, DeleteAlike);
    const TIdType nodeId = GetParentTreeId(Key, false, false);
    if (IsTIdStringEmpty(nodeId)) return false;
    return DeleteNodeRowsMatching(nodeId, name, DeleteAlike);
  });
}

bool TkxConfigManager::DeleteConfigValueById(const TIdType& PropertyId) {
  return RunGuarded(false, [&] {
    bool isNode = false;
    // isNode tells a node row from a value row. Only a node gets a backup and loses its subtree.
    const UnicodeString key = KeyOfId(PropertyId, isNode);
    if (isNode) {
      if (BackupChanges) BackupTree(key);
      DeleteSubtree(PropertyId, key);
    } else {
      DbGuard lock(*this);
      RunStatement(u"DELETE FROM " + CfgTabName + u" WHERE ID = :ID", {{u"ID", IdValue(PropertyId)}});
    }
    return true;
  });
}

bool TkxConfigManager::DeleteNodeProperties(const UnicodeString& Key) {
  // Cleared first, because a non-empty Message after the backup is what marks it as failed.
  Message.Clear();
  return RunGuarded(false, [&] {
    if (BackupChanges) {
      UnicodeString folder = ToUtf16(kx::platform::HostProgramFileName());
      // Keeps the host program's folder up to its last '/'. With no '/', npos + 1 wraps to 0 and
      // the whole name is erased, leaving a relative "backup/".
      folder.erase(folder.find_last_of(u'/') + 1);
      RunBackup(*this, Key,
                TkxFiles::GetFreeFileName(folder + u"backup/z9backup." + TimeStampText() + u".xml", 99999999,
                                          u"-", false, false),
                false);
      if (!Message.IsEmpty()) throw Exception(u"backup failed!");
    }
    const TIdType nodeId = GetParentTreeId(Key, true, false);
    if (IsTIdStringEmpty(nodeId)) return false;
    DbGuard lock(*this);
    // Only the value rows right under the node go; its sub-nodes and their contents stay.
    RunStatement(u"DELETE FROM " + CfgTabName + u" WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE)",
                 {{u"PARENTID", IdValue(nodeId)}, {u"DATATYPE", TextValue(kTree)}});
    return true;
  }, kKeepMessage);
}
