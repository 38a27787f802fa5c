// Rows written through the layer read back by each engine's own client
// (sqlite3, psql, mariadb), and rows those clients write read back through
// the layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Odbc.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/DatabaseClient.h"
#include "tests/support/DatabaseServers.h"
#include "tests/support/Process.h"

namespace {

namespace db = kx::platform::db;
using kx::testing::DatabaseServer;
using kx::testing::ToolInstalled;

struct Peer {
  const char* Name;
  const char* ServerKey;  // nullptr for SQLite
};

class DatabasePeersTest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    db::EnableOdbc();
    table_ = ToUtf8(kx::testing::ScratchTable("peers"));
    if (GetParam().ServerKey == nullptr) {
      if (!ToolInstalled("sqlite3")) GTEST_SKIP() << "no sqlite3";
      file_ = (std::filesystem::path(std::getenv("TMPDIR")) / "peers.db").string();
      std::filesystem::remove(file_);
      db::CreateDatabase(ToUtf16(file_));
      c_ = db::Connection::Open(ToUtf16("Provider=SQLite;Data Source=" + file_), u"");
    } else {
      const std::string odbc = DatabaseServer(GetParam().ServerKey);
      KX_SKIP_WITHOUT_SERVER(odbc, GetParam().Name);
      c_ = db::Connection::Open(ToUtf16(odbc), u"");
    }
    db::Command(*c_, ToUtf16("DROP TABLE IF EXISTS " + table_)).Execute();
    db::Command(*c_, ToUtf16("CREATE TABLE " + table_ + " (id INTEGER, txt VARCHAR(40))")).Execute();
  }
  void TearDown() override {
    if (c_ != nullptr) db::Command(*c_, ToUtf16("DROP TABLE IF EXISTS " + table_)).Execute();
  }

  // Runs Sql with the engine's client; its output, rows as "a|b" lines.
  std::string Client(const std::string& Sql) {
    const auto r = kx::testing::RunDatabaseClient(GetParam().Name, file_, Sql);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }

  std::string file_, table_;
  std::unique_ptr<db::Connection> c_;
};

TEST_P(DatabasePeersTest, TheClientReadsWhatTheLayerWrote) {
  db::Command insert(*c_, ToUtf16("INSERT INTO " + table_ + " VALUES (:ID, :TXT)"));
  insert.SetParam(u"ID", Variant::FromInteger(1)).SetParam(u"TXT", Variant::FromOleStr(u"Stra\u00DFe \U0001F600")).Execute();
  insert.SetParam(u"ID", Variant::FromInteger(2)).SetParam(u"TXT", Variant::FromOleStr(u"it's")).Execute();
  EXPECT_EQ(Client("SELECT id, txt FROM " + table_ + " ORDER BY id"),
            "1|Stra\xC3\x9F" "e \xF0\x9F\x98\x80\n2|it's\n");
}

TEST_P(DatabasePeersTest, TheLayerReadsWhatTheClientWrote) {
  Client("INSERT INTO " + table_ + " VALUES (7, 'caf\xC3\xA9 \xE4\xB8\xAD'), (8, NULL)");
  db::DataSet q(*c_, ToUtf16("SELECT id, txt FROM " + table_ + " ORDER BY id"));
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName(u"txt").AsString(), u"caf\u00E9 \u4E2D");
  q.Next();
  EXPECT_TRUE(q.FieldByName(u"txt").IsNull());
}

