// Node and property queries of the configuration store on SQLite, same table
// and engine on both sides, the peer through the SQLite C API:
//   - GetRecursiveChildNodes over a 10,000-node sub-tree (one query per node)
//     against one recursive common table expression of the same nodes;
//   - GetNodeProperties of a node with 1,000 values against one plain SELECT
//     of its rows.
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
constexpr char16_t kTable[] = u"kx_configuration";
// There are 100 branches plus 100 × 99 leaves, which gives 10,000 TREE nodes. That is kBranches *
// (kLeaves + 1), the count both node benchmarks check.
constexpr int kBranches = 100;    // below the root, each with
constexpr int kLeaves = 99;       // this many sub-nodes: 10,000 nodes
constexpr int kValues = 1000;

// This only names a new file. The table and its rows are made on the first call to Data.
const std::string& DatabaseFile() {
  static const std::string file = [] {
    const std::string name = kx::bench::NewSqliteFile("bench_config_queries");
    return name;
  }();
  return file;
}

UnicodeString ConnectionString() { return kx::bench::SqliteConnectionString(DatabaseFile()); }

// Wraps a text as the Variant that SetParam takes.
Variant Text(const UnicodeString& V) { return Variant::FromOleStr(V); }
UnicodeString Number(int N) { return ToUtf16(std::to_string(N)); }

// The table with "/tree" (10,000 nodes below it) and "/values" (1,000
// values); answers the two node ids.
struct Fixture {
  TIdType Tree, Values;
};

// Runs once, on the first call. The store makes "/tree" and "/values" and gives their ids. It is
// closed at the end of its block, before the bulk inserts run on c.
const Fixture& Data() {
  static const Fixture data = [] {
    auto c = db::Connection::Open(ConnectionString(), u"");
    CreateConfigTable(*c, kTable, TST_V2);
    Fixture f;
    {
      TkxConfigManager store(false, ConnectionString(), kTable);
      store.NodeExists(u"/tree", true);
      store.NodeExists(u"/values", true);
      f.Tree = store.GetParentTreeId(u"/tree", false, false);
      f.Values = store.GetParentTreeId(u"/values", false, false);
    }
    // One transaction around all 11,000 inserts, committed only after the last one. The single
    // INSERT command is reused, with new parameters for each row.
    db::Transaction t(*c);
    db::Command insert(*c, UnicodeString(u"INSERT INTO ") + kTable +
                               u" (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES (:ID, :P, :N, :T, :V)");
    auto add = [&](const UnicodeString& Id, const UnicodeString& Parent, const UnicodeString& Name,
                   const UnicodeString& Type, const UnicodeString& Value) {
      insert.SetParam(u"ID", Text(Id)).SetParam(u"P", Text(Parent)).SetParam(u"N", Text(Name));
      insert.SetParam(u"T", Text(Type)).SetParam(u"V", Text(Value));
      insert.Execute();
    };
    const UnicodeString tree = ToUtf16(f.Tree.View());
    for (int b = 0; b < kBranches; ++b) {
      // Ids are short texts that are unique in the table: leaf 7 of branch 3 is "B3L7", and its
      // parent is "B3".
      const UnicodeString branch = u"B" + Number(b);
      add(branch, tree, u"branch" + Number(b), u"TREE", u"");
      for (int l = 0; l < kLeaves; ++l) add(branch + u"L" + Number(l), branch, u"leaf" + Number(l), u"TREE", u"");
    }
    // The values are "V0" to "V999", named "value0" to "value999", of type INT, all under the
    // "/values" node.
    for (int v = 0; v < kValues; ++v)
      add(u"V" + Number(v), ToUtf16(f.Values.View()), u"value" + Number(v), u"INT", Number(v));
    t.Commit();
    return f;
  }();
  return data;
}

void BM_GetRecursiveChildNodes(benchmark::State& state) {
  // Builds the fixture before the store opens, outside the timed loop.
  Data();
  TkxConfigManager store(false, ConnectionString(), kTable);
  TConfigNodes nodes;
  for (auto _ : state) store.GetRecursiveChildNodes(u"/tree", nodes, true, true, false);
  // Only the last call's result is checked.
  if (nodes.size() != kBranches * (kLeaves + 1)) state.SkipWithError("wrong number of nodes");
}
BENCHMARK(BM_GetRecursiveChildNodes)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RecursiveCte(benchmark::State& state) {
  const UnicodeString root = ToUtf16(Data().Tree.View());
  kx::bench::SqliteApi api(DatabaseFile());
  // The anchor takes the TREE children of the root. Each recursive step adds the TREE children of
  // rows already found, so values are never reached and the result is the same 10,000 nodes.
  kx::bench::SqliteStatement q(api, UnicodeString(u"WITH RECURSIVE t(ID, KEYNAME) AS (SELECT ID, KEYNAME FROM ") +
                                        kTable + u" WHERE PARENTID = ? AND DATATYPE = 'TREE' UNION ALL SELECT "
                                        u"c.ID, c.KEYNAME FROM " + kTable +
                                        u" c JOIN t ON c.PARENTID = t.ID WHERE c.DATATYPE = 'TREE') SELECT ID, "
                                        u"KEYNAME FROM t");
  size_t rows = 0;
  for (auto _ : state) {
    q.Bind(1, root);
    // rows restarts at zero on each iteration, so after the loop it holds the count of the last
    // run.
    for (rows = 0; q.Step(); ++rows) benchmark::DoNotOptimize(q.Text(1).size());
    q.Reset();
  }
  if (rows != kBranches * (kLeaves + 1)) state.SkipWithError("wrong number of nodes");
}
BENCHMARK(BM_RecursiveCte)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GetNodeProperties(benchmark::State& state) {
  Data();
  TkxConfigManager store(false, ConnectionString(), kTable);
  TProperties values;
  for (auto _ : state)
    store.GetNodeProperties(u"/values", values, true, false, false, u"", ' ', false, true, false);
  if (values.size() != kValues) state.SkipWithError("wrong number of values");
}
BENCHMARK(BM_GetNodeProperties)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainSelect(benchmark::State& state) {
  const UnicodeString node = ToUtf16(Data().Values.View());
  kx::bench::SqliteApi api(DatabaseFile());
  // KEYNAME orders as text: value0, value1, value10, value100, and so on.
  kx::bench::SqliteStatement q(api, UnicodeString(u"SELECT * FROM ") + kTable + u" WHERE PARENTID = ? ORDER BY KEYNAME");
  for (auto _ : state) {
    q.Bind(1, node);
    while (q.Step()) benchmark::DoNotOptimize(q.Text(5).size());
    q.Reset();
  }
}
BENCHMARK(BM_PlainSelect)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_GetRecursiveChildNodes", "BM_RecursiveCte", "one recursive CTE of the same nodes (C API)", true},
       {"BM_GetNodeProperties", "BM_PlainSelect", "one plain SELECT of the node's rows (C API)", true}});
  // Removes the shared file after all benchmarks have run.
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
