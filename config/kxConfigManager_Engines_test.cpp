// Texts of every shape through the configuration store on SQLite, PostgreSQL
// and MariaDB: what SQLite keeps, a server keeps too, or refuses the write
// with a text that names the key; names a server's collation would take as
// one stay apart in the table the store makes. The same through connections
// that a user's string sets up otherwise: MariaDB's with a character set or
// a statement of its own, SQLite through its ODBC driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DataSet.h"
#include "tests/support/ConfigStoreFixture.h"

namespace {

using namespace kx::testing;
namespace fs = std::filesystem;

struct Shape {
  const char* Label;
  std::u16string Text;
  bool AsName;  // a name holds at most 255 units
};

std::u16string Long(bool WithZero) {
  std::u16string text;
  while (text.size() < 512 * 1024) text += u"Straße e\U0001F600 line\r\n";
  if (WithZero)  // at the start, across the first piece of a read, at the end
    for (size_t at : {size_t(0), size_t(4095), size_t(4096), size_t(8191), text.size() - 1}) text[at] = u'\0';
  return text;
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"lone high surrogate at the start", u"\xD800" u"abc", true},
      {"lone high surrogate in the middle", u"ab\xD83D" u"cd", true},
      {"lone high surrogate at the end", u"abc\xDBFF", true},
      {"lone low surrogate at the start", u"\xDC00" u"ab", true},
      {"lone low surrogate in the middle", u"a\xDC61" u"b", true},
      {"lone low surrogate at the end", u"ab\xDFFF", true},
      {"swapped pair", u"a\xDC00\xD800" u"b", true},
      {"U+0000 at the start", std::u16string(u"\0ab", 3), true},
      {"U+0000 in the middle", std::u16string(u"a\0b", 3), true},
      {"U+0000 at the end", std::u16string(u"ab\0", 3), true},
      {"U+FFFE and U+FFFF", u"a\xFFFE" u"b\xFFFF", true},
      {"CR LF and a lone CR", u"a\r\nb\rc", true},
      {"non-ASCII", u"café Straße Ж", true},
      {"Latin-1 alone", u"café Straße ÿ", true},
      // Units whose low byte is D8 to DB, which MariaDB's driver took for
      // the start of a pair.
      {"low byte D8 to DB", u"\u00D8\u00D9\u00DA\u00DB \u9AD8 \u04D8", true},
      {"Windows-1252 and C1", u"\u20AC \u201Cq\u201D \x80\x81\x9D", true},
      {"CJK", u"日本語", true},
      {"beyond the BMP", u"e\U0001F600\U0001F44D", true},
      // The first and last code point of the planes beyond the BMP, and one
      // of plane 16 inside a text.
      {"plane ends", u"\U00010000 \U000FFFFF \U00100000 \U0010FFFD \U0010FFFF", true},
      {"plane 16 inside", u"a\U00100000b", true},
      {"1 MiB", Long(false), false},
      {"1 MiB holding U+0000", Long(true), false},
  };
  return shapes;
}

// A text as its units, short enough to read in a failure.
std::string Units(std::u16string_view Text) {
  std::string out;
  if (Text.size() > 40) {
    uint64_t hash = 1469598103934665603ull;
    for (char16_t c : Text) hash = (hash ^ c) * 1099511628211ull;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%zu units, hash %016llx", Text.size(),
                  static_cast<unsigned long long>(hash));
    return buffer;
  }
  for (char16_t c : Text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += unit;
  }
  return "[" + out + "]";
}

std::string Answer(const Variant& V) {
  if (V.IsEmpty()) return "failed";
  return Units(V.ToString());
}

// "3 lone low surrogate at the start: ", the start of every observation of a shape.
std::string Label(size_t Index) { return std::to_string(Index) + " " + Shapes()[Index].Label + ": "; }

UnicodeString Key(size_t Index) { return u"/t/s" + ToUtf16(std::to_string(Index)); }
// Where a node is renamed to a shape (apart from Key, which counts the rows
// a refused write left).
UnicodeString Renamed(size_t Index) { return u"/t/r" + ToUtf16(std::to_string(Index)); }

