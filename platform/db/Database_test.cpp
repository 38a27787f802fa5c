// The contract of the database layer, the same on every engine: SQLite,
// PostgreSQL and MariaDB (the last two through ODBC, on the servers of
// scripts/test-db-servers).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DataSet.h"
#include "platform/db/LikePattern.h"
#include "platform/os/System.h"
#include "tests/support/DatabaseServers.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnvironment.h"
#ifdef KX_THROUGH_ODBC_MODULE
#include "platform/db/OdbcModule.h"
#endif
#include "platform/db/Odbc.h"
#include "platform/rtl/CaseMapping.h"
#include "tests/support/AddressSpaceLimit.h"

namespace {

namespace db = kx::platform::db;
namespace fs = std::filesystem;
using kx::testing::ScratchTable;

struct EngineCase {
  const char* Name;
  const char* ServerKey;  // nullptr for SQLite
  db::Engine Engine;
};

const EngineCase kEngines[] = {
    {"SQLite", nullptr, db::Engine::SQLite},
    {"PostgreSQL", "KX_TEST_POSTGRESQL", db::Engine::PostgreSQL},
    {"MariaDB", "KX_TEST_MARIADB", db::Engine::MySQL},
};

class DatabaseTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
#ifdef KX_THROUGH_ODBC_MODULE
    db::EnableOdbcModule();  // DatabaseModule_test: the same cases through libkx_odbc.so
#else
    db::EnableOdbc();
#endif
    if (GetParam().ServerKey == nullptr) {
      const std::filesystem::path file =
          std::filesystem::path(std::getenv("TMPDIR")) / "database_test.db";
      std::filesystem::remove(file);
      db::CreateDatabase(ToUtf16(file.string()));
      connectionString_ = u"Provider=SQLite;Data Source=" + ToUtf16(file.string());
    } else {
      const std::string odbc = kx::testing::DatabaseServer(GetParam().ServerKey);
      KX_SKIP_WITHOUT_SERVER(odbc, GetParam().Name);
      connectionString_ = ToUtf16(odbc);
    }
    c_ = Open();
    table_ = ScratchTable("t");
    Drop(table_);
    const UnicodeString text = Is(db::Engine::MySQL) ? u"LONGTEXT" : u"TEXT";
    const UnicodeString stamp = Is(db::Engine::PostgreSQL) ? u"TIMESTAMP(3)"
                                : Is(db::Engine::MySQL)    ? u"DATETIME(3)"
                                                           : u"DATETIME";
    const UnicodeString bytes = Is(db::Engine::PostgreSQL) ? u"BYTEA"
                                : Is(db::Engine::MySQL)    ? u"LONGBLOB"
                                                           : u"BLOB";
    Exec(u"CREATE TABLE " + table_ + u" (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50), " +
         u"big BIGINT, txt " + text + u", at " + stamp + u", num DOUBLE PRECISION, bin " + bytes +
         u", req VARCHAR(10) DEFAULT 'r' NOT NULL)");
  }
  void TearDown() override {
    if (c_ != nullptr && c_->IsOpen()) Drop(table_);
  }

  bool Is(db::Engine E) const { return GetParam().Engine == E; }
  std::unique_ptr<db::Connection> Open() const {
    return db::Connection::Open(connectionString_, u"");
  }
  int64_t Exec(const UnicodeString& Sql) { return db::Command(*c_, Sql).Execute(); }
  void Drop(const UnicodeString& Table) { Exec(u"DROP TABLE IF EXISTS " + Table); }
  int32_t Count(db::Connection& C, const UnicodeString& Where = u"1 = 1") {
    db::DataSet q(C, u"SELECT count(*) AS n FROM " + table_ + u" WHERE " + Where);
    q.Open();
    return q.FieldByName(u"N").AsInteger();
  }
  void Insert(int32_t Id, const Variant& Name) {
    db::Command(*c_, u"INSERT INTO " + table_ + u" (id, name) VALUES (:ID, :NAME)")
        .SetParam(u"id", Variant::FromInteger(Id))
        .SetParam(u"name", Name)
        .Execute();
  }
  // The value of Column in the row Id.
  Variant Read(const UnicodeString& Column, int32_t Id) {
    db::DataSet q(*c_, u"SELECT " + Column + u" FROM " + table_ + u" WHERE id = :id");
    q.SetParam(u"ID", Variant::FromInteger(Id)).Open();
    EXPECT_EQ(q.RecordCount(), 1);
    return q.Fields(0).Value();
  }

  UnicodeString connectionString_;
  std::unique_ptr<db::Connection> c_;
  UnicodeString table_;
};

// What only an engine with a server and logins has (not SQLite).
class DatabaseServerTest : public DatabaseTest {};

TEST_P(DatabaseTest, ConnectionTellsWhatItIs) {
  EXPECT_EQ(c_->Engine(), GetParam().Engine);
  EXPECT_EQ(c_->Provider(), Is(db::Engine::SQLite) ? u"SQLite" : u"MSDASQL.1");
  EXPECT_TRUE(c_->IsOpen());
  EXPECT_EQ(c_->Status(), u"1");
  EXPECT_EQ(c_->CommandTimeout(), 30);
  EXPECT_EQ(c_->FirstRow(u"SELECT 1 + 1"), std::vector<UnicodeString>{u"2"});
  c_->Close();
  EXPECT_FALSE(c_->IsOpen());
  EXPECT_EQ(c_->Status(), u"0");
  EXPECT_THROW(db::DataSet(*c_, u"SELECT 1").Open(), EDatabaseError);
}

TEST_P(DatabaseTest, ParametersBindByNameWhereverTheyStand) {
  Insert(1, Variant::FromOleStr(u"a"));
  Insert(2, Variant::FromOleStr(u":X"));
  // Used twice, in another case, beside markers inside quotes and comments.
  db::DataSet q(*c_, u"SELECT id, name, ':ID' AS q FROM " + table_ +
                         u" /* :NOPE */ WHERE id >= :Id AND id <= :ID -- :NOPE\n"
                         u" AND name <> ':NAME' ORDER BY id");
  q.SetParam(u"id", Variant::FromInteger(1)).Open();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName(u"NAME").AsString(), u"a");
  EXPECT_EQ(q.FieldByName(u"q").AsString(), u":ID");
  // A marker without a value raises.
  db::DataSet missing(*c_, u"SELECT id FROM " + table_ + u" WHERE id = :ID AND name = :NAME");
  missing.SetParam(u"ID", Variant::FromInteger(1));
  EXPECT_THROW(missing.Open(), EDatabaseError);
  // The same statement again (from the cache) with other values.
  for (int32_t id : {1, 2, 1}) {
    q.SetParam(u"ID", Variant::FromInteger(id)).Open();
    EXPECT_EQ(q.FieldByName(u"id").AsInteger(), id);
  }
}

