/*
 * Checks the database layer against a real SQLite file made in a temporary folder, and checks the
 * pure functions that parse connection strings, scan parameter markers and judge texts. Before
 * each test the fixture rebuilds folder_ with cfg/config.db, which holds one row in table t, so
 * every test starts from the same file. Data link files are written as UTF-16LE after a byte-order
 * mark, the form ReadDataLinkFile reads. Raw sqlite3 calls run beside the layer's own connection
 * to compare what each stores. A stub connection that throws one fixed EDatabaseError shows how
 * Command and DataSet pass on driver failures.
 */
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DataSet.h"
#include "platform/db/SqlText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/rtl/Text.h"

namespace {

namespace db = kx::platform::db;
namespace fs = std::filesystem;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("TMPDIR")) / "connection_test";
    // Clearing the folder first keeps files left by an earlier run, such as new.db, from making
    // CreateDatabase raise or a count come out different.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "cfg");
    sqlite3* handle = nullptr;
    // The raw API makes the file because Connection::Open never creates one. The columns have no
    // declared type, so the row keeps one value of each storage class: NULL, integer, real, text
    // and blob.
    ASSERT_EQ(sqlite3_open((folder_ / "cfg" / "config.db").c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle,
                           "CREATE TABLE t(n, i, r, s, b);"
                           "INSERT INTO t VALUES(NULL, 42, 2.5, 'Stra\xC3\x9F" "e', x'41FF');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before any test opens the same file through the layer.
    sqlite3_close(handle);
  }

  UnicodeString Path(const char* Name) const { return ToUtf16((folder_ / Name).string()); }

  // The whole connection string lands on one INI line. For "Provider=SQLite;Data Source=config.db"
  // the key is "Provider" and the value is "SQLite;Data Source=config.db", so ReadDataLinkFile
  // rebuilds the string by putting "Provider=" back in front. An empty string leaves no key at
  // all.
  void WriteDataLink(const char* Name, std::u16string_view ConnectionString) const {
    std::ofstream(folder_ / Name, std::ios::binary)
        << "\xFF\xFE" + Utf16LeBytes(u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
                                     UnicodeString(ConnectionString) + u"\r\n");
  }

  fs::path folder_;
};

TEST_F(ConnectionTest, FirstRowGivesEachFieldAsText) {
  auto c = db::Connection::Open(u"Provider=SQLite;Data Source=" + Path("cfg/config.db"), u"");
  // Each field comes back in its text form: NULL as "", the integer in decimal, the real in
  // shortest form, the text unchanged, and the blob as one unit per byte through the codec of
  // Text.h.
  EXPECT_EQ(c->FirstRow(u"SELECT n, i, r, s, b FROM t"),
            (std::vector<UnicodeString>{u"", u"42", u"2.5", u"Straße", u"A\xDCFF"}));
  // No row gives an empty vector, not a vector of empty fields.
  EXPECT_TRUE(c->FirstRow(u"SELECT * FROM t WHERE i = 0").empty());
  // One trailing semicolon still counts as a single statement, and 1e20 reads back as "1e+20".
  EXPECT_EQ(c->FirstRow(u"SELECT 1e20, -7;"), (std::vector<UnicodeString>{u"1e+20", u"-7"}));
  c->Close();
  // Once closed, the connection raises instead of reopening.
  EXPECT_THROW(c->FirstRow(u"SELECT 1"), EDatabaseError);
}

TEST_F(ConnectionTest, OnlyOneReadingStatementRuns) {
  auto c = db::Connection::Open(u"Provider=SQLite;Data Source=" + Path("cfg/config.db"), u"");
  // These are a write, two statements where the first only reads, an unknown column, an empty
  // statement and a function SQLite does not have. Each one must raise.
  for (const char16_t* sql : {u"DELETE FROM t", u"SELECT 1; DELETE FROM t", u"SELECT nothing FROM t",
                              u"", u"SELECT SERVERPROPERTY('EDITION')"})
    EXPECT_THROW(c->FirstRow(sql), EDatabaseError) << ToUtf8(sql);
  // The count stays at 1, which shows that neither DELETE form changed the table.
  EXPECT_EQ(c->FirstRow(u"SELECT count(*) FROM t"), std::vector<UnicodeString>{u"1"});
}