// Rows the sqlite3 shell wrote into a file of its own making, read and
// written back through the layer.
class SqliteShellRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolInstalled("sqlite3")) GTEST_SKIP() << "no sqlite3";
    file_ = (std::filesystem::path(std::getenv("TMPDIR")) / "shell_rows.db").string();
    std::filesystem::remove(file_);
  }

  std::string Shell(const std::string& Sql) {
    const auto r = kx::testing::RunDatabaseClient("SQLite", file_, Sql);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }
  std::unique_ptr<db::Connection> Open() const {
    return db::Connection::Open(ToUtf16("Provider=SQLite;Data Source=" + file_), u"");
  }
  // The texts of column v in the order of k, as the layer reads them.
  static std::vector<UnicodeString> Texts(db::Connection& C) {
    db::DataSet q(C, u"SELECT v FROM v ORDER BY k");
    q.Open();
    std::vector<UnicodeString> texts;
    for (; !q.Eof(); q.Next()) texts.push_back(q.FieldByName(u"v").AsString());
    return texts;
  }
  static void Write(db::Connection& C, int K, const UnicodeString& Text) {
    db::Command(C, u"INSERT OR REPLACE INTO v (k, v) VALUES (:K, :V)")
        .SetParam(u"K", Variant::FromInteger(K))
        .SetParam(u"V", Variant::FromOleStr(Text))
        .Execute();
  }
  static std::string Hex(std::string_view Bytes) {
    std::string hex;
    for (const unsigned char b : Bytes) hex += {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
    return hex;
  }

  std::string file_;
};

