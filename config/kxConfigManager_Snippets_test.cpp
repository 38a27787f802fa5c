// Node values and node lists as configuration strings, key parts, and values
// changed by a user, on SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "platform/db/Connection.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/XmlLintForTesting.h"
#include "system/kxConfigTools.h"
#include "system/kxTypes_Variant.h"
#include "tests/support/ConfigStoreFixture.h"

namespace {

using namespace kx::testing;
namespace db = kx::platform::db;

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters of a configuration string as name and value text, read
// back by the configuration-string reader; its root in Root. Checked by
// xmllint as well.
Params Parse(const AnsiString& Xml, UnicodeString* Root = nullptr) {
  // Each string must also pass xmllint with no complaint.
  EXPECT_EQ(kx::platform::XmlLintComplaint(Xml), "") << Xml;
  TkxConfigTools tools;
  UnicodeString root;
  EXPECT_TRUE(tools.ParseConfigString(Xml, root, false)) << ToUtf8(tools.Message) << "\n" << Xml;
  if (Root != nullptr) *Root = root;
  Params params;
  for (const TkxConfigPart& part : tools.ConfigList)
    if (part.Active) params.emplace_back(ToUtf8(part.Param), ToUtf8(TkxTypes::VarToStrExt(part.Value)));
  return params;
}

std::vector<std::string> Values(const Params& List) {
  std::vector<std::string> values;
  for (const auto& [name, value] : List) values.push_back(value);
  return values;
}

class ConfigSnippetsTest : public ConfigStoreFixture {};

TEST_P(ConfigSnippetsTest, NodeValuesThereAndBack) {
  auto store = NewStore();
  const UnicodeString n = u"/n";
  store->SetConfigValue(n, u"b", Int(2));
  store->SetConfigValue(n, u"a", Text(u"x & <y> \u00E4"));
  store->SetConfigValue(n, u"c", Variant::FromDouble(2.5));
  store->SetConfigValue(n, u"d", Variant::FromBoolean(true));
  store->SetConfigValue(n, u"e", Text(u"QUJD"), TDataTypeStr("BINARY"));
  // The sub-node's value must not appear among n's parameters.
  store->SetConfigValue(n + u"/sub", u"s", Int(1));  // not a value of n

  UnicodeString root;
  const AnsiString xml = store->GetNodeXML(n);
  // Written in the order b, a, c, d, e but expected in name order. The text checks that "&", "<"
  // and ">" come back unchanged and that the "ä" returns in UTF-8.
  const Params want = {{"a", "x & <y> \xC3\xA4"}, {"b", "2"}, {"c", "2.50"}, {"d", "True"}, {"e", "QUJD"}};
  EXPECT_EQ(Parse(xml, &root), want) << xml;
  EXPECT_EQ(root, u"kxConfig");

  // A round trip: the string saved under another key must read back the same.
  ASSERT_TRUE(store->SaveNodeXML(u"/copy", xml));
  EXPECT_EQ(Parse(store->GetNodeXML(u"/copy")), want);
  EXPECT_EQ(store->GetConfigValue(u"/copy", u"b", Int(0), false).ToInteger(), 2);

  // Without values, and without a node (which is not made): no parameters.
  store->GetParentTreeId(u"/empty", true, false);
  for (const char16_t* key : {u"/empty", u"/missing"}) {
    EXPECT_EQ(Parse(store->GetNodeXML(key), &root), Params()) << ToUtf8(key);
    EXPECT_EQ(root, u"kxConfig");
  }
  // Reading a missing node must not make it.
  EXPECT_EQ(Count(u"KEYNAME = 'missing'"), 0);
}

TEST_P(ConfigSnippetsTest, SavingParsesFirst) {
  auto store = NewStore();
  const int32_t rows = Count();
  // Mismatched tags must fail and set Message.
  EXPECT_FALSE(store->SaveNodeXML(u"/bad", "<kxConfig><a>1</b></kxConfig>"));
  EXPECT_FALSE(store->Message.Get().empty());
  EXPECT_TRUE(store->SaveNodeXML(u"/bad", ""));  // an empty configuration
  // Neither the failed save nor the empty one may add rows.
  EXPECT_EQ(Count(), rows);
  // Any root; the types come from the string.
  ASSERT_TRUE(store->SaveNodeXML(u"/ok", "<Other><n Type=\"BOOLEAN\">true</n><t>x</t></Other>"));
  // The rows read as name|type|value: the Type attribute gives BOOLEAN, and an untyped text is
  // stored as UCS4STR.
  EXPECT_EQ(Rows(store->GetParentTreeId(u"/ok", false, false)),
            (std::vector<std::string>{"n|BOOLEAN|True", "t|UCS4STR|x"}));
}

TEST_P(ConfigSnippetsTest, NodeLists) {
  auto store = NewStore();
  store->GetParentTreeId(u"/t/A", true, false);
  store->GetParentTreeId(u"/t/B/C", true, false);
  // The value row under B must not appear among the listed nodes.
  store->SetConfigValue(u"/t/B", u"value", Int(1));  // values are no nodes
  const struct {
    bool Recursive, Relative, JustNames;
    std::vector<std::string> Want;
  } cases[] = {
      {true, true, true, {"A", "B", "C"}},
      {true, true, false, {"A", "B", "B/C"}},
      {true, false, false, {"t/A/", "t/B/", "t/B/C/"}},
      {true, false, true, {"t/A/", "t/B/", "t/B/C/"}},  // JustNames alone changes nothing
      {false, true, false, {"A", "B"}},
      {false, false, false, {"t/A/", "t/B/"}},
  };
  for (const auto& c : cases) {
    UnicodeString root;
    const Params nodes = Parse(store->GetNodesXML(u"/t", c.Recursive, c.Relative, c.JustNames), &root);
    EXPECT_EQ(root, u"kxNodes");
    EXPECT_EQ(Values(nodes), c.Want) << c.Recursive << c.Relative << c.JustNames;
    for (const auto& [name, value] : nodes) EXPECT_EQ(name, "Node");
  }
  // A "/" in a name stays encoded.
  store->GetParentTreeId(u"/t/A/x%2Fy", true, false);
  // A key without a leading "/" and with a trailing "/" is accepted, and the encoded "%2F" is kept
  // in the name.
  EXPECT_EQ(Values(Parse(store->GetNodesXML(u"t/A/", false, true, false))), std::vector<std::string>{"x%2Fy"});
  // A missing node: no parameters, made only by the recursive walk.
  EXPECT_EQ(Parse(store->GetNodesXML(u"/u", false, false, false)), Params());
  EXPECT_EQ(Count(u"KEYNAME = 'u'"), 0);
  EXPECT_EQ(Parse(store->GetNodesXML(u"/u", true, false, false)), Params());
  EXPECT_EQ(Count(u"KEYNAME = 'u'"), 1);
}

TEST_P(ConfigSnippetsTest, FailedReadsGiveNoText) {
  auto store = NewStore();
  store->SetConfigValue(u"/n/m", u"v", Int(1));
  db::Command(*peer_, u"DROP TABLE " + table_).Execute();
  // The cache is reset so the reads below reach the dropped table and fail.
  store->InitCache();
  EXPECT_EQ(store->GetNodeXML(u"/n"), "");
  EXPECT_FALSE(store->Message.Get().empty());
  EXPECT_EQ(store->GetNodesXML(u"/n", false, false, false), "");
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"/n", u"v"));
  EXPECT_FALSE(store->Message.Get().empty());
}

