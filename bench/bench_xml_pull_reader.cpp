// The pull reader on a 64 MB UTF-8 document of the shape an export file has
// (elements with attributes, each holding a text of 300 to 2,000 characters
// in lines ended by CR LF), read node by node to its end, every text taken
// whole:
//   BM_XmlPullReaderMemory   over the document's bytes in memory
//   BM_XmlPullReaderFile     over a file stream
//   BM_XmllintStream         "xmllint --stream --noout --huge" on the file
// and the same document in UTF-16 (little-endian, a byte-order mark first):
//   BM_XmlPullReaderFileUtf16 against BM_XmllintStreamUtf16.
// The tool's runs include its start-up and reading the file from the page
// cache. After the table each time of ours is printed as a ratio to the
// tool's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchRatio.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlPullReader.h"

namespace {

constexpr size_t kBytes = 64 * 1000 * 1000;

const std::string& Document() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<z9Document FormatVersion=\"1.5\">";
    uint32_t seed = 4711;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int node = 0; d.size() < kBytes; ++node) {
      d += "<Node Name=\"n" + std::to_string(node) + "\">";
      for (int v = 0; v < 8; ++v) {
        d += "<Property Name=\"v" + std::to_string(v) + "\" DataType=\"UCS2STR\">";
        const std::string text = kx::bench::PseudoRandomLines(300 + next() % 1700, [](auto&& n) {
          static const char* words[] = {"alpha", "beta", "gamma", "delta", "\xC3\xA4rger", "\xE2\x82\xAC" "5"};
          return std::string(words[n() % 6]);
        });
        for (const char c : text) {
          if (c == '\n') d += "\r\n";
          else d.push_back(c);
        }
        d += "</Property>";
      }
      d += "</Node>";
    }
    return d + "</z9Document>";
  }();
  return doc;
}

std::string WriteFile(const std::string& Extension, const std::string& Bytes) {
  const std::string path = kx::bench::ScratchName("bench_xml_pull_reader") + Extension;
  std::ofstream(path, std::ios::binary) << Bytes;
  return path;
}

const std::string& Utf8File() {
  static const std::string path = WriteFile(".xml", Document());
  return path;
}

const std::string& Utf16File() {
  static const std::string path = [] {
    std::string doc = Document();
    doc.replace(doc.find("UTF-8"), 5, "UTF-16");
    return WriteFile(".utf16.xml", "\xFF\xFE" + Utf16LeBytes(ToUtf16(doc)));
  }();
  return path;
}

// Reads R to its end; the bytes of the texts it gave.
size_t ReadAll(kx::platform::XmlPullReader& R) {
  size_t texts = 0;
  while (R.Read())
    if (R.Kind() == kx::platform::XmlPullNode::Text) texts += R.Value().size();
  return texts;
}

void BM_XmlPullReaderMemory(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    kx::platform::XmlPullReader r{std::string_view(doc)};
    benchmark::DoNotOptimize(ReadAll(r));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XmlPullReaderMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FileStream file(ToUtf16(path), fmOpenRead | fmShareDenyWrite);
    kx::platform::XmlPullReader r(file);
    benchmark::DoNotOptimize(ReadAll(r));
  }
}

void BM_XmlPullReaderFile(benchmark::State& state) { ReadFile(state, Utf8File()); }
BENCHMARK(BM_XmlPullReaderFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintStream(benchmark::State& state) {
  kx::bench::TimeToolRuns(state, {"xmllint", "--stream", "--noout", "--huge", Utf8File()});
}
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmlPullReaderFileUtf16(benchmark::State& state) { ReadFile(state, Utf16File()); }
BENCHMARK(BM_XmlPullReaderFileUtf16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintStreamUtf16(benchmark::State& state) {
  kx::bench::TimeToolRuns(state, {"xmllint", "--stream", "--noout", "--huge", Utf16File()});
}
BENCHMARK(BM_XmllintStreamUtf16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_XmlPullReaderMemory", "BM_XmllintStream", "xmllint --stream (ours without start-up)"},
       {"BM_XmlPullReaderFile", "BM_XmllintStream", "xmllint --stream (ours without start-up)"},
       {"BM_XmlPullReaderFileUtf16", "BM_XmllintStreamUtf16", "xmllint --stream (ours without start-up)"}},
      [] {
        // The document reads, in both encodings, to the same texts.
        kx::platform::XmlPullReader memory{std::string_view(Document())};
        FileStream file(ToUtf16(Utf16File()), fmOpenRead | fmShareDenyWrite);
        kx::platform::XmlPullReader utf16(file);
        return ReadAll(memory) == ReadAll(utf16) ? 0 : 3;
      });
  std::remove(Utf8File().c_str());
  std::remove(Utf16File().c_str());
  return code;
}
