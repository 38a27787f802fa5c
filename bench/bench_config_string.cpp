// Reading configuration strings of hostile shapes from 1 KB to 10 MB:
//   - deep: one element nested in the next to the end of the string (parsed
//     whole, then refused: it nests deeper than the reader's limit);
//   - chain: nestings just at the limit, one after the other (the deepest
//     string that is read: every parameter carries up to 256 names);
//   - wide: short parameters side by side;
//   - names: parameters of distinct names side by side (read until the
//     names pass the XML layer's limit, then refused);
//   - packed: a compressed string, short text parameters side by side, each
//     value inflated on its own (the budget's charge and the inflation).
// Each is timed against "xmllint --noout --huge" on the same bytes. Before the
// table the program prints, per shape and size, the time and the peak memory
// that one read adds, each per KB of string: both must stay flat as the size
// grows (reading is linear in the string).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "system/kxBase64.h"
#include "system/kxConfigTools.h"
#include "text/kxStrings_PlaceHolders.h"

namespace {

constexpr int64_t kSizes[] = {1 << 10, 10 << 10, 100 << 10, 1 << 20, 10 << 20};

enum Shape : int64_t { kDeep, kChain, kWide, kNames, kPacked };
const char* const kShapeNames[] = {"deep", "chain", "wide", "names", "packed"};
constexpr Shape kShapes[] = {kDeep, kChain, kWide, kNames, kPacked};

std::string Repeat(const std::string& Unit, size_t Count) {
  std::string s;
  s.reserve(Unit.size() * Count);
  for (size_t i = 0; i < Count; ++i) s += Unit;
  return s;
}

std::string MakeString(Shape S, size_t Size) {
  const std::string open = "<kxConfig>", close = "</kxConfig>";
  const size_t room = Size > open.size() + close.size() + 8 ? Size - open.size() - close.size() : 8;
  switch (S) {
    case kDeep: {
      const size_t levels = room / 7;  // "<a>" and "</a>"
      return open + Repeat("<a>", levels) + "x" + Repeat("</a>", levels) + close;
    }
    case kChain: {
      const std::string chain = Repeat("<a>", kMaxConfigDepth) + "x" + Repeat("</a>", kMaxConfigDepth);
      return open + Repeat(chain, room / chain.size() + 1) + close;
    }
    case kWide:
      return open + Repeat("<a>x</a>", room / 8 + 1) + close;
    case kNames: {
      std::string s = open;
      s.reserve(Size + 64);
      for (size_t i = 0; s.size() < Size - close.size(); ++i) {
        const std::string name = "p" + std::to_string(i);
        s += "<" + name + ">x</" + name + ">";
      }
      return s + close;
    }
    case kPacked: {
      std::string s = "<kxConfig FormatVersion=\"2.0\" Compressed=\"true\">";
      s.reserve(Size + 256);
      for (size_t i = 0; s.size() < Size - close.size(); ++i) {
        const std::string value = "value " + std::to_string(i) + " of a setting, as a writer compresses it";
        s += "<a Name=\"p" + std::to_string(i) + "\">" +
             TkxBase64::StrToBase64(TkxStrings::CompressString(value), false) + "</a>";
      }
      return s + close;
    }
  }
  return std::string();
}

bool Parse(const std::string& Config) {
  TkxConfigTools tools;
  return tools.ParseConfigString(Config);
}

std::string FileFor(Shape S, int64_t Size) {
  return kx::bench::ScratchName("bench_config_string") + "." + kShapeNames[S] + "." +
         std::to_string(Size) + ".xml";
}

void BM_ParseConfigString(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string config = MakeString(shape, static_cast<size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Parse(config));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config.size()));
  state.SetLabel(kShapeNames[shape]);
}

