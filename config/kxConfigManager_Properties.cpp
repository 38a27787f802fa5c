// TkxConfigManager: property queries (the values under a node or a sub-tree
// as TProperties), writing such a list back, the list operations by name,
// and context help.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "platform/db/LikePattern.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxADO.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxTypes_Variant.h"
#include "text/kxConversion.h"
#include "text/kxStrings_CharClass.h"

using namespace kxConfigDetail;
namespace db = kx::platform::db;

namespace {

// DATATYPE of tree-node rows. The property queries exclude rows of this type, so only value rows
// are listed.
constexpr char16_t kTree[] = u"TREE";

// The name as a whole number, 0 if none, kept in 32 bits.
uint32_t NumberKey(const UnicodeString& Text) {
  // A negative number wraps in the cast, so "-1" becomes 4294967295.
  return static_cast<uint32_t>(TkxConversion::StrToInt(Text, 0));
}

// Data type recorded for entries built in memory: the Variant's type name, as UTF-8.
TDataTypeStr TypeNameOf(const Variant& Value) {
  return TDataTypeStr(ToUtf8(TkxTypes::GetVarTypeStr(Value.VarType())));
}

}  // namespace

// ---- Queries ----------------------------------------------------------------------------

UnicodeString TkxConfigManager::PropertyColumns(std::u16string_view Alias, bool WithValues) const {
  // Must list every field PropertyOfRow reads. Example: Alias "c.", WithValues false, on a table
  // that is not TST_V2, gives "c.ID,c.DATATYPE,c.KEYNAME".
  std::vector<std::u16string_view> names = {u"ID", u"DATATYPE", u"KEYNAME"};
  if (WithValues) names.push_back(u"KEYVALUE");
  if (TableStructureType == TST_V2) names.insert(names.end(), {u"DIMENSION", u"CHANGEUSER", u"CHANGEDATE"});
  UnicodeString columns;
  for (const std::u16string_view name : names) {
    if (!columns.empty()) columns += u',';
    columns.append(Alias).append(name);
  }
  return columns;
}

// Builds an entry from the current row of ADODataSet. SORTL holds the upper-case name that
// GetPropertyIdByName compares. SORTLN holds the name as a number.
TProperty TkxConfigManager::PropertyOfRow(bool WithValues, bool Raw, const UnicodeString& Path) {
  TProperty entry;
  entry.Name = TrimName(FieldText(u"KEYNAME"));
  entry.SORTL = UpperText(entry.Name);
  entry.SORTLN = NumberKey(entry.Name);
  entry.Id = IdOf(TrimName(FieldText(u"ID")));
  entry.DataType = TDataTypeStr(ToUtf8(TrimName(FieldText(u"DATATYPE"))));
  entry.Path = Path;
  if (TableStructureType == TST_V2) {
    entry.User = TrimName(FieldText(u"CHANGEUSER"));
    const Variant changed = ADODataSet->FieldByName(u"CHANGEDATE").Value();
    // A null or empty CHANGEDATE leaves Changed at its default.
    if (!changed.IsNull() && !changed.IsEmpty()) entry.Changed = changed.ToDateTime();
    entry.Dimension = TrimName(FieldText(u"DIMENSION"));
  }
  // Without values, Value is Null. Raw keeps the stored text as it is; otherwise RowValue converts
  // the row.
  if (!WithValues)
    entry.Value = Variant::Null();
  else if (Raw)
    entry.Value = TextValue(FieldText(u"KEYVALUE"));
  else
    entry.Value = RowValue();
  return entry;
}

