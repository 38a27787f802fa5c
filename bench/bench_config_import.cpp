// The configuration import on SQLite at 1,000, 10,000 and 100,000 nodes
// against the sqlite3 shell writing the same rows; and the import of an
// archive of many folders against unzip (below).
//
// The file: an export file below "/tree", branches of 99 leaves, every node
// with one whole-number value "v". Ours: TkxConfigManager::Import of that
// file into an empty table (the store made before the clock starts). The
// peer: the sqlite3 shell reading a script of the same rows as INSERT
// statements in one transaction into an empty table of the same layout and
// indexes, with ids like the store's and the page cache that the import
// sets for its batches (16 MiB). The peer reads no XML and looks nothing
// up: it does not ask whether a node or value exists before writing it,
// makes no ids, knows each row's parent and commits once (the import every
// 50,000 rows or 2 seconds); starting the shell counts on its side.
//
// Each size prints our time and the peer's, the ratio, and the growth of
// both times from one size to the next (linear is 10x; SQLite's own indexes
// of random ids grow faster); "PeakGrowthMiB" is the
// resident memory the import added while it ran, "FileMiB" the file's size,
// "PeakPerFile" the first over the second; the peer's line gives the
// shell's own peak ("peer_peak_MiB", the whole process, measured by GNU
// time).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
using kx::bench::StoreId;
constexpr char16_t kTable[] = u"kx_configuration";
constexpr int kLeaves = 99;  // below each branch

const std::string& DatabaseFile() {
  static const std::string file = kx::bench::NewSqliteFile("bench_config_import");
  return file;
}
std::string Scratch(int Nodes, const char* Extension) {
  return kx::bench::ScratchName("bench_config_import") + "." + std::to_string(Nodes) + Extension;
}

// The export file and the peer's script of one size; answers the file's size.
uint64_t WriteFiles(int Nodes) {
  std::ofstream xml(Scratch(Nodes, ".xml"), std::ios::binary);
  std::ofstream sql(Scratch(Nodes, ".sql"), std::ios::binary);
  const std::string table = ToUtf8(kTable);
  auto node = [&](const std::string& Id, const std::string& Parent, const std::string& Name) {
    sql << "INSERT INTO " << table << " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE, CHANGEUSER, CHANGEDATE) VALUES ('"
        << Id << "', '" << Parent << "', '" << Name << "', 'TREE', '', '', '2026-01-02 03:04:05.678');\n";
  };
  auto value = [&](const std::string& Parent, int N, int Depth) {
    xml << std::string(2 * Depth, ' ') << "<Property Name=\"v\" DataType=\"INT\">" << N << "</Property>\n";
    sql << "INSERT INTO " << table << " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('" << StoreId()
        << "', '" << Parent << "', 'v', 'INT', '" << N << "');\n";
  };
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<z9Document FormatVersion=\"1.5\" Type=\"Default\">\n"
         "  <Content RootNode=\"/tree\">\n";
  sql << "PRAGMA cache_size = -16384;\nBEGIN;\n";
  const std::string tree = StoreId();
  node(tree, "", "tree");
  int made = 1;
  value(tree, 0, 2);
  for (int b = 0; made < Nodes; ++b) {
    const std::string branch = StoreId(), name = "branch" + std::to_string(b);
    xml << "    <Node Name=\"" << name << "\">\n";
    node(branch, tree, name);
    value(branch, b, 3);
    ++made;
    for (int l = 0; l < kLeaves && made < Nodes; ++l, ++made) {
      const std::string leaf = StoreId(), leafName = "leaf" + std::to_string(l);
      xml << "      <Node Name=\"" << leafName << "\">\n";
      node(leaf, branch, leafName);
      value(leaf, l, 4);
      xml << "      </Node>\n";
    }
    xml << "    </Node>\n";
  }
  xml << "  </Content>\n</z9Document>\n";
  sql << "COMMIT;\n";
  xml.flush();
  return static_cast<uint64_t>(xml.tellp());
}

void FreshTable() {
  auto c = db::Connection::Open(kx::bench::SqliteConnectionString(DatabaseFile()), u"");
  db::Command(*c, UnicodeString(u"DROP TABLE IF EXISTS ") + kTable).Execute();
  db::Command(*c, u"VACUUM").Execute();
  CreateConfigTable(*c, kTable, TST_V2);
}

// The rows of the imported tree (the store adds a few of its own beside it).
int32_t Rows() {
  auto c = db::Connection::Open(kx::bench::SqliteConnectionString(DatabaseFile()), u"");
  db::DataSet q(*c, UnicodeString(u"SELECT count(*) FROM ") + kTable +
                        u" WHERE KEYNAME IN ('v', 'tree') OR KEYNAME LIKE 'branch%' OR KEYNAME LIKE 'leaf%'");
  q.Open();
  return q.Fields(0).AsInteger();
}

struct Sides {
  int Nodes;
  uint64_t FileBytes;
  std::unique_ptr<TkxConfigManager> Store;

  explicit Sides(int N) : Nodes(N), FileBytes(WriteFiles(N)) {}

  PairSide Ours() {
    return {[this] {
              Store.reset();
              FreshTable();
              Store = std::make_unique<TkxConfigManager>(false, kx::bench::SqliteConnectionString(DatabaseFile()),
                                                         kTable);
            },
            [this] {
              UnicodeString info;
              const bool ok = Store->Import({}, ToUtf16(Scratch(Nodes, ".xml")), info, nullptr, false, false,
                                            false, false, true);
              if (!ok) std::fprintf(stderr, "import: %s\n", ToUtf8(Store->Message.Get()).c_str());
              return ok;
            }};
  }
  std::vector<std::string> Shell() const { return {"sqlite3", DatabaseFile(), ".read " + Scratch(Nodes, ".sql")}; }
  PairSide Peer() {
    return {[this] {
              Store.reset();
              FreshTable();
            },
            [this] { return kx::bench::RunToolSeconds(Shell(), "/dev/null") >= 0; }};
  }
};

