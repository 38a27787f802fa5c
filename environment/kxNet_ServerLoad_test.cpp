// The HTTP server under load: a python3 script with many parallel clients
// (new and kept-alive connections, bodies up to 1 MB, some gzip) checks that
// no answer is lost or wrong; idle and slow clients by the thousand take
// nothing from the others. Counts are bounded, and smaller under the
// sanitizers where that matters; every wait is bounded far above its normal
// time, and nothing here measures speed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "platform/http/HttpServer.h"
#include "platform/net/TcpClient.h"
#include "tests/support/HttpLoadEcho.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/Process.h"

namespace {

using kx::testing::OwnDescriptors;
using kx::testing::OwnThreads;
using kx::testing::StatusKiB;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kClients = 16, kRequests = 25;
#else
constexpr int kClients = 64, kRequests = 100;
#endif

std::string Script() { return std::string(std::getenv("KX_SOURCE_DIR")) + "/tests/support/http_load.py"; }

// How long a test waits for a reply or a close it expects: far above its
// normal time (a server that has 2,000 threads to start first may take
// tens of seconds on a busy machine).
constexpr int kWait = 120000;

TEST(ServerLoad, NoAnswerIsLostOrWrongAndEverythingIsGivenBack) {
  if (!kx::testing::ToolInstalled("python3")) GTEST_SKIP() << "python3 is not there";
  const int threadsBefore = OwnThreads();
  const int descriptorsBefore = OwnDescriptors();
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
    EXPECT_EQ(OwnThreads(), threadsBefore);
  }
  EXPECT_EQ(OwnDescriptors(), descriptorsBefore);
}

TEST(ServerLoad, ASmallConnectionLimitRefusesWith503) {
  if (!kx::testing::ToolInstalled("python3")) GTEST_SKIP() << "python3 is not there";
  TkxClassFactory factory;
  factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
  factory.HttpServerOptions.MaxConnections = 3;
  auto server = factory.CreateHttpServer(0, false);
  server->OnCommand = kx::testing::HttpLoadEcho;
  server->SetActive(true);
  const auto r = kx::testing::RunBounded({"python3", Script(), std::to_string(server->BoundPort()), "16", "20",
                                          "--refusals", "--deadline", "240"},
                                         300000);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const size_t refused = r.Output.find("refused=");
  ASSERT_NE(refused, std::string::npos) << r.Output;
  EXPECT_GT(std::stoi(r.Output.substr(refused + 8)), 0) << r.Output;
}

