// The document JSON with one 100 MB blob, and its parser.
//
// Saving (SaveDocumentJson) against "base64 -w 0" of the blob file into the
// same folder: the blob read from its file, and held in BlobData. Ours
// writes the whole document (members, Base64 on one line), syncs it, names
// it and syncs its folder; the like-for-like peer is "base64 -w 0 BLOB > OUT
// && sync OUT FOLDER" (BM_Base64W0Sync), plain "base64 -w 0" only encodes.
// Loading (LoadDocumentJson of the saved file, the blob decoded into
// BlobData) against "base64 -d" of the document's "Data" text alone: in
// this process (start-up excluded, the tool's included), and as a whole
// process of ours (this program started afresh with "--load-document-json
// PATH", start-up included on both sides). The parser (JsonDocument::Parse)
// on a document of 100,000 fields against nlohmann::json::parse of the same
// text.
//
// Every run starts alike: page cache warm, nothing dirty in flight (sync
// before the run), no earlier output file. The tools are started with
// posix_spawn, without a shell.
//
// Counters: PeakGrowthMiB, how far the peak resident size rose above the
// resident size before the operation (VmHWM after resetting it); PeakMiB,
// the peak resident size of the whole loading process. Goals: saving at
// most 1.0x the time of plain "base64 -w 0" and 16 MiB beyond the blob (a
// file blob is never held whole; a buffer blob is resident before); loading
// at most 1.5x the tool's time, and the whole process at most the blob plus
// 32 MiB (the document's text is never held whole).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchDocument.h"
#include "bench/BenchRatio.h"
#include "export/kxQueueManager_DocumentJson.h"
#include "export/kxQueueManager_DocumentJsonReader.h"
#include "export/kxQueueManager_Save.h"
#include "platform/json/JsonReader.h"
#include "platform/rtl/Text.h"