TEST_F(ConnectionTest, RelativeFilesLieInTheDataLinkFolder) {
  // The link file sits in cfg and names config.db relatively, so the path must resolve against cfg
  // and not against the working folder.
  WriteDataLink("cfg/link.udl", u"Provider=SQLite;Data Source=config.db");
  const std::vector<UnicodeString> one{u"1"};
  // Through the data link file; names and values without regard to case and
  // blanks, values in quotes.
  for (const UnicodeString& cs : {u"FILE NAME=" + Path("cfg/link.udl"),
                                  u" file name = \"" + Path("cfg/link.udl") + u"\" ;x=y"}) {
    EXPECT_EQ(db::Connection::Open(cs, u"")->FirstRow(u"SELECT count(*) FROM t"), one)
        << ToUtf8(cs);
  }
  // Without a link file, the folder passed as DataLinkFolder places the relative file, and single
  // quotes work like double ones.
  EXPECT_EQ(db::Connection::Open(u"provider=sqlite;data source='config.db'", Path("cfg"))
                ->FirstRow(u"SELECT count(*) FROM t"),
            one);
}

TEST_F(ConnectionTest, FailuresRaiseWithoutTheConnectionString) {
  std::ofstream(folder_ / "cfg" / "text.db") << "this is no database at all, not even close";
  // An empty link file reads as "Provider=", which leaves the string with no usable provider.
  WriteDataLink("cfg/empty.udl", u"");
  const struct {
    UnicodeString connection;
    const char* reason;
  } cases[] = {
      {u"Provider=SQLite;Data Source=" + Path("cfg/missing.db") + u";Password=secret", "missing"},
      {u"Provider=SQLite;Data Source=" + Path("cfg/text.db") + u";Password=secret", "not a database"},
      {u"Provider=SQLite;Data Source=" + Path("cfg") + u";Password=secret", "a folder"},
      {u"Provider=SQLite;Data Source=C:\\db\\config.db;Password=secret", "a drive path"},
      {u"Provider=SQLOLEDB;Data Source=server;Password=secret", "another provider"},
      {u"Data Source=x;Password=secret", "no provider"},
      {u"Provider=SQLite;Password=secret", "no data source"},
      {u"FILE NAME=" + Path("cfg/empty.udl") + u";Password=secret", "an empty data link file"},
      {u"FILE NAME=" + Path("cfg/none.udl") + u";Password=secret", "a missing data link file"},
  };
  // Every case must fail with an EDatabaseError whose message is not empty and never repeats the
  // password. ADD_FAILURE lets the loop go on, so every case gets reported.
  for (const auto& c : cases) {
    try {
      db::Connection::Open(c.connection, Path("cfg"));
      ADD_FAILURE() << c.reason << ": opened";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message.find(u"secret"), UnicodeString::npos) << ToUtf8(e.Message);
      EXPECT_FALSE(e.Message.empty()) << c.reason;
    }
  }
  // Opening never creates the database.
  EXPECT_FALSE(fs::exists(folder_ / "cfg" / "missing.db"));
}

