// Property queries and lists of the configuration store on SQLite,
// PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "tests/support/ConfigStoreFixture.h"
#include "platform/db/Connection.h"
#include "platform/rtl/CaseMapping.h"

namespace {

using namespace kx::testing;
namespace db = kx::platform::db;

class ConfigPropertiesTest : public ConfigStoreFixture {
 protected:
  // "/p": Alpha 1, Beta "x", Bin (binary), "12" 5; sub-node Sub with a value.
  void FillNode(TkxConfigManager& Store) {
    // Beta is written before Alpha, so the alphabetical order the tests expect comes from the
    // query and not from the order of writing.
    ASSERT_TRUE(Store.SetConfigValue(u"/p", u"Beta", Text(u"x")));
    ASSERT_TRUE(Store.SetConfigValue(u"/p", u"Alpha", Int(1)));
    // Bin is stored with the BINARY data type, the one entry whose presence depends on the
    // binaries flag.
    ASSERT_TRUE(Store.SetConfigValue(u"/p", u"Bin", Text(u"AQID"), TDataTypeStr("BINARY")));
    // A name made only of digits; the tests expect it to sort first and to carry the numeric sort
    // value 12.
    ASSERT_TRUE(Store.SetConfigValue(u"/p", u"12", Int(5)));
    // Writing under /p/Sub gives /p a child node, yet none of the lists of /p below expect Inner,
    // so a node's own values are listed without its sub-nodes.
    ASSERT_TRUE(Store.SetConfigValue(u"/p/Sub", u"Inner", Int(2)));
  }
};

// Names are kept in list order, so comparing against an expected vector checks the order as well
// as the content.
std::vector<std::string> Names(const TProperties& List) {
  std::vector<std::string> names;
  for (const TProperty& p : List) names.push_back(ToUtf8(p.Name));
  return names;
}

// Instantiated at the end with the first engine only, for cases that only touch lists in memory.
class ConfigPropertiesSQLiteTest : public ConfigPropertiesTest {};

// TrackChanges and the user name are set before FillNode, so every row written carries the user
// "tester" that the loop checks.
TEST_P(ConfigPropertiesTest, ValuesOfANode) {
  auto store = NewStore();
  store->TrackChanges = true;
  store->Username = u"tester";
  FillNode(*store);
  // Each case varies the values flag (third argument) and the binaries flag (ninth argument); the
  // third case shows that a list without values holds Bin even when binaries are off.
  const struct {
    bool WithValues, WithBinaries;
    std::vector<std::string> Expected;
  } cases[] = {
      {true, false, {"12", "Alpha", "Beta"}},
      {true, true, {"12", "Alpha", "Beta", "Bin"}},
      {false, false, {"12", "Alpha", "Beta", "Bin"}},  // names always include binaries
  };
  for (const auto& c : cases) {
    TProperties list;
    // The key "p/" has no leading slash and a trailing one, yet every entry reports Path "/p": the
    // key is brought to its usual form before the lookup.
    ASSERT_TRUE(store->GetNodeProperties(u"p/", list, c.WithValues, false, false, u"", ';', false,
                                         c.WithBinaries, false));
    EXPECT_EQ(Names(list), c.Expected);
    for (const TProperty& p : list) {
      EXPECT_EQ(p.Path, u"/p");
      EXPECT_EQ(p.User, u"tester");
      EXPECT_EQ(p.Changed, TDateTime(46000.5));
      // SORTL is the upper-cased name, for example "ALPHA" for Alpha, and every Id is 32
      // characters long.
      EXPECT_EQ(p.SORTL, UpperText(p.Name));
      EXPECT_EQ(p.Id.Length(), 32u);
      // Without values each entry keeps a null Value, binary or not.
      if (!c.WithValues) { EXPECT_TRUE(p.Value.IsNull()) << ToUtf8(p.Name); }
    }
    if (c.WithValues) {
      // "12" leads the list with SORTLN 12, while Alpha, whose name is not numeric, has SORTLN 0.
      EXPECT_EQ(list[0].SORTLN, 12u);
      EXPECT_EQ(list[0].Value.ToInteger(), 5);
      EXPECT_EQ(list[1].SORTL, u"ALPHA");
      EXPECT_EQ(list[1].SORTLN, 0u);
      EXPECT_EQ(list[1].DataType.View(), "INT");
      EXPECT_EQ(list[2].Value.ToString(), u"x");
    }
  }
  // Raw: the stored text.
  TProperties raw;
  // The fourth argument asks for the stored text, so Alpha's integer 1 comes back as the OLE
  // string "1"; the prefix "Al" leaves Alpha alone.
  ASSERT_TRUE(store->GetNodeProperties(u"/p", raw, true, true, false, u"Al", ' ', false, true, false));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].Value.VarType(), varOleStr);
  EXPECT_EQ(raw[0].Value.ToString(), u"1");

  // A missing node: true without creating, made with CanCreate.
  TProperties none = raw;
  // With the fifth argument false the call still succeeds on a missing node and makes nothing.
  EXPECT_TRUE(store->GetNodeProperties(u"/p/missing", none, true, false, false, u"", ' ', false, true, false));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(store->NodeExists(u"/p/missing", false));
  // The same call with the fifth argument true creates the node.
  EXPECT_TRUE(store->GetNodeProperties(u"/p/missing", none, true, false, true, u"", ' ', false, true, false));
  EXPECT_TRUE(store->NodeExists(u"/p/missing", false));
}

