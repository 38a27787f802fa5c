// Reading a document XML with one large random blob back into a record,
// against xmllint reading the same file, page cache warm.
//
//   BM_LoadDocumentXmlFile   the document by its path (read in blocks)
//   BM_LoadDocumentXmlText   the document's text, already in memory
//   BM_XmllintHuge           xmllint --huge --noout: libxml2 building the tree
//   BM_*4MB                  the same with a 4 MB blob, and against
//                            xmllint --stream --huge --noout
//
// The natural reference is xmllint --stream. With this libxml2 its reader
// takes time that grows with the square of a CDATA section's length (a
// 4 MB blob 0.1 s, 8 MB 18 s, 16 MB over 3 minutes), so it serves only at
// 4 MB; at 100 MB the tree-building xmllint is the reference.
//
// Counters: RatioToXmllint (our mean time over the tool's; goal at most 1.5)
// and PeakGrowthMiB, how far the peak resident size rose above the resident
// size before the call (goal: the blob plus 16 MiB; the text of the text
// case is resident before). The decoded bytes are checked against the blob
// before anything is measured.
//
// KX_BENCH_LARGE=1 adds BM_LoadDocumentXmlFile1GB, the memory probe with a
// 1 GB blob (a 1.4 GB file in TMPDIR; nothing to compare its time with: the
// tree-building xmllint refuses a text node that size).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "bench/BenchRatio.h"
#include "export/kxQueueManager_DocumentXmlReader.h"
#include "export/kxQueueManager_Save.h"
#include "platform/rtl/Text.h"

extern char** environ;

namespace {

constexpr size_t kMB = 1000 * 1000;

std::string DocumentFile(size_t bytes) {
  return kx::bench::ScratchName("bench_document_xml_reader") + "." + std::to_string(bytes / kMB) +
         "MB.xml";
}

const std::string& Blob(size_t bytes) {
  static std::map<size_t, std::string> blobs;
  auto it = blobs.find(bytes);
  if (it == blobs.end()) it = blobs.emplace(bytes, kx::bench::PseudoRandomBytes(bytes)).first;
  return it->second;
}

// Writes the document with the system's own writer, once per size.
const std::string& Document(size_t bytes) {
  static std::map<size_t, std::string> files;
  auto it = files.find(bytes);
  if (it != files.end()) return it->second;
  TDocumentQueueRecord q;
  q.Id = TIdType("BENCH");
  q.Subject = u"bench";
  TkxBlob blob;
  blob.Id = "B1";
  blob.BlobName = u"random.bin";
  blob.BlobSize = static_cast<int64_t>(bytes);
  blob.BlobData = ByteBuffer(Blob(bytes).data(), bytes);
  q.Blobs = {blob};
  UnicodeString name = ToUtf16(DocumentFile(bytes));
  UnicodeString message;
  if (!kxQueueManager::SaveDocumentXML(name, false, q, true, message)) {
    std::fprintf(stderr, "cannot write the document: %s\n", ToUtf8(message).c_str());
    std::exit(2);
  }
  return files.emplace(bytes, DocumentFile(bytes)).first->second;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Seconds of one run of xmllint with Mode ("--stream" or ""), or a negative
// value when it failed.
double RunXmllint(const std::string& file, const char* mode) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file;
  char tool[] = "xmllint", huge[] = "--huge", noout[] = "--noout";
  std::string modeArg = mode;
  char* argvStream[] = {tool, modeArg.data(), huge, noout, path.data(), nullptr};
  char* argvTree[] = {tool, huge, noout, path.data(), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, "xmllint", &actions, nullptr,
                               modeArg.empty() ? argvTree : argvStream, environ) == 0 &&
                  ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&actions);
  return ok ? seconds : -1.0;
}

// The tool's mean seconds over three runs, measured once per file and mode.
double XmllintSeconds(const std::string& file, const char* mode) {
  static std::map<std::string, double> seconds;
  const std::string key = file + mode;
  if (auto it = seconds.find(key); it != seconds.end()) return it->second;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double s = RunXmllint(file, mode);
    if (s < 0) return seconds[key] = -1.0;
    sum += s;
  }
  return seconds[key] = sum / 3;
}