using Observations = std::map<std::string, std::string>;

// The store and the tables of one engine.
class Side {
 public:
  Side(UnicodeString Cs, UnicodeString Table) : cs_(std::move(Cs)), table_(std::move(Table)) {
    peer_ = db::Connection::Open(cs_, u"");
  }
  // A SQLite database of its own in the temporary folder, removed at the end.
  explicit Side(const std::string& Name)
      : file_((fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / (Name + ".db")).string()) {
    fs::remove(file_);
    db::CreateDatabase(ToUtf16(file_));
    cs_ = u"Provider=SQLite;Data Source=" + ToUtf16(file_);
    table_ = ToUtf16(Name);
    peer_ = db::Connection::Open(cs_, u"");
  }
  ~Side() {
    try {
      for (const UnicodeString& t : made_) db::Command(*peer_, u"DROP TABLE IF EXISTS " + t).Execute();
    } catch (const Exception& e) {
      ADD_FAILURE() << ToUtf8(e.Message);
    }
    peer_.reset();
    if (!file_.empty()) fs::remove(file_);
  }
  // A fresh table of the store's own making.
  UnicodeString NewTable(const std::string& Suffix) {
    const UnicodeString table = table_ + ToUtf16(Suffix);
    db::Command(*peer_, u"DROP TABLE IF EXISTS " + table).Execute();
    CreateConfigTable(*peer_, table, TST_V2);
    made_.push_back(table);
    return table;
  }
  const UnicodeString& Cs() const { return cs_; }
  std::unique_ptr<TkxConfigManager> Store(const UnicodeString& Table) {
    auto store = std::make_unique<TkxConfigManager>(false, cs_, Table);
    store->BackupChanges = false;
    return store;
  }
  int32_t Rows(const UnicodeString& Table, const UnicodeString& Name) {
    db::DataSet q(*peer_, u"SELECT count(*) FROM " + Table + u" WHERE KEYNAME = :N");
    q.SetParam(u"N", Variant::FromOleStr(Name)).Open();
    return q.Fields(0).AsInteger();
  }

 private:
  std::string file_;
  UnicodeString cs_, table_;
  std::unique_ptr<db::Connection> peer_;
  std::vector<UnicodeString> made_;
};

// What a store reads of the shapes written by WriteShapes (under Prefix,
// "" for the table they were written to).
void ReadShapes(TkxConfigManager& S, const std::string& Prefix, Observations& Out) {
  const auto& shapes = Shapes();
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::string at = Label(i) + Prefix;
    const std::u16string& text = shapes[i].Text;
    const Variant fallback = Variant::FromOleStr(u"(default)");
    Out[at + "value read"] = Answer(S.GetConfigValue(Key(i) + u"/v", u"n", fallback, false));
    TProperties props;
    S.GetNodeProperties(Key(i) + u"/v", props, true, true, false, {}, ' ', false, true, false);
    Out[at + "value listed"] = props.size() == 1 ? Answer(props[0].Value) : std::to_string(props.size()) + " rows";
    Out[at + "value by id"] =
        props.size() == 1 ? Answer(S.GetConfigValueById(props[0].Id, fallback, true)) : "no id";
    if (!shapes[i].AsName) continue;
    Out[at + "node name read"] = Answer(S.GetConfigValue(Key(i) + u"/k/" + text + u"/", u"n", fallback, false));
    TConfigNodes nodes;
    S.GetChildNodes(Key(i) + u"/k", nodes, false);
    Out[at + "node name listed"] = nodes.size() == 1 ? Units(nodes[0].Name) : std::to_string(nodes.size()) + " rows";
    Out[at + "value name read"] = Answer(S.GetConfigValue(Key(i) + u"/p", text, fallback, false));
    props.clear();
    S.GetNodeProperties(Key(i) + u"/p", props, true, true, false, {}, ' ', false, true, false);
    Out[at + "value name listed"] =
        props.size() == 1 ? Units(props[0].Name) : std::to_string(props.size()) + " rows";
    Out[at + "renamed read"] = Answer(S.GetConfigValue(Renamed(i) + u"/" + text + u"/", u"n", fallback, false));
    nodes.clear();
    S.GetChildNodes(Renamed(i), nodes, false);
    Out[at + "renamed listed"] = nodes.size() == 1 ? Units(nodes[0].Name) : std::to_string(nodes.size()) + " rows";
  }
}