// The eighth argument merges into the list already held and the tenth lets duplicates in, so two
// passes with merging give the names of one pass, while with duplicates the list doubles.
TEST_P(ConfigPropertiesTest, ExtendingAList) {
  auto store = NewStore();
  FillNode(*store);
  TProperties once, twice, dup;
  ASSERT_TRUE(store->GetNodeProperties(u"/p", once, true, false, false, u"", ' ', false, true, false));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(store->GetNodeProperties(u"/p", twice, true, false, false, u"", ' ', true, true, false));
    ASSERT_TRUE(store->GetNodeProperties(u"/p", dup, true, false, false, u"", ' ', true, true, true));
  }
  EXPECT_EQ(Names(twice), Names(once));
  EXPECT_EQ(dup.size(), 2 * once.size());
  // An exact-case match is overwritten in place; another case is a new entry.
  TProperties mixed = {{}, {}};
  mixed[0].Name = u"Beta";
  mixed[0].Value = Int(0);
  mixed[1].Name = u"ALPHA";
  ASSERT_TRUE(store->GetNodeProperties(u"/p", mixed, true, false, false, u"", ' ', true, true, false));
  EXPECT_EQ(Names(mixed), (std::vector<std::string>{"Beta", "ALPHA", "12", "Alpha", "Bin"}));
  EXPECT_EQ(mixed[0].Value.ToString(), u"x");
}

TEST_P(ConfigPropertiesTest, PrefixFollowsTheEnginesLike) {
  auto store = NewStore();
  ASSERT_TRUE(store->SetConfigValue(u"/l", u"abc", Int(1)));
  ASSERT_TRUE(store->SetConfigValue(u"/l", u"ABD", Int(2)));
  ASSERT_TRUE(store->SetConfigValue(u"/l", u"azc", Int(3)));
  TProperties list;
  ASSERT_TRUE(store->GetNodeProperties(u"/l", list, true, false, false, u"ab", ' ', false, true, false));
  // SQLite folds ASCII in LIKE; PostgreSQL's LIKE counts case, and so does
  // MariaDB's in the table the store makes (a binary collation).
  const bool caseCounts = std::string(GetParam().Name) != "SQLite";
  EXPECT_EQ(list.size(), caseCounts ? 1u : 2u);
  // "_" in the prefix is a wildcard.
  ASSERT_TRUE(store->GetNodeProperties(u"/l", list, true, false, false, u"a_c", ' ', false, true, false));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"abc", "azc"}));
}

// Expected results show a sub-name is what follows the prefix after one "_" or space: Item_2 gives
// 2, Item 10 gives 10, Item3 gives 3, Item_ gives an empty text, while Itemx and Item are left
// out.
TEST_P(ConfigPropertiesTest, SubProperties) {
  auto store = NewStore();
  for (const char16_t* name : {u"Item_2", u"Item 10", u"Item3", u"Itemx", u"Item", u"Item_", u"Other"})
    ASSERT_TRUE(store->SetConfigValue(u"/s", name, Int(1)));
  TProperties list;
  ASSERT_TRUE(store->GetNodeSubProperties(u"/s", list, u"Item", true, false));
  std::vector<std::string> subs;
  for (const TProperty& p : list) subs.push_back(ToUtf8(p.Name) + "=" + ToUtf8(p.SubName));
  // In the database's order, which differs between engines for "_".
  std::sort(subs.begin(), subs.end());
  EXPECT_EQ(subs, (std::vector<std::string>{"Item 10=10", "Item3=3", "Item_2=2", "Item_="}));
  // With the last argument true the list is ordered by the number of the sub-name ("" first, then
  // 2, 3, 10).
  ASSERT_TRUE(store->GetNodeSubProperties(u"/s", list, u"Item", true, true));
  subs.clear();
  for (const TProperty& p : list) subs.push_back(ToUtf8(p.SubName));
  EXPECT_EQ(subs, (std::vector<std::string>{"", "2", "3", "10"}));
  EXPECT_EQ(list[3].SORTLN, 10u);
  // An empty prefix takes every name.
  ASSERT_TRUE(store->GetNodeSubProperties(u"/s", list, u"", false, false));
  EXPECT_EQ(list.size(), 7u);
  // A missing node is not made.
  EXPECT_TRUE(store->GetNodeSubProperties(u"/s/none", list, u"Item", true, true));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(store->NodeExists(u"/s/none", false));
}

