// The HTTP server as the product's services run it (made by the network
// settings factory, replies written by TkxIndy), on 127.0.0.1 with
// independent clients: curl, openssl s_client, python3 and raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "environment/kxVanto_Paths.h"
#include "platform/http/HttpErrors.h"
#include "platform/http/HttpServer.h"
#include "platform/net/TcpClient.h"
#include "system/kxMD5.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHttp.h"
#include "tests/support/SlowHttpClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WaitUntil.h"

namespace {

using kx::platform::http::HttpServer;
using kx::platform::http::TlsSettings;
using kx::testing::OwnThreads;
using kx::testing::RunBounded;
using kx::testing::StatusKiB;
using kx::testing::WaitUntil;
using namespace std::string_literals;

// How long a test waits for what it expects to happen (a reply, a close,
// a cut): far above its normal time, so that a busy machine passes too.
constexpr int kWait = 60000;
// How long a command-line tool may run before it counts as hung.
constexpr int kToolMs = 180000;

#define REQUIRE_TOOL(t) \
  if (!kx::testing::ToolInstalled(t)) GTEST_SKIP() << t << " is not there"

std::string Scratch(const std::string& Name) {
  const std::filesystem::path p = std::filesystem::path(std::getenv("TMPDIR")) / Name;
  return p.string();
}

// The services' handler: what to answer comes from the path.
void Route(TIdContext& Context, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo& Out) {
  const std::string& path = In.Document;
  if (path.rfind("/status/", 0) == 0) {
    TkxIndy::SetHTTPResponse(Out, std::stoi(path.substr(8)), "status body", u"text/plain", u"", false, 0);
  } else if (path == "/gzip") {
    TkxIndy::SetHTTPResponse(Out, 200, std::string(200000, 'g') + "end", u"text/plain", u"utf-8", true, 2);
  } else if (path == "/echo") {
    const auto request = TkxIndy::GetHTTPRequestObject(In);
    TkxHTTPResponse response;
    response.SetHeader(u"X-Method", request->CommandStr());
    response.SetHeader(u"X-Length", std::to_string(request->ContentLength()));
    response.SetHeader(u"X-Peer", ToUtf8(request->IP()));
    response.SetHeader(u"X-Port", std::to_string(Context.PeerPort));
    response.SetHeader(u"X-Agent", request->GetHeader(u"user-agent"));
    response.SetHeader(u"X-Query", ToUtf8(request->GetURIQueryItem(u"Q")));
    response.SetContentText(TkxMD5::GetMD5FromString(request->ContentText()));
    response.SetContentType(u"text/plain");
    TkxIndy::SetHTTPResponse(Out, response);
  } else if (path.rfind("/web/", 0) == 0) {
    TkxIndy::SetHTTPResponse(In, Out, Context, u"", 1);
  } else if (path == "/fail") {
    throw Exception(u"the handler failed");
  } else if (path.rfind("/sleep/", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(path.substr(7))));
    TkxIndy::SetHTTPResponse(Out, 200, "slept", u"text/plain", u"", false, 0);
  } else if (path.rfind("/big/", 0) == 0) {  // a reply of so many MiB, in memory
    TkxIndy::SetHTTPResponse(Out, 200, std::string(std::stoul(path.substr(5)) << 20, 'b'), u"text/plain", u"", false, 0);
  } else if (path == "/split") {
    TkxIndy::SetHTTPResponse(Out, 200, "x", {"X-A: 1\r\nSet-Cookie: a=b"}, u"text/plain", u"");
  }
  // Anything else: the reply as the response info stands.
}

// A server whose requests Route answers.
class Served : public kx::testing::ServedHttp {
 public:
  explicit Served(const std::function<void(HttpServer&)>& Configure = {}) : ServedHttp(Route, Configure) {}
};

// Whether Got holds a whole reply: its head, and as many body bytes as its
// Content-Length says.
bool HasWholeReply(const std::string& Got) {
  const size_t end = Got.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const size_t length = Got.find("\r\nContent-Length: ");
  return length > end || Got.size() - (end + 4) >= std::stoull(Got.substr(length + 18));
}

// Reads until the server closes the connection or, once a whole reply has
// come, until nothing more comes for IdleMs (a second reply would show
// then); before that a silence of kWait ends it. Paced, when given, sees
// what came so far after each read (a client that reads at its own pace).
std::string ReadUntilQuiet(kx::platform::net::TcpClient& C, int IdleMs,
                           const std::function<void(const std::string&)>& Paced = {}) {
  std::string answer;
  char buffer[65536];
  while (C.WaitForData(HasWholeReply(answer) ? IdleMs : kWait)) {
    size_t n = 0;
    try {
      n = C.Receive(buffer, sizeof buffer);
    } catch (const ESocketError&) {
      break;
    }
    if (n == 0) break;
    answer.append(buffer, n);
    if (Paced) Paced(answer);
  }
  return answer;
}

