// The log writer:
//   - Log from 1 and 8 threads against formatting the line alone
//     (CreateLogTextW; goal at most 1.5x);
//   - 1,000,000 lines logged into the day's file, end to end: from the
//     first Log to the end of the last flush (the writer's destructor waits
//     for it), against fwrite of the same lines into a file (goal at most
//     2x). BM_LogMillion also reports peak_MB, the process's peak resident
//     set during the run, and rss_growth_MB, how far that peak rose above
//     the resident set before it (the queue is bounded: goal at most 32 MiB),
//     log_calls_ms, the time of the Log calls alone, last_flush_ms, the
//     time from the last Log to the end of the last flush, and the CPU time
//     of the Log calls (log_calls_cpu_ms) and of the log thread
//     (log_thread_cpu_ms): the calls' time beyond their CPU time is time
//     spent waiting for a full queue.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "environment/kxConsoleTools.h"

namespace {

const TDateTime kStamp = EncodeDateTime(2024, 1, 15, 8, 5, 9, 7);
const UnicodeString kMessage = u"document 0A1B2C3D4E5F stored in queue 7 after 12 ms";
constexpr int kLines = 1000000;

std::string Folder() { return kx::bench::ScratchName("kx_bench_log"); }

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

// CPU time of the calling thread or of the whole process, in ms.
double CpuMs(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A new, empty folder for one run's file.
void NewFolder(const std::string& Folder) {
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  ::sync();
}

void BM_LogMillion(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string folder = Folder();
  int64_t peak = 0, growth = 0;
  double logCalls = 0, lastFlush = 0, logCallsCpu = 0, logThreadCpu = 0;
  for (auto _ : state) {
    NewFolder(folder);
    auto tools = std::make_unique<TkxConsoleTools>();
    tools->AsService = true;
    tools->LogFile = ToUtf16(folder + "/svc");
    kx::bench::ResetPeak();
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    const double callerCpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID), allCpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    for (int i = 0; i < kLines; ++i) tools->Log(u"info", kMessage, u"10.0.0.1", kStamp, kxLOT_System);
    const auto logged = Clock::now();
    tools.reset();  // the last flush
    const auto end = Clock::now();
    const double callerCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - callerCpu0;
    logCallsCpu += callerCpu;
    logThreadCpu += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - allCpu0 - callerCpu;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    logCalls += std::chrono::duration<double, std::milli>(logged - start).count();
    lastFlush += std::chrono::duration<double, std::milli>(end - logged).count();
    const int64_t hwm = kx::bench::StatusKiB("VmHWM");
    peak = std::max(peak, hwm);
    growth = std::max(growth, hwm - before);
  }
  std::filesystem::remove_all(folder);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["rss_growth_MB"] = static_cast<double>(growth) / 1024.0;
  const double runs = static_cast<double>(state.iterations());
  state.counters["log_calls_ms"] = logCalls / runs;
  state.counters["last_flush_ms"] = lastFlush / runs;
  state.counters["log_calls_cpu_ms"] = logCallsCpu / runs;
  state.counters["log_thread_cpu_ms"] = logThreadCpu / runs;
}
BENCHMARK(BM_LogMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_FwriteMillion(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string folder = Folder();
  // The lines of BM_LogMillion, each a text of its own in memory.
  std::vector<std::string> lines(
      kLines, ToUtf8(TkxConsoleTools::CreateLogTextW(u"info", kMessage, kStamp, u"10.0.0.1", true)) + "\r\n");
  for (auto _ : state) {
    NewFolder(folder);
    const auto start = Clock::now();
    FILE* f = std::fopen((folder + "/lines.txt").c_str(), "ab");
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FwriteMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_Log/real_time/threads:1", "BM_CreateLogTextW/real_time/threads:1", "CreateLogTextW"},
       {"BM_Log/real_time/threads:8", "BM_CreateLogTextW/real_time/threads:8", "CreateLogTextW"},
       {"BM_LogMillion", "BM_FwriteMillion", "fwrite of the same lines, made beforehand"}});
}
