// The log writer: Log from 1 and 8 threads against formatting the line alone
// (CreateLogTextW; goal at most 1.5x), and one flush of 1,000,000 queued
// entries into the day's file against fwrite of the same lines (goal at most
// 3x). The flush runs on a log thread of its own after the writer's thread
// was stopped, so that only the flush is timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "environment/kxConsoleTools.h"
#include "environment/kxConsoleTools_Thread.h"
#include "platform/rtl/Clock.h"

namespace {

const TDateTime kStamp = EncodeDateTime(2024, 1, 15, 8, 5, 9, 7);
const UnicodeString kMessage = u"document 0A1B2C3D4E5F stored in queue 7 after 12 ms";
constexpr int kFlushEntries = 1000000;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_bench_log_" + std::to_string(::getpid());
}

void BM_CreateLogTextW(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(TkxConsoleTools::CreateLogTextW(u"info", kMessage, kStamp, u"10.0.0.1", false));
}
BENCHMARK(BM_CreateLogTextW)->Threads(1)->Threads(8)->UseRealTime();

TkxConsoleTools* g_tools = nullptr;

void BM_Log(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_tools = new TkxConsoleTools();
    g_tools->AsService = true;
    g_tools->LogToFile = false;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(g_tools->Log(u"info", kMessage, u"10.0.0.1", kStamp, kxLOT_System));
  if (state.thread_index() == 0) {
    delete g_tools;
    g_tools = nullptr;
  }
}
BENCHMARK(BM_Log)->Threads(1)->Threads(8)->UseRealTime();

void BM_FlushMillion(benchmark::State& state) {
  const std::string folder = Folder();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    TkxConsoleTools tools;
    tools.AsService = true;
    tools.LogFile = ToUtf16(folder + "/svc");
    TkxConsoleTools::FinalizeLogWriters();  // the writer's own thread stops
    for (int i = 0; i < kFlushEntries; ++i) tools.Log(u"info", kMessage, u"10.0.0.1", kStamp, kxLOT_System);
    TkxConsoleTools::TkxLogThread thread(tools);
    state.ResumeTiming();
    thread.FlushLogQueue();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FlushMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FwriteMillion(benchmark::State& state) {
  const std::string folder = Folder();
  std::vector<std::string> lines;
  for (int i = 0; i < kFlushEntries; ++i)
    lines.push_back(ToUtf8(TkxConsoleTools::CreateLogTextW(u"info", kMessage, kStamp, u"10.0.0.1", true)) + "\r\n");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state.ResumeTiming();
    FILE* f = std::fopen((folder + "/lines.txt").c_str(), "ab");
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FwriteMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Log/real_time/threads:1", "BM_CreateLogTextW/real_time/threads:1", "CreateLogTextW"},
       {"BM_Log/real_time/threads:8", "BM_CreateLogTextW/real_time/threads:8", "CreateLogTextW"},
       {"BM_FlushMillion/iterations:3/real_time", "BM_FwriteMillion/iterations:3/real_time", "fwrite"}});
}