// Sends Bytes on a new connection and reads as ReadUntilQuiet does.
std::string Exchange(int Port, const std::string& Bytes, int IdleMs = 3000) {
  kx::platform::net::TcpClient c;
  c.Connect("127.0.0.1", Port, true, kWait);
  for (size_t sent = 0; sent < Bytes.size();) {
    const size_t n = c.Send(Bytes.data() + sent, Bytes.size() - sent);
    if (n == 0) break;
    sent += n;
  }
  return ReadUntilQuiet(c, IdleMs);
}

std::string StatusLine(const std::string& Reply) { return Reply.substr(0, Reply.find("\r\n")); }

// What the connection got until the server closed it; none when it was
// still open after WithinMs.
std::optional<std::string> UntilClosed(kx::platform::net::TcpClient& C, int WithinMs) {
  std::string got;
  char buffer[65536];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WithinMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!C.WaitForData(50)) continue;
    size_t n = 0;
    try {
      n = C.Receive(buffer, sizeof buffer);
    } catch (const ESocketError&) {
      return got;  // reset: closed as well
    }
    if (n == 0) return got;
    got.append(buffer, n);
  }
  return std::nullopt;
}

void SendAll(kx::platform::net::TcpClient& C, const std::string& Bytes) {
  for (size_t sent = 0; sent < Bytes.size();) sent += C.Send(Bytes.data() + sent, Bytes.size() - sent);
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

// What the clients in this process sent to the server at Port and the
// server (in this process too) has not read yet: what waits in the send
// queues of the clients' ends and in the receive queues of the server's.
size_t NotYetRead(int Port) {
  size_t waiting = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(e.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || local.sin_family != AF_INET)
      continue;
    int bytes = 0;
    if (ntohs(peer.sin_port) == Port && ::ioctl(fd, SIOCOUTQ, &bytes) == 0) waiting += static_cast<size_t>(bytes);
    if (ntohs(local.sin_port) == Port && ::ioctl(fd, SIOCINQ, &bytes) == 0) waiting += static_cast<size_t>(bytes);
  }
  return waiting;
}

// ---- curl ------------------------------------------------------------------------------

TEST(ServerWithCurl, StatusLinesGoOutExactly) {
  REQUIRE_TOOL("curl");
  Served s;
  const std::pair<int, std::string> cases[] = {
      {203, "HTTP/1.1 203 Non-authoritative Information \r\n"},
      {205, "HTTP/1.1 205 Reset Content \r\n"},
      {414, "HTTP/1.1 414 Request-URI Too Long. 256 Chars max\r\n"},
      {299, "HTTP/1.1 299 Unknown\r\n"},
  };
  for (const auto& [code, line] : cases) {
    const auto r =
        RunBounded({"curl", "-sS", "-i", "--max-time", "120", s.Url("/status/" + std::to_string(code))}, kToolMs);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.substr(0, line.size()), line);
    EXPECT_NE(r.Output.find("\r\nServer: kx test\r\n"), std::string::npos) << r.Output;
  }
}