namespace {

using kx::bench::PrepareRun;

constexpr size_t kBytes = 100u * 1000 * 1000;
constexpr int kFields = 100000;

std::string Base() { return kx::bench::ScratchName("bench_document_json"); }
std::string BlobFile() { return Base() + ".bin"; }
std::string DocumentFile() { return Base() + ".json"; }
std::string DataText() { return Base() + ".b64"; }
std::string ToolOutput() { return Base() + ".out"; }

const std::string& Data() {
  static const std::string data = kx::bench::PseudoRandomBytes(kBytes);
  return data;
}

void MakeBlobFile() {
  static const bool made = [] {
    std::ofstream(BlobFile(), std::ios::binary) << Data();
    return true;
  }();
  (void)made;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ToolBenchmark(benchmark::State& state, const std::vector<std::string>& Args) {
  for (auto _ : state) {
    PrepareRun(ToolOutput());
    const double seconds = kx::bench::RunToolSeconds(Args, ToolOutput());
    kx::bench::SetRunTime(state, seconds, "the tool failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

// Times one operation per iteration (setup excluded) and records the peak
// resident growth over the resident size before it.
template <class Setup, class Run>
void Measured(benchmark::State& state, Setup setup, Run run) {
  int64_t peakGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup();
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    kx::bench::ResetPeak();
    state.ResumeTiming();
    if (!run()) state.SkipWithError("the operation failed");
    state.PauseTiming();
    peakGrowth = std::max(peakGrowth, kx::bench::StatusKiB("VmHWM") - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
  state.counters["PeakGrowthMiB"] = static_cast<double>(peakGrowth) / 1024.0;
}

void Save(benchmark::State& state, bool inMemory) {
  MakeBlobFile();
  TDocumentQueueRecord q = kx::bench::BlobDocument(Data(), BlobFile(), inMemory);
  Measured(state, [] { PrepareRun(DocumentFile()); },
           [&] {
             UnicodeString message;
             return kxQueueManager::SaveDocumentJson(ToUtf16(DocumentFile()), false, q, true, message);
           });
}

void BM_SaveDocumentJsonBlobFile(benchmark::State& state) { Save(state, false); }
BENCHMARK(BM_SaveDocumentJsonBlobFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveDocumentJsonBlobData(benchmark::State& state) { Save(state, true); }
BENCHMARK(BM_SaveDocumentJsonBlobData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64W0(benchmark::State& state) {
  MakeBlobFile();
  ToolBenchmark(state, {"base64", "-w", "0", BlobFile()});
}
BENCHMARK(BM_Base64W0)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Base64W0Sync(benchmark::State& state) {
  MakeBlobFile();
  kx::bench::TimeToolThenSyncRuns(state, {"base64", "-w", "0", BlobFile()}, ToolOutput());
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_Base64W0Sync)->Unit(benchmark::kMillisecond)->UseManualTime();

// The saved document and its "Data" text alone, made once.
void MakeDocument() {
  static const bool made = [] {
    MakeBlobFile();
    TDocumentQueueRecord q = kx::bench::BlobDocument(Data(), BlobFile(), false);
    UnicodeString message;
    if (!kxQueueManager::SaveDocumentJson(ToUtf16(DocumentFile()), false, q, true, message)) return false;
    const std::string json = ReadFile(DocumentFile());
    const size_t start = json.find("\"Data\" : \"") + 10;
    std::ofstream(DataText(), std::ios::binary) << json.substr(start, json.find('"', start) - start);
    return true;
  }();
  (void)made;
}

// Loads the document at Path; true when its one blob came back whole.
bool LoadDocument(const AnsiString& Path) {
  TDocumentQueueRecord q;
  UnicodeString message;
  try {
    kxQueueManager::LoadDocumentJson(q, Path, false, false, false, u"", message);
  } catch (const Exception&) {
    return false;
  }
  return q.Blobs.size() == 1 && q.Blobs[0].BlobData.Size() == kBytes;
}

void BM_LoadDocumentJson(benchmark::State& state) {
  MakeDocument();
  const AnsiString path = DocumentFile();
  Measured(state, [] {}, [&] { return LoadDocument(path); });
}
BENCHMARK(BM_LoadDocumentJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole process: this program with "--load-document-json PATH", which
// prints its peak resident size in KiB.
void BM_LoadDocumentJsonProcess(benchmark::State& state) {
  MakeDocument();
  int64_t peakKiB = 0;
  for (auto _ : state) {
    PrepareRun(ToolOutput());
    const double seconds =
        kx::bench::RunToolSeconds({"/proc/self/exe", "--load-document-json", DocumentFile()}, ToolOutput());
    int64_t kib = -1;
    std::ifstream(ToolOutput()) >> kib;
    if (seconds < 0 || kib < 0) state.SkipWithError("the load failed");
    peakKiB = std::max(peakKiB, kib);
    state.SetIterationTime(std::max(seconds, 0.0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
  state.counters["PeakMiB"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK(BM_LoadDocumentJsonProcess)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Base64Decode(benchmark::State& state) {
  MakeDocument();
  ToolBenchmark(state, {"base64", "-d", DataText()});
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseManualTime();

// A document of 100,000 fields as the writer writes it.
const std::string& FieldsText() {
  static const std::string text = [] {
    TDocumentQueueRecord q;
    q.Id = TIdType("BENCH");
    q.Subject = u"bench";
    for (int i = 0; i < kFields; ++i) {
      TkxMetaField f;
      f.IntField = u"Field" + ToUtf16(std::to_string(i));
      f.ExtField = f.IntField;
      f.VarValue = Variant::FromOleStr(u"value \u00fc " + ToUtf16(std::to_string(i * 7)));
      f.VarType = 8;
      f.Confidence = i % 100;
      f.Page = 1;
      f.Zone = {10, 20, 0, 0, 300, 40};
      q.MetaData.push_back(f);
    }
    AnsiString json;
    UnicodeString message;
    kxQueueManager::CreateDocumentJson(q, json, true, true, message);
    return json;
  }();
  return text;
}

void BM_ParseFields(benchmark::State& state) {
  const std::string& text = FieldsText();
  for (auto _ : state) {
    const kx::platform::JsonDocument doc = kx::platform::JsonDocument::Parse(text);
    benchmark::DoNotOptimize(doc.Root().Count());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseFields)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannParseFields(benchmark::State& state) {
  const std::string& text = FieldsText();
  for (auto _ : state) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_NlohmannParseFields)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load-document-json") {
    if (!LoadDocument(argv[2])) return 1;
    // VmHWM, not getrusage: its maximum keeps the parent's peak across
    // posix_spawn's exec.
    std::printf("%lld\n", static_cast<long long>(kx::bench::StatusKiB("VmHWM")));
    return 0;
  }
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_SaveDocumentJsonBlobFile", "BM_Base64W0Sync", "base64 -w 0 && sync (ours without start-up)", true},
       {"BM_SaveDocumentJsonBlobData", "BM_Base64W0Sync", "base64 -w 0 && sync (ours from memory, no start-up)",
        true},
       {"BM_SaveDocumentJsonBlobFile", "BM_Base64W0", "base64 -w 0, no sync (ours without start-up)", true},
       {"BM_SaveDocumentJsonBlobData", "BM_Base64W0", "base64 -w 0, no sync (ours from memory, no start-up)", true},
       {"BM_LoadDocumentJson", "BM_Base64Decode", "base64 -d of the Data text (ours without start-up)", true},
       {"BM_LoadDocumentJsonProcess", "BM_Base64Decode", "base64 -d of the Data text", true},
       {"BM_ParseFields", "BM_NlohmannParseFields", "nlohmann::json::parse", true}},
      [] {
        // The figures mean something only when the document is right.
        MakeDocument();
        const std::string check = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" +
                                  DocumentFile() + "' 2>/dev/null";
        if (std::system(check.c_str()) != 0) return 3;
        return 0;
      });
  for (const std::string& f : {BlobFile(), DocumentFile(), DataText(), ToolOutput()})
    std::remove(f.c_str());
  return code;
}
