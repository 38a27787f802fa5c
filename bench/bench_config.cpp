// The configuration store on SQLite, same table and engine on both sides:
//   - a cached GetConfigValue (the node's id from the cache, one query)
//     against the one prepared SELECT of the value through the SQLite C API;
//   - SetConfigValue of an unchanged value (one query) against a changed one
//     (a query and an update);
//   - GetCacheKeyId of the last key in a full 100,000-slot cache against a
//     plain scan of 100,000 texts (std::find).
#include <algorithm>
#include <filesystem>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchSqlite.h"
#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "platform/db/Connection.h"

namespace {

namespace db = kx::platform::db;
// The cache size configured for BM_GetCacheKeyIdFullCache, the number of keys it fills, and the
// size its final check expects.
constexpr int kSlots = 100000;

// The static lambda runs once, on the first call, and makes the SQLite file and its table. Every
// benchmark and main then share that one file, and main removes it after the runs.
const std::string& DatabaseFile() {
  static const std::string file = [] {
    const std::string name = kx::bench::NewSqliteFile("bench_config");
    auto c = db::Connection::Open(kx::bench::SqliteConnectionString(name), u"");
    CreateConfigTable(*c, u"kx_configuration", TST_V2);
    return name;
  }();
  return file;
}

UnicodeString ConnectionString() { return kx::bench::SqliteConnectionString(DatabaseFile()); }

void BM_CachedGetConfigValue(benchmark::State& state) {
  // The write before the loop makes the node and value exist, so each timed read finds 42 and
  // never falls back to the default 0.
  TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
  store.SetConfigValue(u"/bench/read", u"Value", Variant::FromInteger(42));
  for (auto _ : state)
    benchmark::DoNotOptimize(store.GetConfigValue(u"/bench/read", u"Value", Variant::FromInteger(0), false));
}
BENCHMARK(BM_CachedGetConfigValue)->UseRealTime();

void BM_PreparedSelect(benchmark::State& state) {
  // The store lives only inside the braces, so it is destroyed before the C API connection opens.
  // Only the node id it found survives, to be bound as PARENTID.
  TIdType node;
  {
    TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
    store.SetConfigValue(u"/bench/read", u"Value", Variant::FromInteger(42));
    node = store.GetParentTreeId(u"/bench/read", false, false);
  }
  kx::bench::SqliteApi api(DatabaseFile());
  kx::bench::SqliteStatement q(api, u"SELECT * FROM kx_configuration WHERE KEYNAME = ? AND PARENTID = ?");
  const UnicodeString parent = ToUtf16(node.View());
  for (auto _ : state) {
    // Both parameters are bound again on every iteration, after the previous Reset.
    q.Bind(1, u"Value").Bind(2, parent);
    // The column's size is passed to DoNotOptimize so that reading the value is not optimised
    // away.
    if (q.Step()) benchmark::DoNotOptimize(q.Text(5).size());
    // Without Reset, the next Step would continue the finished statement instead of running the
    // query again.
    q.Reset();
  }
}
BENCHMARK(BM_PreparedSelect)->UseRealTime();

void BM_UnchangedSetConfigValue(benchmark::State& state) {
  TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
  // Only the first call can store a new value; from then on it is 1 every time, so each further
  // call is the unchanged case.
  for (auto _ : state) store.SetConfigValue(u"/bench/write", u"Same", Variant::FromInteger(1));
}
BENCHMARK(BM_UnchangedSetConfigValue)->UseRealTime();

void BM_ChangedSetConfigValue(benchmark::State& state) {
  TkxConfigManager store(false, ConnectionString(), u"kx_configuration");
  int32_t i = 0;
  // ++i gives 1, 2, 3, ... so every call stores a value that differs from the one before.
  for (auto _ : state) store.SetConfigValue(u"/bench/write", u"Changed", Variant::FromInteger(++i));
}
BENCHMARK(BM_ChangedSetConfigValue)->UseRealTime();

std::vector<UnicodeString> SlotKeys() {
  std::vector<UnicodeString> keys;
  // Gives the 100,000 distinct texts "vanto/Bench/key0/" to "vanto/Bench/key99999/". The cache
  // benchmark and the scan build the same list.
  for (int i = 0; i < kSlots; ++i) keys.push_back(u"vanto/Bench/key" + ToUtf16(std::to_string(i)) + u"/");
  return keys;
}

void BM_GetCacheKeyIdFullCache(benchmark::State& state) {
  {
    // The cache size is written by a separate store that is gone before the caching store below is
    // made.
    TkxConfigManager setup(false, ConnectionString(), u"kx_configuration");
    setup.SetConfigValue(u"/vanto/Software/Basics/Common", u"ConfigCacheSize", Variant::FromInteger(kSlots));
  }
  TkxConfigManager store(true, ConnectionString(), u"kx_configuration");
  store.InitCache();
  const auto keys = SlotKeys();
  // Every slot gets the same id. Only the keys differ.
  for (const auto& key : keys) store.SetCacheKeyId(key, TIdType("0123456789ABCDEF0123456789ABCDEF"));
  TIdType id;
  for (auto _ : state) benchmark::DoNotOptimize(store.GetCacheKeyId(keys.back(), id, false));
  // The check runs after timing. It reports an error unless the cache really has kSlots slots and
  // the last key is still present, so a timed lookup counts only as a hit in a full cache.
  if (store.CacheSize != kSlots || !store.GetCacheKeyId(keys.back(), id, false))
    state.SkipWithError("the cache does not hold 100,000 live slots");
}
BENCHMARK(BM_GetCacheKeyIdFullCache)->UseRealTime();

void BM_ScanOfTexts(benchmark::State& state) {
  const auto keys = SlotKeys();
  const UnicodeString last = keys.back();
  // Compares texts in order until the last one: 99,999 mismatches and one match per iteration.
  for (auto _ : state) benchmark::DoNotOptimize(std::find(keys.begin(), keys.end(), last));
}
BENCHMARK(BM_ScanOfTexts)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Each entry pairs a benchmark with the one it is compared against and a label for that peer.
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_CachedGetConfigValue", "BM_PreparedSelect", "one prepared SELECT (C API)", true},
       {"BM_UnchangedSetConfigValue", "BM_ChangedSetConfigValue", "a changed value", true},
       {"BM_GetCacheKeyIdFullCache", "BM_ScanOfTexts", "std::find over 100,000 texts", true}});
  // Calling DatabaseFile here makes the file if no benchmark did, then removes it.
  kx::bench::RemoveSqliteFile(DatabaseFile());
  return code;
}
