// The database layer against the engines' own interfaces:
//   - point SELECTs on SQLite through a data set, against the same prepared
//     statement on SQLite's C API;
//   - 100,000 PostgreSQL rows fetched through a data set, against
//     "psql -At" printing them (needs the servers of scripts/test-db-servers;
//     KX_DB_SERVERS names their file, else build/test-db-servers.txt).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/BenchRatio.h"
#include "bench/BenchSqlite.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Odbc.h"
#include "tests/support/DatabaseServers.h"

namespace {

namespace db = kx::platform::db;
// Ids run 0 to 999; the point selects cycle through them with i % kRows, so every lookup finds a
// row.
constexpr int kRows = 1000;
// This must match generate_series(1, 100000) in the set-up and the RecordCount check in
// BM_LayerPostgresRows.
constexpr int kPgRows = 100000;

const std::string& SqliteFile() {
  static const std::string file = [] {
    const std::string name = kx::bench::NewSqliteFile("bench_db");
    auto c = db::Connection::Open(kx::bench::SqliteConnectionString(name), u"");
    // In SQLite an INTEGER PRIMARY KEY aliases the rowid, so "WHERE id = ?" is a direct key lookup
    // on both sides.
    db::Command(*c, u"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)").Execute();
    db::Transaction t(*c);
    db::Command insert(*c, u"INSERT INTO t VALUES (:ID, :NAME, :N)");
    // Row i holds "name i" and i × 7, e.g. i = 3 gives "name 3" and 21; a single transaction wraps
    // all 1,000 inserts.
    for (int i = 0; i < kRows; ++i)
      insert.SetParam(u"ID", Variant::FromInteger(i))
          .SetParam(u"NAME", Variant::FromOleStr(u"name " + ToUtf16(std::to_string(i))))
          .SetParam(u"N", Variant::FromInteger(i * 7))
          .Execute();
    t.Commit();
    return name;
  }();
  return file;
}

void BM_LayerPointSelect(benchmark::State& state) {
  auto c = db::Connection::Open(kx::bench::SqliteConnectionString(SqliteFile()), u"");
  db::DataSet q(*c, u"SELECT name, n FROM t WHERE id = :ID");
  int i = 0;
  for (auto _ : state) {
    // The one data set is reopened with the next id on each iteration, so the cost of preparing
    // the statement stays outside the loop.
    q.SetParam(u"ID", Variant::FromInteger(i++ % kRows)).Open();
    benchmark::DoNotOptimize(q.FieldByName(u"name").AsString());
    benchmark::DoNotOptimize(q.FieldByName(u"n").AsInteger());
  }
}
BENCHMARK(BM_LayerPointSelect)->UseRealTime();

void BM_CApiPointSelect(benchmark::State& state) {
  sqlite3* handle = nullptr;
  // No create flag is passed, so the file must already exist; calling SqliteFile() builds it
  // first.
  sqlite3_open_v2(SqliteFile().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(handle, "SELECT name, n FROM t WHERE id = ?", -1, &s, nullptr);
  int i = 0;
  for (auto _ : state) {
    sqlite3_bind_int(s, 1, i++ % kRows);
    // The same work as the layer: the text as UTF-16, the number.
    if (sqlite3_step(s) == SQLITE_ROW) {
      const void* text = sqlite3_column_text16(s, 0);
      benchmark::DoNotOptimize(UnicodeString(static_cast<const char16_t*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes16(s, 0)) / 2));
      benchmark::DoNotOptimize(sqlite3_column_int(s, 1));
    }
    // Reset makes the statement reusable; the next iteration's bind replaces the id.
    sqlite3_reset(s);
  }
  // The statement is finalized before the handle is closed.
  sqlite3_finalize(s);
  sqlite3_close(handle);
}
BENCHMARK(BM_CApiPointSelect)->UseRealTime();

std::string Server(const std::string& Key) {
  // With overwrite 0, setenv only supplies the default path when the variable is unset, and only
  // the check above reaches it.
  if (std::getenv("KX_DB_SERVERS") == nullptr) setenv("KX_DB_SERVERS", "build/test-db-servers.txt", 0);
  return kx::testing::DatabaseServer(Key);
}

UnicodeString PgTable() { return u"kxbench_rows"; }

void BM_LayerPostgresRows(benchmark::State& state) {
  const std::string odbc = Server("KX_TEST_POSTGRESQL");
  // The benchmark returns before the loop, so a missing server skips it without running any
  // iteration.
  if (odbc.empty()) return state.SkipWithError("no PostgreSQL test server (scripts/test-db-servers start)");
  auto c = db::Connection::Open(ToUtf16(odbc), u"");
  for (auto _ : state) {
    // The data set is built inside the loop, so each iteration prepares, runs and fetches all
    // 100,000 rows.
    db::DataSet q(*c, u"SELECT id, name FROM " + PgTable() + u" ORDER BY id");
    q.Open();
    if (q.RecordCount() != kPgRows) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_LayerPostgresRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsqlRows(benchmark::State& state) {
  if (Server("KX_PG_PORT").empty()) return state.SkipWithError("no PostgreSQL test server");
  // The credentials come from the servers file, and std::system runs the command through a shell,
  // so every iteration starts a new psql process and connection.
  const std::string cmd = "PGPASSWORD='" + Server("KX_DB_PASSWORD") + "' psql -X -At -h 127.0.0.1 -p " +
                          Server("KX_PG_PORT") + " -U " + Server("KX_DB_USER") + " -d " +
                          Server("KX_DB_DATABASE") + " -c 'SELECT id, name FROM kxbench_rows ORDER BY id' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("psql failed");
}
BENCHMARK(BM_PsqlRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // ODBC is enabled before any PostgreSQL connection is opened.
  db::EnableOdbc();
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_LayerPointSelect", "BM_CApiPointSelect", "the same prepared statement on SQLite's C API", true},
       {"BM_LayerPostgresRows", "BM_PsqlRows", "psql -At, connecting each run (ours connected once)", true}},
      [] {
        const std::string odbc = Server("KX_TEST_POSTGRESQL");
        // Without a server this returns 0, and both PostgreSQL benchmarks then skip themselves.
        if (odbc.empty()) return 0;
        auto c = db::Connection::Open(ToUtf16(odbc), u"");
        // Dropping and recreating the table gives every run the same rows: ids 1 to 100,000 named
        // "row 1" to "row 100000", in the table that psql's query names literally.
        db::Command(*c, u"DROP TABLE IF EXISTS " + PgTable()).Execute();
        db::Command(*c, u"CREATE TABLE " + PgTable() + u" AS SELECT g AS id, 'row ' || g AS name "
                        u"FROM generate_series(1, 100000) g").Execute();
        return 0;
      });
  // The SQLite file is removed after the run; as in the first file, this call creates it first if
  // no benchmark did.
  std::filesystem::remove(SqliteFile());
  return code;
}
