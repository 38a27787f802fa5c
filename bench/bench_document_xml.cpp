// Saving a document XML with one 100 MB blob, against "base64 -w 76" of the
// same bytes into the same folder. Two cases: the blob read from its file,
// and the blob held in BlobData. Both write the whole document file (XML,
// Base64 lines), sync it, name it and sync its folder. The like-for-like
// peer is "base64 -w 76 BLOB > OUT && sync OUT FOLDER" (BM_Base64W76Sync):
// the same encoding and the same durable write, one after the other. Plain
// "base64 -w 76" (BM_Base64W76) only encodes and never waits for the disk.
//
// Every run, ours and the tool's, starts alike: the page cache warm for the
// blob, no dirty data of an earlier run in flight (sync before the run), and
// a new output file (the previous one removed before the run, so neither
// side pays for freeing an old 136 MB file; an export writes a new name
// anyway). The tool is started with posix_spawn, without a shell.
//
// Counters: RatioToBase64 (our mean time over the mean of plain "base64
// -w 76", which does not sync; goal at most 0.6) and PeakGrowthMiB, how far
// the peak resident size rose above the resident size before the save
// (VmHWM after resetting it through /proc/self/clear_refs; goal at most
// 16 MiB: a file blob is never held whole, a buffer blob is already
// resident before).
//
// The same export as a host runs it, as a whole process: kxhost loads the
// plug-in and exports the blob file embedded (commands 110, 100, 500, 600,
// 900). Against the same peers, and against "dd conv=fsync" writing as many
// zero bytes as the document holds: a serial durable writer that encodes
// nothing, writes everything and then syncs, not a floor (the export syncs
// while it writes). BM_HostLoad101 is the part of the host's figure that is
// loading and unloading the plug-in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchDocument.h"
#include "bench/BenchHost.h"
#include "bench/BenchRatio.h"
#include "export/kxQueueManager_Save.h"
#include "platform/rtl/Text.h"

namespace {

using kx::bench::PrepareRun;

constexpr size_t kBytes = 100u * 1000 * 1000;

std::string Folder() { return kx::bench::ScratchName("bench_document_xml"); }

const std::string& Data() {
  static const std::string data = kx::bench::PseudoRandomBytes(kBytes);
  return data;
}

const std::string& BlobFile() {
  static const std::string path = [] {
    const std::string p = Folder() + ".bin";
    std::ofstream(p, std::ios::binary) << Data();
    return p;
  }();
  return path;
}

std::string DocumentFile() { return Folder() + ".xml"; }
std::string ToolOutput() { return Folder() + ".b64"; }


// Seconds of one run of the tool, or a negative value when it failed.
double RunTool() { return kx::bench::RunToolSeconds({"base64", "-w", "76", BlobFile()}, ToolOutput()); }

// The tool's mean seconds over five runs, measured once.
double ToolSeconds() {
  static const double seconds = [] {
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
      PrepareRun(ToolOutput());
      const double s = RunTool();
      if (s < 0) return -1.0;
      sum += s;
    }
    return sum / 5;
  }();
  return seconds;
}

void Save(benchmark::State& state, bool inMemory) {
  BlobFile();
  TDocumentQueueRecord q = kx::bench::BlobDocument(Data(), BlobFile(), inMemory);
  int64_t peakGrowth = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PrepareRun(DocumentFile());
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    kx::bench::ResetPeak();
    UnicodeString name = ToUtf16(DocumentFile());
    UnicodeString message;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!kxQueueManager::SaveDocumentXML(name, false, q, true, message))
      state.SkipWithError(ToUtf8(message).c_str());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    peakGrowth = std::max(peakGrowth, kx::bench::StatusKiB("VmHWM") - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
  state.counters["PeakGrowthMiB"] = static_cast<double>(peakGrowth) / 1024.0;
  const double tool = ToolSeconds();
  if (tool > 0 && state.iterations() > 0)
    state.counters["RatioToBase64"] = seconds / static_cast<double>(state.iterations()) / tool;
}