TEST_P(ConfigPropertiesTest, RecursiveReadAndSave) {
  auto store = NewStore();
  ASSERT_TRUE(store->SetConfigValue(u"/src", u"top", Int(1)));
  ASSERT_TRUE(store->SetConfigValue(u"/src/a", u"mid", Text(u"m")));
  ASSERT_TRUE(store->SetConfigValue(u"/src/a/b", u"low", Int(3)));
  // The entry placed before the read keeps its place, and its path is cut like the read ones.
  TProperties list(1);
  list[0].Name = u"kept";
  list[0].Path = u"/src/old";
  // Paths come back relative to "/src": "" for its own values, "/a" and "/a/b" below.
  ASSERT_TRUE(store->GetRecursiveNodeProperties(u"/src", list, true, true));
  std::vector<std::string> paths;
  for (const TProperty& p : list) paths.push_back(ToUtf8(p.Path) + ":" + ToUtf8(p.Name));
  // The entry the list held before is cut as well.
  EXPECT_EQ(paths, (std::vector<std::string>{"/old:kept", ":top", "/a:mid", "/a/b:low"}));

  // The kept entry is removed so only the three read values are saved.
  list.erase(list.begin());
  std::vector<std::string> called;
  // "dst/" is written to "/dst"; the callback gets each written value's full key, its relative
  // path and name appended to "/dst".
  ASSERT_TRUE(store->SaveNodeProperties(u"dst/", list, true, true,
                                        [&](const std::u16string& Node) { called.push_back(ToUtf8(Node)); }));
  EXPECT_EQ(called, (std::vector<std::string>{"/dst/top", "/dst/a/mid", "/dst/a/b/low"}));
  EXPECT_EQ(store->GetConfigValue(u"/dst/a/b", u"low", Int(0), false).ToInteger(), 3);
  EXPECT_EQ(store->GetConfigValue(u"/dst/a", u"mid", Text(u""), false).ToString(), u"m");
  // Without the paths every entry lands on the key itself.
  ASSERT_TRUE(store->SaveNodeProperties(u"/flat", list, false, false, nullptr));
  TProperties flat;
  ASSERT_TRUE(store->GetNodeProperties(u"/flat", flat, true, false, false, u"", ' ', false, true, false));
  EXPECT_EQ(Names(flat), (std::vector<std::string>{"low", "mid", "top"}));
}