// Writes every shape as a value, a node name and a value name through one
// store, reads them through a fresh one, exports each shape's node in both
// encodings and imports it into a fresh table, read by a fresh store again.
// A write that an engine refuses is noted in Refused with its text, and the
// rows of its shape's node left after the writes.
struct Refusals {
  std::map<std::string, UnicodeString> Messages;
  std::map<size_t, int32_t> RowsLeft;
};
Observations Observe(Side& Engine, const UnicodeString& Table, Refusals* Refused) {
  Observations out;
  const auto& shapes = Shapes();
  auto writer = Engine.Store(Table);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::string at = Label(i);
    const std::u16string& text = shapes[i].Text;
    auto note = [&](const std::string& What, bool Written) {
      out[at + What + " written"] = Written ? "true" : "false";
      if (!Written && Refused != nullptr) {
        Refused->Messages[at + What] = writer->Message.Get();
        // The first refusal of a shape (its value) finds nothing of it written.
        Refused->RowsLeft.try_emplace(i, Engine.Rows(Table, Key(i).substr(3)));
      }
    };
    note("value", writer->SetConfigValue(Key(i) + u"/v", u"n", Variant::FromOleStr(text)));
    if (!shapes[i].AsName) continue;
    note("node name", writer->SetConfigValue(Key(i) + u"/k/" + text + u"/", u"n", Variant::FromOleStr(u"x")));
    note("value name", writer->SetConfigValue(Key(i) + u"/p", text, Variant::FromOleStr(u"x")));
    EXPECT_TRUE(writer->SetConfigValue(Renamed(i) + u"/old", u"n", Variant::FromOleStr(u"x")))
        << at << ToUtf8(writer->Message.Get());
    note("renamed", writer->RenameKey(Renamed(i) + u"/old", text));
  }
  ReadShapes(*Engine.Store(Table), "", out);

  const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  for (const TCharEncodeType encoding : {kxCE_UTF8, kxCE_UTF16}) {
    const std::string name = encoding == kxCE_UTF8 ? "UTF-8" : "UTF-16";
    const UnicodeString imported = Engine.NewTable(encoding == kxCE_UTF8 ? "_i8" : "_i16");
    auto importer = Engine.Store(imported);
    for (size_t i = 0; i < shapes.size(); ++i) {
      const std::string at = Label(i) + name + " ";
      const UnicodeString file = ToUtf16((folder / ("engines_" + std::to_string(i) + ".xml")).string());
      const bool exported = writer->Export(Key(i), file, true, false, {}, {}, {}, false, encoding, nullptr, nullptr,
                                           kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5);
      out[at + "exported"] = exported ? "true" : "false";
      if (!exported) continue;
      UnicodeString info;
      out[at + "imported"] =
          importer->Import({}, file, info, nullptr, true, false, false, false, false) ? "true" : "false";
      fs::remove(ToUtf8(file));
    }
    ReadShapes(*Engine.Store(imported), name + " import, ", out);
  }
  return out;
}

// The same on SQLite, for the engines to be compared with.
const Observations& SqliteReference() {
  static Observations reference;
  if (reference.empty()) {
    Side sqlite("config_engines_reference");
    reference = Observe(sqlite, sqlite.NewTable(""), nullptr);
  }
  return reference;
}

