// TkxConfigManager: node queries — sub-nodes, sub-trees, top-level nodes,
// and whether a node has sub-nodes or values.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxADO.h"

namespace db = kx::platform::db;
using namespace kxConfigDetail;

namespace {
// DATATYPE of node rows: a node is a row of this type, and every other type is a value.
constexpr char16_t kTree[] = u"TREE";
}  // namespace

// Each form returns at most one ID: TOP 1, LIMIT, or ROWNUM. An engine named by the registry
// decides over the connection's Engine. For example, Type MySQL with Engine SQLite gives "LIMIT
// 0,1".
UnicodeString kxConfigDetail::ChildRowStatement(TkxDatabaseType Type, bool RegistryNamesEngine,
                                                db::Engine Engine, const UnicodeString& Table) {
  const UnicodeString where = u" WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE";
  if (RegistryNamesEngine) {
    switch (Type) {
      case kxDBT_MSSQL: return u"SELECT TOP 1 ID FROM " + Table + where;
      case kxDBT_MySQL: return u"SELECT ID FROM " + Table + where + u" LIMIT 0,1";
      case kxDBT_Oracle: return u"SELECT ID FROM " + Table + where + u" AND ROWNUM <= 1";
      default: throw Exception(u"unsupported database type");
    }
  }
  switch (Engine) {
    case db::Engine::SQLite:
    case db::Engine::PostgreSQL: return u"SELECT ID FROM " + Table + where + u" LIMIT 1";
    case db::Engine::MySQL: return u"SELECT ID FROM " + Table + where + u" LIMIT 0,1";
    case db::Engine::MSSQL: return u"SELECT TOP 1 ID FROM " + Table + where;
    default: throw Exception(u"unsupported database type");
  }
}

// DatabaseLock is held for the whole read, and PerRow runs once per row while ADODataSet stands on
// that row, so it reads the row's fields there. The closer gets the data set only after OpenQuery
// succeeds. It then closes the data set however the loop ends, also when PerRow throws.
void TkxConfigManager::ReadRows(const UnicodeString& Sql,
                                const std::vector<std::pair<UnicodeString, Variant>>& Params,
                                const std::function<void()>& PerRow) {
  DbGuard lock(*this);
  struct Closer {
    TkxADODataSet* DataSet;
    ~Closer() {
      if (DataSet != nullptr) DataSet->Close();
    }
  } close{nullptr};
  OpenQuery(Sql, Params);
  close.DataSet = ADODataSet.get();
  for (; !ADODataSet->Eof(); ADODataSet->Next()) PerRow();
}

// Reads the current row. The encoded name makes a "/" inside KEYNAME into "%2F", so it stays one
// level. The key is the prepared parent key plus the name and "/": "t/" and "a" give "t/a/". Each
// node read is offered to the cache, and a refusal there (live slot, full cache) is ignored.
TConfigNode TkxConfigManager::NodeOfRow(const UnicodeString& ParentKey) {
  TConfigNode node;
  node.Name = EncodeKeyPart(FieldText(u"KEYNAME"));
  node.Key = ParentKey + node.Name + u"/";
  node.RelKey = node.Name;
  node.Id = IdOf(FieldText(u"ID"));
  SetCacheKeyId(node.Key, node.Id);
  return node;
}

// Bubble sort on the ordinal comparison of Name. It swaps only on strictly less, so equal names
// keep their order. The time is quadratic in the list size, and the result is always true.
bool TkxConfigManager::SortNodes(TConfigNodes& NodeList) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < NodeList.size(); ++i) {
      if (NodeList[i].Name < NodeList[i - 1].Name) {
        std::swap(NodeList[i], NodeList[i - 1]);
        swapped = true;
      }
    }
  }
  return true;
}

// The lists below are filled in full or left empty: a failure midway hands
// out no part of them.

bool TkxConfigManager::GetChildNodes(const UnicodeString& Key, TConfigNodes& NodeList, bool Create) {
  // Cleared before the work, so a failure leaves the list empty and never half filled.
  NodeList.clear();
  return RunGuarded(false, [&] {
    const TIdType id = GetParentTreeId(Key, Create, false);
    // Without Create, a missing parent answers true with no nodes. With Create, an empty id means
    // the parent could not be made, so the answer is false.
    if (IsTIdStringEmpty(id)) return !Create;
    const UnicodeString pk = PrepareKey(Key);
    TConfigNodes found;
    // Name order is the engine's collation of KEYNAME, and ID orders equal names.
    ReadRows(u"SELECT ID,KEYNAME FROM " + CfgTabName +
                 u" WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE ORDER BY KEYNAME, ID",
             {{u"PARENTID", IdValue(id)}, {u"DATATYPE", TextValue(kTree)}},
             [&] { found.push_back(NodeOfRow(pk)); });
    NodeList = std::move(found);
    return true;
  });
}

bool TkxConfigManager::GetRootNodes(TConfigNodes& NodeList) {
  NodeList.clear();
  return RunGuarded(false, [&] {
    TConfigNodes found;
    // Top-level rows carry PARENTID '' or NULL, so both are asked for.
    ReadRows(u"SELECT ID,KEYNAME FROM " + CfgTabName +
                 u" WHERE (PARENTID = :PARENTID OR PARENTID IS NULL) AND DATATYPE = :DATATYPE ORDER BY KEYNAME",
             {{u"PARENTID", TextValue(UnicodeString())}, {u"DATATYPE", TextValue(kTree)}},
             [&] { found.push_back(NodeOfRow(UnicodeString())); });
    NodeList = std::move(found);
    return true;
  });
}

