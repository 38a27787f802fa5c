// TkxConfigManager: statements on the shared data set and command, the tree
// walk, and reading values.
#include <unordered_set>

#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxADO.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Variant.h"

namespace db = kx::platform::db;
using namespace kxConfigDetail;

namespace {

// Closes the shared data set when a scope ends, also on an error.
struct CloseOnExit {
  // Set before OpenQuery, so the data set is closed even when opening throws.
  TkxADODataSet* DataSet;
  ~CloseOnExit() {
    if (DataSet != nullptr) DataSet->Close();
  }
};

// DATATYPE text of node rows; value rows carry their value's type.
constexpr char16_t kTree[] = u"TREE";

}  // namespace

// ---- Statements -------------------------------------------------------------------------

void TkxConfigManager::OpenQuery(const UnicodeString& Sql,
                                 const std::vector<std::pair<UnicodeString, Variant>>& Params) {
  // Parameters are cleared before binding, so none from an earlier query stays; a database error
  // is reported to the batch before it is raised again.
  TkxADODataSet& q = Query();
  ADOConnection->SetCommandTimeout(dataSetTimeout_);
  q.SetSQL(Sql);
  q.Params().Clear();
  for (const auto& [name, value] : Params) q.SetParam(name, value);
  try {
    q.Open();
  } catch (const EDatabaseError& e) {
    if (batch_ != nullptr) batch_->Failed(e);
    throw;
  }
}

// Runs a writing statement with the command timeout and returns the count of rows changed, which
// the batch is told about too.
int64_t TkxConfigManager::RunStatement(const UnicodeString& Sql,
                                       const std::vector<std::pair<UnicodeString, Variant>>& Params) {
  db::Command& c = Statement();
  // Any statement other than INSERT can change rows the batch has recorded, so it drops what it
  // knows first.
  if (batch_ != nullptr && !Sql.starts_with(u"INSERT")) batch_->Forget();
  ADOConnection->SetCommandTimeout(commandTimeout_);
  c.SetSQL(Sql);
  c.Params().Clear();
  for (const auto& [name, value] : Params) c.SetParam(name, value);
  // The values may refer to the caller's (a written text): none stays.
  struct ClearOnExit {
    db::Command& c;
    ~ClearOnExit() { c.Params().Clear(); }
  } clear{c};
  int64_t changed = 0;
  try {
    changed = c.Execute();
  } catch (const EDatabaseError& e) {
    if (batch_ != nullptr) batch_->Failed(e);
    throw;
  }
  if (batch_ != nullptr) batch_->Changed(changed);
  return changed;
}

UnicodeString TkxConfigManager::FieldText(const UnicodeString& Name) const {
  return ADODataSet->FieldByName(Name).AsString();
}

// DATATYPE decides how KEYVALUE is turned into a variant; the field's own UTF-16 text is used when
// the value offers one, otherwise its string form.
Variant TkxConfigManager::RowValue() const {
  const UnicodeString type = FieldText(u"DATATYPE");
  if (const UnicodeString* text = ADODataSet->FieldByName(u"KEYVALUE").Value().UnicodeText())
    return TkxTypes::StrToVarExt(*text, type);
  return TkxTypes::StrToVarExt(FieldText(u"KEYVALUE"), type);
}

// Looks up a node row by name under ParentId and answers its id, or an empty id when there is
// none. TopForm also accepts a NULL PARENTID, so a top-level node matches whether its parent is
// stored as NULL or as the empty id.
TIdType TkxConfigManager::FindNode(const UnicodeString& Name, const TIdType& ParentId, bool TopForm) {
  DbGuard lock(*this);
  CloseOnExit close{ADODataSet.get()};
  const UnicodeString where =
      TopForm ? u" WHERE KEYNAME = :KEYNAME AND (PARENTID = :PARENTID OR PARENTID IS NULL) AND DATATYPE = :DATATYPE"
              : u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND DATATYPE = :DATATYPE";
  OpenQuery(u"SELECT * FROM " + CfgTabName + where,
            {{u"KEYNAME", TextValue(Name)}, {u"PARENTID", IdValue(ParentId)}, {u"DATATYPE", TextValue(kTree)}});
  close.DataSet = ADODataSet.get();
  if (ADODataSet->Eof()) return TIdType();
  return IdOf(FieldText(u"ID"));
}

