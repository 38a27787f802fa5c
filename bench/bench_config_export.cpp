// Export and import of the configuration store on SQLite, over a
// 10,000-node sub-tree with one value per node, against the SQLite C API on
// the same database file (no layer of ours on the peer's side):
//   - Export of the sub-tree against one recursive common table expression
//     that selects its rows (nodes and values);
//   - Import of that export file into an empty table against plain INSERTs
//     of the same rows in one transaction (one prepared statement).
// The two sides of each pair run in turn in every iteration (one untimed
// before the timed one), so both see the same load; "PeakGrowthMiB" is the
// resident memory a side added while it ran.
#include <filesystem>
#include <memory>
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
using kx::bench::PairSide;
using kx::bench::SqliteApi;
using kx::bench::SqliteStatement;
constexpr char16_t kTable[] = u"kx_configuration";
constexpr char16_t kTarget[] = u"kx_import";
constexpr int kBranches = 100;  // below the root, each with
constexpr int kLeaves = 99;     // this many sub-nodes: 10,000 nodes

const std::string& DatabaseFile() {
  static const std::string file = kx::bench::NewSqliteFile("bench_config_export");
  return file;
}

UnicodeString ConnectionString() { return kx::bench::SqliteConnectionString(DatabaseFile()); }
UnicodeString ExportFile() { return ToUtf16(kx::bench::ScratchName("bench_config_export") + ".xml"); }

UnicodeString Number(int N) { return ToUtf16(std::to_string(N)); }

struct Row {
  UnicodeString Id, Parent, Name, Type, Value;
  bool Node;
};

UnicodeString Id() { return ToUtf16(kx::bench::StoreId()); }

// The rows of "/tree" below its node id: every node with a value "v".
std::vector<Row> TreeRows(const UnicodeString& Tree) {
  std::vector<Row> rows;
  for (int b = 0; b < kBranches; ++b) {
    const UnicodeString branch = Id();
    rows.push_back({branch, Tree, u"branch" + Number(b), u"TREE", u"", true});
    rows.push_back({Id(), branch, u"v", u"INT", Number(b), false});
    for (int l = 0; l < kLeaves; ++l) {
      const UnicodeString leaf = Id();
      rows.push_back({leaf, branch, u"leaf" + Number(l), u"TREE", u"", true});
      rows.push_back({Id(), leaf, u"v", u"INT", Number(l), false});
    }
  }
  return rows;
}

// The peer's INSERTs: one transaction, one prepared statement. The import
// stamps the nodes it makes with an empty change user and the time.
void Insert(SqliteApi& Db, const UnicodeString& Table, const std::vector<Row>& Rows) {
  Db.Exec("BEGIN IMMEDIATE");
  SqliteStatement insert(Db, u"INSERT INTO " + Table +
                                 u" (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE, CHANGEUSER, CHANGEDATE) VALUES "
                                 u"(?, ?, ?, ?, ?, ?, ?)");
  for (const Row& r : Rows) {
    insert.Bind(1, r.Id).Bind(2, r.Parent).Bind(3, r.Name).Bind(4, r.Type).Bind(5, r.Value);
    if (r.Node) insert.Bind(6, u"").Bind(7, u"2026-01-02 03:04:05.678");
    insert.Step();
    insert.Reset();
  }
  Db.Exec("COMMIT");
}

// Makes the source table once; answers the id of "/tree".
const TIdType& Tree() {
  static const TIdType tree = [] {
    {
      auto c = db::Connection::Open(ConnectionString(), u"");
      CreateConfigTable(*c, kTable, TST_V2);
    }
    TIdType id;
    {
      TkxConfigManager store(false, ConnectionString(), kTable);
      store.NodeExists(u"/tree", true);
      id = store.GetParentTreeId(u"/tree", false, false);
    }
    SqliteApi api(DatabaseFile());
    Insert(api, kTable, TreeRows(ToUtf16(id.View())));
    return id;
  }();
  return tree;
}