// Seen answers what SQLite answers for each shape not Refused; a refused
// shape left nothing behind, and its texts name the key, never the value.
void ExpectKeptOrRefused(const Observations& Seen, Refusals& Refused) {
  const auto& shapes = Shapes();
  const Observations& reference = SqliteReference();
  // A shape refused anywhere is refused as value, node name and value name.
  std::vector<bool> shapeRefused(shapes.size(), false);
  for (const auto& [what, message] : Refused.Messages) {
    const size_t i = std::stoul(what);
    shapeRefused[i] = true;
    // Nothing of it was written, not even the nodes above it.
    EXPECT_EQ(Refused.RowsLeft[i], 0) << what;
    EXPECT_FALSE(message.empty()) << what;
    // Every fifth failure of a store rebuilds its connection, whose text
    // then takes the place of the failure's. A refused new name is the
    // text's own.
    if (message.starts_with(u"database connection to ") || what.ends_with("renamed")) continue;
    EXPECT_NE(message.find(Key(i)), UnicodeString::npos) << what << ": " << ToUtf8(message);
    if (what.ends_with("value")) {
      EXPECT_EQ(message.find(shapes[i].Text), UnicodeString::npos) << what << ": " << ToUtf8(message);
    }
  }
  for (const auto& [what, answer] : reference) {
    if (shapeRefused[std::stoul(what)]) continue;
    EXPECT_EQ(Seen.at(what), answer) << what;
  }
}

using ConfigEnginesTest = ConfigStoreFixture;

// SQLite keeps every text it is given: the reference the servers are held to.
// A server answers the same, or refuses the write with a text that names the
// key and never holds the value's text, having written nothing of it.
TEST_P(ConfigEnginesTest, EachEngineKeepsWhatSqliteKeepsOrRefusesTheWrite) {
  Side engine(cs_, table_);
  Refusals refused;
  const Observations seen = Observe(engine, table_, &refused);
  const auto& shapes = Shapes();
  if (IsSqlite()) {
    EXPECT_TRUE(refused.Messages.empty());
    for (size_t i = 0; i < shapes.size(); ++i) {
      const std::string at = Label(i);
      EXPECT_EQ(seen.at(at + "value read"), Units(shapes[i].Text)) << at;
    }
    return;
  }
  ExpectKeptOrRefused(seen, refused);
}

