// The scratch SQLite database of a benchmark program: a new, empty file per
// run, its connection string, and its removal with the journal files that
// SQLite leaves beside it; and the peers' side, the SQLite C API with no
// layer of ours in between, and ids for the rows they write.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/BenchRatio.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Text.h"

namespace kx::bench {

// ScratchName(Stem) + ".db", removed first and made anew as an empty database.
inline std::string NewSqliteFile(std::string_view Stem) {
  const std::string name = ScratchName(Stem) + ".db";
  std::filesystem::remove(name);
  kx::platform::db::CreateDatabase(ToUtf16(name));
  return name;
}

inline UnicodeString SqliteConnectionString(const std::string& File) {
  return ToUtf16("Provider=SQLite;Data Source=" + File);
}

// File and its "-wal" and "-shm" files.
inline void RemoveSqliteFile(const std::string& File) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + suffix);
}

// An id as the configuration store makes them: 32 hexadecimal digits, in no
// order (a fixed pseudo-random sequence, the same in every run), so that a
// peer's indexes grow as the store's do.
inline std::string StoreId() {
  static uint64_t seed = 4711;
  std::string id;
  for (int half = 0; half < 2; ++half) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    for (int i = 0; i < 16; ++i) id += "0123456789ABCDEF"[(seed >> (4 * i)) & 15];
  }
  return id;
}

// A connection of the SQLite C API to File, opened as our back end opens
// its own (read-write, no mutex); failures raise std::runtime_error.
class SqliteApi {
 public:
  explicit SqliteApi(const std::string& File) {
    if (sqlite3_open_v2(File.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      Fail("open");
  }
  ~SqliteApi() { sqlite3_close_v2(db_); }
  SqliteApi(const SqliteApi&) = delete;
  SqliteApi& operator=(const SqliteApi&) = delete;

  sqlite3* Db() const { return db_; }
  void Exec(const char* Sql) {
    if (sqlite3_exec(db_, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Sql);
  }
  [[noreturn]] void Fail(const std::string& What) const {
    throw std::runtime_error(What + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement of the C API, texts bound and read as UTF-16 (as
// our layer does).
class SqliteStatement {
 public:
  SqliteStatement(SqliteApi& Db, std::u16string_view Sql) : db_(Db) {
    if (sqlite3_prepare16_v3(Db.Db(), Sql.data(), static_cast<int>(Sql.size() * 2), SQLITE_PREPARE_PERSISTENT,
                             &statement_, nullptr) != SQLITE_OK)
      Db.Fail("prepare");
  }
  ~SqliteStatement() { sqlite3_finalize(statement_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1.
  SqliteStatement& Bind(int Index, std::u16string_view Text) {
    if (sqlite3_bind_text16(statement_, Index, Text.data(), static_cast<int>(Text.size() * 2), SQLITE_STATIC) !=
        SQLITE_OK)
      db_.Fail("bind");
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail("step");
    return false;
  }
  std::u16string_view Text(int Column) const {
    const void* text = sqlite3_column_text16(statement_, Column);
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(static_cast<const char16_t*>(text),
                                                 static_cast<size_t>(sqlite3_column_bytes16(statement_, Column)) / 2);
  }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  SqliteApi& db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace kx::bench