Sides& Size(int Nodes) {
  static std::vector<std::unique_ptr<Sides>> sizes;
  for (auto& s : sizes)
    if (s->Nodes == Nodes) return *s;
  sizes.push_back(std::make_unique<Sides>(Nodes));
  return *sizes.back();
}

void BM_Import(benchmark::State& state) {
  Sides& s = Size(static_cast<int>(state.range(0)));
  kx::bench::TimePaired(state, s.Ours(), s.Peer());
  const double file = static_cast<double>(s.FileBytes) / (1 << 20);
  state.counters["FileMiB"] = file;
  if (state.counters.count("PeakGrowthMiB") != 0)
    state.counters["PeakPerFile"] = state.counters["PeakGrowthMiB"] / file;
}
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sqlite3Shell(benchmark::State& state) {
  Sides& s = Size(static_cast<int>(state.range(0)));
  kx::bench::TimePaired(state, s.Peer(), s.Ours());
  state.counters.erase("PeakGrowthMiB");  // a child's memory, not this process's
  s.Peer().Prepare();
  if (const int64_t peak = kx::bench::PeakKiBOfRun(s.Shell()); peak >= 0)
    state.counters["peer_peak_MiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_Sqlite3Shell)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// An archive of 300 export files without content, each 200 folders deep
// (60,000 folders in 0.27 MB): the import unpacks it into its folder, reads
// the members and removes what it unpacked; the peer is "unzip -qo" of the
// same archive into a fresh folder and "rm -rf" of that folder. Both make
// and remove the same folders; the import's time grew with the square of
// their number while it looked each one up among those made before.
const std::string& FoldedArchive() {
  static const std::string zip = [] {
    const std::string z = kx::bench::ScratchName("bench_config_import") + ".folded.zip";
    kx::bench::RunToolSeconds({"python3", "-c",
                               "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "for i in range(300):\n"
                               "    z.writestr('d%d/' % i + 'x/' * 199 + 'm.xml', '<z9Document FormatVersion=\"1.5\"/>')\n"
                               "z.close()\n",
                               z},
                              "/dev/null");
    return z;
  }();
  return zip;
}

void BM_ImportFoldedArchive(benchmark::State& state) {
  FreshTable();
  TkxConfigManager store(false, kx::bench::SqliteConnectionString(DatabaseFile()), kTable);
  for (auto _ : state) {
    UnicodeString info;
    if (!store.Import({}, ToUtf16(FoldedArchive()), info, nullptr, false, false, false, false, true))
      state.SkipWithError(ToUtf8(store.Message.Get()).c_str());
  }
}
BENCHMARK(BM_ImportFoldedArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_UnzipFoldedArchive(benchmark::State& state) {
  const std::string folder = kx::bench::ScratchName("bench_config_import") + ".folded";
  for (auto _ : state) {
    if (kx::bench::RunToolSeconds({"unzip", "-qo", FoldedArchive(), "-d", folder}, "/dev/null") < 0 ||
        kx::bench::RunToolSeconds({"rm", "-rf", folder}, "/dev/null") < 0)
      state.SkipWithError("unzip is needed");
  }
}
BENCHMARK(BM_UnzipFoldedArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Both sides write the same number of rows, and the shell is there.
int Check() {
  Sides& s = Size(1000);
  s.Peer().Prepare();
  if (!s.Peer().Run()) {
    std::fprintf(stderr, "sqlite3 is needed (scripts/setup installs sqlite3)\n");
    return 2;
  }
  const int32_t peer = Rows();
  s.Ours().Prepare();
  const bool imported = s.Ours().Run();
  s.Store.reset();
  if (!imported || Rows() != peer) {
    std::fprintf(stderr, "the import wrote %d rows, the shell %d\n", Rows(), peer);
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Import/1000/iterations:3/manual_time", "BM_Sqlite3Shell/1000/iterations:3/manual_time",
        "the sqlite3 shell, same rows, one commit", true},
       {"BM_Import/10000/iterations:3/manual_time", "BM_Sqlite3Shell/10000/iterations:3/manual_time",
        "the sqlite3 shell, same rows, one commit", true},
       {"BM_Import/100000/iterations:3/manual_time", "BM_Sqlite3Shell/100000/iterations:3/manual_time",
        "the sqlite3 shell, same rows, one commit", true},
       {"BM_Import/10000/iterations:3/manual_time", "BM_Import/1000/iterations:3/manual_time",
        "the import of a tenth of the nodes"},
       {"BM_Import/100000/iterations:3/manual_time", "BM_Import/10000/iterations:3/manual_time",
        "the import of a tenth of the nodes"},
       {"BM_Sqlite3Shell/10000/iterations:3/manual_time", "BM_Sqlite3Shell/1000/iterations:3/manual_time",
        "the shell with a tenth of the rows"},
       {"BM_Sqlite3Shell/100000/iterations:3/manual_time", "BM_Sqlite3Shell/10000/iterations:3/manual_time",
        "the shell with a tenth of the rows"},
       {"BM_ImportFoldedArchive/iterations:1/real_time", "BM_UnzipFoldedArchive/iterations:1/real_time",
        "unzip -qo and rm -rf of an archive of 60,000 folders", true}},
      Check);
  for (int n : {1000, 10000, 100000})
    for (const char* e : {".xml", ".sql"}) std::filesystem::remove(Scratch(n, e));
  std::filesystem::remove(FoldedArchive());
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