TEST_P(DatabaseTest, NullIsNotAnEmptyText) {
  Insert(1, Variant::Null());
  Insert(2, Variant::FromOleStr(u""));
  Insert(3, Variant());  // Empty binds as NULL
  if (!Is(db::Engine::SQLite)) {
    // Oracle-like engines aside, an empty text stays a text.
    EXPECT_EQ(Count(*c_, u"name IS NULL"), 2);
  }
  db::DataSet q(*c_, u"SELECT name FROM " + table_ + u" ORDER BY id");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.FieldByName(u"name").IsNull());
  EXPECT_EQ(q.FieldByName(u"name").Value().VarType(), varNull);
  EXPECT_EQ(q.FieldByName(u"name").AsString(), u"");
  EXPECT_EQ(q.FieldByName(u"name").AsInteger(), 0);
  q.Next();
  EXPECT_FALSE(q.FieldByName(u"name").IsNull());
  EXPECT_EQ(q.FieldByName(u"name").Value().VarType(), varOleStr);
  EXPECT_EQ(q.FieldByName(u"name").AsString(), u"");
}

TEST_P(DatabaseTest, ValuesComeBackWhole) {
  const UnicodeString megabyte(1 << 20, u'x');
  const UnicodeString astral = u"\U0001F600 caf\u00E9 \u4E2D";
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const TDateTime at = EncodeDateTime(2024, 2, 29, 23, 59, 58, 987);
  db::Command insert(*c_, u"INSERT INTO " + table_ +
                              u" (id, name, big, txt, at, num, bin) VALUES (:id, :n, :b, :t, :a, :d, :bin)");
  insert.SetParam(u"n", Variant::FromOleStr(astral))
      .SetParam(u"t", Variant::FromUString(megabyte))
      .SetParam(u"a", Variant::FromDate(at))
      .SetParam(u"d", Variant::FromDouble(2.5))
      .SetParam(u"bin", Variant::FromString(bytes));
  const int64_t extremes[] = {std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max(), 7};
  for (int32_t i = 0; i < 3; ++i) {
    insert.SetParam(u"id", Variant::FromInteger(i)).SetParam(u"b", Variant::FromInt64(extremes[i]));
    EXPECT_EQ(insert.Execute(), 1);
  }
  EXPECT_EQ(Read(u"name", 0).ToString(), astral);
  EXPECT_EQ(Read(u"txt", 0).ToString().size(), megabyte.size());
  EXPECT_EQ(Read(u"txt", 0).VarType(), varOleStr);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Read(u"big", i).ToInt64(), extremes[i]);
  EXPECT_EQ(Read(u"big", 0).VarType(), varInt64);
  EXPECT_EQ(Read(u"id", 2).VarType(), varInteger);
  EXPECT_EQ(Read(u"big", 2).ToInt64(), 7);
  EXPECT_EQ(Read(u"num", 0).VarType(), varDouble);
  EXPECT_EQ(Read(u"num", 0).ToDouble(), 2.5);
  const Variant stamp = Read(u"at", 0);
  EXPECT_EQ(stamp.VarType(), varDate);
  uint16_t y, m, d, h, n, s, z;
  DecodeDateTime(stamp.ToDateTime(), y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2024, 2, 29, 23, 59, 58, 987}));
  const Variant bin = Read(u"bin", 0);
  EXPECT_EQ(bin.VarType(), varString);
  EXPECT_TRUE(bin.ToAnsiString() == bytes);
  // A time stamp compares as a time in the database too.
  db::DataSet later(*c_, u"SELECT count(*) FROM " + table_ + u" WHERE at > :t");
  later.SetParam(u"t", Variant::FromDate(EncodeDateTime(2024, 2, 29, 23, 59, 58, 986))).Open();
  EXPECT_EQ(later.Fields(0).AsInteger(), 3);
  later.SetParam(u"t", Variant::FromDate(at)).Open();
  EXPECT_EQ(later.Fields(0).AsInteger(), 0);
  // A code that does not bind raises.
  EXPECT_THROW(insert.SetParam(u"n", Variant::FromError(5)).Execute(), EDatabaseError);
  // Decimals, which the drivers give as text, and texts of one unit and none.
  db::DataSet decimals(*c_, u"SELECT CAST(12.5 AS DECIMAL(10,2)) AS d, CAST(7 AS DECIMAL(10,0)) AS w, "
                            u"CAST(NULL AS DECIMAL(10,1)) AS n, '\u00E9' AS one, '' AS none");
  decimals.Open();
  EXPECT_EQ(decimals.Fields(0).Value().ToDouble(), 12.5);
  EXPECT_EQ(decimals.Fields(1).Value().ToInt64(), 7);
  EXPECT_TRUE(decimals.Fields(2).IsNull());
  EXPECT_EQ(decimals.Fields(3).AsString(), u"\u00E9");
  EXPECT_FALSE(decimals.Fields(4).IsNull());
  EXPECT_EQ(decimals.Fields(4).AsString(), u"");
}

