// A process that logs and forks: 1,000 times one Log call, then fork(), the
// child ending at once (_exit) and the parent waiting for it. With a log
// writer alive each fork runs the log's fork handlers (every writer's locks
// held across it, the child's writer reset after it). The standard peer is
// the plainest logger of the same shape without fork handlers: a mutex, a
// buffer of lines, and a thread that writes them with fwrite every 100 ms.
//
// The time is the processor time of the parent and its children together
// (fork's cost lands on both sides, and a machine busy with other work
// stretches the wall time of a fork and wait many times over); beside it
// parent_faults and child_faults, the page faults of one fork on each side
// (most are copies of pages written after the fork), and us_per_fork.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/BenchRatio.h"
#include "environment/kxConsoleTools.h"

namespace {

constexpr int kForks = 1000;
const TDateTime kStamp = EncodeDateTime(2024, 1, 15, 8, 5, 9, 7);
const UnicodeString kMessage = u"document 0A1B2C3D4E5F stored in queue 7 after 12 ms";

std::string Folder() { return kx::bench::ScratchName("kx_bench_log_fork"); }

struct Usage {
  double cpuSeconds = 0;
  long faults = 0;
};
Usage UsageOf(int Who) {
  rusage u{};
  ::getrusage(Who, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt + u.ru_majflt};
}

// Forks kForks times per iteration, Log() before each fork.
template <class L>
void ForkLoop(benchmark::State& state, L&& Log) {
  long parentFaults = 0, childFaults = 0;
  double cpu = 0;
  for (auto _ : state) {
    const Usage parent0 = UsageOf(RUSAGE_SELF), child0 = UsageOf(RUSAGE_CHILDREN);
    for (int i = 0; i < kForks; ++i) {
      Log();
      const pid_t pid = ::fork();
      if (pid == 0) ::_exit(0);
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        state.SkipWithError("fork failed");
        return;
      }
    }
    const Usage parent = UsageOf(RUSAGE_SELF), child = UsageOf(RUSAGE_CHILDREN);
    const double seconds = parent.cpuSeconds - parent0.cpuSeconds + child.cpuSeconds - child0.cpuSeconds;
    state.SetIterationTime(seconds);
    cpu += seconds;
    parentFaults += parent.faults - parent0.faults;
    childFaults += child.faults - child0.faults;
  }
  const double forks = static_cast<double>(state.iterations()) * kForks;
  state.counters["parent_faults"] = static_cast<double>(parentFaults) / forks;
  state.counters["child_faults"] = static_cast<double>(childFaults) / forks;
  state.counters["us_per_fork"] = cpu * 1e6 / forks;
}

// The peer: lines appended under a mutex, written by a thread of its own.
class PeerLogger {
 public:
  explicit PeerLogger(const std::string& File) : file_(std::fopen(File.c_str(), "ab")) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        const bool stop = stop_;
        std::string lines;
        lines.swap(queue_);
        lock.unlock();
        std::fwrite(lines.data(), 1, lines.size(), file_);
        std::fflush(file_);
        lock.lock();
        if (stop) return;
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
      }
    });
  }
  ~PeerLogger() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::fclose(file_);
  }
  void Log(const UnicodeString& Msg) {
    const std::string line = ToUtf8(TkxConsoleTools::CreateLogTextW(u"info", Msg, kStamp, u"10.0.0.1", true));
    std::lock_guard<std::mutex> lock(mutex_);
    queue_ += line;
    queue_ += "\r\n";
  }

 private:
  FILE* file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string queue_;
  bool stop_ = false;
  std::thread thread_;
};

void BM_PeerLogFork(benchmark::State& state) {
  const std::string folder = Folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    PeerLogger peer(folder + "/lines.txt");
    ForkLoop(state, [&] { peer.Log(kMessage); });
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PeerLogFork)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LogFork(benchmark::State& state) {
  const std::string folder = Folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    auto tools = std::make_unique<TkxConsoleTools>();
    tools->AsService = true;
    tools->LogFile = ToUtf16(folder + "/svc");
    ForkLoop(state, [&] { tools->Log(u"info", kMessage, u"10.0.0.1", kStamp, kxLOT_System); });
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogFork)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_LogFork", "BM_PeerLogFork", "a mutex, a buffer and a thread writing with fwrite, without fork handlers"}});
}