// Reads the value rows of one node whose names start with PropertyPrefix; ValueSeparator is
// unused. With ExtendList the rows are added to the existing list. Unless AllowDuplicates is set,
// a row whose name exactly equals an earlier entry's overwrites that entry.
bool TkxConfigManager::GetNodeProperties(const UnicodeString& Key, TProperties& Properties,
                                         bool WithValues, bool Raw, bool CanCreate,
                                         const UnicodeString& PropertyPrefix, char /*ValueSeparator*/,
                                         bool ExtendList, bool WithBinaries, bool AllowDuplicates) {
  Message.Clear();
  if (!ExtendList) Properties.clear();
  return RunGuarded(false, [&] {
    // The prefix followed by anything; "%" and "_" in it are wildcards,
    // every other character stands for itself.
    CheckText(PropertyPrefix, [] { return UnicodeString(u"the property prefix"); }, true);
    // The appended "%" makes the prefix a start-of-name match. Example: prefix "dir\" matches
    // "dir\x" but not "dirx". The pattern's escape clause is appended to both queries below.
    const db::LikeClause like = db::LikePattern(engine_, PropertyPrefix + u"%");
    const UnicodeString visKey = Convert2VisKey(Key);
    const TIdType id = GetParentTreeId(visKey, CanCreate, false);
    // With CanCreate false, a node that does not exist answers true with nothing added. With
    // CanCreate true, it answers false.
    if (IsTIdStringEmpty(id)) return !CanCreate;

    UnicodeString sql = u"SELECT " + PropertyColumns(u"", WithValues) + u" FROM ";
    std::vector<std::pair<UnicodeString, Variant>> params = {
        {u"PARENTID", IdValue(id)}, {u"DATATYPE", TextValue(kTree)}, {u"NAMEPREFIX", TextValue(like.Pattern)}};
    // Binary rows are dropped only when values are read and WithBinaries is false.
    if (WithValues && !WithBinaries) {
      sql += CfgTabName +
             u" WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE) AND NOT(DATATYPE = :BINDATATYPE)"
             u" AND KEYNAME LIKE :NAMEPREFIX" +
             like.Escape + u" ORDER BY KEYNAME, ID";
      params.emplace_back(u"BINDATATYPE", TextValue(u"BINARY"));
    } else {
      sql += CfgTabName +
             u" WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE) AND KEYNAME LIKE :NAMEPREFIX" +
             like.Escape + u" ORDER BY KEYNAME, ID";
    }

    size_t next = Properties.size();
    bool sized = false;
    ReadRows(sql, params, [&] {
      if (!sized) {
        Properties.resize(next + static_cast<size_t>(ADODataSet->RecordCount()));
        sized = true;
      }
      TProperty entry = PropertyOfRow(WithValues, Raw, visKey);
      size_t index = next;
      // The search covers rows added earlier in this same call too. Since rows come ordered by
      // KEYNAME, ID, a later row of the same name (higher ID) replaces the earlier one. The
      // comparison is case-sensitive.
      if (ExtendList && !AllowDuplicates) {
        for (size_t i = 0; i < next; ++i) {
          if (Properties[i].Name == entry.Name) {
            index = i;
            break;
          }
        }
      }
      if (index == next) ++next;
      Properties[index] = std::move(entry);
    });
    Properties.resize(next);
    return true;
  }, kKeepMessage);
}

// Appends to Properties without clearing it, passing ExtendList, AllowDuplicates and CanCreate as
// true for each node found. Answers true whatever the individual reads return.
bool TkxConfigManager::GetRecursiveNodeProperties(const UnicodeString& Key, TProperties& Properties,
                                                  bool WithValues, bool AddRelativePaths) {
  TConfigNodes nodes;
  GetRecursiveChildNodes(Key, nodes, true, true, true);
  for (const TConfigNode& node : nodes)
    GetNodeProperties(node.Key, Properties, WithValues, false, true, UnicodeString(), ' ', true, true, true);
  if (AddRelativePaths) {
    // Example: key "/a" cuts 2 characters, so path "/a/b" becomes "/b", and a path no longer than
    // the key becomes empty.
    const size_t cut = Convert2VisKey(Key).size();
    for (TProperty& entry : Properties)
      entry.Path = entry.Path.size() > cut ? entry.Path.substr(cut) : UnicodeString();
  }
  return true;
}

// Keeps names that go on past the prefix with a space or "_" separator, or with a numeric rest;
// SubName is that rest. Example: prefix "dir\" and name "dir\_7" gives separator "_" and SubName
// "7". Name "dir\x" is dropped because "x" is not numeric.
bool TkxConfigManager::GetNodeSubProperties(const UnicodeString& Key, TProperties& Properties,
                                            const UnicodeString& PropertyPrefix, bool WithValues,
                                            bool NumSort) {
  TProperties all;
  if (!GetNodeProperties(Key, all, WithValues, false, false, PropertyPrefix, ' ', false, true, false))
    return false;
  return RunGuarded(false, [&] {
    Properties.clear();
    const size_t n = PropertyPrefix.size();
    for (TProperty& entry : all) {
      // A name no longer than the prefix has nothing after it.
      if (entry.Name.size() <= n) continue;
      const char16_t sep = entry.Name[n];
      const bool separated = sep == u' ' || sep == u'_';
      UnicodeString rest = TrimKey(entry.Name.substr(n));
      // With an empty prefix, every non-empty name is taken whole.
      const bool taken =
          n == 0 || (!rest.empty() && (separated || TkxStrings::IsNumeric(rest, false, false)));
      if (!taken) continue;
      // The separator itself is dropped from SubName.
      if (separated) rest = TrimKey(entry.Name.substr(n + 1));
      entry.SORTL = UpperText(entry.Name);
      entry.SORTLN = NumberKey(rest);
      entry.SubName = std::move(rest);
      Properties.push_back(std::move(entry));
    }
    bool numbered = false;
    for (const TProperty& entry : Properties) numbered = numbered || entry.SORTLN != 0;
    // A bubble sort keeps equal keys in their KEYNAME order, and key 0 sorts first. Example:
    // SubNames "10", "2", "x" give keys 10, 2, 0, so the order becomes x, 2, 10.
    if (NumSort && Properties.size() >= 2 && numbered) {
      for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < Properties.size(); ++i) {
          if (Properties[i].SORTLN < Properties[i - 1].SORTLN) {
            std::swap(Properties[i], Properties[i - 1]);
            swapped = true;
          }
        }
      }
    }
    return true;
  }, kKeepMessage | kNoConnectionCheck);
}