// A text the engine does not hold as it is never reaches it: the statement
// raises, naming the parameter, the unit and its offset, and writes nothing.
// The rest goes in and comes back whole.
TEST_P(DatabaseTest, TextsTheEngineDoesNotHoldAreRefused) {
  struct Case {
    std::u16string text;
    bool refused[3];  // SQLite, PostgreSQL, MariaDB
    const char* fault;
  };
  const Case cases[] = {
      {u"a\xD800" u"bc", {false, true, true}, "U+D800 at offset 1, a lone surrogate"},
      {u"ab\xDFFF", {false, true, true}, "U+DFFF at offset 2, a lone surrogate"},
      {u"\xDC00\xD800", {false, true, true}, "U+DC00 at offset 0, a lone surrogate"},
      {std::u16string(u"ab\0c", 4), {false, true, false}, "U+0000 at offset 2, which PostgreSQL"},
      {u"\U0001F600\xFFFE\xFFFF\r\n", {false, false, false}, ""},
  };
  const size_t engine = Is(db::Engine::SQLite) ? 0 : Is(db::Engine::PostgreSQL) ? 1 : 2;
  int32_t id = 0;
  for (const Case& c : cases) {
    ++id;
    const std::string fault = ToUtf8(db::TextFault(GetParam().Engine, c.text));
    EXPECT_EQ(fault.empty(), !c.refused[engine]) << id << ": " << fault;
    if (!c.refused[engine]) {
      Insert(id, Variant::FromOleStr(c.text));
      EXPECT_EQ(Read(u"name", id).ToString(), c.text) << id;
      continue;
    }
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    try {
      Insert(id, Variant::FromOleStr(c.text));
      ADD_FAILURE() << id << " was written";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(ToUtf8(e.Message), "the parameter NAME cannot be passed on: " + fault);
    }
    EXPECT_THROW(db::InsertRow(*c_, table_, {{u"id", Variant::FromInteger(id)}, {u"Name", Variant::FromOleStr(c.text)}}),
                 EDatabaseError);
    EXPECT_EQ(Count(*c_, u"id = " + ToUtf16(std::to_string(id))), 0);
  }
}

// SQLite reached through its ODBC driver (a data source name may lead
// there) is held to what the driver keeps: it ends a text at U+0000 when it
// writes it and when it reads it, so such a text is refused, naming the
// parameter, and nothing is written. Every other text comes back as SQLite
// holds it, to U+10FFFF (the driver's own reading as UTF-16 drops the top
// bits of plane 16: U+10FFFF came back as U+FFFF, U+100000 as U+0000, which
// ended the text), in a UTF-8 file lone surrogates, U+FFFE and U+FFFF too;
// in a UTF-16 file U+FFFD is stored for those, so they are refused there.
TEST(SqliteThroughOdbc, TextsComeBackAsSqliteHoldsThemOrAreRefused) {
#ifdef KX_THROUGH_ODBC_MODULE
  db::EnableOdbcModule();
#else
  db::EnableOdbc();
#endif
  const std::string driver = "/usr/lib/" + std::string(KX_MULTIARCH) + "/odbc/libsqlite3odbc.so";
  if (!std::filesystem::exists(driver)) GTEST_SKIP() << driver << " is missing: run scripts/setup";
  const std::filesystem::path file = std::filesystem::path(std::getenv("TMPDIR")) / "database_odbc.db";
  const std::u16string lone = u"a\xD800" u"b\xDC00";
  // The first, the last and the last but two code points of every plane
  // beyond the BMP, one after the other.
  std::u16string planes;
  for (char32_t plane = 1; plane <= 16; ++plane)
    for (const char32_t low : {0x0000, 0xFFFD, 0xFFFF}) {
      const char32_t c = plane << 16 | low;
      planes += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      planes += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  const std::u16string texts[] = {
      u"e\U0001F600\u00E9",
      planes,
      u"a\U00100000b",
      u"\U0010FFFF",
      u"\uFFFD\uFFFE",
      lone,
  };
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16le" : "UTF-8");
    std::filesystem::remove(file);
    db::CreateDatabase(ToUtf16(file.string()));
    {
      auto direct = db::Connection::Open(u"Provider=SQLite;Data Source=" + ToUtf16(file.string()), u"");
      if (utf16) db::Command(*direct, u"PRAGMA encoding = 'UTF-16le'").Execute();
      db::Command(*direct, u"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").Execute();
    }
    auto c = db::Connection::Open(u"Driver=" + db::OdbcValue(ToUtf16(driver)) + u";Database=" +
                                      db::OdbcValue(ToUtf16(file.string())),
                                  u"");
    ASSERT_EQ(c->Engine(), db::Engine::SQLite);
    auto insert = [&](int32_t Id, const std::u16string& Text) {
      db::Command(*c, u"INSERT INTO t (id, v) VALUES (:ID, :V)")
          .SetParam(u"ID", Variant::FromInteger(Id))
          .SetParam(u"V", Variant::FromOleStr(Text))
          .Execute();
    };
    struct Refusal {
      std::u16string text;
      const char* message;
    };
    std::vector<Refusal> refusals = {
        {std::u16string(u"a\0b", 3), "U+0000 at offset 1, which SQLite's ODBC driver does not hold"}};
    if (utf16) {
      refusals.push_back({lone, "U+D800 at offset 1, a lone surrogate, which SQLite's ODBC driver does not hold"});
      refusals.push_back({u"a\uFFFF", "U+FFFF at offset 1, which SQLite's ODBC driver does not hold"});
    }
    for (const Refusal& r : refusals) {
      try {
        insert(1, r.text);
        ADD_FAILURE() << r.message << ": written";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(ToUtf8(e.Message), std::string("the parameter V cannot be passed on: ") + r.message);
      }
    }
    EXPECT_EQ(c->FirstRow(u"SELECT count(*) FROM t"), std::vector<UnicodeString>{u"0"});
    int32_t id = 1;
    for (const std::u16string& text : texts) {
      if (utf16 && (text == lone || text.find(u'\uFFFE') != std::u16string::npos)) continue;
      insert(++id, text);
      db::DataSet q(*c, u"SELECT v FROM t WHERE id = :ID");
      q.SetParam(u"ID", Variant::FromInteger(id)).Open();
      EXPECT_TRUE(q.Fields(0).AsString() == text) << id << ": " << ToUtf8(q.Fields(0).AsString());
      // The row as SQLite itself reads it.
      auto direct = db::Connection::Open(u"Provider=SQLite;Data Source=" + ToUtf16(file.string()), u"");
      EXPECT_TRUE(direct->FirstRow(u"SELECT v FROM t WHERE id = " + ToUtf16(std::to_string(id)))[0] == text) << id;
    }
    c.reset();
  }
  std::filesystem::remove(file);
}