TEST_P(ConfigSnippetsTest, ChangedByUser) {
  auto store = NewStore();
  // Delivered without a user, as an import does.
  ASSERT_TRUE(store->SetConfigValue(u"/k", u"v", Int(1), TDataTypeStr("INT"), u"", TDateTime(46000.0), true));
  store->Message = u"before";
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"/k", u"v"));
  // A successful check clears the Message that was set before it.
  EXPECT_EQ(store->Message.Get(), u"");
  ASSERT_TRUE(store->SetConfigValue(u"/k", u"v", Int(2), TDataTypeStr("INT"), u"jane", TDateTime(46000.0), true));
  // Surrounding blanks in the value name are trimmed before the lookup.
  EXPECT_TRUE(store->ConfigValueChangedByUser(u"/k", u" v "));
  // Without "/" the key is the node's id as given.
  const TIdType id = store->GetParentTreeId(u"/k", false, false);
  EXPECT_TRUE(store->ConfigValueChangedByUser(ToUtf16(id.View()), u"v"));
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"", u"v"));
  // "k" has no "/", so it is taken as an id and finds no node.
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"k", u"v"));  // an id, not a key
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"/k", u"w"));
  EXPECT_FALSE(store->ConfigValueChangedByUser(u"/none/x", u"v"));
  EXPECT_EQ(Count(u"KEYNAME = 'none'"), 0);

  // The older layout keeps no change user.
  const UnicodeString v1 = table_ + u"v1";
  db::Command(*peer_, u"DROP TABLE IF EXISTS " + v1).Execute();
  CreateConfigTable(*peer_, v1, TST_V1);
  {
    // A second store on the older-layout table; its layout is detected when it opens.
    TkxConfigManager old(false, cs_, v1);
    ASSERT_EQ(old.TableStructureType, TST_V1);
    old.SetConfigValue(u"/k", u"v", Int(1), TDataTypeStr("INT"), u"jane", TDateTime(46000.0), true);
    old.Message = u"kept";
    EXPECT_FALSE(old.ConfigValueChangedByUser(u"/k", u"v"));
    EXPECT_EQ(old.Message.Get(), u"kept");
  }
  db::Command(*peer_, u"DROP TABLE " + v1).Execute();
}

class ConfigSnippetsSQLiteTest : public ConfigSnippetsTest {};

TEST_P(ConfigSnippetsSQLiteTest, KeyParts) {
  const struct {
    const char16_t* Key;
    std::vector<UnicodeString> Parts;
  } cases[] = {
      {u"/a/b%2Fc/d", {u"a", u"b%2Fc", u"d"}},
      {u"a/b%2Fc/d/", {u"a", u"b%2Fc", u"d"}},
      {u" a/b%2Fc/d ", {u"a", u"b%2Fc", u"d"}},
      {u"/a//d", {u"a", u"", u"d"}},  // an empty name between two "/"
      {u"", {}},
      {u"/", {}},
  };
  auto store = NewStore();
  TStringList parts;
  // The list is filled beforehand to check that GetNodeParts clears it.
  parts.Add(u"old");
  for (const auto& c : cases) {
    EXPECT_TRUE(store->GetNodeParts(c.Key, parts));
    std::vector<UnicodeString> got;
    for (int32_t i = 0; i < parts.Count(); ++i) got.push_back(parts[i]);
    EXPECT_EQ(got, c.Parts) << ToUtf8(c.Key);
    // Called on the class itself, without a store, and must agree with the last part.
    EXPECT_EQ(TkxConfigManager::GetTopNodeName(c.Key), c.Parts.empty() ? u"" : c.Parts.back()) << ToUtf8(c.Key);
  }
}

const auto kEngineName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Engines, ConfigSnippetsTest, ::testing::ValuesIn(kEngines), kEngineName);
INSTANTIATE_TEST_SUITE_P(SQLite, ConfigSnippetsSQLiteTest, ::testing::Values(kEngines[0]), kEngineName);

}  // namespace
