// Export and import of the configuration store on SQLite, same engine on
// both sides, over a 10,000-node sub-tree with one value per node:
//   - Export of the sub-tree against one recursive common table expression
//     that selects its rows (nodes and values);
//   - Import of that export file into an empty table against plain INSERTs
//     of the same rows in one transaction.
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchSqlite.h"
#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"

namespace {

namespace db = kx::platform::db;
constexpr char16_t kTable[] = u"kx_configuration";
constexpr char16_t kTarget[] = u"kx_import";
constexpr int kBranches = 100;  // below the root, each with
constexpr int kLeaves = 99;     // this many sub-nodes: 10,000 nodes

const std::string& DatabaseFile() {
  static const std::string file = [] {
    const std::string name = kx::bench::NewSqliteFile("bench_config_export");
    return name;
  }();
  return file;
}

UnicodeString ConnectionString() { return kx::bench::SqliteConnectionString(DatabaseFile()); }
UnicodeString ExportFile() { return ToUtf16(kx::bench::ScratchName("bench_config_export") + ".xml"); }

Variant Text(const UnicodeString& V) { return Variant::FromOleStr(V); }
UnicodeString Number(int N) { return ToUtf16(std::to_string(N)); }

struct Row {
  UnicodeString Id, Parent, Name, Type, Value;
};

// The rows of "/tree" below its node id: every node with a value "v".
std::vector<Row> TreeRows(const UnicodeString& Tree) {
  std::vector<Row> rows;
  for (int b = 0; b < kBranches; ++b) {
    const UnicodeString branch = u"B" + Number(b);
    rows.push_back({branch, Tree, u"branch" + Number(b), u"TREE", u""});
    rows.push_back({branch + u"V", branch, u"v", u"INT", Number(b)});
    for (int l = 0; l < kLeaves; ++l) {
      const UnicodeString leaf = branch + u"L" + Number(l);
      rows.push_back({leaf, branch, u"leaf" + Number(l), u"TREE", u""});
      rows.push_back({leaf + u"V", leaf, u"v", u"INT", Number(l)});
    }
  }
  return rows;
}

void Insert(db::Connection& C, const UnicodeString& Table, const std::vector<Row>& Rows) {
  db::Transaction t(C);
  db::Command insert(C, u"INSERT INTO " + Table +
                            u" (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES (:ID, :P, :N, :T, :V)");
  for (const Row& r : Rows) {
    insert.SetParam(u"ID", Text(r.Id)).SetParam(u"P", Text(r.Parent)).SetParam(u"N", Text(r.Name));
    insert.SetParam(u"T", Text(r.Type)).SetParam(u"V", Text(r.Value));
    insert.Execute();
  }
  t.Commit();
}

// Makes the source table once; answers the id of "/tree".
const TIdType& Tree() {
  static const TIdType tree = [] {
    auto c = db::Connection::Open(ConnectionString(), u"");
    CreateConfigTable(*c, kTable, TST_V2);
    TIdType id;
    {
      TkxConfigManager store(false, ConnectionString(), kTable);
      store.NodeExists(u"/tree", true);
      id = store.GetParentTreeId(u"/tree", false, false);
    }
    Insert(*c, kTable, TreeRows(ToUtf16(id.View())));
    return id;
  }();
  return tree;
}

bool ExportTree(TkxConfigManager& Store) {
  return Store.Export(u"/tree", ExportFile(), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                      kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5);
}

void BM_Export(benchmark::State& state) {
  Tree();
  TkxConfigManager store(false, ConnectionString(), kTable);
  for (auto _ : state)
    if (!ExportTree(store)) state.SkipWithError("export failed");
}
BENCHMARK(BM_Export)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecursiveCte(benchmark::State& state) {
  const TIdType root = Tree();
  auto c = db::Connection::Open(ConnectionString(), u"");
  db::DataSet q(*c, UnicodeString(u"WITH RECURSIVE t(ID) AS (SELECT ID FROM ") + kTable +
                        u" WHERE PARENTID = :ROOT AND DATATYPE = 'TREE' UNION ALL SELECT c.ID FROM " + kTable +
                        u" c JOIN t ON c.PARENTID = t.ID WHERE c.DATATYPE = 'TREE') SELECT r.KEYNAME, r.DATATYPE, "
                        u"r.KEYVALUE FROM " + kTable + u" r WHERE r.ID IN (SELECT ID FROM t) OR r.PARENTID IN "
                        u"(SELECT ID FROM t) ORDER BY r.PARENTID, r.KEYNAME");
  q.SetParam(u"ROOT", Text(ToUtf16(root.View())));
  for (auto _ : state) {
    q.Open();
    for (; !q.Eof(); q.Next()) benchmark::DoNotOptimize(q.Fields(2).AsString());
    q.Close();
  }
}
BENCHMARK(BM_RecursiveCte)->UseRealTime()->Unit(benchmark::kMillisecond);

// An empty target table.
void FreshTarget(db::Connection& C) {
  db::Command(C, UnicodeString(u"DROP TABLE IF EXISTS ") + kTarget).Execute();
  CreateConfigTable(C, kTarget, TST_V2);
}

void BM_Import(benchmark::State& state) {
  Tree();
  {
    TkxConfigManager source(false, ConnectionString(), kTable);
    if (!ExportTree(source)) state.SkipWithError("export failed");
  }
  auto c = db::Connection::Open(ConnectionString(), u"");
  for (auto _ : state) {
    state.PauseTiming();
    FreshTarget(*c);
    TkxConfigManager store(false, ConnectionString(), kTarget);
    state.ResumeTiming();
    UnicodeString info;
    if (!store.Import({}, ExportFile(), info, nullptr, false, false, false, false, true))
      state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Import)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainInserts(benchmark::State& state) {
  const std::vector<Row> rows = TreeRows(u"ROOT");
  auto c = db::Connection::Open(ConnectionString(), u"");
  for (auto _ : state) {
    state.PauseTiming();
    FreshTarget(*c);
    state.ResumeTiming();
    Insert(*c, kTarget, rows);
  }
}
BENCHMARK(BM_PlainInserts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Export", "BM_RecursiveCte", "one recursive CTE selecting the sub-tree's rows", true},
       {"BM_Import", "BM_PlainInserts", "plain INSERTs of the same rows in one transaction", true}});
  std::filesystem::remove(ToUtf8(ExportFile()));
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
