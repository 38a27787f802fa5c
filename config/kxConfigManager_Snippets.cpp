// TkxConfigManager: one node's values and lists of node names as
// configuration strings, the parts of a key, and whether a user changed a
// value.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "system/kxADO.h"
#include "system/kxConfigTools.h"

using namespace kxConfigDetail;

// These two answer "" when the reading fails, with its Message.

AnsiString TkxConfigManager::GetNodeXML(const UnicodeString& Key) {
  // Only the node's own values become parameters, not those of its sub-nodes. A node without
  // values, or a missing one, gives a string with the "kxConfig" root and no parameters, and a
  // missing node is not made.
  return RunGuarded(AnsiString(), [&] {
    TkxConfigTools tools;
    tools.AllowMultiParams = false;
    TProperties values;
    if (!GetNodeProperties(Key, values, true, false, false, u"", ' ', false, true, false)) return AnsiString();
    for (const TProperty& value : values) tools.AddConfigParam(value.Name, value.Value, false, false);
    return tools.BuiltConfigString(u"kxConfig", false, true, false);
  }, kKeepMessage);
}

AnsiString TkxConfigManager::GetNodesXML(const UnicodeString& Key, bool Recursive, bool RelativeNames,
                                         bool JustNames) {
  return RunGuarded(AnsiString(), [&] {
    TkxConfigTools tools;
    // Every parameter is named "Node", so repeated names must be allowed here.
    tools.AllowMultiParams = true;
    TConfigNodes nodes;
    const bool read = Recursive ? GetRecursiveChildNodes(Key, nodes, true, true, false)
                                : GetChildNodes(Key, nodes, false);
    if (!read) return AnsiString();
    // Every key read lies below the prepared Key.
    const UnicodeString base = PrepareKey(Key);
    for (const TConfigNode& node : nodes) {
      UnicodeString text = node.Key;
      // JustNames takes effect only together with RelativeNames; on its own it changes nothing.
      if (RelativeNames && JustNames) {
        text = node.Name;
      } else if (RelativeNames) {
        if (text.starts_with(base)) text.erase(0, base.size());
        if (!text.empty() && text.back() == u'/') text.pop_back();
      }
      tools.AddConfigParam(u"Node", Variant::FromUString(text), false, false);
    }
    return tools.BuiltConfigString(u"kxNodes", false, true, false);
  }, kKeepMessage);
}

bool TkxConfigManager::SaveNodeXML(const UnicodeString& Key, const std::string& XML) {
  TkxConfigTools tools;
  // The whole string is parsed before any write, so a malformed string writes nothing and leaves
  // the parser's Message.
  if (!tools.ParseConfigString(XML)) {
    Message = tools.Message;
    return false;
  }
  // The root name is ignored and only active parts are written. An empty string parses to no parts
  // and still returns true.
  for (const TkxConfigPart& part : tools.ConfigList)
    if (part.Active) SetConfigValue(Key, part.Param, part.Value);
  return true;
}

bool TkxConfigManager::GetNodeParts(const UnicodeString& Key, TStringList& NodeParts) {
  NodeParts.Clear();
  // Example: "/a//d" gives "a", "" and "d", while "" and "/" give no parts.
  for (const UnicodeString& name : KeyNames(PrepareKey(Key))) NodeParts.Add(name);
  return true;
}

UnicodeString TkxConfigManager::GetTopNodeName(const UnicodeString& Key) {
  const auto names = KeyNames(PrepareKey(Key));
  return names.empty() ? UnicodeString() : names.back();
}

bool TkxConfigManager::ChangedByUser(const UnicodeString& Key, const UnicodeString& VarName) {
  // The older layout has no CHANGEUSER column.
  if (TableStructureType == TST_V1) return false;
  const UnicodeString name = TrimName(VarName);
  // A key with "/" is resolved without making nodes; without "/" the key is taken as the node's id
  // as given.
  const TIdType nodeId = Key.find(u'/') != UnicodeString::npos ? GetParentTreeId(Key, false, false) : IdOf(Key);
  if (IsTIdStringEmpty(nodeId)) return false;
  bool changed = false;
  bool first = true;
  // The first row decides, a sub-node of that name included.
  ReadRows(u"SELECT CHANGEUSER FROM " + CfgTabName + u" WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID",
           {{u"KEYNAME", TextValue(name)}, {u"PARENTID", IdValue(nodeId)}}, [&] {
             // Only the first row decides, even when it is a sub-node of that name; a blank
             // CHANGEUSER counts as unchanged.
             if (first) changed = !TrimName(FieldText(u"CHANGEUSER")).empty();
             first = false;
           });
  return changed;
}

bool TkxConfigManager::ConfigValueChangedByUser(const UnicodeString& Key, const UnicodeString& VarName) {
  // Checked before RunGuarded, so on the older layout Message is left as it was.
  if (TableStructureType == TST_V1) return false;
  return RunGuarded(false, [&] { return ChangedByUser(Key, VarName); });
}
