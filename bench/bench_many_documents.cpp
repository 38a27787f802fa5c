// Many small documents in one host process, the way a capture host works:
// kxhost loads libkxexport.so once and exports 1,000 documents of one
// 200 KB blob each, embedded, each its own export (commands 100, 500, 600,
// 900). Every document is on disk when its export answers: written into an
// unnamed file, synced, linked to its name, then its folder synced.
//
// Against the floor of that work: durable_write_loop, a plain C program
// (built beside this one) that publishes the same documents' bytes the same
// way, one after the other: unnamed file, sync, link, folder sync. It only
// copies the finished documents: it reads no blob and encodes nothing. Goal:
// at most 1.2 times its time. BM_HostLoad101 is the part of the host's
// figure that is loading and unloading the plug-in.
//
// BM_HostDocumentsMachineHive runs the same documents with a machine hive of
// 200 values (about 8 KB) in the host's registry, as an installed system
// has one: every export reads the network settings from it (21 values).
//
// Counters: documents_per_s, and for the host PeakMiB, its peak resident
// size over the 1,000 documents, beside OneDocumentPeakMiB, the same for one
// document (each from one more run, untimed): what stays between documents
// shows as the difference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "bench/BenchRatio.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 1000;
constexpr size_t kBlobBytes = 200 * 1000;

std::string Folder() { return kx::bench::ScratchName("bench_many_documents"); }
int& RunNumber();
std::string BlobFolder() { return Folder() + "/blobs"; }
std::string OutFolder() { return Folder() + "/out" + std::to_string(RunNumber()); }
// The documents of the set-up run, the bytes the C loop writes.
std::string ReferenceFolder() { return Folder() + "/reference"; }
std::string Sandbox() { return kx::bench::HostSandbox("bench_many_documents"); }
std::string HiveSandbox() { return kx::bench::HostSandbox("bench_many_documents_hive"); }

// A machine hive of 200 values in four keys, one of them the key of the
// HTTP client settings; no value changes a setting the export uses.
void WriteMachineHive() {
  const std::string folder = HiveSandbox() + "/registry";
  fs::create_directories(folder);
  std::string hive = "Windows Registry Editor Version 5.00\n\n";
  const char* keys[] = {"SOFTWARE\\vanto\\System", "SOFTWARE\\vanto\\System\\HTTP",
                        "SOFTWARE\\vanto\\System\\ContentTypes", "SOFTWARE\\vanto\\Services"};
  int value = 0;
  for (const char* key : keys) {
    hive += "[HKEY_LOCAL_MACHINE\\" + std::string(key) + "]\n";
    for (int i = 0; i < 50; ++i, ++value)
      hive += "\"Setting" + std::to_string(1000 + value) + "\"=\"installed value " +
              std::to_string(value) + "\"\n";
    hive += "\n";
  }
  std::ofstream(folder + "/HKEY_LOCAL_MACHINE.reg", std::ios::binary) << hive;
}

std::string BlobName(int i) { return BlobFolder() + "/scan" + std::to_string(10000 + i) + ".pdf"; }

void WriteBlobs() {
  static bool written = false;
  if (written) return;
  fs::create_directories(BlobFolder());
  const std::string bytes = kx::bench::PseudoRandomBytes(kBlobBytes * 4);
  for (int i = 0; i < kDocuments; ++i)
    std::ofstream(BlobName(i), std::ios::binary)
        .write(bytes.data() + (i % 4) * kBlobBytes, static_cast<std::streamsize>(kBlobBytes));
  written = true;
}

// The same start for each run: a new, empty output folder and nothing
// dirty. Nothing is removed between runs: the file system would then take
// its time to find free inodes past those just freed (ext4 without a
// journal skips inodes freed in the last minutes), a cost of the benchmark,
// not of either side. The folders go at the end.
int& RunNumber() {
  static int n = 0;
  return n;
}
void PrepareRun() {
  ++RunNumber();
  fs::create_directories(OutFolder());
  ::sync();
}

// The host's script for the first Documents blobs into OutFolder.
std::string Script(int Documents, const std::string& Name) {
  std::string script = "110\t<kxConfig><Importfile>" + OutFolder() + "/" + Name +
                       "</Importfile><CreateNewDocId>true</CreateNewDocId></kxConfig>\n";
  for (int i = 0; i < Documents; ++i) script += "100\n500\t" + BlobName(i) + "\n600\n900\n";
  return script;
}

// Seconds of one host run, negative on failure.
double RunHost(int Documents, const std::string& Name, const std::string& Box = Sandbox()) {
  return kx::bench::RunHostSeconds(Box, Script(Documents, Name), Box + "/out.txt");
}

