// TkxConfigManager: renaming a row, searching names and texts of the whole
// table, and the date, time and number formats kept in the tree.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "platform/db/LikePattern.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "system/kxADO.h"

using namespace kxConfigDetail;
namespace db = kx::platform::db;

namespace {

constexpr char16_t kTree[] = u"TREE";
// Characters of an excerpt, and how many of them stand before the term.
constexpr size_t kExcerptLength = 50;
constexpr size_t kExcerptLead = 20;

UnicodeString ReplaceChar(UnicodeString Text, char16_t From, char16_t To) {
  for (char16_t& c : Text)
    if (c == From) c = To;
  return Text;
}

// Every "*" a "%"; an empty term matches everything, one without "%"
// matches anywhere. "%" and "_" are the wildcards, every other character
// stands for itself (db::LikePattern makes it so on every engine).
UnicodeString SearchPattern(const UnicodeString& Value) {
  UnicodeString pattern = ReplaceChar(Value, u'*', u'%');
  if (pattern.empty()) return u"%";
  if (pattern.find(u'%') == UnicodeString::npos) pattern = u"%" + pattern + u"%";
  return pattern;
}

UnicodeString Excerpt(const UnicodeString& Text, const UnicodeString& Term) {
  // 1-based position of the term, 0 when it is not there (or empty).
  size_t p = 0;
  if (!Term.empty()) {
    const size_t at = UpperText(Text).find(UpperText(Term));
    if (at != UnicodeString::npos) p = at + 1;
  }
  if (p > kExcerptLength) return u"..." + Text.substr(p - kExcerptLead - 1, kExcerptLength) + u"...";
  if (Text.size() <= kExcerptLength) return Text;
  return Text.substr(0, kExcerptLength) + u"...";
}

}  // namespace

// ---- Rename -----------------------------------------------------------------------------

bool TkxConfigManager::RenameKeyById(const TIdType& KeyId, const UnicodeString& NewName) {
  UnicodeString refused;  // the reason of a rename refused without an error
  const bool renamed = RunGuarded(false, [&] {
    if (TrimName(NewName).empty()) throw Exception(u"empty node names not allowed here!");
    const UnicodeString name = DecodeKeyPart(NewName);
    CheckText(name, [&] { return u"the new name " + name; });
    const UnicodeString oldKey = NodeKeyOf(KeyId);
    RemoveKeyIdFromCache(KeyId);
    SetDatabaseChangeState();
    {
      DbGuard lock(*this);
      // Parents compare with NULL as '' (top-level rows), and the row itself
      // does not count, so a change of case alone is no clash.
      int64_t count = 0;
      ReadRows(u"SELECT COUNT(*) AS KEYNAMECOUNT FROM " + CfgTabName +
                   u" WHERE COALESCE(PARENTID, '') = (SELECT COALESCE(PARENTID, '') FROM " + CfgTabName +
                   u" WHERE ID = :ID) AND KEYNAME = :KEYNAME AND ID <> :ID",
               {{u"ID", IdValue(KeyId)}, {u"KEYNAME", TextValue(name)}},
               [&] { count = ADODataSet->FieldByName(u"KEYNAMECOUNT").Value().ToInt64(); });
      if (count != 0) {
        refused = u"configuration node with name " + name + u" already exists!";
        return false;
      }
      if (RunStatement(u"UPDATE " + CfgTabName + u" SET KEYNAME = :KEYNAME WHERE ID = :ID",
                       {{u"KEYNAME", TextValue(name)}, {u"ID", IdValue(KeyId)}}) <= 0)
        throw Exception(u"row cannot be located for updating");
    }
    // Slots below the old key would lead a walk of the old path into the
    // renamed sub-tree.
    if (!oldKey.empty()) RemoveKeyFromCache(oldKey);
    return true;
  });
  if (!refused.empty()) Message = refused;
  return renamed;
}

bool TkxConfigManager::RenameKey(const UnicodeString& Key, const UnicodeString& NewName) {
  const TIdType id = RunGuarded(TIdType(), [&] { return GetParentTreeId(Key, false, false); }, kKeepMessage);
  if (IsTIdStringEmpty(id)) return false;
  return RenameKeyById(id, NewName);
}