// Builds the column and parameter lists in the record's order. For a record {ID, PARENTID} with a
// parent not known to the batch the statement reads "INSERT INTO T (ID, PARENTID) SELECT :ID,
// :PARENTID FROM T WHERE ID = :APPENDPARENT", which inserts nothing once the parent row is gone.
bool TkxConfigManager::AppendRow(const TConfigRecord& Record, const TIdType& ParentId) {
  DbGuard lock(*this);
  UnicodeString columns, values;
  std::vector<std::pair<UnicodeString, Variant>> params;
  for (const auto& [name, value] : Record) {
    if (!columns.empty()) {
      columns += u", ";
      values += u", ";
    }
    columns += name;
    values += u":" + name;
    params.emplace_back(name, value);
  }
  UnicodeString sql = u"INSERT INTO " + CfgTabName + u" (" + columns + u") ";
  if (IsTIdStringEmpty(ParentId) || (batch_ != nullptr && batch_->ParentKnown(ParentId))) {
    sql += u"VALUES (" + values + u")";
  } else {
    // The parent is tested in the same statement: a node that another
    // process deleted takes no new rows.
    sql += u"SELECT " + values + u" FROM " + CfgTabName + u" WHERE ID = :APPENDPARENT";
    params.emplace_back(u"APPENDPARENT", IdValue(ParentId));
  }
  // No row inserted means the parent was missing; the caller gets false and the batch hears
  // nothing.
  if (RunStatement(sql, params) <= 0) return false;
  if (batch_ != nullptr) batch_->Appended(Record, ParentId);
  return true;
}

// The id goes in its own UPDATEID parameter, so a record that sets ID (as ChangeNodeId's does) can
// use :ID for the new value and :UPDATEID for the old.
int64_t TkxConfigManager::UpdateRow(const TIdType& Id, const TConfigRecord& Record) {
  DbGuard lock(*this);
  UnicodeString set;
  std::vector<std::pair<UnicodeString, Variant>> params;
  for (const auto& [name, value] : Record) {
    if (!set.empty()) set += u", ";
    set += name + u" = :" + name;
    params.emplace_back(name, value);
  }
  params.emplace_back(u"UPDATEID", IdValue(Id));
  return RunStatement(u"UPDATE " + CfgTabName + u" SET " + set + u" WHERE ID = :UPDATEID", params);
}

// Inserts a node row with an empty KEYVALUE and answers NewId, or an empty id when the parent has
// vanished.
TIdType TkxConfigManager::AppendNode(const UnicodeString& Name, const TIdType& ParentId,
                                     const TIdType& NewId) {
  DbGuard lock(*this);
  TConfigRecord record = {{u"ID", IdValue(NewId)},
                          {u"PARENTID", IdValue(ParentId)},
                          {u"KEYNAME", TextValue(Name)},
                          {u"DATATYPE", TextValue(kTree)},
                          {u"KEYVALUE", TextValue(UnicodeString())}};
  ExtendRecord(record);
  try {
    if (!AppendRow(record, ParentId)) return TIdType();
    return NewId;
  } catch (const EDatabaseError& e) {
    // A unique violation means a node of that name already exists: its id is answered, and the
    // error is raised again when it cannot be found either.
    if (e.Kind != db::ErrorKind::UniqueViolation) throw;
    // Another writer made the node meanwhile: take it.
    const TIdType found = FindNode(Name, ParentId, IsTIdStringEmpty(ParentId));
    if (IsTIdStringEmpty(found)) throw;
    return found;
  }
}

// ---- Tree walk --------------------------------------------------------------------------

void TkxConfigManager::ForgetKeyLevels(const UnicodeString& Key) {
  // The cache slot of the key's first level is removed, for example "a/" for "/a/b", or "Unnamed/"
  // when that level's name is empty.
  const auto names = KeyNames(PrepareKey(Key));
  if (!names.empty()) RemoveKeyFromCache(names.front().empty() ? u"Unnamed/" : names.front() + u"/");
}