// The host's peak resident size in MiB over a run into a new folder
// (PeakKiBOfRun); negative when unknown.
double HostPeakMiB(int Documents, const std::string& Name) {
  PrepareRun();
  const int64_t kib = kx::bench::PeakKiBOfRun(kx::bench::HostCommand(Sandbox(), Script(Documents, Name)));
  return kib < 0 ? -1.0 : static_cast<double>(kib) / 1024.0;
}

// Seconds of one run of the C loop into a new folder, negative on failure.
double RunLoop() {
  PrepareRun();
  return kx::bench::RunToolSeconds({KX_DURABLE_WRITE_LOOP, ReferenceFolder(), OutFolder()}, "/dev/null");
}

// The runs of the C loop made between the host's runs, for BM_DurableWriteLoop.
std::vector<double>& LoopRuns() {
  static std::vector<double> runs;
  return runs;
}

// The two sides take turns, run by run, so that the other work of a busy
// machine's disk falls on both alike: each host run is followed by a run of
// the C loop, which BM_DurableWriteLoop then reports.
void HostDocuments(benchmark::State& state, const std::string& Box) {
  WriteBlobs();
  for (auto _ : state) {
    PrepareRun();
    const double seconds = RunHost(kDocuments, "doc_%docid.xml", Box);
    kx::bench::SetRunTime(state, seconds, "the host failed");
    LoopRuns().push_back(RunLoop());
  }
  state.counters["documents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kDocuments), benchmark::Counter::kIsRate);
}

void BM_HostDocuments(benchmark::State& state) {
  HostDocuments(state, Sandbox());
  state.counters["PeakMiB"] = HostPeakMiB(kDocuments, "doc_%docid.xml");
  state.counters["OneDocumentPeakMiB"] = HostPeakMiB(1, "doc_%docid.xml");
}
BENCHMARK(BM_HostDocuments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_HostDocumentsMachineHive(benchmark::State& state) {
  WriteMachineHive();
  HostDocuments(state, HiveSandbox());
}
BENCHMARK(BM_HostDocumentsMachineHive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The C loop's runs made by BM_HostDocuments, or its own when that one did
// not run.
void BM_DurableWriteLoop(benchmark::State& state) {
  size_t next = 0;
  for (auto _ : state) {
    const double seconds = next < LoopRuns().size() ? LoopRuns()[next++] : RunLoop();
    kx::bench::SetRunTime(state, seconds, "the C loop failed");
  }
  state.counters["documents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kDocuments), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableWriteLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

using kx::bench::BM_HostLoad101;
BENCHMARK(BM_HostLoad101)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The figures mean something only when each document embeds the Base64
// text that "base64 -w 76" writes for its blob (with CR LF line breaks), and
// the C loop writes as many documents of the same bytes as the host.
int Check() {
  WriteBlobs();
  PrepareRun();
  if (RunHost(1, "doc.xml") < 0) return 2;
  const std::string tool = Folder() + "/check.b64";
  if (std::system(("base64 -w 76 '" + BlobName(0) + "' > '" + tool + "'").c_str()) != 0) return 3;
  const auto doc = kx::platform::XmlDocument::Load(kx::bench::ReadWholeFile(OutFolder() + "/doc.xml"));
  std::string ours = ToUtf8(doc.DocumentElement().FindChild(u"Content").FindChild(u"Blobs")
                                .FindChild(u"Blob").FindChild(u"Data").Text());
  std::string lines;
  for (char c : ours)
    if (c != '\r') lines += c;
  if (lines + "\n" != kx::bench::ReadWholeFile(tool)) return 4;

  PrepareRun();
  if (RunHost(kDocuments, "doc_%docid.xml") < 0) return 5;
  fs::rename(OutFolder(), ReferenceFolder());
  if (RunLoop() < 0) return 6;
  int written = 0;
  for (const auto& entry : fs::directory_iterator(OutFolder())) {
    const std::string reference = ReferenceFolder() + "/" + entry.path().filename().string();
    if (kx::bench::ReadWholeFile(entry.path().string()) != kx::bench::ReadWholeFile(reference)) return 7;
    ++written;
  }
  return written == kDocuments ? 0 : 8;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_HostDocuments", "BM_DurableWriteLoop", "a C loop publishing the same bytes (no encoding)", true},
       {"BM_HostDocumentsMachineHive", "BM_DurableWriteLoop", "a C loop publishing the same bytes (no encoding)",
        true},
       {"BM_HostDocumentsMachineHive", "BM_HostDocuments", "the same without a machine hive"},
       {"BM_HostLoad101", "BM_HostDocuments", "the host's documents (its load share)"}},
      Check);
  fs::remove_all(Folder());
  fs::remove_all(Sandbox());
  fs::remove_all(HiveSandbox());
  return code;
}