void BM_Xmllint(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string file = FileFor(shape, state.range(1));
  const std::string config = MakeString(shape, static_cast<size_t>(state.range(1)));
  std::ofstream(file, std::ios::binary) << config;
  for (auto _ : state)
    if (kx::bench::RunToolSeconds({"xmllint", "--noout", "--huge", file}, "/dev/null") < 0)
      state.SkipWithError("xmllint failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(config.size()));
  state.SetLabel(kShapeNames[shape]);
  std::remove(file.c_str());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t shape : kShapes)
    for (int64_t size : kSizes) b->Args({shape, size});
}
// xmllint's parser has no limit of names: its time grows with their square
// (10 MB of names take it minutes), so it reads that shape up to 1 MB.
void ToolSizes(benchmark::internal::Benchmark* b) {
  for (int64_t shape : kShapes)
    for (int64_t size : kSizes)
      if (shape != kNames || size <= (1 << 20)) b->Args({shape, size});
}
BENCHMARK(BM_ParseConfigString)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xmllint)->Apply(ToolSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds and peak resident memory (MiB) that one read adds, printed by
// this program started afresh with "--measure SHAPE SIZE": in the process of
// the benchmarks the heap left by earlier reads would hide it.
int MeasureOne(Shape S, int64_t Size) {
  const std::string config = MakeString(S, static_cast<size_t>(Size));
  kx::bench::ResetPeak();
  const int64_t before = kx::bench::StatusKiB("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  Parse(config);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int64_t peak = kx::bench::StatusKiB("VmHWM");
  std::printf("%zu %.6f %.3f\n", config.size(), seconds,
              before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before) / 1024.0);
  return 0;
}

bool Measure(Shape S, int64_t Size, size_t& Bytes, double& Seconds, double& PeakMiB) {
  const std::string out = kx::bench::ScratchName("bench_config_string") + ".measure";
  const bool ran = kx::bench::RunToolSeconds({"/proc/self/exe", "--measure", std::to_string(S),
                                              std::to_string(Size)},
                                             out) >= 0;
  std::ifstream in(out);
  const bool read = ran && static_cast<bool>(in >> Bytes >> Seconds >> PeakMiB);
  std::remove(out.c_str());
  return read;
}

// The table of time and memory per KB, before the benchmarks.
int PrintLinearity() {
  std::printf("%-6s %10s %10s %12s %14s %14s\n", "shape", "bytes", "ms", "MiB added", "us per KB",
              "KiB per KB");
  for (Shape shape : kShapes) {
    for (int64_t size : kSizes) {
      size_t bytes = 0;
      double seconds = 0, peak = 0;
      if (!Measure(shape, size, bytes, seconds, peak)) return 2;
      const double kb = static_cast<double>(bytes) / 1024.0;
      std::printf("%-6s %10zu %10.1f %12.1f %14.2f %14.2f\n", kShapeNames[shape], bytes,
                  seconds * 1e3, peak, seconds * 1e6 / kb, peak * 1024.0 / kb);
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure")
    return MeasureOne(static_cast<Shape>(std::stoi(argv[2])), std::stoll(argv[3]));
  return kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_ParseConfigString/0/10485760/real_time", "BM_Xmllint/0/10485760/real_time",
        "xmllint (deep, 10 MB, which ours parses, then refuses; ours in memory, no start-up)"},
       {"BM_ParseConfigString/1/10485760/real_time", "BM_Xmllint/1/10485760/real_time",
        "xmllint (chain, 10 MB; ours in memory, no start-up)"},
       {"BM_ParseConfigString/2/10485760/real_time", "BM_Xmllint/2/10485760/real_time",
        "xmllint (wide, 10 MB; ours in memory, no start-up)"},
       {"BM_ParseConfigString/3/1048576/real_time", "BM_Xmllint/3/1048576/real_time",
        "xmllint (names, 1 MB; ours in memory, no start-up)"},
       {"BM_ParseConfigString/4/10485760/real_time", "BM_Xmllint/4/10485760/real_time",
        "xmllint (packed, 10 MB, which it does not inflate; ours in memory, no start-up)"}},
      PrintLinearity);
}
