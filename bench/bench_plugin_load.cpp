// The price of loading the plug-in: a host process that loads
// libkxexport.so, asks for command 101 and exits, against the same host
// loading a library that needs only the shared libraries of the plug-in's
// main road and does nothing (kxbench_floor: text, ICU, libxml2, zlib,
// OpenSSL, libcurl, libzip, SQLite, libsystemd, the C++ runtime). Whole
// processes, run in pairs. The check before the runs prints
// how many libraries each brought into its host (as ldd lists them) and the
// plug-in host's idle resident memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchRatio.h"

namespace {

double RunHost(const char* Library) {
  return kx::bench::RunToolSeconds({KX_LOADHOST_PATH, Library}, "/dev/null");
}

// Each iteration runs the other host too, untimed, just before: both
// benchmarks see the same mix of processes on a busy machine.
void TimeHost(benchmark::State& state, const char* Library, const char* Other) {
  for (auto _ : state) {
    const double seconds = RunHost(Other) < 0 ? -1.0 : RunHost(Library);
    if (seconds < 0) {
      state.SkipWithError("the host failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_PluginLoad101(benchmark::State& state) { TimeHost(state, KX_PLUGIN_PATH, KX_FLOOR_PATH); }
void BM_FloorLoad(benchmark::State& state) { TimeHost(state, KX_FLOOR_PATH, KX_PLUGIN_PATH); }
BENCHMARK(BM_PluginLoad101)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_FloorLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// The host's report line for Library ("libraries=N rss_kib=M"); false when
// it did not run.
bool Report(const char* Library, int& Libraries, long& ResidentKiB) {
  const std::string command = std::string("'") + KX_LOADHOST_PATH + "' '" + Library + "' report";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  const int fields = std::fscanf(out, "libraries=%d rss_kib=%ld", &Libraries, &ResidentKiB);
  return ::pclose(out) == 0 && fields == 2;
}

int Check() {
  int plugin = 0, floor = 0;
  long pluginKiB = 0, floorKiB = 0;
  if (!Report(KX_PLUGIN_PATH, plugin, pluginKiB) || !Report(KX_FLOOR_PATH, floor, floorKiB)) {
    std::fprintf(stderr, "the load host failed\n");
    return 2;
  }
  std::printf("libraries mapped after load and 101: %d (floor %d, goal 47 or fewer)\n", plugin, floor);
  std::printf("idle resident memory after load and 101: %.1f MiB (floor %.1f MiB, goal 20 MiB or less)\n",
              pluginKiB / 1024.0, floorKiB / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(
      argc, argv, {{"BM_PluginLoad101", "BM_FloorLoad", "a host loading the main road's libraries"}}, Check);
}