// A pattern of LikePattern, compared with the escape clause it comes with,
// matches the same rows on every engine: a backslash stands for itself, "!"
// and "[" too, also where the pattern holds every escape character the
// layer may choose.
TEST_P(DatabaseTest, LikePatternsMatchTheSameRowsEverywhere) {
  const std::u16string rows[] = {
      u"C:\\out\\a.xml", u"C:out%a.xml", u"a\\", u"a%", u"a\\b", u"ab", u"x!y", u"x!!y",
      u"[ab]", u"a", u"a_b", u"\\", u"!", u"!#$&~=@|;x", u"!#$&~=@|;",
  };
  int32_t id = 0;
  for (const std::u16string& row : rows) Insert(++id, Variant::FromOleStr(row));
  struct Case { std::u16string Pattern; std::vector<std::u16string> Want; };
  const Case cases[] = {
      {u"C:\\out\\%", {u"C:\\out\\a.xml"}},
      {u"a\\", {u"a\\"}},  // a trailing backslash, not "a%"
      {u"a\\%", {u"a\\", u"a\\b"}},
      {u"a\\_", {u"a\\b"}},
      {u"\\", {u"\\"}},
      {u"x!y", {u"x!y"}},
      {u"x!%", {u"x!!y", u"x!y"}},
      {u"!", {u"!"}},
      {u"[ab]", {u"[ab]"}},
      {u"a_b", {u"a\\b", u"a_b"}},  // "_" is one character
      {u"a%", {u"a", u"a%", u"a\\", u"a\\b", u"a_b", u"ab"}},
      {u"!#$&~=@|;_", {u"!#$&~=@|;x"}},  // every escape character: "!" doubled
      {u"[ab]#%", {}},
  };
  for (const Case& c : cases) {
    const db::LikeClause like = db::LikePattern(c_->Engine(), c.Pattern);
    db::DataSet q(*c_, u"SELECT name FROM " + table_ + u" WHERE name LIKE :P" + like.Escape);
    q.SetParam(u"P", Variant::FromOleStr(like.Pattern)).Open();
    std::vector<std::u16string> got;
    for (; !q.Eof(); q.Next()) got.push_back(q.Fields(0).AsString());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.Want) << ToUtf8(c.Pattern);
  }
}

void EnableOdbcForTest() {
#ifdef KX_THROUGH_ODBC_MODULE
  db::EnableOdbcModule();
#else
  db::EnableOdbc();
#endif
}

// A scratch table Name (made afresh) of Columns on the connection C.
UnicodeString FreshTable(db::Connection& C, const std::string& Name, const UnicodeString& Columns) {
  const UnicodeString table = ScratchTable(Name);
  db::Command(C, u"DROP TABLE IF EXISTS " + table).Execute();
  db::Command(C, u"CREATE TABLE " + table + u" (" + Columns + u")").Execute();
  return table;
}

// A connection string that sets a MariaDB session up otherwise than the
// tests' own, with what names it in a failure.
struct Session {
  std::string Label;
  UnicodeString String;
};

// Sessions beside the tests' own plain string, Server, with Suffixes.
std::vector<Session> SessionsOf(const std::string& Server, std::initializer_list<const char*> Suffixes) {
  std::vector<Session> sessions;
  for (const char* suffix : Suffixes) sessions.push_back({suffix, ToUtf16(Server + suffix)});
  return sessions;
}

// The check of the test below for each of Sessions, beside the plain
// string Plain.
void CheckEveryText(const UnicodeString& Plain, const std::vector<Session>& Sessions) {
  auto plain = db::Connection::Open(Plain, u"");
  const UnicodeString table =
      FreshTable(*plain, "sessions",
                 u"id INTEGER NOT NULL PRIMARY KEY, u LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, l "
                 u"VARCHAR(255) CHARACTER SET latin1, m3 VARCHAR(255) CHARACTER SET utf8mb3, u2 VARCHAR(255) "
                 u"CHARACTER SET ucs2, u16 VARCHAR(255) CHARACTER SET utf16");
  std::u16string mixed;
  while (mixed.size() < 512 * 1024) mixed += u"Straße 日本 e\U0001F600 \U0010FFFF\r\n";
  const std::vector<std::pair<const char*, std::u16string>> texts = {
      {"ASCII", u"plain text"},
      {"ASCII signs", u"@[\\]^`{|}~"},
      {"latin1", u"caf\u00E9 \u00FF\u00A0"},
      // Units whose low byte is D8 to DB, which MariaDB's driver takes for
      // the start of a pair when it converts a text.
      {"latin1 D8 to DB", u"\u00D8\u00D9\u00DA\u00DB"},
      {"low byte D8 to DB", u"\u9AD8 \u04D8\u01DA"},
      {"cp1252", u"\u20AC \u201Cq\u201D \u0153\u2122"},
      {"C1", u"\x80\x81\x8D\x8F\x90\x9D\x9F"},
      {"Cyrillic", u"\u0416\u0436"},
      {"CJK", u"\u65E5\u672C\u8A9E"},
      {"beyond the BMP", u"e\U0001F600\U00010000\U000FFFFF"},
      {"plane 16", u"a\U00100000b\U0010FFFD\U0010FFFF"},
      {"U+0000", std::u16string(u"a\0b", 3)},
      {"U+FFFF", u"a\uFFFF"},
      {"1 MiB mixed", mixed},
  };
  int32_t id = 0;
  for (const Session& session : Sessions) {
    auto changed = db::Connection::Open(session.String, u"");
    for (const char* column : {"u", "l", "m3", "u2", "u16"}) {
      for (const auto& [label, text] : texts) {
        if (column != std::string("u") && text.size() > 255) continue;
        const std::string what = session.Label + " " + column + " " + label;
        const UnicodeString name = ToUtf16(column);
        // Written through From, read through both: as it was, or the
        // statement raised, with a text, and wrote nothing.
        for (db::Connection* from : {changed.get(), plain.get()}) {
          const std::string how = what + (from == plain.get() ? ", written plainly" : ", written changed");
          ++id;
          bool written = true;
          try {
            db::Command(*from, u"INSERT INTO " + table + u" (id, " + name + u") VALUES (:ID, :T)")
                .SetParam(u"ID", Variant::FromInteger(id))
                .SetParam(u"T", Variant::FromOleStr(text))
                .Execute();
          } catch (...) {
            written = false;
            EXPECT_FALSE(CurrentExceptionText().empty()) << how;
          }
          for (db::Connection* to : {changed.get(), plain.get()}) {
            const std::string read = how + (to == plain.get() ? ", read plainly" : ", read changed");
            try {
              db::DataSet q(*to, u"SELECT " + name + u" FROM " + table + u" WHERE id = :ID");
              q.SetParam(u"ID", Variant::FromInteger(id)).Open();
              if (!written) {
                EXPECT_EQ(q.RecordCount(), 0) << read;
                continue;
              }
              ASSERT_EQ(q.RecordCount(), 1) << read;
              const UnicodeString got = q.Fields(0).AsString();
              EXPECT_TRUE(got == text) << read << ": " << ToUtf8(got.substr(0, 40));
            } catch (...) {
              EXPECT_FALSE(CurrentExceptionText().empty()) << read;
            }
          }
        }
      }
    }
  }
  db::Command(*plain, u"DROP TABLE IF EXISTS " + table).Execute();
}