// A read, search or delete given a text the engine cannot hold fails by the
// store's convention: never "not found", never the default.
TEST_P(ConfigEnginesTest, ReadsAndDeletesOfATextTheEngineCannotHoldFail) {
  auto store = NewStore();
  store->BackupChanges = false;
  ASSERT_TRUE(store->SetConfigValue(u"/r", u"n", Text(u"x"))) << ToUtf8(store->Message.Get());
  std::vector<std::u16string> texts = {u"a\xD800" u"b", u"a\xDC00"};
  if (GetParam().Name == std::string("PostgreSQL")) texts.push_back(std::u16string(u"a\0b", 3));
  for (const std::u16string& text : texts) {
    const std::string what = Units(text);
    const Variant value = store->GetConfigValue(u"/r/" + text, u"n", Text(u"(default)"), false);
    const Variant named = store->GetConfigValue(u"/r", text, Text(u"(default)"), false);
    TSearchResults hits;
    const bool searched = store->Search(text, 0, hits);
    const bool deleted = store->DeleteConfigValue(u"/r", text, false);
    TConfigNodes nodes;
    const bool listed = store->GetChildNodes(u"/r/" + text, nodes, false);
    if (IsSqlite()) {  // all of it a lawful text there
      EXPECT_EQ(Answer(value), Units(u"(default)")) << what;
      EXPECT_EQ(Answer(named), Units(u"(default)")) << what;
      EXPECT_TRUE(searched) << what;
      EXPECT_TRUE(deleted) << what;
      continue;
    }
    EXPECT_TRUE(value.IsEmpty()) << what << ": " << Answer(value);
    EXPECT_TRUE(named.IsEmpty()) << what << ": " << Answer(named);
    EXPECT_FALSE(searched) << what;
    EXPECT_FALSE(deleted) << what;
    EXPECT_FALSE(listed) << what;
    EXPECT_FALSE(store->Message.IsEmpty()) << what;
  }
  EXPECT_EQ(Answer(store->GetConfigValue(u"/r", u"n", Text(u"(default)"), false)), Units(u"x"));
  // Control units at a key's ends are trimmed off: a key ending in U+0000
  // names the node without it, which every engine holds.
  const std::u16string trimmed(u"/z/k\0", 5);
  EXPECT_TRUE(store->SetConfigValue(trimmed, u"n", Text(u"y"))) << ToUtf8(store->Message.Get());
  EXPECT_EQ(Answer(store->GetConfigValue(trimmed, u"n", Text(u"-"), false)), Units(u"y"));
  EXPECT_EQ(Answer(store->GetConfigValue(u"/z/k", u"n", Text(u"-"), false)), Units(u"y"));
  // Reads that store their default when the value is missing, below a
  // missing node and beside a value: a default the engine cannot hold is
  // refused before any node of the key is made. The value that is there is
  // read whatever the default.
  for (const std::u16string& text : texts) {
    const std::string what = Units(text);
    const Variant made = store->GetConfigValue(u"/d/e", u"n", Text(text), true);
    const UnicodeString message = store->Message.Get();
    const Variant beside = store->GetConfigValue(u"/r", u"m", Text(text), true);
    EXPECT_EQ(Answer(store->GetConfigValue(u"/r", u"n", Text(text), true)), Units(u"x")) << what;
    if (IsSqlite()) {
      EXPECT_EQ(Answer(made), what);
      EXPECT_EQ(Answer(beside), what);
      EXPECT_TRUE(store->DeleteConfigTree(u"/d")) << ToUtf8(store->Message.Get());
      EXPECT_TRUE(store->DeleteConfigValue(u"/r", u"m", false)) << ToUtf8(store->Message.Get());
      continue;
    }
    EXPECT_TRUE(made.IsEmpty()) << what << ": " << Answer(made);
    EXPECT_TRUE(beside.IsEmpty()) << what << ": " << Answer(beside);
    EXPECT_EQ(Count(u"KEYNAME IN ('d', 'e', 'm')"), 0) << what;
    if (!message.starts_with(u"database connection to ")) {
      EXPECT_TRUE(message.starts_with(u"the value n of /d/e: its text holds U+")) << ToUtf8(message);
    }
  }
}