// Bytes that are neither UTF-8 nor the layer's own form of a lone surrogate
// read as U+FFFD, one for each maximal subpart (the longest start of a valid
// sequence there, at least one byte), never as another character. Written
// back, such a text keeps its U+FFFD and nothing of the bytes it replaced.
TEST_F(SqliteShellRowsTest, InvalidBytesReadAsOneReplacementCharacterEach) {
  const struct {
    const char* hex;
    UnicodeString text;
  } cases[] = {
      {"F4908080", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF: F4 takes only 80-8F next
      {"41E282", u"A\uFFFD"},                     // cut short at the end
      {"E2824142", u"\uFFFD" u"AB"},
      {"80", u"\uFFFD"},
      {"C0AF", u"\uFFFD\uFFFD"},        // overlong "/": C0 starts nothing
      {"E08080", u"\uFFFD\uFFFD\uFFFD"},  // overlong: E0 takes only A0-BF next
      {"EDA0", u"\uFFFD\uFFFD"},        // a surrogate's form cut short is no UTF-8 start
      {"F09080", u"\uFFFD"},
      {"F88888808080", UnicodeString(6, u'\uFFFD')},  // the old six-byte form
      {"C3A9FFFEC3A9", u"\u00E9\uFFFD\uFFFD\u00E9"},
      {"EDA080FF", u"\xD800\uFFFD"},  // the form of a lone surrogate still reads as that unit
      {"EFBFBD", u"\uFFFD"},
  };
  std::string rows = "CREATE TABLE v (k INTEGER PRIMARY KEY, v);";
  for (size_t k = 0; k < std::size(cases); ++k)
    rows += "INSERT INTO v VALUES (" + std::to_string(k) + ", CAST(X'" + cases[k].hex + "' AS TEXT));";
  Shell(rows);
  auto c = Open();
  const std::vector<UnicodeString> read = Texts(*c);
  ASSERT_EQ(read.size(), std::size(cases));
  std::vector<UnicodeString> texts;
  std::string written;
  for (size_t k = 0; k < std::size(cases); ++k) {
    texts.push_back(cases[k].text);
    EXPECT_EQ(read[k], cases[k].text) << cases[k].hex << " read as " << ToUtf8(read[k]);
    Write(*c, static_cast<int>(k), read[k]);
    std::string bytes;
    AppendToUtf8WithSurrogates(bytes, cases[k].text);
    written += Hex(bytes) + "\n";
  }
  EXPECT_EQ(Shell("SELECT hex(v) FROM v ORDER BY k"), written);
  EXPECT_EQ(Texts(*c), texts);
}

// A database file made in UTF-16 holds its texts as UTF-16, in either byte
// order: the layer binds and reads them as such, so lone surrogates are
// kept there too.
TEST_F(SqliteShellRowsTest, Utf16DatabaseKeepsEveryUnit) {
  const std::vector<UnicodeString> texts = {
      u"", u"Stra\u00DFe \U0001F600 \uFFFD\uFFFF", u"a\xD800" u"b", u"a\xDCFF",
      u"\xDE00\xD83D",  // low before high: two lone surrogates
      u"\U0001F600\xD83D" u"\u00E9",
      u"\uFEFFbom", u"\uFFFEx",  // what reads as a byte-order mark at the start stays text
  };
  const struct {
    const char* encoding;
    bool bigEndian;
    bool byTheLayer;  // set through the layer while the file is still empty, after a first read
  } files[] = {{"UTF-16le", false, false}, {"UTF-16be", true, false}, {"UTF-16be", true, true}};
  for (const auto& f : files) {
    SCOPED_TRACE(std::string(f.encoding) + (f.byTheLayer ? " by the layer" : ""));
    std::filesystem::remove(file_);
    const std::string make[] = {std::string("PRAGMA encoding = '") + f.encoding + "'",
                                "CREATE TABLE v (k INTEGER PRIMARY KEY, v)"};
    if (f.byTheLayer)
      std::ofstream{file_};
    else
      Shell(make[0] + ";" + make[1]);
    auto c = Open();
    if (f.byTheLayer) {
      EXPECT_EQ(c->FirstRow(u"SELECT count(*) FROM sqlite_master"), std::vector<UnicodeString>{u"0"});
      for (const std::string& sql : make) db::Command(*c, ToUtf16(sql)).Execute();
    }
    std::string stored;
    for (size_t k = 0; k < texts.size(); ++k) {
      Write(*c, static_cast<int>(k), texts[k]);
      std::string bytes = Utf16LeBytes(texts[k]);
      for (size_t i = 0; f.bigEndian && i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
      stored += Hex(bytes) + "\n";
    }
    EXPECT_EQ(Shell("SELECT hex(v) FROM v ORDER BY k"), stored);
    EXPECT_EQ(Texts(*c), texts);
    db::Command(*c, u"INSERT INTO v VALUES (100, :D)")
        .SetParam(u"D", Variant::FromDate(EncodeDateTime(2024, 2, 29, 13, 45, 0, 0)))
        .Execute();
    EXPECT_EQ(Shell("SELECT v FROM v WHERE k = 100"), "2024-02-29 13:45:00.000\n");
  }
}

// Tables and views that another program named like SQLite's table-valued
// pragmas, one of them claiming the other encoding, neither stop the layer
// nor change how it keeps texts.
TEST_F(SqliteShellRowsTest, TablesNamedLikePragmasChangeNothing) {
  const UnicodeString text = u"a\xD800" u"b";
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16le" : "UTF-8");
    std::filesystem::remove(file_);
    Shell(std::string("PRAGMA encoding = '") + (utf16 ? "UTF-16le" : "UTF-8") +
          "'; CREATE TABLE v (k INTEGER PRIMARY KEY, v);"
          "CREATE TABLE pragma_page_count (page_count); INSERT INTO pragma_page_count VALUES (1);"
          "CREATE VIEW pragma_encoding AS SELECT '" + (utf16 ? "UTF-8" : "UTF-16le") + "' AS encoding");
    auto c = Open();
    Write(*c, 1, text);
    std::string bytes;
    if (utf16)
      bytes = Utf16LeBytes(text);
    else
      AppendToUtf8WithSurrogates(bytes, text);
    EXPECT_EQ(Shell("SELECT hex(v) FROM v"), Hex(bytes) + "\n");
    EXPECT_EQ(Texts(*c), std::vector<UnicodeString>{text});
  }
}

const Peer kPeers[] = {
    {"SQLite", nullptr}, {"PostgreSQL", "KX_TEST_POSTGRESQL"}, {"MariaDB", "KX_TEST_MARIADB"}};
INSTANTIATE_TEST_SUITE_P(Engines, DatabasePeersTest, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