// Texts are stored as UTF-8, the bytes SQLite's own UTF-16 binding stores
// for them, and read back unchanged. A lone surrogate is stored as the three
// bytes UTF-8 gives its code point (the bytes SQLite stores for one at the
// end of a text; elsewhere SQLite's binding takes the next unit as its low
// half) and read back as that unit. Bytes that are no UTF-8 otherwise, which
// another program may have stored, read as U+FFFD; bytes are stored as they
// are, from 8-bit texts and byte arrays alike.
TEST_F(ConnectionTest, TextsAndBytesAreStoredAndReadBack) {
  const std::string file = (folder_ / "cfg" / "config.db").string();
  auto c = db::Connection::Open(ToUtf16("Provider=SQLite;Data Source=" + file), u"");
  // Column v has no declared type, so typeof shows exactly which storage class each binding
  // produced.
  db::Command(*c, u"CREATE TABLE v (k INTEGER, v)").Execute();
  sqlite3* raw = nullptr;
  // A second, raw handle on the same file reads what the layer wrote and shows what SQLite's own
  // UTF-16 binding would store.
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // One row of a statement of the SQLite API, its parameter ?1 bound by Bind.
  auto row = [&](const char* Sql, const std::function<void(sqlite3_stmt*)>& Bind, auto Read) {
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, Sql, -1, &q, nullptr), SQLITE_OK) << Sql;
    Bind(q);
    EXPECT_EQ(sqlite3_step(q), SQLITE_ROW) << Sql;
    auto value = Read(q);
    sqlite3_finalize(q);
    return value;
  };
  auto shown = [](sqlite3_stmt* q) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))); };
  auto key = [](int K) { return [K](sqlite3_stmt* q) { sqlite3_bind_int(q, 1, K); }; };
  // Shows the storage class and the bytes in hex together, for example "text:..." or "blob:...",
  // so a single comparison checks both.
  auto stored = [&](int K) { return row("SELECT typeof(v) || ':' || hex(v) FROM v WHERE k = ?1", key(K), shown); };
  auto weRead = [&](int K) {
    db::DataSet q(*c, u"SELECT v FROM v WHERE k = :K");
    q.SetParam(u"K", Variant::FromInteger(K)).Open();
    return q.Fields(0).Value();
  };
  db::Command insert(*c, u"INSERT INTO v (k, v) VALUES (:K, :V)");

  const struct {
    UnicodeString text;
    // A null here means the expected bytes are whatever sqlite3_bind_text16 stores for the same
    // text.
    const char* stored;  // the stored bytes in hex where a lone surrogate differs from SQLite's binding
  } texts[] = {
      {u"", nullptr},
      {u"Stra\u00DFe \U0001F600 \u4E2D", nullptr},
      {UnicodeString(100000, u'\u00E9'), nullptr},
      {UnicodeString(u"nul\0inside", 10), nullptr},
      {u"a\xD800" u"b", "61EDA08062"},  // SQLite's binding stored U+10062, the "b" lost
      {u"a\xDCFF", "61EDB3BF"},
      {u"\xDE00\xD83D", "EDB880EDA0BD"},  // low before high: two lone surrogates
      {u"\xDC80x", "EDB28078"},           // a raw byte's unit too is a lone surrogate here
      {u"\U0001F600\xD83D" u"\u00E9", "F09F9880EDA0BDC3A9"},
  };
  int k = 0;
  // Texts take keys 1 to 9, in table order.
  for (const auto& [text, storedHex] : texts) {
    SCOPED_TRACE(++k);
    insert.SetParam(u"K", Variant::FromInteger(k)).SetParam(u"V", Variant::FromUString(text)).Execute();
    // Binds the same text through SQLite's UTF-16 API in a SELECT with no table, which shows
    // SQLite's own stored form without writing anything.
    const std::string sqliteStores = row("SELECT typeof(?1) || ':' || hex(?1)", [&](sqlite3_stmt* q) {
      sqlite3_bind_text16(q, 1, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    }, shown);
    EXPECT_EQ(stored(k), storedHex != nullptr ? std::string("text:") + storedHex : sqliteStores);
    // Every text must read back unit for unit, lone surrogates included, even where its stored
    // bytes differ from SQLite's binding.
    EXPECT_TRUE(weRead(k).ToString() == text) << ToUtf8(weRead(k).ToString());
  }
  // Inserted through the raw handle as text that is not valid UTF-8. Reading it through the layer
  // must replace each invalid run with U+FFFD and still give varOleStr.
  ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO v VALUES (100, CAST(x'61FF62C3A9E282' AS TEXT))", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(weRead(100).ToString(), u"a\uFFFDb\u00E9\uFFFD");
  EXPECT_EQ(weRead(100).VarType(), varOleStr);

  // The length argument keeps the embedded zero bytes that a C string would cut off.
  const std::string bytes("\0\xFF" "bytes\0", 8);
  const Variant blobs[] = {Variant::FromString(bytes), Variant::FromStrArg(bytes),
                           Variant::FromByteArray(ByteBuffer(bytes)), Variant::FromString("")};
  for (const Variant& blob : blobs) {
    insert.SetParam(u"K", Variant::FromInteger(++k)).SetParam(u"V", blob).Execute();
    // Keys continue from 10 to 13. Key 13 is the empty 8-bit string, which stores an empty blob,
    // so its hex part is empty.
    EXPECT_EQ(stored(k), k == 13 ? "blob:" : "blob:00FF627974657300") << k;
  }
  sqlite3_close(raw);
}