bool ExportTree(TkxConfigManager& Store) {
  return Store.Export(u"/tree", ExportFile(), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                      kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5);
}

// Both sides of the export pair share one store and one C API connection.
struct ExportPair {
  UnicodeString Root = ToUtf16(Tree().View());  // first: makes the table
  TkxConfigManager Store{false, ConnectionString(), kTable};
  SqliteApi Api{DatabaseFile()};
  SqliteStatement Cte{Api, UnicodeString(u"WITH RECURSIVE t(ID) AS (SELECT ID FROM ") + kTable +
                               u" WHERE PARENTID = ?1 AND DATATYPE = 'TREE' UNION ALL SELECT c.ID FROM " + kTable +
                               u" c JOIN t ON c.PARENTID = t.ID WHERE c.DATATYPE = 'TREE') SELECT r.ID, r.PARENTID, "
                               u"r.KEYNAME, r.DATATYPE, r.KEYVALUE FROM " + kTable +
                               u" r WHERE r.ID IN (SELECT ID FROM t) OR r.PARENTID IN (SELECT ID FROM t) "
                               u"ORDER BY r.PARENTID, r.KEYNAME"};

  PairSide Ours() {
    return {[] {}, [this] { return ExportTree(Store); }};
  }
  PairSide Peer() {
    return {[] {}, [this] {
              Cte.Bind(1, Root);
              size_t rows = 0;
              for (; Cte.Step(); ++rows)
                for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(Cte.Text(i).size());
              Cte.Reset();
              return rows == 2 * kBranches * (kLeaves + 1);
            }};
  }
};

ExportPair& Exports() {
  static ExportPair pair;
  return pair;
}

void BM_Export(benchmark::State& state) {
  kx::bench::TimePaired(state, Exports().Ours(), Exports().Peer());
}
BENCHMARK(BM_Export)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecursiveCte(benchmark::State& state) {
  kx::bench::TimePaired(state, Exports().Peer(), Exports().Ours());
}
BENCHMARK(BM_RecursiveCte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An empty target table.
void FreshTarget() {
  auto c = db::Connection::Open(ConnectionString(), u"");
  db::Command(*c, UnicodeString(u"DROP TABLE IF EXISTS ") + kTarget).Execute();
  CreateConfigTable(*c, kTarget, TST_V2);
}

struct ImportPair {
  std::unique_ptr<TkxConfigManager> Store;
  std::unique_ptr<SqliteApi> Api;
  std::vector<Row> Rows = TreeRows(Id());

  ImportPair() {
    TkxConfigManager source(false, ConnectionString(), kTable);
    if (!ExportTree(source)) throw std::runtime_error("the export to import failed");
  }

  PairSide Ours() {
    return {[this] {
              Store.reset();
              Api.reset();
              FreshTarget();
              Store = std::make_unique<TkxConfigManager>(false, ConnectionString(), kTarget);
            },
            [this] {
              UnicodeString info;
              return Store->Import({}, ExportFile(), info, nullptr, false, false, false, false, true);
            }};
  }
  PairSide Peer() {
    return {[this] {
              Store.reset();
              Api.reset();
              FreshTarget();
              Api = std::make_unique<SqliteApi>(DatabaseFile());
            },
            [this] {
              Insert(*Api, kTarget, Rows);
              return true;
            }};
  }
};

ImportPair& Imports() {
  Tree();
  static ImportPair pair;
  return pair;
}

void BM_Import(benchmark::State& state) {
  kx::bench::TimePaired(state, Imports().Ours(), Imports().Peer());
}
BENCHMARK(BM_Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainInserts(benchmark::State& state) {
  kx::bench::TimePaired(state, Imports().Peer(), Imports().Ours());
}
BENCHMARK(BM_PlainInserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Export", "BM_RecursiveCte", "one recursive CTE selecting the sub-tree's rows (C API), no file written",
        true},
       {"BM_Import", "BM_PlainInserts", "plain INSERTs of the same rows in one transaction (C API), no file read",
        true}});
  std::filesystem::remove(ToUtf8(ExportFile()));
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
