// The HTTP server under load: a python3 script with many parallel clients
// (new and kept-alive connections, bodies up to 1 MB, some gzip) checks that
// no answer is lost or wrong; idle and slow clients by the thousand take
// nothing from the others. Counts are bounded, and smaller under the
// sanitizers where that matters; nothing here measures speed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "platform/http/HttpServer.h"
#include "platform/net/TcpClient.h"
#include "tests/support/HttpLoadEcho.h"
#include "tests/support/Process.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kClients = 16, kRequests = 25;
#else
constexpr int kClients = 64, kRequests = 100;
#endif

int Entries(const char* Folder) {
  DIR* d = ::opendir(Folder);
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

std::string Script() { return std::string(std::getenv("KX_SOURCE_DIR")) + "/tests/support/http_load.py"; }

TEST(ServerLoad, NoAnswerIsLostOrWrongAndEverythingIsGivenBack) {
  if (kx::testing::RunBounded({"python3", "--version"}, 10000).ExitCode != 0) GTEST_SKIP() << "python3 is not there";
  const int threadsBefore = Entries("/proc/self/task");
  const int descriptorsBefore = Entries("/proc/self/fd");
  {
    TkxClassFactory factory;
    factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
    auto server = factory.CreateHttpServer(0, false);
    server->OnCommand = kx::testing::HttpLoadEcho;
    server->SetActive(true);
    const auto r = kx::testing::RunBounded({"python3", Script(), std::to_string(server->BoundPort()),
                                            std::to_string(kClients), std::to_string(kRequests), "--deadline", "240"},
                                           300000);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.rfind("ok=" + std::to_string(kClients * kRequests) + " refused=0 errors=0", 0), 0u) << r.Output;
    server->SetActive(false);
    EXPECT_EQ(Entries("/proc/self/task"), threadsBefore);
  }
  EXPECT_EQ(Entries("/proc/self/fd"), descriptorsBefore);
}

TEST(ServerLoad, ASmallConnectionLimitRefusesWith503) {
  if (kx::testing::RunBounded({"python3", "--version"}, 10000).ExitCode != 0) GTEST_SKIP() << "python3 is not there";
  TkxClassFactory factory;
  factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
  factory.HttpServerOptions.MaxConnections = 3;
  auto server = factory.CreateHttpServer(0, false);
  server->OnCommand = kx::testing::HttpLoadEcho;
  server->SetActive(true);
  const auto r = kx::testing::RunBounded({"python3", Script(), std::to_string(server->BoundPort()), "16", "20",
                                          "--refusals", "--deadline", "120"},
                                         180000);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const size_t refused = r.Output.find("refused=");
  ASSERT_NE(refused, std::string::npos) << r.Output;
  EXPECT_GT(std::stoi(r.Output.substr(refused + 8)), 0) << r.Output;
}

// ---- idle and slow clients ---------------------------------------------------------------

int64_t StatusKiB(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(Key, 0) == 0) return std::stoll(line.substr(Key.size()));
  return -1;
}

bool Closed(kx::platform::net::TcpClient& C, std::string& Got) {
  char buffer[4096];
  while (C.WaitForData(0)) {
    size_t n = 0;
    try {
      n = C.Receive(buffer, sizeof buffer);
    } catch (const ESocketError&) {
      return true;
    }
    if (n == 0) return true;
    Got.append(buffer, n);
  }
  return false;
}

