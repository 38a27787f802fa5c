// The configuration store's search and change-user check on SQLite, same
// table and engine on both sides:
//   - Search with 999 hits among 100,000 rows against the same LIKE SELECT
//     through the SQLite C API;
//   - ConfigValueChangedByUser on a cached node against one prepared SELECT
//     of the change user through the C API.
#include <filesystem>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/BenchSqlite.h"
#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"

namespace {

namespace db = kx::platform::db;
// The tree has 100 top-level nodes, each a TREE row with an empty PARENTID.
constexpr int kNodes = 100;
// There are 100 × 999 = 99,900 value rows, and with the 100 node rows the table holds 100,000
// rows.
constexpr int kValuesPerNode = 999;  // with its node, 1,000 rows per node
// Value rows whose running serial is a multiple of 100 carry "needle": serials 0, 100, …, 99,800,
// which is the 999 hits checked after BM_Search.
constexpr int kHitEvery = 100;       // 1,000 hits in all

Variant Text(const std::string& S) { return Variant::FromOleStr(ToUtf16(S)); }

// Pads the number with zeros so every ID is "N" plus 31 digits, e.g. 7 gives "N" followed by
// thirty zeros and "7"; N must have at most 31 digits.
std::string NodeId(int N) {
  const std::string digits = std::to_string(N);
  return "N" + std::string(31 - digits.size(), '0') + digits;
}

const std::string& DatabaseFile() {
  // The static lambda builds the database once per process on first use, and every benchmark and
  // main then share its file name.
  static const std::string file = [] {
    const std::string name = kx::bench::NewSqliteFile("bench_config_search");
    auto c = db::Connection::Open(kx::bench::SqliteConnectionString(name), u"");
    CreateConfigTable(*c, u"kx_configuration", TST_V2);
    db::Transaction t(*c);
    // One prepared INSERT is reused for every row; each SetParam rebinds a value before the next
    // Execute.
    db::Command insert(*c, u"INSERT INTO kx_configuration (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE, CHANGEUSER)"
                           u" VALUES (:ID, :PARENTID, :KEYNAME, :DATATYPE, :KEYVALUE, :CHANGEUSER)");
    int serial = 0;
    for (int n = 0; n < kNodes; ++n) {
      insert.SetParam(u"ID", Text(NodeId(n))).SetParam(u"PARENTID", Text(""));
      insert.SetParam(u"KEYNAME", Text("node" + std::to_string(n))).SetParam(u"DATATYPE", Text("TREE"));
      insert.SetParam(u"KEYVALUE", Text("")).SetParam(u"CHANGEUSER", Text("")).Execute();
      for (int v = 0; v < kValuesPerNode; ++v, ++serial) {
        // The marker sits between 60 "x" and 40 "y", so a '%needle%' match has to scan into the
        // middle of each value.
        const std::string text = std::string(60, 'x') + (serial % kHitEvery == 0 ? "needle" : "straw") +
                                 std::string(40, 'y');
        insert.SetParam(u"ID", Text("V" + std::to_string(serial))).SetParam(u"PARENTID", Text(NodeId(n)));
        insert.SetParam(u"KEYNAME", Text("value" + std::to_string(v))).SetParam(u"DATATYPE", Text("UCS4STR"));
        // Even-numbered values carry the change user "jane"; value10 is even, so /node7's value10
        // has one, as both change-user benchmarks expect.
        insert.SetParam(u"KEYVALUE", Text(text)).SetParam(u"CHANGEUSER", Text(v % 2 == 0 ? "jane" : "")).Execute();
      }
    }
    t.Commit();
    return name;
  }();
  return file;
}

UnicodeString ConnectionString() { return kx::bench::SqliteConnectionString(DatabaseFile()); }

void BM_Search(benchmark::State& state) {
  TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
  TSearchResults hits;
  // The same results container is passed on every iteration, so the check below looks at the last
  // search only.
  for (auto _ : state) store.Search(u"needle", 0, hits);
  // Expected hits: (99,900 + 100 − 1) / 100 = 999, and the first hit must carry a key.
  if (hits.size() != static_cast<size_t>((kNodes * kValuesPerNode + kHitEvery - 1) / kHitEvery) || hits[0].Key.empty())
    state.SkipWithError("the search did not find the hits");
}
BENCHMARK(BM_Search)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LikeSelect(benchmark::State& state) {
  kx::bench::SqliteApi api(DatabaseFile());
  kx::bench::SqliteStatement q(api, u"SELECT ID,PARENTID,KEYNAME,KEYVALUE,DATATYPE FROM kx_configuration WHERE "
                                    u"(KEYNAME LIKE ?1 ESCAPE '!' OR KEYVALUE LIKE ?2 ESCAPE '!') AND (DATATYPE <> ?3) "
                                    u"ORDER BY KEYNAME");
  for (auto _ : state) {
    // Parameters are rebound after each Reset; column 3 is KEYVALUE, and reading its size makes
    // every row's text get fetched.
    q.Bind(1, u"%needle%").Bind(2, u"%needle%").Bind(3, u"BINARY");
    while (q.Step()) benchmark::DoNotOptimize(q.Text(3).size());
    q.Reset();
  }
}
BENCHMARK(BM_LikeSelect)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConfigValueChangedByUser(benchmark::State& state) {
  TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
  store.GetParentTreeId(u"/node7", false, false);  // cached from here on
  for (auto _ : state) benchmark::DoNotOptimize(store.ConfigValueChangedByUser(u"/node7", u"value10"));
  // The untimed call confirms that the lookup really finds "jane", so the timing is not of a miss.
  if (!store.ConfigValueChangedByUser(u"/node7", u"value10")) state.SkipWithError("no change user found");
}
BENCHMARK(BM_ConfigValueChangedByUser)->UseRealTime();

void BM_PreparedChangeUserSelect(benchmark::State& state) {
  kx::bench::SqliteApi api(DatabaseFile());
  kx::bench::SqliteStatement q(api, u"SELECT CHANGEUSER FROM kx_configuration WHERE KEYNAME = ? AND PARENTID = ?");
  // Node 7's ID is the PARENTID of /node7's values, so this selects the same row as the store
  // does.
  const UnicodeString parent = ToUtf16(NodeId(7));
  for (auto _ : state) {
    q.Bind(1, u"value10").Bind(2, parent);
    if (q.Step()) benchmark::DoNotOptimize(q.Text(0).size());
    q.Reset();
  }
}
BENCHMARK(BM_PreparedChangeUserSelect)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Search", "BM_LikeSelect", "the same LIKE SELECT (C API)", true},
       {"BM_ConfigValueChangedByUser", "BM_PreparedChangeUserSelect", "one prepared SELECT (C API)", true}});
  // Calling DatabaseFile() here returns the cached name; if no benchmark ran, it builds the file
  // first and then removes it.
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
