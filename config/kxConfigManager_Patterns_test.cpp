// The name patterns of the configuration store (Search, DeleteConfigValue
// with DeleteAlike, the prefix of a property list) match the same rows on
// every connection: SQLite, SQLite through its ODBC driver, PostgreSQL,
// MariaDB, and MariaDB in a session whose sql_mode takes no backslash as an
// escape character. "%" and "_" are wildcards, Search's "*" is "%", and every
// other character, a backslash too, stands for itself. A pattern holding
// U+0000 is refused with the same text everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "tests/support/ConfigStoreFixture.h"

namespace {

using namespace kx::testing;
namespace db = kx::platform::db;

const EngineCase kConnections[] = {
    kEngines[0],
    {"SQLiteOdbc", nullptr},  // the same file through SQLite's ODBC driver
    kEngines[1],
    kEngines[2],
    {"MariaDBNoBackslashEscapes", "KX_TEST_MARIADB"},
};

// The table is made through the fixture's own connection; the store reaches
// it through the connection under test.
class ConfigPatternsTest : public ConfigStoreFixture {
 protected:
  void SetUp() override {
    ConfigStoreFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string name = GetParam().Name;
    if (name == "SQLiteOdbc") {
      const std::string driver = "/usr/lib/" + std::string(KX_MULTIARCH) + "/odbc/libsqlite3odbc.so";
      if (!std::filesystem::exists(driver)) GTEST_SKIP() << driver << " is missing: run scripts/setup";
      cs_ = u"Driver=" + db::OdbcValue(ToUtf16(driver)) + u";Database=" + db::OdbcValue(ToUtf16(file_));
    } else if (name == "MariaDBNoBackslashEscapes") {
      cs_ += u";INITSTMT=SET sql_mode='NO_BACKSLASH_ESCAPES'";
      // The layer adds strictness to a session that lacks it (Connection.h).
      const auto mode = db::Connection::Open(cs_, u"")->FirstRow(u"SELECT @@SESSION.sql_mode");
      ASSERT_EQ(mode, std::vector<UnicodeString>{u"NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES"});
    }
  }