// What each engine holds of a text, the engines nobody measured included:
// they are held to the rule that no server holds a lone surrogate.
TEST(TextFault, EachEngineRefusesWhatItDoesNotHold) {
  // zero is built with an explicit length so that its NUL is kept. pair is a valid surrogate pair
  // followed by U+FFFF, which contains no surrogate and no NUL, so every engine holds it.
  const std::u16string lone = u"x\xDBFF", zero(u"a\0", 2), pair = u"\U0001F600\xFFFF";
  struct Case { db::Engine engine; bool lone, zero; };
  const Case cases[] = {
      {db::Engine::SQLite, false, false},     {db::Engine::PostgreSQL, true, true},
      {db::Engine::MySQL, true, false},       {db::Engine::MSSQL, true, false},
      {db::Engine::Unknown, true, false},
  };
  for (const Case& c : cases) {
    const int engine = static_cast<int>(c.engine);
    EXPECT_EQ(!db::TextFault(c.engine, lone).empty(), c.lone) << engine;
    EXPECT_EQ(!db::TextFault(c.engine, zero).empty(), c.zero) << engine;
    EXPECT_TRUE(db::TextFault(c.engine, pair).empty()) << engine;
  }
  // The offset counts from 0, so the high surrogate after "x" is at offset 1. Engine::Unknown
  // names no engine in its message.
  EXPECT_EQ(ToUtf8(db::TextFault(db::Engine::Unknown, lone)),
            "U+DBFF at offset 1, a lone surrogate, which this database does not hold");
}

// A connection whose driver answers every statement with Failure.
class FailingConnection final : public db::Connection {
 public:
  // Each overridden call throws a copy of Failure, so every statement run through Command or
  // DataSet fails the same way.
  explicit FailingConnection(EDatabaseError Failure) : failure_(std::move(Failure)) {}
  std::vector<UnicodeString> FirstRow(const UnicodeString&) override { throw failure_; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  UnicodeString Status() const override { return u"1"; }
  // It reports MySQL so that Command and DataSet see a known engine.
  db::Engine Engine() const override { return db::Engine::MySQL; }

 protected:
  void Query(const UnicodeString&, const std::vector<Variant>&, Result&) override { throw failure_; }
  int64_t Execute(const UnicodeString&, const std::vector<Variant>&) override { throw failure_; }
  void Begin() override {}
  void Commit() override {}
  void Rollback() override {}
  char16_t IdentifierQuote() const override { return u'`'; }

 private:
  EDatabaseError failure_;
};

// A driver out of memory (SQLSTATE HY001) is a full memory, which says
// which statement failed and what the driver said.
TEST(DatabaseFailures, ADriverOutOfMemoryIsAFullMemoryWithItsText) {
  const UnicodeString driver = u"[ma-3.1.15][10.11.19-MariaDB]Memory allocation error";
  // SQLSTATE HY001 with ErrorKind::Other is enough to turn the failure into std::bad_alloc.
  FailingConnection c(EDatabaseError(driver, db::ErrorKind::Other, u"HY001", 0));
  auto textOf = [](const std::function<void()>& Run) {
    try {
      Run();
    } catch (const std::bad_alloc&) {
      return ToUtf8(CurrentExceptionText());
    }
    return std::string("no full memory");
  };
  // The message names the statement's first word, so an UPDATE gives "the UPDATE statement
  // failed", followed by the driver text in parentheses.
  EXPECT_EQ(textOf([&] { db::Command(c, u"UPDATE t SET a = :A").SetParam(u"A", Variant::FromInteger(1)).Execute(); }),
            "Out of memory: the UPDATE statement failed (" + ToUtf8(driver) + ")");
  // Leading blanks are skipped and the word is shown in capitals, so "  select" appears as SELECT.
  EXPECT_EQ(textOf([&] { db::DataSet(c, u"  select a FROM t").Open(); }),
            "Out of memory: the SELECT statement failed (" + ToUtf8(driver) + ")");
  // Any other failure stays the driver's.
  FailingConnection other(EDatabaseError(u"syntax", db::ErrorKind::Other, u"42000", 1064));
  // Only HY001 is translated; the failure with SQLSTATE 42000 stays an EDatabaseError.
  EXPECT_THROW(db::Command(other, u"UPDATE t SET a = 1").Execute(), EDatabaseError);
}

TEST_F(ConnectionTest, ReadDataLinkFile) {
  WriteDataLink("a.udl", u"Provider=SQLite;Data Source=x.db");
  WriteDataLink("b.udl", u"Data Source=x.db");
  EXPECT_EQ(db::ReadDataLinkFile(Path("a.udl")), u"Provider=SQLite;Data Source=x.db");
  // b.udl has the key "Data Source" but no "Provider", so only the prefix is left.
  EXPECT_EQ(db::ReadDataLinkFile(Path("b.udl")), u"Provider=");  // no key "Provider"
  EXPECT_EQ(db::ReadDataLinkFile(Path("missing.udl")), u"Provider=");
  // Reading a folder as a file fails to open, unlike a missing file, which gives "Provider=".
  EXPECT_THROW(db::ReadDataLinkFile(Path("cfg")), EFOpenError);
}

}  // namespace

