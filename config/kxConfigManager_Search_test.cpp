// Renaming, searching and the format settings of the configuration store on
// SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/ConfigStoreFixture.h"

namespace {

using namespace kx::testing;
namespace db = kx::platform::db;

class ConfigSearchTest : public ConfigStoreFixture {
 protected:
  TIdType IdOfRow(const std::string& Where) {
    db::DataSet q(*peer_, u"SELECT ID FROM " + table_ + u" WHERE " + ToUtf16(Where));
    q.Open();
    EXPECT_FALSE(q.Eof()) << Where;
    return q.Eof() ? TIdType() : TIdType(ToUtf8(q.Fields(0).AsString()));
  }
  std::string Sql(const std::string& Text) {
    std::string sql = Text;
    for (size_t at; (at = sql.find("$t")) != std::string::npos;) sql.replace(at, 2, ToUtf8(table_));
    return sql;
  }
};

TEST_P(ConfigSearchTest, RenamesANode) {
  auto store = NewStore();
  store->SetConfigValue(u"/r/a", u"x", Int(1));
  store->SetConfigValue(u"/r/b", u"x", Int(1));
  store->SetConfigValue(u"/r", u"val", Int(1));
  const TIdType a = store->GetParentTreeId(u"/r/a", false, false);
  ASSERT_TRUE(store->RenameKey(u"/r/a", u"c%2Fd"));
  EXPECT_EQ(Client(Sql("SELECT KEYNAME FROM $t WHERE ID = '" + a.ToString() + "'")), "c/d\n");
  EXPECT_EQ(store->GetConfigValue(u"/r/c%2Fd", u"x", Int(0), false).ToInteger(), 1);

  // Another row of that name under the same parent, node or value, refuses.
  for (const char16_t* name : {u"b", u"val"}) {
    EXPECT_FALSE(store->RenameKeyById(a, name));
    EXPECT_EQ(store->Message.Get(), u"configuration node with name " + UnicodeString(name) + u" already exists!");
  }
  EXPECT_FALSE(store->RenameKeyById(a, u" \t"));
  EXPECT_EQ(store->Message.Get(), u"empty node names not allowed here!");
  EXPECT_EQ(Client(Sql("SELECT KEYNAME FROM $t WHERE ID = '" + a.ToString() + "'")), "c/d\n");

  // A missing node: false, Message as it was, nothing made.
  const int32_t rows = Count();
  store->Message = u"kept";
  EXPECT_FALSE(store->RenameKey(u"/r/none", u"z"));
  EXPECT_EQ(store->Message.Get(), u"kept");
  EXPECT_EQ(Count(), rows);

  // An id in no row is no success.
  EXPECT_FALSE(store->RenameKeyById(TIdType("0123456789ABCDEF0123456789ABCDEF"), u"z"));
  EXPECT_EQ(store->Message.Get(), u"row cannot be located for updating");

  store->RaiseExceptions = true;
  EXPECT_THROW(store->RenameKeyById(a, u""), Exception);
}

TEST_P(ConfigSearchTest, RenamesBesideTopNodesAndInCase) {
  auto store = NewStore();
  store->SetConfigValue(u"/top1", u"x", Int(1));
  store->SetConfigValue(u"/top2", u"x", Int(2));
  // Top-level rows have no parent to compare, yet the names clash.
  EXPECT_FALSE(store->RenameKey(u"/top1", u"top2"));
  EXPECT_EQ(store->Message.Get(), u"configuration node with name top2 already exists!");
  EXPECT_EQ(Count(u"KEYNAME = 'top2'"), 1);

  // A change of case alone is no clash with the node itself, also where the
  // engine compares names without case.
  const TIdType id = store->GetParentTreeId(u"/top1/abc", true, false);
  ASSERT_TRUE(store->RenameKey(u"/top1/abc", u"Abc")) << ToUtf8(store->Message.Get());
  EXPECT_EQ(Client(Sql("SELECT KEYNAME FROM $t WHERE ID = '" + id.ToString() + "'")), "Abc\n");
}

TEST_P(ConfigSearchTest, RenameForgetsTheCachedSubtree) {
  auto store = NewStore();
  ASSERT_TRUE(store->SetConfigValue(u"/p/old/q/r", u"v", Int(7)));  // every level cached
  ASSERT_TRUE(store->RenameKey(u"/p/old", u"new"));
  EXPECT_FALSE(store->NodeExists(u"/p/old/q/r", false));
  EXPECT_EQ(store->GetConfigValue(u"/p/old/q/r", u"v", Int(0), false).ToInteger(), 0);
  EXPECT_EQ(store->GetConfigValue(u"/p/new/q/r", u"v", Int(0), false).ToInteger(), 7);
  // A write to the old path makes a new node, never one inside the renamed tree.
  ASSERT_TRUE(store->SetConfigValue(u"/p/old/q/r", u"w", Int(1)));
  EXPECT_EQ(store->GetConfigValue(u"/p/new/q/r", u"w", Int(0), false).ToInteger(), 0);
}

TEST_P(ConfigSearchTest, SearchesNamesAndTexts) {
  auto store = NewStore();
  store->SetConfigValue(u"/s", u"alpha", Text(u"one"));
  store->SetConfigValue(u"/s", u"beta", Text(u"has alpha inside"));
  store->SetConfigValue(u"/s", u"gamma", Text(u"none"));
  store->SetConfigValue(u"/s", u"delta", Text(u"alpha"), TDataTypeStr("BINARY"));
  store->GetParentTreeId(u"/s/alphanode", true, false);

  TSearchResults hits;
  ASSERT_TRUE(store->Search(u"lph", 0, hits));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].Name, u"alpha");
  EXPECT_EQ(hits[0].Key, u"/s");
  EXPECT_EQ(hits[0].Value, u"one");
  EXPECT_EQ(hits[0].Id, IdOfRow("KEYNAME = 'alpha'"));
  EXPECT_EQ(hits[1].Name, u"");  // a node
  EXPECT_EQ(hits[1].Key, u"/s/alphanode");
  EXPECT_EQ(hits[2].Name, u"beta");
  EXPECT_EQ(hits[2].Value, u"has alpha inside");

  // "*" stands for any run: the term then matches whole names or texts.
  ASSERT_TRUE(store->Search(u"alpha*", 0, hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].Key, u"/s/alphanode");
  ASSERT_TRUE(store->Search(u"*a", 0, hits));
  EXPECT_EQ(hits.size(), 3u);  // alpha, beta, gamma; delta is binary
  // An empty term lists every row that is not binary (the node "s" too).
  ASSERT_TRUE(store->Search(u"", 0, hits));
  EXPECT_EQ(static_cast<int32_t>(hits.size()), Count(u"DATATYPE <> 'BINARY'"));

  // The engine's case rules: PostgreSQL counts case, and so does MariaDB in
  // the table the store makes.
  ASSERT_TRUE(store->Search(u"ALPHA", 0, hits));
  EXPECT_EQ(hits.size(), IsSqlite() ? 3u : 0u);
  EXPECT_EQ(store->Message.Get(), u"");
}