// 1,000 idle clients (connected without a word, or silent after a kept-alive
// reply) and 1,000 slow ones (a header trickled a byte at a time) hold a
// thread each until their time-out: other clients are served meanwhile,
// every such connection is closed, and a second round leaves the memory
// where the first did.
TEST(ServerLoad, IdleAndSlowClientsShutNoOneOutAndLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kIdle = 250, kSlow = 250, kOthers = 20;
  constexpr bool kMeasured = false;  // a sanitizer build keeps what is freed: its memory is not the server's
#else
  constexpr int kIdle = 1000, kSlow = 1000, kOthers = 20;
  constexpr bool kMeasured = true;
#endif
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t need = 3 * (kIdle + kSlow) + 256;
  if (files.rlim_cur < need) {
    if (files.rlim_max < need) GTEST_SKIP() << "needs " << need << " open files, the limit is " << files.rlim_max;
    files.rlim_cur = need;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) GTEST_SKIP() << "cannot raise the open-file limit to " << need;
  }
  const int threadsBefore = Entries("/proc/self/task");
  TkxClassFactory factory;
  factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
  auto server = factory.CreateHttpServer(0, false);
  server->OnCommand = kx::testing::HttpLoadEcho;
  server->HeaderReadTimeOut = 3000;
  server->KeepAliveTimeOut = 3000;
  server->SetActive(true);
  const int port = server->BoundPort();
  const std::string get = "GET /load HTTP/1.1\r\nHost: h\r\nX-Id: 1\r\n\r\n";

  int64_t rssAfter[2] = {};
  for (int round = 0; round < 2; ++round) {
    using kx::platform::net::TcpClient;
    std::vector<std::unique_ptr<TcpClient>> idle, slow;
    std::vector<std::string> got(kIdle + kSlow);
    for (int i = 0; i < kIdle + kSlow; ++i) {
      auto c = std::make_unique<TcpClient>();
      c->Connect("127.0.0.1", port, true, 5000);
      (i < kIdle ? idle : slow).push_back(std::move(c));
    }
    for (int i = 0; i < kIdle; i += 2) {  // every other idle client: one request first
      idle[i]->Send(get.data(), get.size());
      while (got[i].find(";md5=") == std::string::npos && idle[i]->WaitForData(5000)) {
        char buffer[4096];
        const size_t n = idle[i]->Receive(buffer, sizeof buffer);
        if (n == 0) break;
        got[i].append(buffer, n);
      }
      ASSERT_EQ(got[i].rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got[i];
      got[i].clear();
    }
    const int64_t rssLoaded = StatusKiB("VmRSS:");
    const int threadsLoaded = Entries("/proc/self/task");

    // Others are served while all of them hold their threads.
    int served = 0;
    for (int i = 0; i < kOthers; ++i) {
      TcpClient c;
      c.Connect("127.0.0.1", port, true, 5000);
      const std::string request = "GET /other HTTP/1.1\r\nHost: h\r\nX-Id: o\r\nConnection: close\r\n\r\n";
      c.Send(request.data(), request.size());
      std::string reply;
      while (!Closed(c, reply) && c.WaitForData(5000)) {
      }
      served += reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
    }
    EXPECT_EQ(served, kOthers);
    std::vector<bool> closed(kIdle + kSlow, false);
    int open = kIdle + kSlow;
    for (int i = 0; i < kIdle + kSlow; ++i) {
      closed[i] = Closed(i < kIdle ? *idle[i] : *slow[i - kIdle], got[i]);
      open -= closed[i];
    }
    ASSERT_EQ(open, kIdle + kSlow) << "the time-outs came before the others were served";

    // The slow ones go on until the server ends them; every connection ends.
    const std::string trickle = "GET /slow HTTP/1.1\r\nHost: h\r\n" + std::string(1000, 'x');
    for (size_t step = 0; open > 0 && step < trickle.size(); ++step) {
      for (int i = 0; i < kIdle + kSlow; ++i) {
        if (closed[i]) continue;
        TcpClient& c = i < kIdle ? *idle[i] : *slow[i - kIdle];
        if (Closed(c, got[i])) {
          closed[i] = true;
          --open;
        } else if (i >= kIdle && got[i].empty()) {
          try {
            c.Send(&trickle[step], 1);
          } catch (const ESocketError&) {
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(open, 0);
    int timedOut = 0, silent = 0;
    for (int i = 0; i < kIdle + kSlow; ++i) {
      timedOut += got[i].rfind("HTTP/1.1 408 Request Timeout\r\n", 0) == 0;
      silent += got[i].empty();
    }
    EXPECT_EQ(timedOut, kSlow);
    EXPECT_EQ(silent, kIdle);
    idle.clear();
    slow.clear();

    // Their threads end (a 408 drains its connection for up to 2 s).
    for (int i = 0; i < 100 && Entries("/proc/self/task") > threadsBefore + 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(Entries("/proc/self/task"), threadsBefore + 2);  // + the accepting thread
    rssAfter[round] = StatusKiB("VmRSS:");
    std::printf("round %d: %d threads and %lld KiB resident under load, %lld KiB after, peak %lld KiB\n", round + 1,
                threadsLoaded, static_cast<long long>(rssLoaded), static_cast<long long>(rssAfter[round]),
                static_cast<long long>(StatusKiB("VmHWM:")));
  }
  if (kMeasured) { EXPECT_LT(rssAfter[1] - rssAfter[0], 16 << 10) << "memory grew from one round to the next"; }
  server->SetActive(false);
}

// Clients that ask for a large reply and never read it hold its memory and
// a thread only until WriteTimeOut: then each is cut off, and the memory of
// all their replies comes back.
TEST(ServerLoad, ClientsThatNeverReadAreFreedAfterWriteTimeOut) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kClients = 6;
  constexpr bool kMeasured = false;  // a sanitizer build keeps what is freed: its memory is not the server's
#else
  constexpr int kClients = 20;
  constexpr bool kMeasured = true;
#endif
  constexpr size_t kReply = size_t{16} << 20;
  std::atomic<int> cut{0};
  const int threadsBefore = Entries("/proc/self/task");
  TkxClassFactory factory;
  factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
  auto server = factory.CreateHttpServer(0, false);
  server->OnCommand = [&](TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& Out) {
    TkxIndy::SetHTTPResponse(Out, 200, std::string(kReply, 'r'), u"application/octet-stream", u"", false, 0);
  };
  server->OnError = [&](const std::string& Text) { cut += Text.find("WriteTimeOut") != std::string::npos; };
  server->WriteTimeOut = 1000;
  server->SetActive(true);
  const int64_t rssBefore = StatusKiB("VmRSS:");
  {
    std::vector<std::unique_ptr<kx::platform::net::TcpClient>> clients;
    const std::string get = "GET /large HTTP/1.1\r\nHost: h\r\n\r\n";
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<kx::platform::net::TcpClient>());
      clients.back()->Connect("127.0.0.1", server->BoundPort(), true, 5000);
      clients.back()->Send(get.data(), get.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t rssHeld = StatusKiB("VmRSS:");
    for (int i = 0; i < 200 && cut < kClients; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cut, kClients);
    for (int i = 0; i < 100 && Entries("/proc/self/task") > threadsBefore + 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(Entries("/proc/self/task"), threadsBefore + 1);  // + the accepting thread
    const int64_t rssAfter = StatusKiB("VmRSS:");
    std::printf("%d clients of a %zu MiB reply: %lld KiB resident before, %lld KiB held, %lld KiB after\n", kClients,
                kReply >> 20, static_cast<long long>(rssBefore), static_cast<long long>(rssHeld),
                static_cast<long long>(rssAfter));
    if (kMeasured) { EXPECT_LT(rssAfter - rssBefore, 8 << 10) << "the replies' memory did not come back"; }
  }
  server->SetActive(false);
}

}  // namespace