// Tries the full key in the cache, then walks level by level with cache keys "a/", "a/b/", and so
// on. Cached ids are used until the first miss; from there every level is read from the database,
// made when Create allows, and the final id is cached under the whole key.
TIdType TkxConfigManager::WalkOnce(const UnicodeString& PK, bool& UseCache, bool Create,
                                   bool ForceLoad, bool& Stale) {
  TIdType id;
  if (!ForceLoad && GetCacheKeyId(PK, id, true)) return id;
  id = TIdType();
  {
    DbGuard lock(*this);
    UnicodeString walked;
    for (UnicodeString name : KeyNames(PK)) {
      // An empty level is named "Unnamed" in cache keys, matching ForgetKeyLevels.
      if (name.empty()) name = u"Unnamed";
      walked += name + u"/";
      TIdType cached;
      if (UseCache && GetCacheKeyId(walked, cached, false)) {
        id = cached;
        continue;
      }
      // UseCache is the caller's, so once a level missed, a retry of the walk does not trust the
      // cache either.
      UseCache = false;
      const UnicodeString keyName = DecodeKeyPart(name);
      const TIdType found = FindNode(keyName, id, IsTIdStringEmpty(id));
      if (!IsTIdStringEmpty(found)) {
        id = found;
        continue;
      }
      // A missing level without Create ends the walk with an empty id and caches nothing.
      if (!Create) return TIdType();
      const TIdType made = AppendNode(keyName, id, TkxTools::CreateId());
      // An empty id from AppendNode means the parent was deleted after it was found; Stale tells
      // the caller to walk again.
      if (IsTIdStringEmpty(made)) {
        Stale = true;
        return TIdType();
      }
      id = made;
    }
  }
  SetCacheKeyId(PK, id);
  return id;
}

TIdType TkxConfigManager::WalkWithRetries(const UnicodeString& PK, bool Create, bool ForceLoad,
                                          bool Uncached, bool& Stale) {
  // A failure counts toward MaxDbRetry only when CheckADOConnection returns false, and tries caps
  // every run at 10 walks; the last error's message is thrown when both run out.
  int32_t failures = 0, tries = 0;
  bool useCache = CacheEnabled && !Uncached;
  do {
    try {
      // Reset on each try, so only the last walk's result counts.
      Stale = false;
      return WalkOnce(PK, useCache, Create, ForceLoad || Uncached, Stale);
    } catch (const Exception& e) {
      ++failures;
      ++tries;
      Message = e.Message;
      if (CheckADOConnection()) --failures;
    }
  } while (failures < MaxDbRetry && tries < 10);
  throw Exception(Message.Get());
}

TIdType TkxConfigManager::GetParentTreeId(const UnicodeString& Key, bool Create, bool ForceLoad) {
  CheckKey(Key);
  const UnicodeString pk = PrepareKey(Key);
  bool stale = false;
  TIdType id = WalkWithRetries(pk, Create, ForceLoad, false, stale);
  if (stale) {
    // A node of the key was deleted by another process after this store
    // found it: forget what the cache holds of the key and walk once more.
    ForgetKeyLevels(pk);
    // The second walk bypasses the cache and reloads; a second stale result raises an error.
    id = WalkWithRetries(pk, Create, true, true, stale);
    if (stale) throw Exception(u"node of " + Convert2VisKey(pk) + u" was deleted meanwhile");
  }
  return id;
}

// Gives a node row a new id and moves its children's PARENTID to it in one transaction. Any
// exception answers false, as does an update that hits no row; only after success are the cache
// entries of the old id removed.
bool TkxConfigManager::ChangeNodeId(const TIdType& OldId, const TIdType& NewId) {
  DbGuard lock(*this);
  try {
    CheckUsable();
    TConfigRecord record = {{u"ID", IdValue(NewId)}};
    ExtendRecord(record);
    db::Transaction transaction(*ADOConnection);
    if (UpdateRow(OldId, record) <= 0) return false;
    RunStatement(u"UPDATE " + CfgTabName + u" SET PARENTID = :NEWID WHERE PARENTID = :OLDID",
                 {{u"NEWID", IdValue(NewId)}, {u"OLDID", IdValue(OldId)}});
    transaction.Commit();
  } catch (const Exception&) {
    return false;
  }
  RemoveKeyIdFromCache(OldId);
  return true;
}