TEST_P(ConfigSearchTest, MaxHitsTakesTheFirstInNameOrder) {
  auto store = NewStore();
  for (int i = 19; i >= 0; --i) {
    const std::string name = (i < 10 ? "v0" : "v") + std::to_string(i);
    store->SetConfigValue(u"/m", ToUtf16(name), Text(u"hit"));
  }
  TSearchResults hits = {{TIdType("OLD"), u"old", u"", u""}};
  ASSERT_TRUE(store->Search(u"hit", 5, hits));
  ASSERT_EQ(hits.size(), 5u);
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].Name, u"v0" + ToUtf16(std::to_string(i)));
  for (int32_t unlimited : {0, -1}) {
    ASSERT_TRUE(store->Search(u"hit", unlimited, hits));
    EXPECT_EQ(hits.size(), 20u);
  }
}

// A hit on a value answers its node's key, and the value's id never becomes
// the cached id of that key (writes would land below the value).
TEST_P(ConfigSearchTest, ValueHitsLeaveTheCacheAlone) {
  auto store = NewStore();
  store->SetConfigValue(u"/c/n", u"needle", Int(1));
  const TIdType value = IdOfRow("KEYNAME = 'needle'");
  store->InitCache();
  TSearchResults hits;
  ASSERT_TRUE(store->Search(u"needle", 0, hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Key, u"/c/n");
  UnicodeString key;
  EXPECT_FALSE(store->GetCacheKeyById(value, key));
  ASSERT_TRUE(store->SetConfigValue(u"/c/n", u"other", Int(5)));
  EXPECT_EQ(store->GetConfigValue(u"/c/n", u"other", Int(0), false).ToInteger(), 5);
  EXPECT_EQ(Count(u"PARENTID = '" + ToUtf16(value.View()) + u"'"), 0);
}

// The excerpt of a hit's text; the engine plays no part.
class ConfigSearchSQLiteTest : public ConfigSearchTest {};

TEST_P(ConfigSearchSQLiteTest, Excerpts) {
  const UnicodeString filler(200, u'a');
  // The term at 1-based position At of a text of Length "a"s; 0: not in it.
  struct Case { size_t Length, At; UnicodeString Want; };
  const auto part = [&](size_t From, size_t Count) { return filler.substr(From - 1, Count); };
  const Case cases[] = {
      {200, 120, u"..." + part(100, 20) + u"zq" + part(122, 28) + u"..."},  // characters 100 to 149
      {50, 0, filler.substr(0, 50)},
      {51, 0, filler.substr(0, 50) + u"..."},
      {60, 50, part(1, 49) + u"z..."},                            // at 50: the start
      {60, 51, u"..." + part(31, 20) + u"zq" + part(53, 8) + u"..."},  // after 50: around it
      {10, 0, part(1, 10)},
  };
  auto store = NewStore();
  for (const Case& c : cases) {
    UnicodeString text = filler.substr(0, c.Length);
    if (c.At > 0) text.replace(c.At - 1, 2, u"zq");
    ASSERT_TRUE(store->SetConfigValue(u"/x", u"nzq", Text(text)));
    TSearchResults hits;
    ASSERT_TRUE(store->Search(u"ZQ", 0, hits));  // found by name, excerpt of the text
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Value, c.Want) << c.Length << " / " << c.At;
  }
}