TEST_P(ConfigPropertiesSQLiteTest, ListsByName) {
  auto store = NewStore();
  store->Username = u"me";
  TProperties list, defaults;
  // Adding with a sub-name returns false because the name was new; the second call matches "Port"
  // without regard to case, returns true, and takes the new spelling while the sub-name becomes
  // empty.
  EXPECT_FALSE(store->SetPropertyValueByName(u"Port", u"sub", Int(80), list));  // appended
  EXPECT_TRUE(store->SetPropertyValueByName(u"PORT", Int(81), list));           // replaced
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, u"PORT");
  EXPECT_EQ(list[0].SubName, u"");
  EXPECT_EQ(list[0].User, u"me");
  EXPECT_EQ(list[0].DataType.View(), "INT");
  // An entry made only in the list has an empty Id.
  EXPECT_TRUE(TkxConfigManager::IsTIdStringEmpty(list[0].Id));

  // Lookup ignores case; GetPropertyIdByName answers -1 for an absent name.
  EXPECT_EQ(store->GetPropertyValueByName(u"port", Int(0), list).ToInteger(), 81);
  EXPECT_EQ(TkxConfigManager::GetPropertyIdByName(u"Host", list), -1);
  // With the last argument true a missing name is appended with the default, typed UCS2STR and
  // given a new Id; once present, its stored value wins over the default.
  EXPECT_EQ(store->GetPropertyValueByName(u"Host", Text(u"h"), list, true).ToString(), u"h");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].DataType.View(), "UCS2STR");
  EXPECT_FALSE(TkxConfigManager::IsTIdStringEmpty(list[1].Id));
  list[1].Value = Text(u"stored");
  EXPECT_EQ(store->GetPropertyValueByName(u"HOST", Text(u"other"), list, true).ToString(), u"stored");
  EXPECT_EQ(list.size(), 2u);

  // Precedence: the list, then the defaults, then Default.
  store->SetPropertyValueByName(u"Host", Text(u"dflt"), defaults);
  store->SetPropertyValueByName(u"Mode", Text(u"dm"), defaults);
  EXPECT_EQ(store->GetPropertyValueByName(u"host", Text(u"-"), list, defaults).ToString(), u"stored");
  EXPECT_EQ(store->GetPropertyValueByName(u"mode", Text(u"-"), list, defaults).ToString(), u"dm");
  EXPECT_EQ(store->GetPropertyValueByName(u"none", Text(u"-"), list, defaults).ToString(), u"-");
  EXPECT_EQ(defaults.size(), 2u);

  // Deleting removes the first match only.
  list.push_back(list[0]);
  EXPECT_TRUE(TkxConfigManager::DeletePropertyValueByName(u"port", list));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Host", "PORT"}));
  EXPECT_FALSE(TkxConfigManager::DeletePropertyValueByName(u"absent", list));
}

TEST_P(ConfigPropertiesTest, ContextHelp) {
  auto store = NewStore(true);
  // The value name is the help key; a key held by both System and Customer answers from System.
  ASSERT_TRUE(store->SetConfigValue(u"/vanto/Classes/Help/Context/System", u"/k/both", Text(u"sys")));
  ASSERT_TRUE(store->SetConfigValue(u"/vanto/Classes/Help/Context/Customer", u"/k/both", Text(u"cus")));
  ASSERT_TRUE(store->SetConfigValue(u"/vanto/Classes/Help/Context/Customer", u"/k/cus", Text(u"only")));
  const struct {
    const char16_t* Key;
    bool Found;
    const char16_t* Text;
    TContextHelpArea Area;
  } cases[] = {
      {u"/k/both", true, u"sys", CH_System},
      {u"/k/cus", true, u"only", CH_Customer},
      {u"/k/none", false, u"", CH_None},
  };
  for (const auto& c : cases) {
    // help and area start with other values, so the expectations show that a missing key resets
    // them to "" and CH_None.
    UnicodeString help = u"stale";
    TContextHelpArea area = CH_System;
    EXPECT_EQ(store->Check4ContextHelp(c.Key, help, area), c.Found);
    EXPECT_EQ(help, c.Text);
    EXPECT_EQ(area, c.Area);
  }
}

TEST_P(ConfigPropertiesTest, Failures) {
  auto store = NewStore();
  FillNode(*store);
  TProperties list;
  // The table is dropped through the peer connection, outside the store.
  db::Command(*peer_, u"DROP TABLE " + table_).Execute();
  // InitCache is called after the drop, so the reads below must go to the missing table.
  store->InitCache();
  EXPECT_FALSE(store->GetNodeProperties(u"/p", list, true, false, false, u"", ' ', false, true, false));
  // A failed read returns false and leaves a message.
  EXPECT_FALSE(store->Message.Get().empty());
  EXPECT_FALSE(store->GetNodeSubProperties(u"/p", list, u"", true, false));
  // With RaiseExceptions the same failure throws, while Check4ContextHelp still does not throw and
  // answers CH_None.
  store->RaiseExceptions = true;
  EXPECT_THROW(store->GetNodeProperties(u"/p", list, true, false, false, u"", ' ', false, true, false), Exception);
  UnicodeString help;
  TContextHelpArea area;
  EXPECT_NO_THROW(store->Check4ContextHelp(u"/k", help, area));
  EXPECT_EQ(area, CH_None);
  // The dropped table is made again, in the TST_V2 form, through the peer connection.
  CreateConfigTable(*peer_, table_, TST_V2);
}

// Cases where the database plays no part run on SQLite only.
INSTANTIATE_TEST_SUITE_P(SQLite, ConfigPropertiesSQLiteTest, ::testing::Values(kEngines[0]),
                         [](const auto& Info) { return std::string(Info.param.Name); });
// Every engine in kEngines runs these cases, named after the engine.
INSTANTIATE_TEST_SUITE_P(Engines, ConfigPropertiesTest, ::testing::ValuesIn(kEngines),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