// A MariaDB session as a user's connection string sets it up (a character
// set, a statement run at connect) reads every text as the server holds it,
// and writes a text as it is or raises; never a "?" in its place. Each text
// is written through the changed connection and read through it and through
// a plain one, and written through the plain one and read through the
// changed one, into a column in utf8mb4 and columns in latin1, utf8mb3,
// ucs2 and utf16 (a table made elsewhere), whose server refuses what they
// cannot hold in strict sql_mode (the layer makes a session strict that its
// string made lenient).
TEST(MariaDbSessions, EveryTextIsReadAsStoredOrTheStatementFails) {
  EnableOdbcForTest();
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  const UnicodeString plainString = ToUtf16(server);
  CheckEveryText(plainString, SessionsOf(server, {
      "",
      ";CHARSET=utf8mb3",
      ";CHARSET=latin1",
      ";CHARSET=binary",
      ";CHARSET=cp1251",
      ";INITSTMT=SET character_set_results=NULL",
      ";INITSTMT=SET character_set_results=latin1",
      ";INITSTMT=SET character_set_connection=latin1",
      ";INITSTMT=SET sql_mode=''",
      // A statement that sets the session's client set apart from the set
      // the driver converts a text to (the one CHARSET= names, else utf8mb4):
      // the server then reads the driver's bytes as another set.
      ";INITSTMT=SET NAMES latin1",
      ";INITSTMT=SET character_set_client=latin1",
      ";CHARSET=latin1;INITSTMT=SET NAMES utf8mb4",
      ";CHARSET=latin1;INITSTMT=SET character_set_client=binary",
      // A set the driver sends in that the layer does not know, or does
      // not convert to (it sends dec8 as UTF-8).
      ";CHARSET=cp1251;INITSTMT=SET character_set_client=binary",
      ";CHARSET=dec8",
      // A connection set that holds other characters at some of ASCII's
      // codes (swe7 reads "[" as "Ä" and has no "[").
      ";INITSTMT=SET NAMES swe7",
  }));
  // The layer's own refusal names the set that cannot hold the unit.
  auto utf8mb3 = db::Connection::Open(plainString + u";CHARSET=utf8mb3", u"");
  EXPECT_EQ(ToUtf8(db::TextFault(*utf8mb3, u"ab\U0001F600")),
            "U+1F600 at offset 2, which the connection's character set utf8mb3 does not hold");
  auto cp1251 = db::Connection::Open(plainString + u";CHARSET=cp1251", u"");
  EXPECT_EQ(ToUtf8(db::TextFault(*cp1251, u"a\u0416")),
            "U+0416 at offset 1, which the connection's character set cp1251 does not hold");
}

