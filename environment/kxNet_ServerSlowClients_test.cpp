// The HTTP server against clients that take their replies slowly or not at
// all, over TCP and TLS: one that reads steadily gets its whole reply
// however slowly; one that never reads is cut off after WriteTimeOut, and
// the thread and memory of its reply come back. Every wait is bounded far
// above its normal time; nothing here measures speed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "platform/http/HttpServer.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHttp.h"
#include "tests/support/SlowHttpClient.h"
#include "tests/support/WaitUntil.h"

namespace {

using kx::testing::OwnThreads;
using kx::testing::StatusKiB;
using kx::testing::SlowHttpClient;
using kx::testing::WaitUntil;

// How long a test waits for what it expects to happen.
constexpr int kWait = 60000;

// "/big/N" answers N MiB.
void BigReply(TIdContext&, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo& Out) {
  if (In.Document.rfind("/big/", 0) == 0)
    TkxIndy::SetHTTPResponse(Out, 200, std::string(std::stoul(In.Document.substr(5)) << 20, 'b'),
                             u"application/octet-stream", u"", false, 0);
}

// A server of BigReply with that WriteTimeOut, over TLS when asked.
class Served : public kx::testing::ServedHttp {
 public:
  Served(bool Tls, uint32_t WriteTimeOut)
      : ServedHttp(BigReply, [&](HttpServer& h) {
          h.WriteTimeOut = WriteTimeOut;
          if (Tls) h.Tls = kx::testing::TestServerTls();
        }) {}
};

std::string StatusLine(const std::string& Reply) { return Reply.substr(0, Reply.find("\r\n")); }

// Clients that read steadily get their whole reply, however slowly, as long
// as 1 KiB leaves the server's send queue in each WriteTimeOut window; over
// TLS alike. The queue holds far more than such a client takes in a window,
// so room in it comes too late to measure the client's progress. Two kinds
// of client, two of each at once, with WriteTimeOut cut to 750 ms and their
// pace scaled with it: a 64 KiB receive buffer read 16 KiB every 50 ms (as
// 16 KiB every 2 s against 30 s), and the system's default buffer read
// 64 KiB every 62 ms (as every 250 ms against 3 s); and curl holding back
// with a rate limit through a buffer of its own size. The reply is larger
// than the send queue grows under the system's default limits (4 MiB).
TEST(ServerLimits, ClientsThatReadSteadilyGetTheWholeReply) {
  struct Case {
    const char* what;
    int rcvBuf;  // 0: the system's default
    size_t piece;
    int pauseMs;
  };
  const Case cases[] = {
      {"a 64 KiB buffer read 16 KiB every 50 ms", 64 << 10, 16 << 10, 50},
      {"the default buffer read 64 KiB every 62 ms", 0, 64 << 10, 62},
  };
  constexpr size_t kMiB = 5;
  const std::string big = "GET /big/" + std::to_string(kMiB) + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  const bool curl = kx::testing::ToolInstalled("curl");
  std::vector<std::unique_ptr<Served>> servers;
  std::vector<std::thread> clients;
  std::string got[2][2][2];  // TLS, case, client
  std::string curled[2];
  for (const bool tls : {false, true}) {
    servers.push_back(std::make_unique<Served>(tls, 750));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 2; ++i)
        clients.emplace_back([&, tls, c, i, port = servers.back()->Port()] {
          try {
            SlowHttpClient client(port, tls, cases[c].rcvBuf);
            client.Send(big);
            got[tls][c][i] = client.ReadPaced(cases[c].piece, cases[c].pauseMs);
          } catch (const std::exception& e) {
            got[tls][c][i] = e.what();
          }
        });
    if (curl)
      clients.emplace_back([&, tls, url = servers.back()->Url("/big/" + std::to_string(kMiB), tls)] {
        curled[tls] = kx::testing::RunBounded({"curl", "-sS", "-k", "--limit-rate", "400k", "--max-time", "120", "-o",
                                               "/dev/null", "-w", "%{http_code} %{size_download}", url},
                                              180000)
                          .Output;
      });
  }
  for (std::thread& t : clients) t.join();
  for (const bool tls : {false, true}) {
    const char* over = tls ? "TLS, " : "TCP, ";
    for (int c = 0; c < 2; ++c) {
      for (const std::string& reply : got[tls][c]) {
        EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK") << over << cases[c].what;
        EXPECT_EQ(reply.size() - (reply.find("\r\n\r\n") + 4), kMiB << 20)
            << over << cases[c].what << ": " << reply.size() << " bytes";
      }
    }
    if (curl) { EXPECT_EQ(curled[tls], "200 " + std::to_string(kMiB << 20)) << over << "curl --limit-rate"; }
    EXPECT_EQ(servers[tls]->Errors(), std::vector<std::string>{}) << over;
  }
}

// Clients that ask for a large reply and never read it hold its memory and
// a thread only until WriteTimeOut: then each is cut off, and the memory of
// all their replies comes back; over TLS alike.
TEST(ServerLoad, ClientsThatNeverReadAreFreedAfterWriteTimeOut) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kClients = 6;
  constexpr bool kMeasured = false;  // a sanitizer build keeps what is freed: its memory is not the server's
#else
  constexpr int kClients = 20;
  constexpr bool kMeasured = true;
#endif
  constexpr size_t kReply = size_t{16} << 20;
  // Blocks as large as a reply come from the system and go back to it when
  // freed. Left to itself the allocator raises that threshold once such a
  // block is freed and keeps later ones in its heaps, whose memory it does
  // not give back: what stays would then depend on the order in which the
  // threads ran.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "TCP");
    const int threadsBefore = OwnThreads();
    Served server(tls, 1000);
    const int64_t rssBefore = StatusKiB("VmRSS:");
    {
      std::vector<std::unique_ptr<SlowHttpClient>> clients;
      const std::string get = "GET /big/" + std::to_string(kReply >> 20) + " HTTP/1.1\r\nHost: h\r\n\r\n";
      for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<SlowHttpClient>(server.Port(), tls));
        clients.back()->Send(get);
      }
      const auto sent = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const int64_t rssHeld = StatusKiB("VmRSS:");
      EXPECT_TRUE(WaitUntil([&] { return server.Errors().size() >= kClients; }, kWait));
      const auto cut = std::chrono::steady_clock::now();
      const auto errors = server.Errors();
      EXPECT_EQ(errors.size(), size_t{kClients});
      for (const std::string& e : errors) EXPECT_NE(e.find("WriteTimeOut"), std::string::npos) << e;
      EXPECT_TRUE(WaitUntil([&] { return OwnThreads() <= threadsBefore + 1; }, kWait));  // + the accepting thread
      const int64_t rssAfter = StatusKiB("VmRSS:");
      std::printf("%s: %d clients of a %zu MiB reply cut within %lld ms: %lld KiB resident before, %lld KiB held, "
                  "%lld KiB after\n",
                  tls ? "TLS" : "TCP", kClients, kReply >> 20,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cut - sent).count()),
                  static_cast<long long>(rssBefore), static_cast<long long>(rssHeld),
                  static_cast<long long>(rssAfter));
      if (kMeasured) { EXPECT_LT(rssAfter - rssBefore, 8 << 10) << "the replies' memory did not come back"; }
    }
    server.Stop();
  }
}

}  // namespace