// ---- idle and slow clients ---------------------------------------------------------------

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
// reply) and 1,000 slow ones (a header trickled a byte at a time) take
// nothing from the others: while they hold a thread each, other clients are
// served; the time-outs close every such connection (the slow ones with
// 408, the idle ones without a word); and a second round leaves the memory
// where the first did. The two are shown apart, so that neither depends on
// how fast the machine connects them all: the clients hold their threads on
// a server without time-outs, and meet the time-outs on one with them. Each
// client sends its first bytes as soon as it is connected.
TEST(ServerLoad, IdleAndSlowClientsShutNoOneOutAndLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kIdle = 250, kSlow = 250, kOthers = 20;
  constexpr bool kMeasured = false;  // a sanitizer build keeps what is freed: its memory is not the server's
#else
  constexpr int kIdle = 1000, kSlow = 1000, kOthers = 20;
  constexpr bool kMeasured = true;
#endif
  constexpr uint32_t kTimeOut = 3000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t need = 3 * (kIdle + kSlow) + 256;
  if (files.rlim_cur < need) {
    if (files.rlim_max < need) GTEST_SKIP() << "needs " << need << " open files, the limit is " << files.rlim_max;
    files.rlim_cur = need;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) GTEST_SKIP() << "cannot raise the open-file limit to " << need;
  }
  const int threadsBefore = OwnThreads();
  TkxClassFactory factory;
  factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
  auto serve = [&](uint32_t TimeOut) {
    auto server = factory.CreateHttpServer(0, false);
    server->OnCommand = kx::testing::HttpLoadEcho;
    server->HeaderReadTimeOut = TimeOut;
    server->KeepAliveTimeOut = TimeOut;
    server->SetActive(true);
    return server;
  };
  const auto patient = serve(0), timed = serve(kTimeOut);
  const std::string get = "GET /load HTTP/1.1\r\nHost: h\r\nX-Id: 1\r\n\r\n";
  const std::string trickle = "GET /slow HTTP/1.1\r\nHost: h\r\n" + std::string(1000, 'x');
  auto kept = [](int I) { return I < kIdle && I % 2 == 0; };  // idle after one request
  auto slow = [](int I) { return I >= kIdle; };
  using kx::platform::net::TcpClient;
  auto connect = [&](int Port) {
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < kIdle + kSlow; ++i) {
      clients.push_back(std::make_unique<TcpClient>());
      clients.back()->Connect("127.0.0.1", Port, true, kWait);
      if (kept(i)) clients.back()->Send(get.data(), get.size());
      if (slow(i)) clients.back()->Send(trickle.data(), 1);
    }
    return clients;
  };

  int64_t rssAfter[2] = {};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> got(kIdle + kSlow);

    // Others are served while all of them hold their threads.
    auto clients = connect(patient->BoundPort());
    int served = 0;
    for (int i = 0; i < kOthers; ++i) {
      TcpClient c;
      c.Connect("127.0.0.1", patient->BoundPort(), true, kWait);
      const std::string request = "GET /other HTTP/1.1\r\nHost: h\r\nX-Id: o\r\nConnection: close\r\n\r\n";
      c.Send(request.data(), request.size());
      std::string reply;
      while (!Closed(c, reply) && c.WaitForData(kWait)) {
      }
      served += reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
    }
    EXPECT_EQ(served, kOthers);
    const int64_t rssLoaded = StatusKiB("VmRSS:");
    const int threadsLoaded = OwnThreads();
    EXPECT_GE(threadsLoaded, threadsBefore + kIdle + kSlow);  // the others came after all of them
    int open = 0;
    for (int i = 0; i < kIdle + kSlow; ++i) open += !Closed(*clients[i], got[i]);
    EXPECT_EQ(open, kIdle + kSlow);
    clients.clear();

    // The time-outs end every one: the slow ones go on until the server
    // ends them.
    got.assign(kIdle + kSlow, "");
    clients = connect(timed->BoundPort());
    std::vector<bool> closed(kIdle + kSlow, false);
    open = kIdle + kSlow;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeOut + kWait);
    for (size_t step = 1; open > 0 && std::chrono::steady_clock::now() < end; ++step) {
      for (int i = 0; i < kIdle + kSlow; ++i) {
        if (closed[i]) continue;
        if (Closed(*clients[i], got[i])) {
          closed[i] = true;
          --open;
        } else if (slow(i) && got[i].empty() && step < trickle.size()) {
          try {
            clients[i]->Send(&trickle[step], 1);
          } catch (const ESocketError&) {
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(open, 0);
    int answered = 0, timedOut = 0, silent = 0;
    for (int i = 0; i < kIdle + kSlow; ++i) {
      if (kept(i)) {
        answered += got[i].rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && got[i].find("HTTP/1.1 ", 1) == std::string::npos &&
                    got[i].size() > 7 && got[i].compare(got[i].size() - 7, 7, ";len=0;") == 0;
      } else if (slow(i)) {
        timedOut += got[i].rfind("HTTP/1.1 408 Request Timeout\r\n", 0) == 0;
      } else {
        silent += got[i].empty();
      }
    }
    EXPECT_EQ(answered, kIdle / 2);
    EXPECT_EQ(silent, kIdle / 2);
    EXPECT_EQ(timedOut, kSlow);
    clients.clear();

    // Their threads end (a 408 drains its connection for up to 2 s).
    for (int i = 0; i < kWait / 100 && OwnThreads() > threadsBefore + 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(OwnThreads(), threadsBefore + 2);  // + the accepting threads
    rssAfter[round] = StatusKiB("VmRSS:");
    std::printf("round %d: %d threads and %lld KiB resident under load, %lld KiB after, peak %lld KiB\n", round + 1,
                threadsLoaded, static_cast<long long>(rssLoaded), static_cast<long long>(rssAfter[round]),
                static_cast<long long>(StatusKiB("VmHWM:")));
  }
  if (kMeasured) { EXPECT_LT(rssAfter[1] - rssAfter[0], 16 << 10) << "memory grew from one round to the next"; }
}

}  // namespace