// The check of the test below for each of Sessions, beside the plain
// string Plain.
void CheckTakenUpSessions(const UnicodeString& Plain, const std::vector<Session>& Sessions) {
  auto plain = db::Connection::Open(Plain, u"");
  const UnicodeString table = FreshTable(
      *plain, "reconnect",
      u"id INTEGER NOT NULL PRIMARY KEY, u LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, l VARCHAR(255) "
      u"CHARACTER SET latin1");
  const std::u16string texts[] = {u"caf\u00E9", u"\u65E5\u672C", u"e\U0001F600"};
  int32_t id = 0;
  for (const std::u16string& text : texts)
    db::Command(*plain, u"INSERT INTO " + table + u" (id, u) VALUES (:ID, :T)")
        .SetParam(u"ID", Variant::FromInteger(++id))
        .SetParam(u"T", Variant::FromOleStr(text))
        .Execute();
  for (const Session& session : Sessions) {
    SCOPED_TRACE(session.Label);
    auto changed = db::Connection::Open(session.String, u"");
    // The server ends the session; the driver notices it at the next statement.
    const UnicodeString killed = changed->FirstRow(u"SELECT CONNECTION_ID()")[0];
    db::Command(*plain, u"KILL CONNECTION " + killed).Execute();
    for (int wait = 0; wait < 300; ++wait) {
      db::DataSet q(*plain, u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + killed);
      q.Open();
      if (q.Fields(0).AsString() == u"0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int round = 0; round < 2; ++round) {
      for (int32_t i = 1; i <= id; ++i) {
        try {
          db::DataSet q(*changed, u"SELECT u FROM " + table + u" WHERE id = :ID");
          q.SetParam(u"ID", Variant::FromInteger(i)).Open();
          EXPECT_EQ(q.RecordCount(), 1) << i;
          if (q.RecordCount() != 1) continue;
          EXPECT_TRUE(q.Fields(0).AsString() == texts[i - 1]) << i << ": " << ToUtf8(q.Fields(0).AsString());
        } catch (...) {
          EXPECT_FALSE(CurrentExceptionText().empty()) << i;
        }
      }
      // CJK into a latin1 column: refused, by the layer or by the server.
      const int32_t row = 100 + round;
      try {
        db::Command(*changed, u"INSERT INTO " + table + u" (id, l) VALUES (:ID, :T)")
            .SetParam(u"ID", Variant::FromInteger(row))
            .SetParam(u"T", Variant::FromOleStr(u"\u65E5"))
            .Execute();
        ADD_FAILURE() << "a text latin1 cannot hold was written: "
                      << ToUtf8(plain->FirstRow(u"SELECT HEX(l) FROM " + table + u" WHERE id = " +
                                                ToUtf16(std::to_string(row)))[0]);
      } catch (...) {
        EXPECT_FALSE(CurrentExceptionText().empty());
      }
      db::Command(*plain, u"DELETE FROM " + table + u" WHERE id >= 100").Execute();
    }
  }
  db::Command(*plain, u"DROP TABLE IF EXISTS " + table).Execute();
}

// A session that the server ends (KILL CONNECTION, a restart, a time-out) is
// taken up again by MariaDB's driver where the string asks it to reconnect
// (OPTION with its flag 4194304, or AUTO_RECONNECT=1 after OPTION): the new
// session has the sets and the sql_mode of the string alone. Read through
// it, a text comes back as the server holds it or the read raises; written
// through it, a text a column cannot hold is refused; never a "?" in its
// place.
TEST(MariaDbSessions, ASessionTheDriverTakesUpAgainReadsAndWritesAsBefore) {
  EnableOdbcForTest();
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  CheckTakenUpSessions(ToUtf16(server), SessionsOf(server, {";CHARSET=utf8mb3;OPTION=4194304",
                                                            ";CHARSET=latin1;OPTION=4194304",
                                                            ";OPTION=4194304;INITSTMT=SET sql_mode=''",
                                                            ";CHARSET=latin1;OPTION=2;AUTO_RECONNECT=1"}));
}

// A statement's own text (a literal in it) reaches the server as written
// whatever set the driver sends in and the session's statements name.
TEST(MariaDbSessions, AStatementsOwnTextIsTakenAsWritten) {
  EnableOdbcForTest();
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  const std::u16string latin1 = u"caf\u00E9 \u00FF";
  const struct {
    const char* Session;
    std::u16string Literal;
  } cases[] = {
      {"", u"caf\u00E9 \u00D8 \u9AD8 \u65E5\u672C e\U0001F600"},
      {";CHARSET=latin1", latin1},
      {";INITSTMT=SET NAMES latin1", latin1},
      {";CHARSET=latin1;INITSTMT=SET NAMES utf8mb4", latin1},
      {";CHARSET=latin1;INITSTMT=SET character_set_client=binary", latin1},
  };
  for (const auto& c : cases) {
    auto session = db::Connection::Open(ToUtf16(server + c.Session), u"");
    EXPECT_EQ(ToUtf8(session->FirstRow(u"SELECT '" + c.Literal + u"'")[0]), ToUtf8(c.Literal)) << c.Session;
  }
}

// A binary value reaches the server as it is and reads back as it is on every
// MariaDB session a user's string sets up, also where the session's client
// and connection sets differ (the server converts a value from the one to the
// other, putting "?" for every byte beyond ASCII that the set lacks), one
// bound as VARBINARY and one beyond it, as LONGVARBINARY.
TEST(MariaDbSessions, ABinaryValueIsStoredAsItIs) {
  EnableOdbcForTest();
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  auto plain = db::Connection::Open(ToUtf16(server), u"");
  const UnicodeString table = FreshTable(*plain, "binary", u"id INTEGER NOT NULL PRIMARY KEY, b LONGBLOB");
  std::string small, large;
  for (int i = 0; i < 256; ++i) small.push_back(static_cast<char>(i));
  while (large.size() < 10240) large += small;
  int32_t id = 0;
  for (const char* suffix : {"", ";CHARSET=latin1", ";CHARSET=utf8mb3", ";CHARSET=dec8", ";CHARSET=cp1251",
                             ";INITSTMT=SET NAMES latin1", ";INITSTMT=SET NAMES utf8mb3",
                             ";INITSTMT=SET character_set_client=latin1",
                             ";INITSTMT=SET character_set_connection=latin1",
                             ";INITSTMT=SET collation_connection=latin1_bin",
                             ";CHARSET=latin1;INITSTMT=SET NAMES utf8mb4",
                             ";CHARSET=latin1;INITSTMT=SET character_set_client=binary",
                             ";CHARSET=utf8mb3;NO_SSPS=1"}) {
    auto changed = db::Connection::Open(ToUtf16(server + suffix), u"");
    for (const std::string* bytes : {&small, &large}) {
      const std::string what = std::string(suffix) + " " + std::to_string(bytes->size()) + " bytes";
      ++id;
      try {
        db::Command(*changed, u"INSERT INTO " + table + u" (id, b) VALUES (:ID, :B)")
            .SetParam(u"ID", Variant::FromInteger(id))
            .SetParam(u"B", Variant::FromString(*bytes))
            .Execute();
      } catch (...) {
        ADD_FAILURE() << what << ": " << ToUtf8(CurrentExceptionText());
        continue;
      }
      for (db::Connection* to : {plain.get(), changed.get()}) {
        db::DataSet q(*to, u"SELECT b FROM " + table + u" WHERE id = :ID");
        q.SetParam(u"ID", Variant::FromInteger(id)).Open();
        ASSERT_EQ(q.RecordCount(), 1) << what;
        const std::string got = q.Fields(0).Value().ToAnsiString();
        EXPECT_TRUE(got == *bytes) << what << (to == plain.get() ? ", read plainly" : ", read changed") << ": "
                                   << got.size() << " bytes, byte 128 is " << (got.size() > 128 ? int(uint8_t(got[128])) : -1);
      }
    }
  }
  db::Command(*plain, u"DROP TABLE IF EXISTS " + table).Execute();
}

// Data sources whose entry in odbc.ini names the character set and asks the
// driver to reconnect, one naming its driver by its library, one by an entry
// in odbcinst.ini: the checks above through them, in a process of its own,
// whose unixODBC reads the test's odbc.ini and odbcinst.ini (unixODBC keeps
// the files it found first for the whole process).
TEST(MariaDbSessions, ADataSourceThatNamesItsSetAndAsksToReconnect) {
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  const db::ConnectionParts parts = db::ParseOdbcString(ToUtf16(server));
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / "odbc-ini";
  fs::create_directories(folder);
  const UnicodeString* driver = db::FindPart(parts, u"Driver");
  ASSERT_NE(driver, nullptr);
  std::ofstream(folder / "odbcinst.ini") << "[kx maria]\nDriver=" << ToUtf8(*driver) << "\n";
  {
    std::ofstream ini(folder / "odbc.ini");
    for (const char* source : {"kx_latin1", "kx_named"}) {
      const bool named = source == std::string("kx_named");
      ini << "[" << source << "]\nDriver=" << (named ? "kx maria" : ToUtf8(*driver)) << "\n";
      for (const char* key : {"Server", "Port", "Database"})
        if (const UnicodeString* value = db::FindPart(parts, ToUtf16(key)))
          ini << key << "=" << ToUtf8(*value) << "\n";
      ini << "CHARSET=latin1\nOPTION=4194304\n";
    }
  }
  kx::testing::ScopedEnvironment odbcIni("ODBCINI", (folder / "odbc.ini").c_str());
  kx::testing::ScopedEnvironment odbcSysIni("ODBCSYSINI", folder.c_str());
  for (const char* source : {"kx_latin1", "kx_named"}) {
    kx::testing::ScopedEnvironment child("KX_TEST_DATA_SOURCE", source);
    const auto r = kx::testing::RunBounded(
        {kx::platform::ModuleFileName(), "--gtest_filter=MariaDbDataSource.*"}, kx::testing::kChildTimeoutMs);
    EXPECT_EQ(r.ExitCode, 0) << source << ": " << r.Output;
    EXPECT_NE(r.Output.find("[  PASSED  ] 1 test"), std::string::npos) << source << ": " << r.Output;
  }
  fs::remove_all(folder);
}

// Run by the test above, with its odbc.ini.
TEST(MariaDbDataSource, ReadsAndWritesAsTheTestsOwnString) {
  const char* source = std::getenv("KX_TEST_DATA_SOURCE");
  if (source == nullptr) GTEST_SKIP() << "runs only in the process of the test above";
  EnableOdbcForTest();
  const std::string server = kx::testing::DatabaseServer("KX_TEST_MARIADB");
  KX_SKIP_WITHOUT_SERVER(server, "MariaDB");
  const db::ConnectionParts parts = db::ParseOdbcString(ToUtf16(server));
  UnicodeString dsn = u"DSN=" + ToUtf16(source);
  for (const char16_t* key : {u"UID", u"PWD"})
    if (const UnicodeString* value = db::FindPart(parts, key))
      dsn += u";" + UnicodeString(key) + u"=" + db::OdbcValue(*value);
  const std::vector<Session> sessions = {{"data source", dsn},
                                         {"data source, SET NAMES utf8mb4", dsn + u";INITSTMT=SET NAMES utf8mb4"}};
  CheckEveryText(ToUtf16(server), sessions);
  CheckTakenUpSessions(ToUtf16(server), sessions);
}

TEST_P(DatabaseTest, ColumnsWithoutRows) {
  db::DataSet q(*c_, u"SELECT id, name AS Label FROM " + table_ + u" WHERE 1 = 0");
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.Eof());
  ASSERT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(UpperText(q.FieldNames()[1]), u"LABEL");
  EXPECT_TRUE(q.FindField(u"label").has_value());
  EXPECT_FALSE(q.FindField(u"nope").has_value());
  EXPECT_THROW(q.FieldByName(u"nope"), EDatabaseError);
  EXPECT_THROW(q.FieldByName(u"id").Value(), EDatabaseError);  // no current row
}