// Names that differ only in what a collation may overlook (accents, ß and
// ss, one emoji or another, a soft hyphen, a variation selector, a blank at
// the end) are two rows on every engine, in the table the store makes, and
// in a table an export from SQLite is imported into.
TEST_P(ConfigEnginesTest, NamesACollationWouldMergeStayApart) {
  const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
      {u"café", u"cafe"}, {u"Straße", u"Strasse"}, {u"e\U0001F600", u"e\U0001F44D"},
      {u"a\u00ADb", u"ab"}, {u"x\uFE0F", u"x"}, {u"d\u0301", u"\u00E9"},
  };
  // 127 characters beyond the BMP and one more: 255 units, the most a name holds.
  std::u16string longest;
  for (int i = 0; i < 127; ++i) longest += u"\U0001F600";
  longest += u"z";
  std::vector<std::u16string> names = {longest};
  for (const auto& [a, b] : pairs) {
    names.push_back(a);
    names.push_back(b);
  }
  auto check = [&](TkxConfigManager& S, const std::string& Where) {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::u16string& name = names[i];
      const std::string want = Units(ToUtf16(std::to_string(i)));
      EXPECT_EQ(Answer(S.GetConfigValue(u"/c/v", name, Text(u"-"), false)), want) << Where << " " << Units(name);
      EXPECT_EQ(Answer(S.GetConfigValue(u"/c/k/" + name + u"/", u"n", Text(u"-"), false)), want)
          << Where << " " << Units(name);
    }
    TProperties props;
    S.GetNodeProperties(u"/c/v", props, false, false, false, {}, ' ', false, true, false);
    EXPECT_EQ(props.size(), names.size()) << Where;
    TConfigNodes nodes;
    S.GetChildNodes(u"/c/k", nodes, false);
    EXPECT_EQ(nodes.size(), names.size()) << Where;
  };
  auto fill = [&](TkxConfigManager& S) {
    for (size_t i = 0; i < names.size(); ++i) {
      const Variant value = Text(ToUtf16(std::to_string(i)));
      EXPECT_TRUE(S.SetConfigValue(u"/c/v", names[i], value)) << ToUtf8(S.Message.Get());
      EXPECT_TRUE(S.SetConfigValue(u"/c/k/" + names[i] + u"/", u"n", value)) << ToUtf8(S.Message.Get());
    }
  };
  Side engine(cs_, table_);
  {
    auto store = engine.Store(table_);
    fill(*store);
    EXPECT_TRUE(store->SetConfigValue(u"/c/b /", u"n", Text(u"blank")));
    EXPECT_TRUE(store->SetConfigValue(u"/c/b/", u"n", Text(u"none")));
    // A node renamed to its sibling's name but for an accent stays a node of its own.
    ASSERT_TRUE(store->SetConfigValue(u"/c/r/cafe", u"n", Text(u"plain")));
    ASSERT_TRUE(store->SetConfigValue(u"/c/r/other", u"n", Text(u"accent")));
    EXPECT_TRUE(store->RenameKey(u"/c/r/other", u"café")) << ToUtf8(store->Message.Get());
  }
  auto fresh = engine.Store(table_);
  check(*fresh, "set");
  // A node name with a blank at the end stays apart of the one without (an
  // export writes both as one name).
  EXPECT_EQ(Answer(fresh->GetConfigValue(u"/c/b /", u"n", Text(u"-"), false)), Units(u"blank"));
  EXPECT_EQ(Answer(fresh->GetConfigValue(u"/c/b/", u"n", Text(u"-"), false)), Units(u"none"));
  EXPECT_EQ(Answer(fresh->GetConfigValue(u"/c/r/cafe", u"n", Text(u"-"), false)), Units(u"plain"));
  EXPECT_EQ(Answer(fresh->GetConfigValue(u"/c/r/café", u"n", Text(u"-"), false)), Units(u"accent"));

  // The same names exported from SQLite, plain and as a package, imported
  // into a new table of the engine.
  const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  Side sqlite("config_engines_names");
  auto source = sqlite.Store(sqlite.NewTable(""));
  fill(*source);
  for (const bool package : {false, true}) {
    const std::string how = package ? "package" : "plain export";
    const UnicodeString exported = ToUtf16((folder / "config_engines_names.xml").string());
    fs::remove(ToUtf8(exported));
    ASSERT_TRUE(source->Export(u"/c", exported, true, package, package ? u"names" : u"", package ? u"1.0" : u"", {},
                               true, package ? kxCE_UTF16 : kxCE_UTF8, nullptr, nullptr, kxPDT_PlainText, false, {},
                               false, {}, kxEFV_V1_5))
        << ToUtf8(source->Message.Get());
    const UnicodeString table = engine.NewTable(package ? "_pk" : "_px");
    UnicodeString info;
    EXPECT_TRUE(engine.Store(table)->Import({}, exported, info, nullptr, true, false, false, false, false));
    check(*engine.Store(table), how);
    fs::remove(ToUtf8(exported));
  }
}

const auto kEngineName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Engines, ConfigEnginesTest, ::testing::ValuesIn(kEngines), kEngineName);

// A value name as the store keeps it: its ends trimmed of units up to U+0020.
std::u16string TrimmedName(std::u16string Name) {
  while (!Name.empty() && Name.back() <= u' ') Name.pop_back();
  const size_t start = std::find_if(Name.begin(), Name.end(), [](char16_t c) { return c > u' '; }) - Name.begin();
  return Name.substr(start);
}