void Load(benchmark::State& state, size_t bytes, bool fromText, const char* toolMode) {
  const std::string& file = Document(bytes);
  std::string text = fromText ? ReadFile(file) : std::string();  // unchanged by a successful load
  int64_t peakGrowth = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AnsiString input = fromText ? std::string() : file;
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    kx::bench::ResetPeak();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    {
      TDocumentQueueRecord q;
      UnicodeString message;
      AnsiString& source = fromText ? text : input;
      if (!kxQueueManager::LoadDocumentXML(q, source, false, false, false, u"", message))
        state.SkipWithError(ToUtf8(message).c_str());
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.PauseTiming();
      peakGrowth = std::max(peakGrowth, kx::bench::StatusKiB("VmHWM") - before);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["PeakGrowthMiB"] = static_cast<double>(peakGrowth) / 1024.0;
  state.counters["BlobMiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (toolMode == nullptr) return;
  const double tool = XmllintSeconds(file, toolMode);
  if (tool > 0 && state.iterations() > 0)
    state.counters["RatioToXmllint"] = seconds / static_cast<double>(state.iterations()) / tool;
}

void Xmllint(benchmark::State& state, size_t bytes, const char* mode) {
  const std::string& file = Document(bytes);
  for (auto _ : state) {
    const double seconds = RunXmllint(file, mode);
    kx::bench::SetRunTime(state, seconds, "xmllint failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_LoadDocumentXmlFile(benchmark::State& state) { Load(state, 100 * kMB, false, ""); }
BENCHMARK(BM_LoadDocumentXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDocumentXmlText(benchmark::State& state) { Load(state, 100 * kMB, true, ""); }
BENCHMARK(BM_LoadDocumentXmlText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintHuge(benchmark::State& state) { Xmllint(state, 100 * kMB, ""); }
BENCHMARK(BM_XmllintHuge)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LoadDocumentXmlFile4MB(benchmark::State& state) { Load(state, 4 * kMB, false, "--stream"); }
BENCHMARK(BM_LoadDocumentXmlFile4MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintStream4MB(benchmark::State& state) { Xmllint(state, 4 * kMB, "--stream"); }
BENCHMARK(BM_XmllintStream4MB)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LoadDocumentXmlFile1GB(benchmark::State& state) { Load(state, 1000 * kMB, false, nullptr); }

// The decoded bytes must be the blob's, or no figure means anything.
int CheckDecoded(size_t bytes) {
  AnsiString input = Document(bytes);
  TDocumentQueueRecord q;
  UnicodeString message;
  if (!kxQueueManager::LoadDocumentXML(q, input, false, false, false, u"", message)) {
    std::fprintf(stderr, "%s\n", ToUtf8(message).c_str());
    return 3;
  }
  if (q.Blobs.size() != 1 || q.Blobs[0].BlobData.View() != Blob(bytes)) {
    std::fprintf(stderr, "the decoded bytes differ from the blob\n");
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* large = std::getenv("KX_BENCH_LARGE");
  const bool withLarge = large != nullptr && std::string(large) == "1";
  if (withLarge)
    benchmark::RegisterBenchmark("BM_LoadDocumentXmlFile1GB", BM_LoadDocumentXmlFile1GB)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_LoadDocumentXmlFile", "BM_XmllintHuge", "xmllint --huge, no decoding (ours without start-up)", true},
       {"BM_LoadDocumentXmlText", "BM_XmllintHuge", "xmllint --huge, no decoding (ours from memory, no start-up)",
        true},
       {"BM_LoadDocumentXmlFile4MB", "BM_XmllintStream4MB", "xmllint --stream, no decoding (ours without start-up)",
        true}},
      [&] {
        for (size_t bytes : {100 * kMB, 4 * kMB})
          if (const int c = CheckDecoded(bytes); c != 0) return c;
        if (withLarge) return CheckDecoded(1000 * kMB);
        return 0;
      });
  for (size_t bytes : {100 * kMB, 4 * kMB, 1000 * kMB}) std::remove(DocumentFile(bytes).c_str());
  return code;
}