TEST_P(DatabaseTest, NavigationOverEveryRow) {
  for (int32_t i = 1; i <= 5; ++i) Insert(i, Variant::FromOleStr(u"n"));
  db::DataSet q(*c_, u"SELECT id FROM " + table_ + u" ORDER BY id");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5);
  int32_t sum = 0;
  for (; !q.Eof(); q.Next()) sum += q.Fields(0).AsInteger();
  EXPECT_EQ(sum, 15);
  q.Last();
  EXPECT_EQ(q.Fields(0).AsInteger(), 5);
  EXPECT_EQ(q.RecNo(), 5);
  q.Prior();
  EXPECT_EQ(q.Fields(0).AsInteger(), 4);
  q.First();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
  // The rows were fetched whole: the connection is free for the next
  // statement while the data set is open.
  EXPECT_EQ(Exec(u"DELETE FROM " + table_ + u" WHERE id > 3"), 2);
  EXPECT_EQ(q.RecordCount(), 5);
}

TEST_P(DatabaseTest, RowsAffectedCountMatchedRows) {
  Insert(1, Variant::FromOleStr(u"a"));
  Insert(2, Variant::FromOleStr(u"b"));
  const UnicodeString update = u"UPDATE " + table_ + u" SET name = :N WHERE id = :ID";
  EXPECT_EQ(db::Command(*c_, update).SetParam(u"N", Variant::FromOleStr(u"c"))
                .SetParam(u"ID", Variant::FromInteger(1)).Execute(), 1);
  // A row that already holds the value counts too.
  EXPECT_EQ(db::Command(*c_, update).SetParam(u"N", Variant::FromOleStr(u"c"))
                .SetParam(u"ID", Variant::FromInteger(1)).Execute(), 1);
  EXPECT_EQ(db::Command(*c_, update).SetParam(u"N", Variant::FromOleStr(u"c"))
                .SetParam(u"ID", Variant::FromInteger(9)).Execute(), 0);
  EXPECT_EQ(Exec(u"DELETE FROM " + table_), 2);
}

TEST_P(DatabaseTest, ViolationsHaveTheirKind) {
  Insert(1, Variant::FromOleStr(u"a"));
  try {
    Insert(1, Variant::FromOleStr(u"b"));
    ADD_FAILURE() << "inserted";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Kind, db::ErrorKind::UniqueViolation) << ToUtf8(e.Message);
  }
  try {
    db::Command(*c_, u"INSERT INTO " + table_ + u" (id, req) VALUES (2, NULL)").Execute();
    ADD_FAILURE() << "inserted";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Kind, db::ErrorKind::ConstraintViolation) << ToUtf8(e.Message);
    EXPECT_FALSE(e.Message.empty());
  }
  try {
    Exec(u"SELECT nothing FROM nowhere_at_all");
    ADD_FAILURE() << "ran";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Kind, db::ErrorKind::Other) << ToUtf8(e.Message);
  }
  // The connection goes on after a failed statement.
  EXPECT_EQ(Count(*c_), 1);
}

TEST_P(DatabaseTest, TransactionsCommitAndRollBack) {
  {
    db::Transaction t(*c_);
    Insert(1, Variant::FromOleStr(u"kept"));
    EXPECT_THROW(db::Transaction nested(*c_), EDatabaseError);  // no nesting
    t.Commit();
    EXPECT_THROW(t.Commit(), EDatabaseError);
  }
  {
    db::Transaction t(*c_);
    Insert(2, Variant::FromOleStr(u"undone"));
    t.Rollback();
  }
  {
    db::Transaction t(*c_);
    Insert(3, Variant::FromOleStr(u"undone by the destructor"));
  }
  EXPECT_EQ(Count(*c_), 1);
  // Autocommit is back: another connection sees the next row at once.
  Insert(4, Variant::FromOleStr(u"autocommitted"));
  EXPECT_EQ(Count(*Open()), 2);
}