// Connections that a user's string sets up otherwise than the tests' own:
// MariaDB's with a character set or a statement run at connect, and SQLite
// reached through its ODBC driver; each beside the plain route to the same
// database (the tests' MariaDB string, SQLite itself).
struct Route {
  const char* Name;
  const char* Suffix;  // appended to the MariaDB string; nullptr: SQLite through its ODBC driver
};
const Route kRoutes[] = {
    {"MariaDB_utf8mb3", ";CHARSET=utf8mb3"},
    {"MariaDB_latin1", ";CHARSET=latin1"},
    {"MariaDB_results_NULL", ";INITSTMT=SET character_set_results=NULL"},
    {"MariaDB_results_latin1", ";INITSTMT=SET character_set_results=latin1"},
    // The session's client set apart from the set the driver sends in.
    {"MariaDB_names_latin1", ";INITSTMT=SET NAMES latin1"},
    {"MariaDB_latin1_names_utf8mb4", ";CHARSET=latin1;INITSTMT=SET NAMES utf8mb4"},
    {"SQLite_ODBC", nullptr},
};

class ConfigRoutesTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    db::EnableOdbc();
    kxConfigSeams::Seams seams;
    seams.Sleep = [](uint32_t) {};
    kxConfigSeams::SetSeamsForTesting(seams);
    if (GetParam().Suffix == nullptr) {
      const std::string driver = "/usr/lib/" KX_MULTIARCH "/odbc/libsqlite3odbc.so";
      if (!fs::exists(driver)) GTEST_SKIP() << driver << " is missing: run scripts/setup";
      plain_ = std::make_unique<Side>("config_routes");
      const std::string file = (fs::path(std::getenv("TMPDIR")) / "config_routes.db").string();
      changedCs_ = u"Driver=" + db::OdbcValue(ToUtf16(driver)) + u";Database=" + db::OdbcValue(ToUtf16(file));
    } else {
      const std::string odbc = DatabaseServer("KX_TEST_MARIADB");
      KX_SKIP_WITHOUT_SERVER(odbc, "MariaDB");
      plain_ = std::make_unique<Side>(ToUtf16(odbc), ScratchTable("routes"));
      changedCs_ = ToUtf16(odbc + GetParam().Suffix);
    }
  }
  void TearDown() override {
    plain_.reset();
    kxConfigSeams::SetSeamsForTesting({});
  }

  std::unique_ptr<Side> plain_;
  UnicodeString changedCs_;
};

// Through the changed connection alone the store keeps what SQLite keeps, or
// refuses the write with a text: names, listings, renames and an import
// included.
TEST_P(ConfigRoutesTest, KeepsWhatSqliteKeepsOrRefusesTheWrite) {
  const UnicodeString table = plain_->NewTable("_k");
  Side changed(changedCs_, table);
  Refusals refused;
  ExpectKeptOrRefused(Observe(changed, table, &refused), refused);
}