// ---- Search -----------------------------------------------------------------------------

bool TkxConfigManager::Search(const UnicodeString& Value, int32_t MaxHits, TSearchResults& Results) {
  return RunGuarded(false, [&] {
    CheckText(Value, [] { return UnicodeString(u"the search term"); }, true);
    // The row whose key a hit shows: a node's own, a value's node.
    std::vector<TIdType> keyRows;
    {
      DbGuard lock(*this);
      const UnicodeString pattern = SearchPattern(Value);
      const db::LikeClause like = db::LikePattern(engine_, pattern);
      const UnicodeString term = [&] {
        UnicodeString t;
        for (char16_t c : pattern)
          if (c != u'%') t += c;
        return t;
      }();
      Results.clear();
      ReadRows(u"SELECT ID,PARENTID,KEYNAME,KEYVALUE,DATATYPE FROM " + CfgTabName + u" WHERE (KEYNAME LIKE :QUERYVAL1" +
                   like.Escape + u" OR KEYVALUE LIKE :QUERYVAL2" + like.Escape +
                   u") AND (DATATYPE <> :DATATYPEVAL) ORDER BY KEYNAME",
               {{u"QUERYVAL1", TextValue(like.Pattern)},
                {u"QUERYVAL2", TextValue(like.Pattern)},
                {u"DATATYPEVAL", TextValue(u"BINARY")}},
               [&] {
                 if (MaxHits > 0 && Results.size() >= static_cast<size_t>(MaxHits)) return;
                 TSearchResult hit;
                 hit.Id = IdOf(FieldText(u"ID"));
                 const bool node = TrimName(FieldText(u"DATATYPE")) == kTree;
                 if (!node) hit.Name = FieldText(u"KEYNAME");
                 hit.Value = Excerpt(FieldText(u"KEYVALUE"), term);
                 keyRows.push_back(node ? hit.Id : IdOf(TrimName(FieldText(u"PARENTID"))));
                 Results.push_back(std::move(hit));
               });
    }
    // Only node ids are looked up, so only node ids reach the key-id cache.
    for (size_t i = 0; i < Results.size(); ++i)
      if (!IsTIdStringEmpty(keyRows[i])) Results[i].Key = Convert2VisKey(NodeKeyOf(keyRows[i]));
    return true;
  });
}

// ---- Format settings --------------------------------------------------------------------

TFormatSettings TkxConfigManager::GetZ9FormatSettings() {
  ResolveClassKeyIds(false);
  const UnicodeString node = [&] {
    DbGuard lock(*this);
    return IdText(KId_ClassesLocale);
  }();
  TFormatSettings settings = FormatSettings();
  // A failed read answers an empty variant: the process's value stays. A
  // stored empty text replaces a format.
  for (auto [name, field] : {std::pair{u"ShortDateFormat", &settings.ShortDateFormat},
                             std::pair{u"LongDateFormat", &settings.LongDateFormat},
                             std::pair{u"ShortTimeFormat", &settings.ShortTimeFormat},
                             std::pair{u"LongTimeFormat", &settings.LongTimeFormat}}) {
    const Variant stored = GetConfigValue(node, name, Variant::FromUString(*field), true);
    if (!stored.IsEmpty()) *field = VarToStr(stored);
  }
  // Separators are stored as one-character 8-bit texts; the first UTF-16
  // character of the text read back is the separator, so a no-break space
  // survives.
  for (auto [name, field] : {std::pair{u"DecimalSeparator", &settings.DecimalSeparator},
                             std::pair{u"ThousandSeparator", &settings.ThousandSeparator},
                             std::pair{u"DateSeparator", &settings.DateSeparator},
                             std::pair{u"TimeSeparator", &settings.TimeSeparator}}) {
    const Variant stored =
        GetConfigValue(node, name, Variant::FromString(ToUtf8(UnicodeString(1, *field))), true);
    const UnicodeString text = stored.IsEmpty() ? UnicodeString() : VarToStr(stored);
    if (!text.empty()) *field = text.front();
  }
  return settings;
}