// Walks the key without the cache. When Create is set, the last level ends with DefKeyId: a found
// node is moved to it through ChangeNodeId, a missing one is made with it. For "/a/b", a is found
// or made with a fresh id and b takes DefKeyId.
TIdType TkxConfigManager::GetParentTreeId(const UnicodeString& Key, const TIdType& DefKeyId, bool Create) {
  const UnicodeString pk = PrepareKey(Key);
  return RunGuarded(TIdType(), [&] {
    CheckKey(Key);
    TIdType id;
    const auto names = KeyNames(pk);
    for (size_t i = 0; i < names.size(); ++i) {
      // The lock is taken anew for each level.
      DbGuard lock(*this);
      const bool last = i + 1 == names.size();
      const UnicodeString keyName = DecodeKeyPart(names[i]);
      const TIdType found = FindNode(keyName, id, IsTIdStringEmpty(id));
      if (!IsTIdStringEmpty(found)) {
        id = found;
        // The node takes the prescribed id and its rows below move with it;
        // when that fails the walk goes on with the id it found.
        if (Create && last && !IsTIdStringEmpty(DefKeyId) && !(DefKeyId == id) &&
            ChangeNodeId(id, DefKeyId))
          id = DefKeyId;
      } else if (Create) {
        const TIdType made =
            AppendNode(keyName, id, last && !IsTIdStringEmpty(DefKeyId) ? DefKeyId : TkxTools::CreateId());
        if (IsTIdStringEmpty(made)) throw Exception(u"node of " + Convert2VisKey(pk) + u" was deleted meanwhile");
        id = made;
      } else {
        return TIdType();
      }
    }
    return id;
  }, kKeepMessage | kAlwaysRaise);
}

bool TkxConfigManager::NodeExists(const UnicodeString& Key, bool CanCreate) {
  return !IsTIdStringEmpty(GetParentTreeId(Key, CanCreate, false));
}

TIdType TkxConfigManager::NodeIdOfKey(const UnicodeString& Key, bool Create) {
  // A key without "/" is taken as an id text and cut to TIdType::kCapacity characters.
  if (Key.find(u'/') != UnicodeString::npos) return GetParentTreeId(Key, Create, false);
  return IdOf(Key.substr(0, TIdType::kCapacity));
}

// ---- Node keys --------------------------------------------------------------------------

UnicodeString TkxConfigManager::KeyOfId(const TIdType& NodeId, bool& IsNode) {
  // Climbs from NodeId through PARENTID, putting "/" and the encoded name of each node row in
  // front; a value row's own name is left out, so a value id yields its node's key. A missing row
  // ends the climb with the key built so far, an empty key when NodeId itself is missing.
  DbGuard lock(*this);
  IsNode = false;
  UnicodeString key;
  std::unordered_set<std::string> seen;
  TIdType current = NodeId;
  for (bool first = true;; first = false) {
    // A chain that comes back to an id already walked has no key.
    if (!seen.insert(current.ToString()).second) return UnicodeString();
    CloseOnExit close{ADODataSet.get()};
    OpenQuery(u"SELECT ID,PARENTID,KEYNAME,DATATYPE FROM " + CfgTabName + u" WHERE ID = :NODEID",
              {{u"NODEID", IdValue(current)}});
    close.DataSet = ADODataSet.get();
    if (ADODataSet->Eof()) break;
    const bool node = TrimName(FieldText(u"DATATYPE")) == kTree;
    if (first) IsNode = node;
    if (node) key = u"/" + EncodeKeyPart(FieldText(u"KEYNAME")) + key;
    const UnicodeString parent = TrimName(FieldText(u"PARENTID"));
    if (parent.empty()) break;
    current = IdOf(parent);
  }
  return key;
}

// The cache is asked by id first; otherwise the rows are climbed.
UnicodeString TkxConfigManager::NodeKeyOf(const TIdType& NodeId) {
  UnicodeString key;
  if (GetCacheKeyById(NodeId, key)) return key;
  bool isNode = false;
  key = KeyOfId(NodeId, isNode);
  // Only node ids serve later walks; a value's id answers its node's key.
  if (isNode) SetCacheKeyId(key, NodeId);
  return key;
}

UnicodeString TkxConfigManager::GetKeyNameByNodeId(const TIdType& NodeId) {
  // RunGuarded gets an empty text as its fallback value.
  return RunGuarded(UnicodeString(), [&] { return NodeKeyOf(NodeId); });
}

// ---- Reading values ---------------------------------------------------------------------