void BM_SaveDocumentXmlBlobFile(benchmark::State& state) { Save(state, false); }
BENCHMARK(BM_SaveDocumentXmlBlobFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveDocumentXmlBlobData(benchmark::State& state) { Save(state, true); }
BENCHMARK(BM_SaveDocumentXmlBlobData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64W76(benchmark::State& state) {
  BlobFile();
  for (auto _ : state) {
    PrepareRun(ToolOutput());
    const double seconds = RunTool();
    kx::bench::SetRunTime(state, seconds, "base64 failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_Base64W76)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Base64W76Sync(benchmark::State& state) {
  kx::bench::TimeToolThenSyncRuns(state, {"base64", "-w", "76", BlobFile()}, ToolOutput());
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_Base64W76Sync)->Unit(benchmark::kMillisecond)->UseManualTime();

std::string HostSandbox() { return kx::bench::HostSandbox("bench_document_xml"); }
std::string HostDocument() { return HostSandbox() + "/out/doc.xml"; }

const std::string& HostScript() {
  static const std::string script =
      "110\t<kxConfig><Importfile>${SANDBOX}/out/doc.xml</Importfile><CreateNewDocId>true</CreateNewDocId>"
      "</kxConfig>\n100\n500\t" + BlobFile() + "\n600\n900\n";
  return script;
}

// One host export into a new document; seconds, negative on failure.
double RunHost() {
  PrepareRun(HostDocument());
  return kx::bench::RunHostSeconds(HostSandbox(), HostScript(), HostSandbox() + "/out.txt");
}

void BM_HostExport(benchmark::State& state) {
  BlobFile();
  for (auto _ : state) {
    const double seconds = RunHost();
    kx::bench::SetRunTime(state, seconds, "the host export failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_HostExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The size of the host's document, known after the set-up check.
uint64_t& HostDocumentBytes() {
  static uint64_t bytes = 0;
  return bytes;
}

std::string DdOutput() { return Folder() + ".dd"; }

void BM_DdFsync(benchmark::State& state) {
  const std::string count = "count=" + std::to_string(HostDocumentBytes());
  for (auto _ : state) {
    PrepareRun(DdOutput());
    const double seconds = kx::bench::RunToolSeconds(
        {"dd", "if=/dev/zero", "of=" + DdOutput(), "bs=1M", count, "iflag=count_bytes", "conv=fsync", "status=none"},
        "/dev/null");
    kx::bench::SetRunTime(state, seconds, "dd failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(HostDocumentBytes()));
}
BENCHMARK(BM_DdFsync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

using kx::bench::BM_HostLoad101;
BENCHMARK(BM_HostLoad101)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_SaveDocumentXmlBlobFile", "BM_Base64W76Sync", "base64 -w 76 && sync (ours without start-up)", true},
       {"BM_SaveDocumentXmlBlobData", "BM_Base64W76Sync", "base64 -w 76 && sync (ours from memory, no start-up)",
        true},
       {"BM_HostExport", "BM_Base64W76Sync", "base64 -w 76 && sync", true},
       {"BM_SaveDocumentXmlBlobFile", "BM_Base64W76", "base64 -w 76, no sync (ours without start-up)", true},
       {"BM_SaveDocumentXmlBlobData", "BM_Base64W76", "base64 -w 76, no sync (ours from memory, no start-up)",
        true},
       {"BM_HostExport", "BM_Base64W76", "base64 -w 76, no sync", true},
       {"BM_HostExport", "BM_DdFsync", "dd conv=fsync of zeros (writes, then syncs; encodes nothing)", true},
       {"BM_HostLoad101", "BM_HostExport", "the host export (its load share)"}},
      [] {
        // The figures mean something only when the documents are right and
        // the host's embeds the blob as the in-process save does.
        TDocumentQueueRecord q = kx::bench::BlobDocument(Data(), BlobFile(), false);
        UnicodeString name = ToUtf16(DocumentFile());
        UnicodeString message;
        if (!kxQueueManager::SaveDocumentXML(name, false, q, true, message)) return 2;
        const std::string lint = "xmllint --huge --noout '" + DocumentFile() + "'";
        if (std::system(lint.c_str()) != 0) return 3;
        if (RunHost() < 0) return 4;
        std::error_code ec;
        HostDocumentBytes() = std::filesystem::file_size(HostDocument(), ec);
        if (ec || HostDocumentBytes() < kBytes * 4 / 3) return 5;
        return 0;
      });
  std::remove(BlobFile().c_str());
  std::remove(DocumentFile().c_str());
  std::remove(ToolOutput().c_str());
  std::remove(DdOutput().c_str());
  std::filesystem::remove_all(HostSandbox());
  return code;
}