// Walks depth first. Level 0 is the start node, which is never listed. A deeper node is listed
// when AddParentNodes is set; otherwise only when it is a leaf, and a leaf at level 1 needs
// AddRootNodes. RelKey is the key after RootKey: "r/b/y/" below "r/" gives "b/y". GetChildNodes
// reports a failure by returning false, so it is raised again here for the caller's RunGuarded to
// handle.
void TkxConfigManager::VisitNode(const UnicodeString& RootKey, const TConfigNode& Node, int32_t Level,
                                 TConfigNodes& NodeList, bool AddParentNodes, bool AddRootNodes) {
  TConfigNodes children;
  if (!GetChildNodes(Node.Key, children, true))
    throw Exception(u"getchildnodes operation failed (" + Message.Get() + u")");
  if (Level > 0 && (AddParentNodes || (children.empty() && (Level > 1 || AddRootNodes)))) {
    TConfigNode entry = Node;
    entry.RelKey = Convert2NamedRelKey(Node.Key.substr(RootKey.size()));
    NodeList.push_back(std::move(entry));
  }
  for (const TConfigNode& child : children)
    VisitNode(RootKey, child, Level + 1, NodeList, AddParentNodes, AddRootNodes);
}

// With AddRootKey, the first entry is the start node itself: its key is the prepared root, and its
// name and RelKey are empty. Its id is looked up without creating, so it is empty when the start
// node did not exist before the walk made it.
bool TkxConfigManager::GetRecursiveChildNodes(const UnicodeString& RootKey, TConfigNodes& NodeList,
                                              bool AddParentNodes, bool AddRootNodes, bool AddRootKey) {
  const UnicodeString root = PrepareKey(RootKey);
  NodeList.clear();
  return RunGuarded(false, [&] {
    TConfigNodes found;
    found.reserve(100);
    if (AddRootKey) found.push_back({GetParentTreeId(root, false, false), u"", root, u""});
    TConfigNode start;
    start.Key = root;
    VisitNode(root, start, 0, found, AddParentNodes, AddRootNodes);
    NodeList = std::move(found);
    return true;
  }, kNoConnectionCheck);
}

// True when the one-row statement returns any row. A database type that is not supported raises
// from ChildRowStatement.
bool TkxConfigManager::HasChildRow(const TIdType& ParentId) {
  bool found = false;
  ReadRows(ChildRowStatement(DatabaseType, registryNamesEngine_, engine_, CfgTabName),
           {{u"PARENTID", IdValue(ParentId)}, {u"DATATYPE", TextValue(kTree)}}, [&] { found = true; });
  return found;
}

bool TkxConfigManager::ChildNodesExists(const UnicodeString& Key) {
  return RunGuarded(false, [&] {
    // Create is true, so asking about a missing key makes that node, and the answer is then false.
    const TIdType id = GetParentTreeId(Key, true, false);
    return !IsTIdStringEmpty(id) && HasChildRow(id);
  });
}

// A cached key that extends the parent's key proves a sub-node. No such key proves nothing, since
// the cache may hold only part of the tree, so the database decides then.
bool TkxConfigManager::ChildNodesExistsFast(const TIdType& ParentId) {
  if (IsTIdStringEmpty(ParentId)) return false;
  return RunGuarded(false, [&] {
    {
      CacheGuard lock(*this);
      const TConfigCacheRecord* parent = nullptr;
      for (const TConfigCacheRecord& slot : ConfigCache) {
        if (slot.Active && slot.KeyId == ParentId) {
          parent = &slot;
          break;
        }
      }
      // Only a key below the parent's shows a sub-node: one that merely
      // contains the parent's key somewhere ("x/a/b/c/" for "a/b/") does not.
      if (parent != nullptr) {
        for (const TConfigCacheRecord& slot : ConfigCache)
          if (slot.Active && slot.Key.size() > parent->Key.size() && slot.Key.starts_with(parent->Key))
            return true;
      }
    }
    // Runs after the cache block closes, so CacheLock is released before DatabaseLock is taken.
    return HasChildRow(ParentId);
  });
}

// Counts the rows below the node that are not nodes. A missing node, or a failure before the count
// is read, leaves the answer true. kKeepMessage stops a success from clearing the message, which
// was already cleared at the start.
bool TkxConfigManager::IsNodeEmpty(const UnicodeString& Key) {
  Message.Clear();
  bool empty = true;
  // A failure answers what was found before it.
  RunGuarded(false, [&] {
    const TIdType id = GetParentTreeId(Convert2VisKey(Key), false, false);
    if (!IsTIdStringEmpty(id)) {
      ReadRows(u"SELECT COUNT(*) AS PROPCOUNT FROM " + CfgTabName +
                   u" WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :TREEDATATYPE)",
               {{u"PARENTID", IdValue(id)}, {u"TREEDATATYPE", TextValue(kTree)}},
               [&] { empty = ADODataSet->FieldByName(u"PROPCOUNT").Value().ToInt64() == 0; });
    }
    return true;
  }, kKeepMessage);
  return empty;
}