Variant TkxConfigManager::GetConfigValue(const UnicodeString& Key, const UnicodeString& VarName,
                                         const Variant& Default, bool Create) {
  // The value name is trimmed before any check or query.
  const UnicodeString name = TrimName(VarName);
  return RunGuarded(Variant(), [&] {
    CheckValueTexts(Key, name, nullptr);
    // A missing value is stored with the default's text. One the database
    // does not hold is refused when the value is missing, before any node
    // of the key is made; a value that is there is read.
    const UnicodeString defaultText = Create ? TkxTypes::VarToStrExt(Default) : UnicodeString();
    const bool storable = !Create || TextFaultOf(defaultText).empty();
    auto refuse = [&] { CheckValueTexts(Key, name, &defaultText); };  // raises
    // The node is created only when the value could be stored, so a refused default leaves no new
    // nodes behind.
    TIdType nodeId = NodeIdOfKey(Key, Create && storable);
    if (IsTIdStringEmpty(nodeId)) {
      if (!storable) refuse();
      return Default;
    }
    Variant result;
    // At most two passes: a second one follows only after a failed append with a path key.
    for (bool retried = false;; retried = true) {
      DbGuard lock(*this);
      {
        CloseOnExit close{ADODataSet.get()};
        OpenQuery(u"SELECT * FROM " + CfgTabName + u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID",
                  {{u"KEYNAME", TextValue(name)}, {u"PARENTID", IdValue(nodeId)}});
        close.DataSet = ADODataSet.get();
        if (!ADODataSet->Eof()) {
          result = RowValue();
          break;
        }
      }
      // Default is the answer when nothing was read, also when another writer stored the value
      // meanwhile, since that value is not read back.
      result = Default;
      if (!Create) break;
      if (!storable) refuse();
      TConfigRecord record = {{u"ID", IdValue(TkxTools::CreateId())},
                              {u"PARENTID", IdValue(nodeId)},
                              {u"KEYNAME", TextValue(name)},
                              {u"DATATYPE", TextValue(TkxTypes::GetVarTypeStr(Default.VarType()))},
                              {u"KEYVALUE", TextValue(defaultText)}};
      ExtendRecord(record);
      try {
        if (AppendRow(record, nodeId)) break;
      } catch (const EDatabaseError& e) {
        // Another writer stored the value meanwhile; it stands.
        if (e.Kind != db::ErrorKind::UniqueViolation) throw;
        break;
      }
      // A key without "/" is an id and no walk can remake its node, so nothing further is tried.
      if (retried || Key.find(u'/') == UnicodeString::npos) break;
      // The append found no parent: the node was deleted since the walk, so the cache is dropped
      // and the key walked again with creation and a reload.
      ForgetKeyLevels(Key);
      nodeId = GetParentTreeId(Key, true, true);
    }
    return result;
  });
}

// Raw answers KEYVALUE as an OLE string whatever DATATYPE holds; a missing id answers Default.
Variant TkxConfigManager::GetConfigValueById(const TIdType& Id, const Variant& Default, bool Raw) {
  return RunGuarded(Variant(), [&] {
    DbGuard lock(*this);
    CloseOnExit close{ADODataSet.get()};
    OpenQuery(u"SELECT * FROM " + CfgTabName + u" WHERE ID = :ID", {{u"ID", IdValue(Id)}});
    close.DataSet = ADODataSet.get();
    if (ADODataSet->Eof()) return Default;
    return Raw ? Variant::FromOleStr(FieldText(u"KEYVALUE"))
               : RowValue();
  });
}

bool TkxConfigManager::ConfigValueExists(const UnicodeString& Key, const UnicodeString& VarName) {
  const UnicodeString name = TrimName(VarName);
  return RunGuarded(false, [&] {
    CheckValueTexts(Key, name, nullptr);
    const TIdType nodeId = NodeIdOfKey(Key, false);
    if (IsTIdStringEmpty(nodeId)) return false;
    DbGuard lock(*this);
    // A name the batch knows to be absent needs no query.
    if (batch_ != nullptr && batch_->KnownAbsent(nodeId, name)) return false;
    CloseOnExit close{ADODataSet.get()};
    OpenQuery(u"SELECT * FROM " + CfgTabName + u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID",
              {{u"KEYNAME", TextValue(name)}, {u"PARENTID", IdValue(nodeId)}});
    close.DataSet = ADODataSet.get();
    return !ADODataSet->Eof();
  });
}
