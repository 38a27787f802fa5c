// The plug-in driven as a whole process, the way a host runs an export:
// tools/kxhost loads libkxexport.so, runs a script of commands and unloads
// it. Each run is timed from the program's start to its end, load and
// unload included, so that it pairs with a standard tool's process.
//
// A program using this header is built with KX_HOST_PATH and KX_PLUGIN_PATH
// (bench/CMakeLists.txt sets them); KX_BENCH_PLUGIN names another plug-in
// to run instead, e.g. one built from an earlier state of the sources.
// BM_HostLoad101 times load + command 101 + unload alone: the part of every
// figure that is no export work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchRatio.h"

namespace kx::bench {

// The host's sandbox (its own registry, installation and temporary folders,
// SANDBOX in scripts), below this run's scratch name for Stem.
inline std::string HostSandbox(std::string_view Stem) { return ScratchName(Stem) + ".host"; }

// The kxhost command line that runs Script (the whole text, written to a
// file in the sandbox here). Data and ErrorText hold 8 Ki units: scripts
// here pass paths and settings, and kxhost fills both buffers whole before
// every call, work no host does.
inline std::vector<std::string> HostCommand(const std::string& Sandbox, const std::string& Script) {
  std::filesystem::create_directories(Sandbox);
  const std::string scriptFile = Sandbox + "/script.kxs";
  std::ofstream(scriptFile, std::ios::binary) << Script;
  const char* plugin = std::getenv("KX_BENCH_PLUGIN");
  return {KX_HOST_PATH, "--sandbox", Sandbox, "--data-units", "8192", "--error-units", "8192",
          plugin != nullptr && *plugin != '\0' ? plugin : KX_PLUGIN_PATH, scriptFile};
}

// Seconds of one kxhost run of Script with its output lines in Output;
// negative when it could not run or a command failed.
inline double RunHostSeconds(const std::string& Sandbox, const std::string& Script,
                             const std::string& Output) {
  return RunToolSeconds(HostCommand(Sandbox, Script), Output);
}

// Load, command 101, unload: what every host run pays before its export.
inline void BM_HostLoad101(benchmark::State& state) {
  const std::string sandbox = HostSandbox("bench_host_load");
  const std::string output = sandbox + "/out.txt";
  for (auto _ : state) {
    const double seconds = RunHostSeconds(sandbox, "101\n", output);
    SetRunTime(state, seconds, "kxhost failed");
  }
  std::filesystem::remove_all(sandbox);
}

}  // namespace kx::bench