  // Value rows Names under Key, each holding the text "=".
  void Fill(TkxConfigManager& Store, const UnicodeString& Key, const std::vector<UnicodeString>& Names) {
    for (const UnicodeString& name : Names)
      ASSERT_TRUE(Store.SetConfigValue(Key, name, Text(u"="))) << ToUtf8(name) << ": " << ToUtf8(Store.Message.Get());
  }
  std::vector<std::string> ValueNames(TkxConfigManager& Store, const UnicodeString& Key) {
    TProperties list;
    EXPECT_TRUE(Store.GetNodeProperties(Key, list, false, false, false, u"", ' ', false, true, false));
    return Sorted(list);
  }
  static std::vector<std::string> Sorted(const TProperties& List) {
    std::vector<std::string> names;
    for (const TProperty& p : List) names.push_back(ToUtf8(p.Name));
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_P(ConfigPatternsTest, SearchTakesABackslashAsItself) {
  auto store = NewStore();
  Fill(*store, u"/p",
       {u"C:\\out\\123docid.xml", u"C:out123docid.xml", u"C:out%docid.xml", u"a\\b", u"xa%", u"\\abc", u"%abc",
        u"x\\yz", u"x_y", u"hi!", u"hi", u"abc", u"[ab]c", u"bc"});
  ASSERT_TRUE(store->SetConfigValue(u"/p", u"quoted", Text(u"a'b\"c\\d")));
  struct Case { UnicodeString Term; Names Want; };
  const Case cases[] = {
      {u"C:\\out\\%docid.xml", {"C:\\out\\123docid.xml"}},  // a path with a wildcard
      {u"a\\", {"a\\b"}},                                   // a trailing backslash, not "a%"
      {u"\\%", {"\\abc"}},
      {u"\\_", {"C:\\out\\123docid.xml", "\\abc", "a\\b", "quoted", "x\\yz"}},
      {u"a'b\"c\\d", {"quoted"}},  // found by its text
      {u"!", {"hi!"}},                                      // the escape character itself
      {u"[ab]", {"[ab]c"}},                                 // no set of characters
      {u"a_c", {"%abc", "\\abc", "abc"}},                   // "_" is one character
      {u"x%y", {"x_y"}},                                    // with "%" the whole name
      {u"C:*docid.xml", {"C:\\out\\123docid.xml", "C:out%docid.xml", "C:out123docid.xml"}},
  };
  for (const Case& c : cases) {
    TSearchResults hits;
    ASSERT_TRUE(store->Search(c.Term, 0, hits)) << ToUtf8(c.Term) << ": " << ToUtf8(store->Message.Get());
    Names got;
    for (const TSearchResult& hit : hits) got.push_back(ToUtf8(hit.Name));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.Want) << ToUtf8(c.Term);
  }
}

TEST_P(ConfigPatternsTest, DeleteAlikeTakesABackslashAsItself) {
  auto store = NewStore();
  Fill(*store, u"/d",
       {u"C:\\out", u"C:\\out\\x", u"C:\\outer", u"C:out", u"C:outx", u"C!out", u"a%", u"ab", u"a\\"});
  struct Case { UnicodeString Name; Names Left; };
  const Case cases[] = {
      {u"C:\\out", {"C!out", "C:out", "C:outx", "a%", "a\\", "ab"}},
      {u"a\\", {"C!out", "C:out", "C:outx", "a%", "ab"}},  // not "a%"
      {u"C!", {"C:out", "C:outx", "a%", "ab"}},
      {u"a_", {"C:out", "C:outx"}},  // "_" is one character
      {u"C%x", {"C:out"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(store->DeleteConfigValue(u"/d", c.Name, true))
        << ToUtf8(c.Name) << ": " << ToUtf8(store->Message.Get());
    EXPECT_EQ(ValueNames(*store, u"/d"), c.Left) << ToUtf8(c.Name);
  }
}

TEST_P(ConfigPatternsTest, PrefixTakesABackslashAsItself) {
  auto store = NewStore();
  Fill(*store, u"/q", {u"dir\\_7", u"dir\\x", u"dir\\y", u"dirx", u"dir_z", u"dir!", u"dir%", u"di"});
  struct Case { UnicodeString Prefix; Names Want; };
  const Case cases[] = {
      {u"dir\\", {"dir\\_7", "dir\\x", "dir\\y"}},
      {u"dir!", {"dir!"}},
      {u"dir_", {"dir!", "dir%", "dir\\_7", "dir\\x", "dir\\y", "dir_z", "dirx"}},  // "_" is one character
      {u"dir%", {"dir!", "dir%", "dir\\_7", "dir\\x", "dir\\y", "dir_z", "dirx"}},
      {u"d*", {}},  // "*" is no wildcard here
  };
  for (const Case& c : cases) {
    TProperties list;
    ASSERT_TRUE(store->GetNodeProperties(u"/q", list, true, false, false, c.Prefix, ' ', false, true, false))
        << ToUtf8(c.Prefix) << ": " << ToUtf8(store->Message.Get());
    EXPECT_EQ(Sorted(list), c.Want) << ToUtf8(c.Prefix);
  }
  // The sub-properties rest on the same list.
  TProperties subs;
  ASSERT_TRUE(store->GetNodeSubProperties(u"/q", subs, u"dir\\", true, false));
  ASSERT_EQ(subs.size(), 1u);  // "x" and "y" follow the prefix as letters
  EXPECT_EQ(subs[0].Name, u"dir\\_7");
  EXPECT_EQ(subs[0].SubName, u"7");
}

// SQLite refuses a LIKE pattern of more than 50,000 bytes ("LIKE or GLOB
// pattern too complex"). The escape characters a pattern gains must not
// halve the longest term it can search for: a term of 25,000 "!" or "["
// is a pattern of 25,002 bytes, which SQLite takes and the other engines
// too, but 50,002 bytes with each of its characters escaped.
TEST_P(ConfigPatternsTest, ALongTermOfEscapedCharactersIsFound) {
  auto store = NewStore();
  for (const char16_t c : {u'!', u'['}) {
    const UnicodeString term(25000, c);
    ASSERT_TRUE(store->SetConfigValue(u"/l", u"v", Text(u"<" + term + u">"))) << ToUtf8(store->Message.Get());
    TSearchResults hits;
    EXPECT_TRUE(store->Search(term, 0, hits)) << ToUtf8(UnicodeString(1, c)) << ": " << ToUtf8(store->Message.Get());
    ASSERT_EQ(hits.size(), 1u) << ToUtf8(UnicodeString(1, c));
    EXPECT_EQ(hits[0].Key, u"/l");
    EXPECT_EQ(hits[0].Name, u"v");
  }
}

// SQLite ends a pattern at U+0000, so "a" U+0000 "b" + "%" would match "A";
// PostgreSQL and SQLite's ODBC driver hold no such text at all. Every
// connection refuses such a pattern, with the same text, and changes nothing.
TEST_P(ConfigPatternsTest, APatternHoldingU0000IsRefused) {
  auto store = NewStore();
  Fill(*store, u"/z", {u"A", u"ab", u"abc"});
  const UnicodeString zero(1, u'\0');
  const UnicodeString fault = u"U+0000 at offset 1, which a LIKE pattern does not hold";

  TSearchResults hits = {{TIdType("OLD"), u"old", u"", u""}};
  EXPECT_FALSE(store->Search(zero + u"ab", 0, hits));
  EXPECT_EQ(store->Message.Get(), u"the search term holds U+0000 at offset 0, which a LIKE pattern does not hold");
  EXPECT_FALSE(store->Search(u"a" + zero, 0, hits));
  EXPECT_EQ(store->Message.Get(), u"the search term holds " + fault);

  const UnicodeString name = u"a" + zero + u"b";
  EXPECT_FALSE(store->DeleteConfigValue(u"/z", name, true));
  EXPECT_EQ(store->Message.Get(), u"the value " + name + u" of /z: its name holds " + fault);
  EXPECT_EQ(ValueNames(*store, u"/z"), (Names{"A", "ab", "abc"}));

  TProperties list;
  EXPECT_FALSE(store->GetNodeProperties(u"/z", list, true, false, false, u"a" + zero, ' ', false, true, false));
  EXPECT_EQ(store->Message.Get(), u"the property prefix holds " + fault);
  EXPECT_TRUE(list.empty());
}

const auto kConnectionName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Connections, ConfigPatternsTest, ::testing::ValuesIn(kConnections), kConnectionName);

}  // namespace
