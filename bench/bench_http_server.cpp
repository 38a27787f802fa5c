// The HTTP server (in this process) under four loads:
//   - a 100 MB file served by the file reply (TkxIndy::SetHTTPResponse with a
//     file name) to "curl -s -o /dev/null", against curl reading the same file
//     through file:// (goal at most 1.5x); PeakGrowthMiB is how far this
//     process's peak resident size rose while serving (the file is streamed,
//     so it stays flat);
//   - 10 PUTs of 10 MiB each on one kept-alive connection from one curl run
//     (curl's start is shared by them), against nginx taking the same PUTs
//     with its WebDAV module (goal at most 1.5x): nginx writes each body to
//     one file on /dev/shm (in memory, as ours keeps it), our handler answers
//     201 once the engine has handed it the whole body. PeakGrowthMiB as
//     above; nginx's PeakMiB is its whole peak resident size;
//   - 1,000 GETs of a small page on one kept-alive connection from one curl
//     run, against nginx answering the same text;
//   - the load test's traffic (tests/support/http_load.py: 16 clients x 50
//     requests, kept-alive and new connections, bodies up to 1 MB, some gzip),
//     timed alone, without a peer to rank against: the clients are Python
//     threads that check every answer, so much of the time is theirs.
// nginx runs on loopback from a configuration of its own in a scratch folder,
// as one process (no master, so no worker changes user); without nginx its
// cases are skipped with a message. The page cache is warm; the sources are
// found through KX_SOURCE_DIR or from this program's place in the build tree.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRatio.h"
#include "environment/kxNet.h"
#include "platform/http/HttpServer.h"
#include "tests/support/HttpLoadEcho.h"

namespace {

constexpr size_t kBytes = 100u * 1000 * 1000;
constexpr size_t kPutBytes = size_t{10} << 20;
constexpr int kPuts = 10;
constexpr int kGets = 1000;
constexpr const char* kSmallPage = "a small page\n";

std::string SourceDir() {
  if (const char* given = std::getenv("KX_SOURCE_DIR")) return given;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().parent_path().string();
}

std::string BigFileName() { return kx::bench::ScratchName("bench_http_server") + ".bin"; }
std::string PutFileName() { return kx::bench::ScratchName("bench_http_server") + ".put"; }

// Path, written with Bytes pseudo-random bytes.
std::string Written(const std::string& Path, size_t Bytes) {
  std::ofstream(Path, std::ios::binary) << kx::bench::PseudoRandomBytes(Bytes);
  return Path;
}

const std::string& BigFile() {
  static const std::string path = Written(BigFileName(), kBytes);
  return path;
}

const std::string& PutFile() {
  static const std::string path = Written(PutFileName(), kPutBytes);
  return path;
}

void Handle(TIdContext& Context, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo& Out) {
  if (In.Document == "/file") {
    TkxIndy::SetHTTPResponse(In, Out, Context, ToUtf16(BigFile()), 0);
  } else if (In.Command == "PUT") {
    const bool whole = In.PostStream && In.PostStream->size() == kPutBytes;
    TkxIndy::SetHTTPResponse(Out, whole ? 201 : 400, "", u"", u"", false, 0);
  } else if (In.Document == "/small") {
    TkxIndy::SetHTTPResponse(Out, 200, kSmallPage, u"text/plain", u"", false, 0);
  } else {
    kx::testing::HttpLoadEcho(Context, In, Out);
  }
}

kx::platform::http::HttpServer& Server() {
  static const std::unique_ptr<kx::platform::http::HttpServer> server = [] {
    auto s = std::make_unique<kx::platform::http::HttpServer>();
    s->Bindings = {{"127.0.0.1", Id_IPv4, 0}};
    s->OnCommand = Handle;
    s->SetActive(true);
    return s;
  }();
  return *server;
}

std::string Url(int Port, const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Port) + Path; }
std::string Url(const std::string& Path) { return Url(Server().BoundPort(), Path); }

// nginx as a child process on a free loopback port, from a configuration in
// a scratch folder of its own (on /dev/shm where there is one); stopped and
// its folder removed by Stop, or killed when this program dies.
class Nginx {
 public:
  // False, with the reason in Why, when nginx is missing or does not start.
  bool Start() {
    std::string program;
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"})
      if (::access((std::string(dir) + "/nginx").c_str(), X_OK) == 0) {
        program = std::string(dir) + "/nginx";
        break;
      }
    if (program.empty()) return Fail("nginx is not installed (scripts/setup installs it)");
    folder_ = std::filesystem::is_directory("/dev/shm")
                  ? "/dev/shm/bench_http_server." + std::to_string(::getpid())
                  : kx::bench::ScratchName("bench_http_server") + ".nginx";
    std::filesystem::create_directories(folder_ + "/www/put");
    std::filesystem::create_directories(folder_ + "/temp");
    port_ = FreePort();
    std::ofstream(folder_ + "/nginx.conf") << Config();
    std::vector<std::string> args = {program, "-p", folder_ + "/", "-c", folder_ + "/nginx.conf",
                                     "-e", folder_ + "/error.log"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) return Fail("cannot start nginx");
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return Fail("nginx did not start: " + ErrorLog());
      }
      if (Accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Fail("nginx does not accept connections: " + ErrorLog());
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  const std::string& Why() const { return why_; }
  pid_t Pid() const { return pid_; }

 private:
  bool Fail(std::string Why) {
    why_ = std::move(Why);
    Stop();
    return false;
  }

  std::string Config() const {
    std::ostringstream c;
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << folder_ << "/nginx.pid;\n"
      << "error_log " << folder_ << "/error.log warn;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n"
      << "  access_log off;\n"
      << "  keepalive_requests 100000;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      c << "  " << temp << "_temp_path " << folder_ << "/temp/" << temp << ";\n";
    c << "  server {\n"
      << "    listen 127.0.0.1:" << port_ << ";\n"
      << "    location = /small { default_type text/plain; return 200 \"" << kSmallPage << "\"; }\n"
      << "    location /put/ {\n"
      << "      root " << folder_ << "/www;\n"
      << "      dav_methods PUT;\n"
      << "      client_max_body_size 64m;\n"
      << "      client_body_buffer_size 1m;\n"
      << "    }\n"
      << "  }\n"
      << "}\n";
    return c.str();
  }

  std::string ErrorLog() const {
    const std::string text = kx::bench::ReadWholeFile(folder_ + "/error.log");
    return text.empty() ? "no error log" : text;
  }

  static sockaddr_in Loopback(int Port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    return a;
  }

  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port_);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string folder_;
  std::string why_;
};