// Writes each entry with SetConfigValue and ignores its result. UsePropertyPath appends each
// entry's Path to the key, which rebuilds a sub-tree read with relative paths. CallBack receives
// the target path and name before each write.
bool TkxConfigManager::SaveNodeProperties(const UnicodeString& Key, TProperties& Properties,
                                          bool ForceDataType, bool UsePropertyPath,
                                          const TProgressCallBackProc& CallBack) {
  Message.Clear();
  return RunGuarded(false, [&] {
    const UnicodeString visKey = Convert2VisKey(Key);
    UnicodeString target = visKey;
    for (const TProperty& entry : Properties) {
      // An empty key takes the entry's Path alone.
      if (UsePropertyPath) target = visKey.empty() ? entry.Path : visKey + entry.Path;
      if (CallBack) CallBack(target + u"/" + entry.Name);
      if (ForceDataType)
        SetConfigValue(target, entry.Name, entry.Value, entry.DataType);
      else
        SetConfigValue(target, entry.Name, entry.Value);
    }
    return true;
  }, kKeepMessage | kNoConnectionCheck);
}

// ---- Lists ------------------------------------------------------------------------------

int32_t TkxConfigManager::GetPropertyIdByName(const UnicodeString& Name, const TProperties& Properties) {
  // Compares against SORTL, so an entry whose SORTL was never set matches nothing. Answers the
  // first match's index, or -1.
  const UnicodeString upper = UpperText(Name);
  for (size_t i = 0; i < Properties.size(); ++i)
    if (Properties[i].SORTL == upper) return static_cast<int32_t>(i);
  return -1;
}

// Answers the stored value, or Default. With Extend, a missing name is appended carrying Default,
// its type name, a new id, the current user and the current time.
Variant TkxConfigManager::GetPropertyValueByName(const UnicodeString& Name, const Variant& Default,
                                                 TProperties& Properties, bool Extend) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index >= 0) return Properties[static_cast<size_t>(index)].Value;
  if (Extend) {
    TProperty entry;
    entry.Id = TkxTools::CreateId();
    entry.Name = Name;
    entry.SORTL = UpperText(Name);
    entry.SORTLN = NumberKey(Name);
    entry.Value = Default;
    entry.DataType = TypeNameOf(Default);
    entry.User = Username;
    entry.Changed = NowTime();
    Properties.push_back(std::move(entry));
  }
  return Default;
}

Variant TkxConfigManager::GetPropertyValueByName(const UnicodeString& Name, const Variant& Default,
                                                 TProperties& Properties, TProperties& DefaultProperties) {
  // DefaultProperties is searched without extending it; a match in Properties wins over it.
  const Variant fallback = GetPropertyValueByName(Name, Default, DefaultProperties, false);
  const int32_t index = GetPropertyIdByName(Name, Properties);
  return index >= 0 ? Properties[static_cast<size_t>(index)].Value : fallback;
}

// Answers true when the name already existed. The entry is updated in place or appended. SORTLN is
// left untouched, and a new entry keeps a default Id.
bool TkxConfigManager::SetPropertyValueByName(const UnicodeString& Name, const UnicodeString& SubName,
                                              const Variant& Value, TProperties& Properties) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index < 0) Properties.emplace_back();
  TProperty& entry = index < 0 ? Properties.back() : Properties[static_cast<size_t>(index)];
  entry.Name = Name;
  entry.SubName = SubName;
  entry.SORTL = UpperText(Name);
  entry.Value = Value;
  entry.DataType = TypeNameOf(Value);
  entry.User = Username;
  entry.Changed = NowTime();
  return index >= 0;
}

bool TkxConfigManager::SetPropertyValueByName(const UnicodeString& Name, const Variant& Value,
                                              TProperties& Properties) {
  return SetPropertyValueByName(Name, UnicodeString(), Value, Properties);
}

bool TkxConfigManager::DeletePropertyValueByName(const UnicodeString& Name, TProperties& Properties) {
  const int32_t index = GetPropertyIdByName(Name, Properties);
  if (index < 0) return false;
  // Only the first match is erased.
  Properties.erase(Properties.begin() + index);
  return true;
}

// ---- Context help -----------------------------------------------------------------------

bool TkxConfigManager::Check4ContextHelp(const UnicodeString& Key, UnicodeString& HelpBuffer,
                                         TContextHelpArea& CHArea) {
  CHArea = CH_None;
  // Never raises: a failure answers false, with no help text and its own
  // text in Message.
  const bool found = Guarded(Message, false, [&] {
    // Resolves the class key ids before the two KId_ lookups use them.
    ResolveClassKeyIds(false);
    const Variant none = TextValue(UnicodeString());
    HelpBuffer = VarToStr(GetConfigValue(IdText(KId_ClassesContextHelpSys), Key, none, false));
    if (!HelpBuffer.empty()) {
      // System help is looked up first; customer help is read only when the system text is empty.
      CHArea = CH_System;
    } else {
      HelpBuffer = VarToStr(GetConfigValue(IdText(KId_ClassesContextHelpCus), Key, none, false));
      if (!HelpBuffer.empty()) CHArea = CH_Customer;
    }
    return !HelpBuffer.empty();
  });
  if (!found) HelpBuffer.clear();
  return found;
}