namespace {

namespace db = kx::platform::db;

TEST(ConnectionString, ProvidersMapToTheirBackEnd) {
  // The FreeTDS driver path is a build definition, and OdbcValue quotes it as an ODBC value.
  const UnicodeString tds = u"Driver=" + db::OdbcValue(ToUtf16(KX_FREETDS_DRIVER_PATH));
  const struct {
    UnicodeString connection;
    db::ConnectionTarget::BackEnd kind;
    UnicodeString provider, result;  // result: the file or the ODBC string
  } cases[] = {
      {u"Provider=SQLite;Data Source=a.db", db::ConnectionTarget::Sqlite, u"SQLite", u"/cfg/a.db"},
      {u"Provider=SQLite;Data Source=/abs/a.db", db::ConnectionTarget::Sqlite, u"SQLite", u"/abs/a.db"},
      {u"Provider=MSDASQL.1;Data Source=kxdsn;User ID=sa;Password=pw", db::ConnectionTarget::Odbc,
       u"MSDASQL.1", u"DSN=kxdsn;UID=sa;PWD=pw"},
      // The ODBC string's own UID wins over "User ID".
      {u"Provider=MSDASQL;Extended Properties=\"DSN=x;UID=me\";User ID=sa;Password=p;w",
       db::ConnectionTarget::Odbc, u"MSDASQL", u"DSN=x;UID=me;PWD=p"},
      {u"Provider=MSDASQL.1;Extended Properties='Driver={My Driver};Server=h';Password=' a;b}c '",
       db::ConnectionTarget::Odbc, u"MSDASQL.1", u"Driver=My Driver;Server=h;PWD={ a;b}}c }"},
      {u"Provider=SQLOLEDB.1;Data Source=db.example,1533;Initial Catalog=cfg;User ID=sa;Password=x\"y",
       db::ConnectionTarget::Odbc, u"SQLOLEDB.1",
       tds + u";Server=db.example;Port=1533;Database=cfg;UID=sa;PWD=x\"y;TDS_Version=7.4;ClientCharset=UTF-8"},
      {u"Provider=MSOLEDBSQL19;Data Source=h;Integrated Security=False", db::ConnectionTarget::Odbc,
       u"MSOLEDBSQL19", tds + u";Server=h;TDS_Version=7.4;ClientCharset=UTF-8"},
      {u"Provider=SQLNCLI11;Data Source=h\\inst", db::ConnectionTarget::Odbc, u"SQLNCLI11",
       tds + u";Server=h\\inst;TDS_Version=7.4;ClientCharset=UTF-8"},
      // No provider: an ODBC string as it stands.
      {u"DSN=kx;UID=a", db::ConnectionTarget::Odbc, u"MSDASQL.1", u"DSN=kx;UID=a"},
      {u"Driver={x};PWD={;}", db::ConnectionTarget::Odbc, u"MSDASQL.1", u"Driver={x};PWD={;}"},
  };
  for (const auto& c : cases) {
    const db::ConnectionTarget t = db::ResolveConnectionString(c.connection, u"/cfg");
    EXPECT_EQ(t.Kind, c.kind) << ToUtf8(c.connection);
    EXPECT_EQ(t.Provider, c.provider) << ToUtf8(c.connection);
    EXPECT_EQ(t.Kind == db::ConnectionTarget::Sqlite ? t.File : t.OdbcString, c.result)
        << ToUtf8(c.connection);
  }
}

TEST(ConnectionString, UnusableStringsRaiseWithoutTheirSecrets) {
  const struct {
    UnicodeString connection;
    std::u16string_view message;
  } cases[] = {
      {u"Provider=SQLOLEDB;Data Source=h;Integrated Security=SSPI;Password=secret",
       u"integrated security is not supported"},
      {u"Provider=Jet.4;Password=secret", u"the database provider \"Jet.4\" is not supported"},
      {u"Provider=MSDASQL;Password=secret", u"the connection string names no ODBC data source"},
      {u"Provider=SQLOLEDB;Password=secret", u"the connection string names no data source"},
      {u"Server=x;Password=secret", u"the connection string names no provider"},
  };
  // The messages must match exactly, which also shows the password never appears in them.
  for (const auto& c : cases) {
    try {
      db::ResolveConnectionString(c.connection, u"");
      ADD_FAILURE() << ToUtf8(c.connection);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

TEST(ConnectionString, PartsAndOdbcValues) {
  // Inside quotes a doubled quote stands for one quote and blanks are kept. Text after a closing
  // quote, empty parts and a part without "=" are dropped.
  EXPECT_EQ(db::ParseConnectionString(u" a = 1 ;b='x;''y'' ';c=\"q\"\"\" z;;d"),
            (db::ConnectionParts{{u"a", u"1"}, {u"b", u"x;'y' "}, {u"c", u"q\""}}));
  // In braces "}}" stands for one "}" and blanks are kept, and a part without "=" is dropped.
  EXPECT_EQ(db::ParseOdbcString(u"A = 1; PWD={a;b}}c} ;x;B={ }"),
            (db::ConnectionParts{{u"A", u"1"}, {u"PWD", u"a;b}c"}, {u"B", u" "}}));
  // Each value here is one that BuildOdbcString has to brace or escape, and each must parse back
  // unchanged.
  for (const char16_t* v : {u"plain", u"", u"a;b", u"{x}", u" lead", u"trail ", u"}}"}) {
    const db::ConnectionParts parts{{u"PWD", v}, {u"UID", u"u"}};
    EXPECT_EQ(db::ParseOdbcString(db::BuildOdbcString(parts)), parts) << ToUtf8(v);
  }
}

TEST(SqlText, MarkersBecomeQuestionMarksInOrder) {
  const struct {
    std::u16string_view sql, want;
    std::vector<UnicodeString> names;
  } cases[] = {
      {u"SELECT a::int FROM t WHERE b = :B AND c = ':C' OR d = :b",
       u"SELECT a::int FROM t WHERE b = ? AND c = ':C' OR d = ?", {u"B", u"b"}},
      {u"x = \":a\" AND `:b` = [:c] -- :d\n AND e = :e /* :f */", u"x = \":a\" AND `:b` = [:c] -- :d\n AND e = ? /* :f */", {u"e"}},
      {u"'it''s :x' :y", u"'it''s :x' ?", {u"y"}},
      {u"a := 1, b: 2, :_9x", u"a := 1, b: 2, ?", {u"_9x"}},
      {u"'unterminated :x", u"'unterminated :x", {}},
      {u"/* open :x", u"/* open :x", {}},
      {u":", u":", {}},
  };
  for (const auto& c : cases) {
    const db::ScannedSql s = db::ScanParameters(UnicodeString(c.sql));
    EXPECT_EQ(s.Sql, c.want) << ToUtf8(c.sql);
    EXPECT_EQ(s.Names, c.names) << ToUtf8(c.sql);
  }
}

TEST_F(ConnectionTest, CreateDatabaseMakesANewFileOnly) {
  const UnicodeString file = Path("new.db");
  db::CreateDatabase(file);
  // A newly created database is not an empty file, and the layer can open it afterwards.
  EXPECT_GT(fs::file_size(folder_ / "new.db"), 0u);
  auto c = db::Connection::Open(u"Provider=SQLite;Data Source=" + file, u"");
  EXPECT_EQ(c->Engine(), db::Engine::SQLite);
  // Creation never overwrites an existing file, never makes a missing folder, and refuses an empty
  // name.
  EXPECT_THROW(db::CreateDatabase(file), EDatabaseError);                  // exists
  EXPECT_THROW(db::CreateDatabase(Path("no/such/folder.db")), EDatabaseError);
  EXPECT_THROW(db::CreateDatabase(u""), EDatabaseError);
}

}  // namespace