Nginx& Peer() {
  static Nginx nginx;
  return nginx;
}

// Skips the benchmark with the reason when nginx is not running.
bool PeerMissing(benchmark::State& state) {
  if (Peer().Running()) return false;
  state.SkipWithError(("no nginx: " + Peer().Why()).c_str());
  return true;
}

// One curl run: kPuts PUTs of the file to one name on one connection; curl
// fails on an answer other than 2xx.
std::string PutCommand(int Port) {
  return "curl -sS -f -T '" + PutFile() + "' '" + Url(Port, "/put/body?n=[1-" + std::to_string(kPuts) + "]") +
         "' > /dev/null";
}

// One curl run: kGets GETs of the small page on one connection.
std::string GetCommand(int Port) {
  return "curl -sS -f '" + Url(Port, "/small?n=[1-" + std::to_string(kGets) + "]") + "' > /dev/null";
}

void Run(benchmark::State& state, const std::string& Command) {
  if (std::system(Command.c_str()) != 0) state.SkipWithError("curl failed");
}

void BM_ServeFile(benchmark::State& state) {
  const std::string cmd = "curl -sS -o /dev/null '" + Url("/file") + "'";
  int64_t peakGrowth = 0;
  for (auto _ : state) {
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    kx::bench::ResetPeak();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    peakGrowth = std::max(peakGrowth, kx::bench::StatusKiB("VmHWM") - before);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
  state.counters["PeakGrowthMiB"] = static_cast<double>(peakGrowth) / 1024.0;
}
BENCHMARK(BM_ServeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlFile(benchmark::State& state) {
  const std::string cmd = "curl -sS -o /dev/null 'file://" + BigFile() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}
BENCHMARK(BM_CurlFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PutOurServer(benchmark::State& state) {
  const std::string cmd = PutCommand(Server().BoundPort());
  int64_t peakGrowth = 0;
  for (auto _ : state) {
    const int64_t before = kx::bench::StatusKiB("VmRSS");
    kx::bench::ResetPeak();
    Run(state, cmd);
    peakGrowth = std::max(peakGrowth, kx::bench::StatusKiB("VmHWM") - before);
  }
  state.SetBytesProcessed(state.iterations() * kPuts * int64_t(kPutBytes));
  state.counters["PeakGrowthMiB"] = static_cast<double>(peakGrowth) / 1024.0;
}
BENCHMARK(BM_PutOurServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PutNginx(benchmark::State& state) {
  if (PeerMissing(state)) return;
  const std::string cmd = PutCommand(Peer().Port());
  int64_t peak = 0;
  for (auto _ : state) {
    kx::bench::ResetPeak(Peer().Pid());
    Run(state, cmd);
    peak = std::max(peak, kx::bench::StatusKiB("VmHWM", Peer().Pid()));
  }
  state.SetBytesProcessed(state.iterations() * kPuts * int64_t(kPutBytes));
  state.counters["PeakMiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_PutNginx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetOurServer(benchmark::State& state) {
  const std::string cmd = GetCommand(Server().BoundPort());
  for (auto _ : state) Run(state, cmd);
  state.SetItemsProcessed(state.iterations() * kGets);
}
BENCHMARK(BM_GetOurServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetNginx(benchmark::State& state) {
  if (PeerMissing(state)) return;
  const std::string cmd = GetCommand(Peer().Port());
  for (auto _ : state) Run(state, cmd);
  state.SetItemsProcessed(state.iterations() * kGets);
}
BENCHMARK(BM_GetNginx)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string LoadCommand(const std::string& Where) {
  return "python3 '" + SourceDir() + "/tests/support/http_load.py' " + Where + " 16 50 --deadline 300 > /dev/null";
}

void BM_LoadOurServer(benchmark::State& state) {
  const std::string cmd = LoadCommand(std::to_string(Server().BoundPort()));
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("answers were lost or wrong");
  state.SetItemsProcessed(state.iterations() * 16 * 50);
}
BENCHMARK(BM_LoadOurServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const int code = kx::bench::RunWithRatios(
      argc, argv,
      {{"BM_ServeFile", "BM_CurlFile", "curl file:// (the file without a server)"},
       {"BM_PutOurServer", "BM_PutNginx", "nginx, WebDAV PUT to /dev/shm"},
       {"BM_GetOurServer", "BM_GetNginx", "nginx"}},
      [] {
        BigFile();  // made before any figure is taken
        PutFile();
        if (!Peer().Start())
          std::fprintf(stderr, "bench_http_server: skipping the nginx cases: %s\n", Peer().Why().c_str());
        return Server().Active() ? 0 : 2;
      });
  Peer().Stop();
  std::filesystem::remove(BigFileName());
  std::filesystem::remove(PutFileName());
  return code;
}