class ConfigFormatTest : public ConfigSearchTest {
 protected:
  void SetUp() override {
    ConfigSearchTest::SetUp();
    saved_ = FormatSettings();
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'\u00A0';
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u':';
    fs.ShortDateFormat = u"dd/mm/yyyy";
    fs.LongDateFormat = u"dddd, d. mmmm yyyy";
    fs.ShortTimeFormat = u"hh:nn";
    fs.LongTimeFormat = u"hh:nn:ss";
  }
  void TearDown() override {
    FormatSettings() = saved_;
    ConfigSearchTest::TearDown();
  }
  std::string LocalRows() {
    return Client(Sql("SELECT KEYNAME, DATATYPE, KEYVALUE FROM $t WHERE PARENTID = (SELECT ID FROM $t WHERE "
                      "KEYNAME = 'Local' AND DATATYPE = 'TREE') ORDER BY KEYNAME"));
  }
  TFormatSettings saved_;
};

TEST_P(ConfigFormatTest, StoredOnFirstUseAndReadBack) {
  auto store = NewStore();
  const TFormatSettings process = FormatSettings();
  EXPECT_EQ(store->GetZ9FormatSettings(), process);
  const std::string stored = LocalRows();
  for (const std::string row :
       {"DateSeparator|STRING|.", "DecimalSeparator|STRING|,", "LongDateFormat|UCS4STR|dddd, d. mmmm yyyy",
        "LongTimeFormat|UCS4STR|hh:nn:ss", "ShortDateFormat|UCS4STR|dd/mm/yyyy", "ShortTimeFormat|UCS4STR|hh:nn",
        "ThousandSeparator|STRING|\xC2\xA0", "TimeSeparator|STRING|:"}) {
    EXPECT_NE(stored.find(row + "\n"), std::string::npos) << row << "\n" << stored;
  }
  EXPECT_EQ(Count(u"KEYNAME = 'Local'"), 1);

  // The second call reads what is stored, not the process's settings.
  FormatSettings().DecimalSeparator = u'.';
  FormatSettings().ShortDateFormat = u"yyyy-mm-dd";
  TFormatSettings second = store->GetZ9FormatSettings();
  EXPECT_EQ(second.DecimalSeparator, u',');
  EXPECT_EQ(second.ThousandSeparator, u'\u00A0');
  EXPECT_EQ(second.ShortDateFormat, u"dd/mm/yyyy");
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');  // the process's record stays

  // Stored texts: an empty separator keeps the process's, an empty format
  // replaces; a longer separator text gives its first character.
  const UnicodeString local = u"/vanto/Classes/Behaviour/Local";
  store->SetConfigValue(local, u"DateSeparator", Text(u""));
  store->SetConfigValue(local, u"TimeSeparator", Text(u"\u00B7x"));
  store->SetConfigValue(local, u"LongTimeFormat", Text(u""));
  second = store->GetZ9FormatSettings();
  EXPECT_EQ(second.DateSeparator, u'.');
  EXPECT_EQ(second.TimeSeparator, u'\u00B7');
  EXPECT_EQ(second.LongTimeFormat, u"");
}

// A read that fails keeps the process's formats (it gives an empty value,
// not a stored empty text).
TEST_P(ConfigFormatTest, FailedReadsKeepTheProcessSettings) {
  auto store = NewStore();
  store->GetZ9FormatSettings();
  FormatSettings().ShortDateFormat = u"d/m/yy";
  db::Command(*peer_, u"DROP TABLE " + table_).Execute();
  EXPECT_EQ(store->GetZ9FormatSettings(), FormatSettings());
  EXPECT_FALSE(store->Message.Get().empty());
}

const auto kEngineName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Engines, ConfigSearchTest, ::testing::ValuesIn(kEngines), kEngineName);
INSTANTIATE_TEST_SUITE_P(SQLite, ConfigSearchSQLiteTest, ::testing::Values(kEngines[0]), kEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ConfigFormatTest, ::testing::ValuesIn(kEngines), kEngineName);

}  // namespace