// Written through either connection and read through either, before and
// after the store's connection check has rebuilt the reader's connection:
// each read answers the text written (or the default where the write was
// refused), or fails with a text; never another text.
TEST_P(ConfigRoutesTest, EveryReadIsTheTextOrFails) {
  const auto& shapes = Shapes();
  for (const bool changedWrites : {false, true}) {
    const UnicodeString table = plain_->NewTable(changedWrites ? "_wc" : "_wp");
    const std::string by = changedWrites ? "written changed, " : "written plainly, ";
    std::vector<std::vector<bool>> written(shapes.size());
    {
      TkxConfigManager writer(false, changedWrites ? changedCs_ : plain_->Cs(), table);
      writer.BackupChanges = false;
      // What every connection carries is written and read by each.
      EXPECT_TRUE(writer.SetConfigValue(u"/plain/key", u"name", Variant::FromOleStr(u"plain text")))
          << by << ToUtf8(writer.Message.Get());
      for (size_t i = 0; i < shapes.size(); ++i) {
        const std::u16string& text = shapes[i].Text;
        auto note = [&](bool Written) {
          written[i].push_back(Written);
          EXPECT_TRUE(Written || !writer.Message.IsEmpty()) << by << Label(i);
        };
        note(writer.SetConfigValue(Key(i) + u"/v", u"n", Variant::FromOleStr(text)));
        if (!shapes[i].AsName) continue;
        note(writer.SetConfigValue(Key(i) + u"/k/" + text + u"/", u"n", Variant::FromOleStr(u"x")));
        note(writer.SetConfigValue(Key(i) + u"/p", text, Variant::FromOleStr(u"x")));
      }
    }
    for (const bool changedReads : {false, true}) {
      TkxConfigManager reader(false, changedReads ? changedCs_ : plain_->Cs(), table);
      for (const bool rebuilt : {false, true}) {
        const std::string how =
            by + (changedReads ? "read changed" : "read plainly") + (rebuilt ? " after a rebuild" : "");
        if (rebuilt) {
          for (int check = 0; check < 5; ++check) reader.CheckADOConnection();  // every fifth rebuilds
          EXPECT_TRUE(reader.Message.Get().ends_with(u"successful restored")) << ToUtf8(reader.Message.Get());
        }
        const Variant fallback = Variant::FromOleStr(u"(default)");
        EXPECT_EQ(Answer(reader.GetConfigValue(u"/plain/key", u"name", fallback, false)), Units(u"plain text"))
            << how << ": " << ToUtf8(reader.Message.Get());
        auto expect = [&](const std::string& What, const Variant& Got, const std::u16string& Want) {
          EXPECT_TRUE(Answer(Got) == Units(Want) || (Got.IsEmpty() && !reader.Message.IsEmpty()))
              << how << ": " << What << ": " << Answer(Got);
        };
        auto expectNames = [&](const std::string& What, bool Listed, const std::vector<UnicodeString>& Names,
                               bool Written, const std::u16string& Want) {
          if (!Listed) {
            EXPECT_FALSE(reader.Message.IsEmpty()) << how << ": " << What;
            return;
          }
          std::vector<std::string> names;
          for (const UnicodeString& name : Names) names.push_back(Units(name));
          EXPECT_EQ(names, Written ? std::vector<std::string>{Units(Want)} : std::vector<std::string>{})
              << how << ": " << What;
        };
        for (size_t i = 0; i < shapes.size(); ++i) {
          const std::u16string& text = shapes[i].Text;
          const std::string at = Label(i);
          // SQLite's ODBC driver ends a text that SQLite itself wrote at
          // U+0000 when it reads it, and says nothing (README).
          if (GetParam().Suffix == nullptr && changedReads && text.find(u'\0') != std::u16string::npos) continue;
          expect(at + "value", reader.GetConfigValue(Key(i) + u"/v", u"n", fallback, false),
                 written[i][0] ? text : u"(default)");
          if (!shapes[i].AsName) continue;
          expect(at + "node name", reader.GetConfigValue(Key(i) + u"/k/" + text + u"/", u"n", fallback, false),
                 written[i][1] ? u"x" : u"(default)");
          TConfigNodes nodes;
          const bool listed = reader.GetChildNodes(Key(i) + u"/k", nodes, false);
          std::vector<UnicodeString> names;
          for (const auto& node : nodes) names.push_back(node.Name);
          expectNames(at + "node names", listed, names, written[i][1], text);
          expect(at + "value name", reader.GetConfigValue(Key(i) + u"/p", text, fallback, false),
                 written[i][2] ? u"x" : u"(default)");
          TProperties props;
          const bool propsListed =
              reader.GetNodeProperties(Key(i) + u"/p", props, true, true, false, {}, ' ', false, true, false);
          names.clear();
          for (const auto& prop : props) names.push_back(prop.Name);
          expectNames(at + "value names", propsListed, names, written[i][2], TrimmedName(text));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, ConfigRoutesTest, ::testing::ValuesIn(kRoutes), kEngineName);

}  // namespace