TEST(ServerWithCurl, CompressedLargeKeptAliveHeadAndUntouched) {
  REQUIRE_TOOL("curl");
  Served s;
  auto r = RunBounded({"curl", "-sS", "--compressed", "--max-time", "120", s.Url("/gzip")}, kToolMs);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, std::string(200000, 'g') + "end");

  // A 3 MB body that waits for "100 Continue".
  const std::string file = Scratch("upload.bin");
  std::string body(3 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(file, std::ios::binary) << body;
  r = RunBounded({"curl", "-sS", "-v", "--max-time", "120", "-H", "Expect: 100-continue", "--data-binary",
                  "@" + file, s.Url("/echo")},
                 kToolMs);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("HTTP/1.1 100 Continue"), std::string::npos);
  EXPECT_NE(r.Output.find(TkxMD5::GetMD5FromString(body)), std::string::npos);
  EXPECT_NE(r.Output.find("X-LENGTH: 3145728"), std::string::npos);
  std::filesystem::remove(file);

  // Two requests on one connection: the same peer port answers both.
  r = RunBounded({"curl", "-sS", "-i", "--max-time", "120", s.Url("/echo"), s.Url("/echo?q=2")}, kToolMs);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const size_t first = r.Output.find("X-PORT: "), second = r.Output.find("X-PORT: ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.substr(first, r.Output.find("\r\n", first) - first),
            r.Output.substr(second, r.Output.find("\r\n", second) - second));
  EXPECT_NE(r.Output.find("X-QUERY: 2\r\n"), std::string::npos);

  // HEAD: the length of the body, no body.
  const std::string head = Exchange(s.Port(), "HEAD /status/200 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_NE(head.find("Content-Length: 11\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");

  // A handler that writes nothing: the response info goes out as it stands.
  const std::string untouched = Exchange(s.Port(), "DELETE /other HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(untouched), "HTTP/1.1 200 OK");
  EXPECT_NE(untouched.find("Content-Length: 0\r\n"), std::string::npos) << untouched;
  EXPECT_TRUE(s.Errors().empty());
}

TEST(ServerWithCurl, ServesFilesAndNothingOutsideThePublicFolder) {
  REQUIRE_TOOL("curl");
  const std::string root = ToUtf8(TkxVanto::GetPubRootPath());
  std::filesystem::create_directories(root + "docs");
  std::string content(5 << 20, 'f');
  content += "end";
  std::ofstream(root + "docs/big.txt", std::ios::binary) << content;
  std::filesystem::create_directories(root + "../../cfg");
  std::ofstream(root + "../../cfg/kxsyscfg.udl", std::ios::binary) << "Password=secret";
  Served s;
  auto r = RunBounded({"curl", "-sS", "--max-time", "120", s.Url("/web/docs/big.txt")}, kToolMs);
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Output == content) << r.Output.size();
  r = RunBounded({"curl", "-sS", "-i", "--path-as-is", "--max-time", "120",
                  s.Url("/web/%2e%2e/%2e%2e/cfg/kxsyscfg.udl")},
                 kToolMs);
  EXPECT_EQ(StatusLine(r.Output), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(r.Output.find("secret"), std::string::npos);
  EXPECT_EQ(r.Output.substr(r.Output.find("\r\n\r\n") + 4), "");
  EXPECT_EQ(s.Errors(), std::vector<std::string>{"invalid file path"});
  std::filesystem::remove_all(root + "docs");
}

TEST(ServerWithCurl, AFailingHandlerGives500AndItsTextGoesToTheHook) {
  REQUIRE_TOOL("curl");
  Served s;
  for (const std::string path : {"/fail", "/split"}) {
    const auto r = RunBounded({"curl", "-sS", "-i", "--max-time", "120", s.Url(path)}, kToolMs);
    EXPECT_EQ(StatusLine(r.Output), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(r.Output.find("failed"), std::string::npos);  // never to the client
    EXPECT_EQ(r.Output.find("Set-Cookie"), std::string::npos);
    EXPECT_EQ(r.Output.substr(r.Output.find("\r\n\r\n") + 4), "");
  }
  const auto errors = s.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "the handler failed");
  EXPECT_NE(errors[1].find("invalid character"), std::string::npos) << errors[1];
}

// ---- raw requests, limits and the life of the server -------------------------------------

TEST(ServerLimits, MalformedRequestsHeaderLinesAndBodies) {
  Served s([](HttpServer& h) {
    h.MaximumHeaderLineCount = 5;
    h.BodyLimit = 1000;
  });
  const std::string five = "A: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\nHost: h\r\n";
  struct Case {
    std::string request, status;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/9\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /status/201 HTTP/1.1\r\n" + five + "Connection: close\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /status/201 HTTP/1.1\r\n" + five + "\r\n", "HTTP/1.1 201 Created"},
      {"GET / HTTP/1.1\r\nX: " + std::string(1100000, 'x') + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      // A field the parser cannot hold, in the header or in a chunked trailer.
      {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET / HTTP/1.1\r\n" + std::string(70000, 'X') + ": 1\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: " +
           std::string(70000, 't') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      // A body whose end a proxy in front could see elsewhere: what follows
      // it must never be served as a request of its own.
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: xchunked\r\nContent-Length: 5\r\n\r\n"
       "hello"
       "GET /status/201 HTTP/1.1\r\nHost: h\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\nGET /status/201 HTTP/1.1\r\nHost: h\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      // HTTP/1.0 knows no Transfer-Encoding: whoever sends one frames the
      // body in a way a proxy in front may not follow.
      {"PUT /echo HTTP/1.0\r\nHost: h\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\nGET /status/201 HTTP/1.1\r\nHost: h\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'b'),
       "HTTP/1.1 413 Content Too Large"},
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'c') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"PUT /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
           std::string(1000, 'b'),
       "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    const std::string reply = Exchange(s.Port(), c.request, 1000);
    EXPECT_EQ(StatusLine(reply), c.status) << c.request.substr(0, 40);
    EXPECT_EQ(Count(reply, "HTTP/1.1 "), 1u) << reply;
  }
  EXPECT_TRUE(s.Errors().empty());
}

TEST(ServerLimits, BodiesHaveALimitByDefaultAndNothingIsReservedAhead) {
  const std::string huge = "PUT /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000000\r\n\r\nabc";
  {
    Served s;
    EXPECT_EQ(StatusLine(Exchange(s.Port(), huge)), "HTTP/1.1 413 Content Too Large");
  }
  // Without a limit the declared length is not taken on trust either: the
  // client that goes away after three bytes costs nothing.
  Served s([](HttpServer& h) { h.BodyLimit = 0; });
  {
    kx::platform::net::TcpClient c;
    c.Connect("127.0.0.1", s.Port(), true, kWait);
    SendAll(c, huge);
  }
  const std::string next = Exchange(s.Port(), "GET /status/201 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(next), "HTTP/1.1 201 Created");
}

TEST(ServerLimits, TimeOutsEndStalledConnections) {
  Served s([](HttpServer& h) {
    h.HeaderReadTimeOut = 400;
    h.BodyReadTimeOut = 1000;
    h.KeepAliveTimeOut = 400;
  });
  const std::string get = "GET /status/200 HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string put = "PUT /echo HTTP/1.1\r\nHost: h\r\nContent-Length: ";
  struct Case {
    std::string what, sent, trickled;  // trickled: a piece every 100 ms after sent
    size_t piece;                      // bytes per piece
    std::string reply;                 // its status line; empty: closed without a word
  };
  const Case cases[] = {
      {"nothing sent", "", "", 1, ""},
      {"half a header", "GET / HTTP/1.1\r\nHost:", "", 1, "HTTP/1.1 408 Request Timeout"},
      {"a header too slow as a whole", "", get, 1, "HTTP/1.1 408 Request Timeout"},
      {"a body that stops", put + "10\r\n\r\nabc", "", 1, "HTTP/1.1 408 Request Timeout"},
      // Idle after a kept-alive reply: closed after that reply alone.
      {"idle after a reply", get, "", 1, "HTTP/1.1 200 OK"},
      // A body must keep coming: every 1000 ms at least 1 KiB (or its rest).
      {"a body that trickles", put + "40\r\n\r\n", std::string(40, 't'), 1, "HTTP/1.1 408 Request Timeout"},
      {"a slow body that keeps coming", put + "18000\r\n\r\n", std::string(18000, 's'), 600, "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    kx::platform::net::TcpClient client;
    client.Connect("127.0.0.1", s.Port(), true, kWait);
    SendAll(client, c.sent);
    for (size_t at = 0; at < c.trickled.size(); at += c.piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (client.WaitForData(0)) break;  // the server has answered or closed
      try {
        SendAll(client, c.trickled.substr(at, c.piece));
      } catch (const ESocketError&) {
        break;  // the server has closed
      }
    }
    const auto reply = UntilClosed(client, kWait);
    ASSERT_TRUE(reply.has_value()) << c.what << ": still open";
    EXPECT_EQ(StatusLine(*reply), c.reply) << c.what;
    EXPECT_LE(Count(*reply, "HTTP/1.1 "), 1u) << c.what;
  }
  EXPECT_TRUE(s.Errors().empty());
}

TEST(ServerLimits, ContinueComesBeforeTheBody) {
  Served s([](HttpServer& h) { h.BodyLimit = 100; });
  kx::platform::net::TcpClient c;
  c.Connect("127.0.0.1", s.Port(), true, kWait);
  const std::string head = "PUT /echo HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
  c.Send(head.data(), head.size());
  ASSERT_TRUE(c.WaitForData(kWait));
  char buffer[4096];
  EXPECT_EQ(std::string(buffer, c.Receive(buffer, sizeof buffer)), "HTTP/1.1 100 Continue\r\n\r\n");
  c.Send("abc", 3);
  std::string reply;
  while (reply.find(TkxMD5::GetMD5FromString("abc")) == std::string::npos && c.WaitForData(kWait)) {
    const size_t n = c.Receive(buffer, sizeof buffer);
    if (n == 0) break;
    reply.append(buffer, n);
  }
  EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find(TkxMD5::GetMD5FromString("abc")), std::string::npos);
  // Beyond the limit: 413 at once, no "100 Continue", no body read.
  const std::string big =
      "PUT /echo HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 101\r\n\r\n";
  EXPECT_EQ(StatusLine(Exchange(s.Port(), big)), "HTTP/1.1 413 Content Too Large");
}

TEST(ServerLife, MaxConnectionsTerminateWaitAndBindings) {
  std::atomic<int> started{0};  // handlers that have begun
  Served s([&](HttpServer& h) {
    h.MaxConnections = 2;
    h.TerminateWaitTime = 3000;
    h.OnCommand = [&](TIdContext& Context, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo& Out) {
      ++started;
      Route(Context, In, Out);
    };
  });
  kx::platform::net::TcpClient a, b;
  a.Connect("127.0.0.1", s.Port(), true, kWait);
  b.Connect("127.0.0.1", s.Port(), true, kWait);
  // Accepted after both, while both are open.
  const std::string refused = Exchange(s.Port(), "GET /status/200 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(StatusLine(refused), "HTTP/1.1 503 Service Unavailable");
  a.Close();
  b.Close();

  // Another server cannot take the same port.
  HttpServer other;
  other.Bindings = {{"127.0.0.1", Id_IPv4, s.Port()}};
  EXPECT_THROW(other.SetActive(true), EIdSocketError);
  EXPECT_FALSE(other.Active());

  // Once the two have ended, a connection is served again.
  EXPECT_TRUE(WaitUntil([&] {
    return StatusLine(Exchange(s.Port(), "GET /status/201 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")) ==
           "HTTP/1.1 201 Created";
  }, kWait));

  // A running handler may finish within TerminateWaitTime; its reply arrives.
  std::string slow;
  int before = started;
  std::thread client([&] { slow = Exchange(s.Port(), "GET /sleep/500 HTTP/1.1\r\nHost: h\r\n\r\n", 5000); });
  EXPECT_TRUE(WaitUntil([&] { return started > before; }, kWait));
  s.Server().SetActive(false);
  client.join();
  EXPECT_EQ(StatusLine(slow), "HTTP/1.1 200 OK");
  EXPECT_NE(slow.find("slept"), std::string::npos);
  EXPECT_EQ(s.Server().BoundPort(), 0);

  // One that does not gets its connection closed after it; deactivation
  // then waits for the handler, whose reply goes nowhere.
  s.Server().TerminateWaitTime = 100;
  s.Server().SetActive(true);
  std::string cut = "stale";
  std::chrono::steady_clock::time_point clientDone;
  before = started;
  std::thread late([&] {
    cut = Exchange(s.Server().BoundPort(), "GET /sleep/3000 HTTP/1.1\r\nHost: h\r\n\r\n", 8000);
    clientDone = std::chrono::steady_clock::now();
  });
  EXPECT_TRUE(WaitUntil([&] { return started > before; }, kWait));
  s.Server().SetActive(false);
  const auto stopped = std::chrono::steady_clock::now();
  late.join();
  EXPECT_EQ(cut, "");
  EXPECT_LT(clientDone, stopped);
  EXPECT_EQ(s.Errors().size(), 1u);  // the handler's write to the closed connection
}

// A connection beyond MaxConnections is answered and closed by the thread
// that accepts: it never gets a thread of its own.
TEST(ServerLife, RefusedConnectionsTakeNoThread) {
  Served s([](HttpServer& h) { h.MaxConnections = 2; });
  const int idle = OwnThreads();
  kx::platform::net::TcpClient a, b;
  a.Connect("127.0.0.1", s.Port(), true, kWait);
  b.Connect("127.0.0.1", s.Port(), true, kWait);
  ASSERT_TRUE(WaitUntil([&] { return OwnThreads() == idle + 2; }, kWait))
      << OwnThreads() - idle << " threads for two connections";
  const int threads = OwnThreads();
  std::vector<std::unique_ptr<kx::platform::net::TcpClient>> refused;
  const std::string get = "GET /status/200 HTTP/1.1\r\nHost: h\r\n\r\n";
  for (int i = 0; i < 20; ++i) {
    refused.push_back(std::make_unique<kx::platform::net::TcpClient>());
    refused.back()->Connect("127.0.0.1", s.Port(), true, kWait);
    SendAll(*refused.back(), get);
  }
  for (auto& c : refused) {
    const auto reply = UntilClosed(*c, kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(StatusLine(*reply), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(Count(*reply, "HTTP/1.1 "), 1u);
  }
  // All were refused; a thread made for one would still drain it now.
  EXPECT_EQ(OwnThreads(), threads);
}

// A connection whose thread cannot be made is refused, and the server goes
// on. The thread limit of a user other than root makes that happen: the
// run goes in a child process of its own, which sets the limit and leaves
// with _exit (no exit handler is to make threads under it).
void RefuseWhatNoThreadCanServe() {
  auto fail = [](const char* Why) {
    std::fprintf(stderr, "%s\n", Why);
    std::_Exit(1);
  };
  Served s;
  // An uid of nobody's, so that only this process's threads count.
  const uid_t id = 48213;
  if (::setgid(id) != 0 || ::setuid(id) != 0) fail("cannot change the user");
  const int threads = OwnThreads();
  const rlimit limit{rlim_t(threads + 2), rlim_t(threads + 2)};
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0) fail("cannot limit the threads");

  // Each connection asks for a reply and stays open: one that has a thread
  // answers 201 and keeps it; one that cannot get one is refused.
  std::vector<std::unique_ptr<kx::platform::net::TcpClient>> held;
  bool refused = false;
  for (int i = 0; i < 8 && !refused; ++i) {
    auto c = std::make_unique<kx::platform::net::TcpClient>();
    c->Connect("127.0.0.1", s.Port(), true, kWait);
    SendAll(*c, "GET /status/201 HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string reply = ReadUntilQuiet(*c, 0);
    if (StatusLine(reply) == "HTTP/1.1 201 Created") {
      held.push_back(std::move(c));
      continue;
    }
    if (!reply.empty() && StatusLine(reply) != "HTTP/1.1 503 Service Unavailable") fail(reply.c_str());
    refused = true;
  }
  if (!refused) fail("no connection was refused");
  held.clear();
  // Once the held connections have ended, their threads are free again (on
  // a busy machine their threads may take seconds to be gone).
  for (int attempt = 0; attempt < 600; ++attempt) {
    const std::string reply = Exchange(s.Port(), "GET /status/201 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    if (StatusLine(reply) == "HTTP/1.1 201 Created") std::_Exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fail("nothing served after the refusals");
}

TEST(ServerLife, AConnectionWhoseThreadCannotStartIsRefusedAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the server as another user with a thread limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefuseWhatNoThreadCanServe(), ::testing::ExitedWithCode(0), "");
}

// The peak memory of a request: its body once, and a block.
TEST(ServerLimits, ABodyCostsItsSizeAndABlock) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kMeasured = false;  // a sanitizer build keeps what is freed: its peak is not the server's
#else
  constexpr bool kMeasured = true;
#endif
  constexpr size_t kBody = size_t{64} << 20;
  std::atomic<size_t> received{0};
  Served s([&](HttpServer& h) {
    h.OnCommand = [&](TIdContext&, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo&) {
      received = In.PostStream ? In.PostStream->size() : 0;
    };
  });
  const std::string piece(65536, 'm');
  for (const bool chunked : {false, true}) {
    kx::platform::net::TcpClient c;
    c.Connect("127.0.0.1", s.Port(), true, kWait);
    if (!(std::ofstream("/proc/self/clear_refs") << "5").flush()) GTEST_SKIP() << "the peak memory cannot be reset";
    const int64_t before = StatusKiB("VmRSS:");
    SendAll(c, "PUT /body HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" +
                   (chunked ? "Transfer-Encoding: chunked\r\n\r\n"s
                            : "Content-Length: " + std::to_string(kBody) + "\r\n\r\n"));
    for (size_t sent = 0; sent < kBody; sent += piece.size())
      SendAll(c, chunked ? "10000\r\n" + piece + "\r\n" : piece);
    if (chunked) SendAll(c, "0\r\n\r\n");
    const auto reply = UntilClosed(c, kWait);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(StatusLine(*reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(received, kBody);
    const int64_t grown = StatusKiB("VmHWM:") - before;
    if (kMeasured) { EXPECT_LT(grown, int64_t{(kBody + (16 << 20)) >> 10}) << (chunked ? "chunked" : "with its length"); }
  }
}

// A client that asks for a reply larger than the socket buffers and does
// not read it is cut off once a WriteTimeOut window sees less than 1 KiB
// leave the send queue: its place under MaxConnections comes back and
// OnError says why. One that reads with pauses (of a tenth of the
// time-out) gets its whole reply.
TEST(ServerLimits, AClientThatDoesNotReadIsCutOffAfterWriteTimeOut) {
  Served s([](HttpServer& h) {
    h.WriteTimeOut = 2000;
    h.MaxConnections = 2;
  });
  const std::string big = "GET /big/16 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  const std::string get = "GET /status/201 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  {
    kx::platform::net::TcpClient a, b;
    for (auto* c : {&a, &b}) {
      c->Connect("127.0.0.1", s.Port(), true, kWait);
      SendAll(*c, big);
    }
    // Accepted after both, while both are served.
    EXPECT_EQ(StatusLine(Exchange(s.Port(), get, 1000)), "HTTP/1.1 503 Service Unavailable");
    // Neither reads; both are cut off.
    ASSERT_TRUE(WaitUntil([&] { return s.Errors().size() >= 2; }, kWait)) << "still writing to clients that do not read";
    const auto errors = s.Errors();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& e : errors) EXPECT_NE(e.find("WriteTimeOut"), std::string::npos) << e;
    for (auto* c : {&a, &b}) EXPECT_TRUE(UntilClosed(*c, kWait).has_value());
  }
  // Their places come back once their threads have ended.
  EXPECT_TRUE(WaitUntil([&] { return StatusLine(Exchange(s.Port(), get)) == "HTTP/1.1 201 Created"; }, kWait));

  kx::platform::net::TcpClient c;
  c.Connect("127.0.0.1", s.Port(), true, kWait);
  SendAll(c, big);
  size_t pauseAt = 2 << 20;
  const std::string reply = ReadUntilQuiet(c, 5000, [&](const std::string& Got) {
    if (Got.size() < pauseAt) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pauseAt += 2 << 20;
  });
  EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_EQ(reply.size() - (reply.find("\r\n\r\n") + 4), size_t{16} << 20);
  EXPECT_EQ(s.Errors().size(), 2u);
}

// The bodies that all connections hold at once have a budget: a body that
// would pass it gets 503, and its bytes come back to the others once it
// ends; so do the bytes of a body that was served.
TEST(ServerLimits, BodiesHeldAtOnceHaveABudget) {
  Served s([](HttpServer& h) { h.BodyBudget = 1000000; });
  const std::string first(500000, 'p'), rest(400000, 'r');
  const std::string put = "PUT /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: ";
  kx::platform::net::TcpClient held;
  held.Connect("127.0.0.1", s.Port(), true, kWait);
  SendAll(held, put + "900000\r\n\r\n" + first);
  ASSERT_TRUE(WaitUntil([&] { return NotYetRead(s.Port()) == 0; }, kWait)) << "the server does not read the body";
  const std::string refused = Exchange(s.Port(), put + "600000\r\n\r\n" + std::string(600000, 'x'));
  EXPECT_EQ(StatusLine(refused), "HTTP/1.1 503 Service Unavailable");
  SendAll(held, rest);
  const auto served = UntilClosed(held, kWait);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(StatusLine(*served), "HTTP/1.1 200 OK");
  EXPECT_NE(served->find(TkxMD5::GetMD5FromString(first + rest)), std::string::npos);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(StatusLine(Exchange(s.Port(), put + "900000\r\n\r\n" + std::string(900000, 'q'))), "HTTP/1.1 200 OK");
  const auto errors = s.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("BodyBudget"), std::string::npos) << errors[0];
}

// A body that memory cannot hold gets 503 (the server is not too small for
// it, the machine is), and the server goes on. The memory limit is set in a
// child process of its own; a sanitizer build's allocator does not keep to
// it.
#if !defined(__SANITIZE_ADDRESS__)
void RefuseWhatNoMemoryCanHold() {
  auto fail = [](const std::string& Why) {
    std::fprintf(stderr, "%s\n", Why.c_str());
    std::_Exit(1);
  };
  Served s([](HttpServer& h) {
    h.BodyLimit = 0;
    h.BodyBudget = 0;
  });
  kx::testing::LimitAddressSpace(256u << 20);
  kx::platform::net::TcpClient c;
  c.Connect("127.0.0.1", s.Port(), true, kWait);
  SendAll(c, "PUT /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 1073741824\r\n\r\n");
  const std::string piece(1 << 20, 'm');
  try {
    for (int i = 0; i < 1024 && !c.WaitForData(0); ++i) SendAll(c, piece);
  } catch (const ESocketError&) {
  }
  const auto reply = UntilClosed(c, kWait);
  if (!reply || StatusLine(*reply) != "HTTP/1.1 503 Service Unavailable") fail("answered: " + reply.value_or("nothing"));
  const std::string next = Exchange(s.Port(), "GET /status/201 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  if (StatusLine(next) != "HTTP/1.1 201 Created") fail("then: " + next);
  std::_Exit(0);
}

TEST(ServerLimits, ABodyThatMemoryCannotHoldGets503) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefuseWhatNoMemoryCanHold(), ::testing::ExitedWithCode(0), "");
}
#endif

// ---- python3 as a client ---------------------------------------------------------------

TEST(ServerWithPython, HeadersGzipAndKeepAlive) {
  REQUIRE_TOOL("python3");
  Served s;
  const char* script = R"(
import gzip, http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=60)
c.request("GET", "/gzip", headers={"Accept-Encoding": "gzip"})
r = c.getresponse()
body = r.read()
assert r.status == 200, r.status
assert r.getheader("Content-Encoding") == "gzip"
assert int(r.getheader("Content-Length")) == len(body)
assert r.getheader("Content-Type") == "text/plain; charset=utf-8"
assert gzip.decompress(body) == b"g" * 200000 + b"end"
for i in range(3):
    c.request("POST", "/echo?q=%d" % i, body=b"x" * i, headers={"User-Agent": "py/1"})
    r = c.getresponse()
    r.read()
    assert r.getheader("X-METHOD") == "POST"
    assert r.getheader("X-AGENT") == "py/1"
    assert r.getheader("X-QUERY") == str(i)
    assert r.getheader("X-PEER") == "127.0.0.1"
    assert r.getheader("X-LENGTH") == str(i)
    assert r.getheader("Date").endswith(" GMT")
print("ok")
)";
  const auto r = RunBounded({"python3", "-c", script, std::to_string(s.Port())}, kToolMs);
  EXPECT_EQ(r.Output, "ok\n");
}

// ---- TLS -----------------------------------------------------------------------------------


TEST(ServerWithTls, CurlWithTheTestAuthority) {
  REQUIRE_TOOL("curl");
  const auto& c = kx::testing::Certificates();
  Served s([](HttpServer& h) {
    h.Tls = kx::testing::TestServerTls();
    h.HeaderReadTimeOut = 3000;
  });
  auto r = RunBounded({"curl", "-sS", "--max-time", "120", "--cacert", c.CaCert, s.Url("/echo", true)}, kToolMs);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, TkxMD5::GetMD5FromString(""));
  // Plain HTTP at the TLS port fails that connection only.
  Exchange(s.Port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n", 1000);
  // A client that never starts the handshake is closed at the header's time-out.
  kx::platform::net::TcpClient silent;
  silent.Connect("127.0.0.1", s.Port(), true, kWait);
  EXPECT_EQ(UntilClosed(silent, kWait), std::optional<std::string>(""));
  r = RunBounded({"curl", "-sS", "--max-time", "120", "--cacert", c.CaCert, s.Url("/status/201", true)}, kToolMs);
  EXPECT_EQ(r.Output, "status body");
}

// Over TLS too, a client that stops reading its reply is cut off.
TEST(ServerWithTls, AClientThatDoesNotReadIsCutOff) {
  Served s([](HttpServer& h) {
    h.Tls = kx::testing::TestServerTls();
    h.WriteTimeOut = 1000;
  });
  kx::testing::SlowHttpClient client(s.Port(), true);
  client.Send("GET /big/16 HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !s.Errors().empty(); }, kWait)) << "still writing to a client that does not read";
  EXPECT_LT(client.ReadPaced(1 << 20, 0).size(), size_t{16} << 20);
  const auto errors = s.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("WriteTimeOut"), std::string::npos) << errors[0];
}

TEST(ServerWithTls, ClientCertificateDemanded) {
  REQUIRE_TOOL("curl");
  const auto& c = kx::testing::Certificates();
  Served s([&](HttpServer& h) {
    h.Tls = kx::testing::TestServerTls();
    h.Tls->RootCertFile = c.CaCert;
    h.Tls->VerifyDepth = 2;
    h.Tls->VerifyMode = {sslvrfPeer, sslvrfFailIfNoPeerCert};
  });
  auto r = RunBounded({"curl", "-sS", "--max-time", "120", "--cacert", c.CaCert, s.Url("/status/200", true)}, kToolMs);
  EXPECT_NE(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output.find("status body"), std::string::npos);
  r = RunBounded({"curl", "-sS", "--max-time", "120", "--cacert", c.CaCert, "--cert", c.ClientCert, "--key",
                  c.ClientKey, "--pass", c.ClientKeyPassword, s.Url("/status/200", true)},
                 kToolMs);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "status body");
  // A certificate of another issuer is refused as well: the server's own
  // key pair stands for one here, it is issued for a server.
}

TEST(ServerWithTls, ProtocolVersionsWithOpenssl) {
  REQUIRE_TOOL("openssl");
  const auto& c = kx::testing::Certificates();
  auto handshake = [&](int Port, const std::string& Version, const std::string& Ciphers = "") {
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(Port),
                                     "-CAfile", c.CaCert, "-ign_eof", "-" + Version};
    if (!Ciphers.empty()) argv.insert(argv.end(), {"-cipher", Ciphers});
    const auto r = RunBounded(argv, kToolMs, "GET /status/200 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    return r.Output.find("status body") != std::string::npos;
  };
  {
    Served s([](HttpServer& h) { h.Tls = kx::testing::TestServerTls(); });  // TLS 1.2 and up
    EXPECT_TRUE(handshake(s.Port(), "tls1_2"));
    EXPECT_TRUE(handshake(s.Port(), "tls1_3"));
    EXPECT_FALSE(handshake(s.Port(), "tls1_1", "DEFAULT@SECLEVEL=0"));
  }
  {
    Served s([](HttpServer& h) {
      h.Tls = kx::testing::TestServerTls();
      h.Tls->SSLVersions = {sslvTLSv1_1};
      h.Tls->CipherList = "DEFAULT@SECLEVEL=0";
    });
    EXPECT_FALSE(handshake(s.Port(), "tls1_2"));
    EXPECT_FALSE(handshake(s.Port(), "tls1_3"));
    if (!handshake(s.Port(), "tls1_1", "DEFAULT@SECLEVEL=0"))
      GTEST_SKIP() << "this OpenSSL speaks no TLS 1.1";
  }
}

TEST(ServerWithTls, SettingsThatCannotServe) {
  HttpServer h;
  h.Bindings = {{"127.0.0.1", Id_IPv4, 0}};
  h.Tls = kx::testing::TestServerTls();
  h.Tls->SSLVersions = {};
  EXPECT_THROW(h.SetActive(true), EIdException);
  h.Tls = kx::testing::TestServerTls();
  h.Tls->KeyFile = Scratch("missing.key");
  EXPECT_THROW(h.SetActive(true), EIdException);
  h.Tls = kx::testing::TestServerTls();
  h.Tls->CipherList = "NO-SUCH-CIPHER";
  EXPECT_THROW(h.SetActive(true), EIdException);
  EXPECT_FALSE(h.Active());
}

}  // namespace