TEST_P(DatabaseTest, ReadCommitted) {
  auto other = Open();
  {
    db::Transaction t(*c_);
    Insert(1, Variant::FromOleStr(u"pending"));
    if (!Is(db::Engine::SQLite)) {
      EXPECT_EQ(Count(*other), 0);  // not yet committed
    }
    t.Commit();
  }
  EXPECT_EQ(Count(*other), 1);
  if (Is(db::Engine::SQLite)) return;  // a SQLite transaction is one snapshot
  // Inside a transaction each statement sees what was committed before it.
  db::Transaction reader(*other);
  EXPECT_EQ(Count(*other), 1);
  Insert(2, Variant::FromOleStr(u"committed meanwhile"));
  EXPECT_EQ(Count(*other), 2);
}

TEST_P(DatabaseTest, InsertRowMatchesColumnsWithoutRegardToCase) {
  const UnicodeString mixed = ScratchTable("Mixed");
  Drop(Is(db::Engine::MySQL) ? mixed : u"\"" + mixed + u"\"");
  const UnicodeString q = Is(db::Engine::MySQL) ? u"`" : u"\"";
  const UnicodeString quotedTable = q + mixed + q;
  Exec(u"CREATE TABLE " + quotedTable + u" (" + q + u"DocId" + q + u" VARCHAR(32), plain INTEGER)");
  db::InsertRow(*c_, quotedTable,
                {{u"DOCID", Variant::FromOleStr(u"abc")}, {u"Plain", Variant::FromInteger(7)}});
  db::DataSet read(*c_, u"SELECT * FROM " + quotedTable);
  read.Open();
  ASSERT_EQ(read.RecordCount(), 1);
  EXPECT_EQ(read.FieldByName(u"docid").AsString(), u"abc");
  EXPECT_EQ(read.FieldByName(u"PLAIN").AsInteger(), 7);
  EXPECT_THROW(db::InsertRow(*c_, quotedTable, {{u"nope", Variant::FromInteger(1)}}), EDatabaseError);
  Drop(quotedTable);

  db::InsertRow(*c_, table_, {{u"ID", Variant::FromInteger(5)}, {u"Name", Variant::FromOleStr(u"x")}});
  EXPECT_EQ(Read(u"name", 5).ToString(), u"x");
}

// A password with ";", "}" and a quote goes through the provider mapping
// whole, and a wrong one shows in no message.
TEST_P(DatabaseServerTest, PasswordsArriveWholeThroughTheProviderMapping) {
  db::ConnectionParts odbc;
  for (auto& part : db::ParseOdbcString(connectionString_))
    if (part.first != u"UID" && part.first != u"PWD") odbc.push_back(part);
  const UnicodeString user = ToUtf16(kx::testing::DatabaseServer("KX_DB_USER"));
  const UnicodeString password = ToUtf16(kx::testing::DatabaseServer("KX_DB_PASSWORD"));
  ASSERT_NE(password.find_first_of(u";}\""), UnicodeString::npos);
  const UnicodeString base = u"Provider=MSDASQL.1;Extended Properties=\"" + db::BuildOdbcString(odbc) +
                             u"\";User ID=" + user + u";Password='";
  auto c = db::Connection::Open(base + password + u"'", u"");
  EXPECT_EQ(c->Provider(), u"MSDASQL.1");
  EXPECT_EQ(c->FirstRow(u"SELECT 7"), std::vector<UnicodeString>{u"7"});
  const UnicodeString wrong = u"wr;ng}pw\"x";
  try {
    db::Connection::Open(base + wrong + u"'", u"");
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message.find(wrong), UnicodeString::npos) << ToUtf8(e.Message);
    EXPECT_EQ(e.Message.find(u"ng}pw"), UnicodeString::npos) << ToUtf8(e.Message);
  }
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs this, in a process of its own,
// so that no heap freed by another test lends its children room beyond their
// limit (platform/CMakeLists.txt).
#if !defined(__SANITIZE_ADDRESS__) && !defined(KX_THROUGH_ODBC_MODULE)
// A text written in little memory is stored as it is, or the statement
// raises and stores nothing; never anything else with success. Here with
// 100 kB more memory at a time: psqlODBC, finding no memory for its UTF-8
// form of a text, sends "0000-00-00 00:00:00" in its place and answers
// success (a text of 200,000 units, with 0.4 to 1.2 MB more).
TEST_P(DatabaseServerTest, ATextWrittenInLittleMemory) {
  UnicodeString text(200'000, u'a');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = u'\u00E9';
  bool written = false;
  for (uint64_t headroom = 100'000; headroom <= 4'000'000 && !written; headroom += 100'000) {
    Exec(u"DELETE FROM " + table_);
    const std::string r = kx::testing::InChild([&] {
      try {
        auto c = Open();
        db::Command insert(*c, u"INSERT INTO " + table_ + u" (id, txt) VALUES (1, :T)");
        insert.SetParam(u"T", Variant::FromOleStr(text));
        kx::testing::LimitAddressSpace(headroom);
        insert.Execute();
        return std::string("written");
      } catch (...) {
        return "failed: " + ToUtf8(CurrentExceptionText());
      }
    });
    const std::string what = std::to_string(headroom / 1000) + " kB more: " + r;
    db::DataSet stored(*c_, u"SELECT txt FROM " + table_);
    stored.Open();
    written = r == "written";
    if (written) {
      ASSERT_EQ(stored.RecordCount(), 1) << what;
      EXPECT_TRUE(stored.Fields(0).AsString() == text)
          << what << ", stored " << ToUtf8(stored.Fields(0).AsString().substr(0, 40));
    } else {
      EXPECT_GT(r.size(), std::string("failed: ").size()) << what;
      EXPECT_EQ(stored.RecordCount(), 0) << what;
    }
  }
  EXPECT_TRUE(written) << "not even with 4 MB more";
}
#endif

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseServerTest,
                         ::testing::ValuesIn(std::begin(kEngines) + 1, std::end(kEngines)),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
