/*
 * Exercises TkxIndy's HTTP calls end to end against servers on this machine. A LoopbackServer uses
 * fixed routes, a RawPeer sends scripted bytes, and an openssl s_server runs as a child process.
 * Each test runs in the registry fixture, and Configure loads the network module with the settings
 * given, so a case can change settings before its request. Most calls go through Run, which turns
 * a raised exception into class and message text. Afterwards, body, status and header can be
 * compared alongside the error.
 */
#include "environment/kxNet_Indy.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <thread>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "platform/http/HttpErrors.h"
#include "platform/rtl/Variant.h"
#include "system/internal/kxCipherToolsEvo3.h"
#include "tests/support/HttpSettingsFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Process.h"
#include "tests/support/RawPeer.h"
#include "tests/support/TaggedServer.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace std::string_literals;
using kx::testing::Decimal;
using kx::testing::LoopbackServer;
using kx::testing::RawPeer;
using kx::testing::RefusedPort;

// What a request gave: its result, status and header text, and the class
// and message of what it raised ("" when nothing).
struct Outcome {
  // Holds whatever the call returned; it stays empty when the call raised an exception.
  AnsiString Body;
  // 12345 is not a status any server here sends, so a value left unchanged shows that the call
  // never wrote the code.
  int32_t Code = 12345;
  // "stale" plays the same role for the header text: tests expect "" or real header lines, so
  // "stale" means the header was left alone.
  AnsiString Header = "stale";
  std::string Class;
  std::string Message;
};

// Code and Header are passed by reference into Call, so whatever the call wrote before it raised
// stays visible in the Outcome.
Outcome Run(const std::function<AnsiString(int32_t&, AnsiString&)>& Call) {
  Outcome o;
  try {
    o.Body = Call(o.Code, o.Header);
  } catch (const Exception& e) {
    o.Class = ToUtf8(e.ClassName());
    o.Message = ToUtf8(e.Message);
  }
  return o;
}

// Raw is the default header type, so most tests compare the header lines as the server sent them.
Outcome Get(const std::string& Url, TkxHTTPHeaderType Type = kxHHT_Raw) {
  return Run([&](int32_t& code, AnsiString& header) {
    return TkxIndy::HTTPGet(ToUtf16(Url), code, header, Type);
  });
}

// An empty Type leaves the choice of Content-Type to HTTPPut; the echo route shows what was sent.
Outcome Put(const std::string& Url, const AnsiString& Body, const UnicodeString& Type = u"") {
  return Run([&](int32_t& code, AnsiString& header) {
    return TkxIndy::HTTPPut(ToUtf16(Url), Body, Type, code, header, kxHHT_Raw);
  });
}

// Each route gives one kind of answer the tests check: success with or without a body, error
// statuses with a body, a redirect, and the client's source port. The echo route reflects the
// method, the Content-Type and the body.
void Routes(httplib::Server& s) {
  s.Put("/created", [](const httplib::Request&, httplib::Response& r) {
    r.status = 201;
    r.set_header("BlobId", "7");
    r.set_content("blob-7", "text/plain");
  });
  // 204 sets no content, so the client must cope with an answer that has no body.
  s.Put("/nocontent", [](const httplib::Request&, httplib::Response& r) { r.status = 204; });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_header("Error-Message", "no such blob");
    r.set_content("not here", "text/plain");
  });
  s.Get("/failing", [](const httplib::Request&, httplib::Response& r) {
    r.status = 500;
    r.set_content("broken", "text/plain");
  });
  // The redirect points at a route that works, so a client that followed it would return "hello"
  // instead of failing.
  s.Get("/redirect", [](const httplib::Request&, httplib::Response& r) {
    r.status = 302;
    r.set_header("Location", "/hello");
  });
  s.Get("/hello", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
  // The answer is the port the request came from, which the bound port range test reads.
  s.Get("/peer", [](const httplib::Request& q, httplib::Response& r) {
    r.set_content(Decimal(q.remote_port), "text/plain");
  });
  // A request without Content-Type is reported as "none", which distinguishes a missing header
  // from an empty one.
  const auto echo = [](const httplib::Request& q, httplib::Response& r) {
    r.set_header("X-Method", q.method);
    r.set_header("X-Content-Type", q.has_header("Content-Type") ? q.get_header_value("Content-Type") : "none");
    r.set_content(q.body, "application/octet-stream");
  };
  s.Put("/echo", echo);
  s.Post("/echo", echo);
}

// A registry of its own, and the network module loaded from it.
class Indy : public kx::testing::HttpSettingsTest {
 protected:
  void SetUp() override {
    HttpSettingsTest::SetUp();
    Configure();
  }
};

TEST_F(Indy, AnswersOfALoopbackServer) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  struct Case {
    const char* what;
    Outcome got;
    int32_t code;
    AnsiString body;
    std::string error;  // class " - " message
  };
  // Each Outcome is computed while the array is initialised, so the requests run one after another
  // in the order listed.
  const Case cases[] = {
      {"201 with a body", Put(server.Url("/created"), "data"), 201, "blob-7", ""},
      {"204 without one", Put(server.Url("/nocontent"), "data"), 204, "", ""},
      {"404", Get(server.Url("/missing")), 404, "", "EIdHTTPProtocolException - HTTP/1.1 404 Not Found"},
      {"500", Get(server.Url("/failing")), 500, "",
       "EIdHTTPProtocolException - HTTP/1.1 500 Internal Server Error"},
      {"302 is not followed", Get(server.Url("/redirect")), 302, "",
       "Exception - HTTP response code 302 - HTTP/1.1 302 Found"},
      {"GET", Get(server.Url("/hello")), 200, "hello", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.Code, c.code) << c.what;
    EXPECT_EQ(c.got.Body, c.body) << c.what;
    // The error is written as "class - message" and is empty when nothing was raised. A protocol
    // error carries the status line, and a 302 raises a plain Exception whose message begins with
    // the code.
    EXPECT_EQ(c.got.Class.empty() ? "" : c.got.Class + " - " + c.got.Message, c.error) << c.what;
    // the header lines on every path: no status line, CR LF each, no blank last line
    EXPECT_NE(c.got.Header.find("Content-Length: "), std::string::npos) << c.what;
    // Header text is present on every path, failures included. It holds header lines only, each
    // ending in CR LF, with no trailing empty line.
    EXPECT_EQ(c.got.Header.find("HTTP/"), std::string::npos) << c.what;
    EXPECT_EQ(c.got.Header.substr(c.got.Header.size() - 2), "\r\n") << c.what;
    EXPECT_NE(c.got.Header.substr(c.got.Header.size() - 4), "\r\n\r\n") << c.what;
  }
  EXPECT_NE(cases[0].got.Header.find("BlobId: 7\r\n"), std::string::npos);
  // The 404 header gives its Error-Message value through GetHttpRawHeaderValue.
  EXPECT_EQ(TkxNet::GetHttpRawHeaderValue("Error-Message", cases[2].got.Header), "no such blob");
}

TEST_F(Indy, ProtocolErrorCarriesStatusAndBody) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  try {
    TkxIndy::HTTPGet(ToUtf16(server.Url("/missing")));
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    // ErrorCode is the status, and ErrorMessage carries the response body ("not here"), not the
    // status line.
    EXPECT_EQ(e.ErrorCode, 404);
    EXPECT_EQ(e.ErrorMessage, "not here");
  }
}

TEST_F(Indy, HeaderTypeChoosesTheHeaderText) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  // Custom gives an empty header text both on success and when a 404 is raised.
  EXPECT_EQ(Get(server.Url("/hello"), kxHHT_Custom).Header, "");
  EXPECT_EQ(Get(server.Url("/missing"), kxHHT_Custom).Header, "");
  // 9 is no known header type, so the header is left as it was and keeps the "stale" marker.
  EXPECT_EQ(Get(server.Url("/hello"), static_cast<TkxHTTPHeaderType>(9)).Header, "stale");
}

TEST_F(Indy, BodiesTravelWholeAndByteForByte) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  // The s suffix makes a std::string of all 7 bytes, keeping the NUL that a plain literal would
  // end the text at. With the high bytes and CR LF, this shows no byte is altered or cut.
  const AnsiString bytes = "a\x00\xFF\r\n\x80z"s;
  int32_t code = 0;
  AnsiString header;
  EXPECT_EQ(TkxIndy::HTTPPut(ToUtf16(server.Url("/echo")), bytes, u"application/x-kx", code, header,
                             kxHHT_Raw),
            bytes);
  EXPECT_EQ(TkxNet::GetHttpRawHeaderValue("X-Content-Type", header), "application/x-kx");
  // POST with an empty type sends no Content-Type at all, as the "none" echo below shows.
  EXPECT_EQ(TkxIndy::HTTPPost(ToUtf16(server.Url("/echo")), bytes, u"", code, header, kxHHT_Raw), bytes);
  EXPECT_EQ(TkxNet::GetHttpRawHeaderValue("X-Method", header), "POST");
  EXPECT_EQ(TkxNet::GetHttpRawHeaderValue("X-Content-Type", header), "none");  // no form type

  // A stream positioned at its end is still sent whole, for both methods.
  MemoryStream stream;
  // WriteBuffer leaves the stream's position at its end, 7, which is the state the next two calls
  // must cope with.
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(TkxIndy::HTTPPut(ToUtf16(server.Url("/echo")), stream, u"", code), bytes);
  EXPECT_EQ(TkxIndy::HTTPPost(ToUtf16(server.Url("/echo")), stream, u"text/plain", code), bytes);
  // Only the code is checked after the stream calls, since these overloads take no header
  // argument.
  EXPECT_EQ(code, 200);
}

TEST_F(Indy, GetIntoAStreamWritesFromItsPosition) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  // The file sits in the fixture's own directory, so it is gone with the fixture.
  const UnicodeString file = ToUtf16(dir_ + "/body.bin");
  ::FileStream stream(file, fmCreate);
  // Four bytes are written first, so the stream's position is 4 when the GET begins.
  stream.WriteBuffer("HEAD", 4);
  int32_t code = 0;
  AnsiString header;
  EXPECT_TRUE(TkxIndy::HTTPGet(ToUtf16(server.Url("/hello")), stream, code, header, kxHHT_Raw));
  // 4 bytes of "HEAD" plus 5 of "hello" give 9, showing the body was written at the current
  // position and the stream stayed open.
  EXPECT_EQ(stream.Position(), 9);  // neither rewound nor freed
  // A 404 raises into a stream call too, and its code still reaches the caller.
  EXPECT_THROW(TkxIndy::HTTPGet(ToUtf16(server.Url("/missing")), stream, code, header, kxHHT_Raw),
               EIdHTTPProtocolException);
  EXPECT_EQ(code, 404);
  // The whole file is read back from position 0 to show what the two calls wrote into it.
  std::string content(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(content.data(), stream.Size());
  EXPECT_EQ(content, "HEADhello");  // the error body went elsewhere
}

TEST_F(Indy, TransportFailuresAndOddAnswers) {
  struct Case {
    const char* what;
    RawPeer::Answer answer;
    int32_t code;
    AnsiString header;
    std::string error;  // class, or class " - " message
  };
  // Each case is one scripted answer to a PUT. The reason phrase keeps its trailing blank, a
  // folded line is joined with one blank, and a 100 Continue's headers are dropped. A missing
  // status line or a close before any answer leaves the code at -1. A short body still reports its
  // status and headers before the close raises.
  const Case cases[] = {
      {"reason phrase with a trailing blank",
       {"HTTP/1.1 404 Not Found \r\nContent-Length: 0\r\n\r\n"}, 404, "Content-Length: 0\r\n",
       "EIdHTTPProtocolException - HTTP/1.1 404 Not Found "},
      {"folded header",
       {"HTTP/1.1 200 OK\r\nX-Long: first\r\n  second\r\nContent-Length: 2\r\n\r\nok"}, 200,
       "X-Long: first second\r\nContent-Length: 2\r\n", ""},
      {"only the final answer counts",
       {"HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 201 Created\r\nA: 1\r\nContent-Length: 0\r\n\r\n"},
       201, "A: 1\r\nContent-Length: 0\r\n", ""},
      {"no status line", {"hello\r\n"}, -1, "", "EIdException"},
      {"closed before the answer", {"", 0, true}, -1, "", "EIdConnClosedGracefully"},
      {"body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, 200,
       "Content-Length: 10\r\n", "EIdConnClosedGracefully"},
  };
  for (const Case& c : cases) {
    // One peer per case, so an answer never leaks into the next case.
    RawPeer peer(c.answer);
    const Outcome o = Put(peer.Url("/x"), "body");
    EXPECT_EQ(o.Code, c.code) << c.what;
    EXPECT_EQ(o.Header, c.header) << c.what;
    // The message is compared only when the case names one; otherwise only the class must match.
    const std::string error = c.error.find(" - ") != std::string::npos ? o.Class + " - " + o.Message : o.Class;
    EXPECT_EQ(error, c.error) << c.what << ": " << o.Message;
  }

  // Nothing listens on RefusedPort, so the connect fails. The header ends up "" rather than
  // "stale", which means the call cleared it before failing.
  const Outcome refused = Get("http://127.0.0.1:" + Decimal(RefusedPort()) + "/x");
  EXPECT_EQ(refused.Class, "EIdSocketError");
  EXPECT_EQ(refused.Code, -1);
  EXPECT_EQ(refused.Header, "");
  // Custom yields an empty header on a transport failure as well.
  EXPECT_EQ(Get("http://127.0.0.1:" + Decimal(RefusedPort()) + "/x", kxHHT_Custom).Header, "");
}

TEST_F(Indy, ReadTimeoutLimitsInactivity) {
  // 300 ms without data must end the read.
  Configure({{u"ReadTimeout", Variant::FromInteger(300)}});
  // The peer stalls far longer than the bound below, which only a client
  // that ignores its read timeout reaches, however loaded the machine.
  RawPeer peer({"", 120000, true});
  // The 60-second bound is far above 300 ms, so only a client that ignores the timeout and waits
  // for the peer's much longer stall can fail it.
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Get(peer.Url("/stall"));
  EXPECT_EQ(o.Class, "EIdReadTimeout");
  EXPECT_EQ(o.Code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Base64 text in a query keeps its "+": the transport escapes it, and what
// a URL cannot carry, on the wire.
TEST_F(Indy, QueryPlusAndUnsafeBytesAreEscapedOnTheWire) {
  // The peer answers two requests with the same 201, one for each PUT below.
  RawPeer peer({"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"}, 2);
  // The query holds "+", a blank, the UTF-8 bytes of "é" and an escape that is already valid. The
  // request line below shows "+" as %2B, the blank as %20, the high bytes as %C3%A9, and %41 left
  // alone.
  Put(peer.Url("/up?data=ab+c/d==&name=a b\xC3\xA9&done=%41"), "x");
  // The argument 1 waits until the peer has one request before reading its first line.
  const std::string first = peer.Requests(1).at(0);
  EXPECT_EQ(first.substr(0, first.find("\r\n")),
            "PUT /up?data=ab%2Bc/d==&name=a%20b%C3%A9&done=%41 HTTP/1.1");

  // What BuildUrl writes under mega arrives as it was built.
  const AnsiString url = TkxNet::BuildUrl(ToUtf16(peer.Url("/")), u"kxblobupload",
                                          {u"BlobId=7", u"Name=a b+c"}, kxENC_Mega);
  // The URL built under mega goes out through the same PUT path.
  Put(url, "x");
  const std::string second = peer.Requests(2).at(1);
  // Skipping 4 characters drops "PUT "; the target ends before " HTTP/1.1".
  const std::string target = second.substr(4, second.find(" HTTP/1.1") - 4);
  EXPECT_EQ(target.find('+'), std::string::npos);
  TkxEncoding encoding = kxENC_None;
  // ParseUrlParams reports the encoding it found in the query and decodes the values, so "a b+c"
  // comes back unchanged.
  const TkxUrlParams params = TkxNet::ParseUrlParams(target.substr(target.find('?') + 1), encoding);
  EXPECT_EQ(encoding, kxENC_Mega);
  EXPECT_EQ(TkxNet::GetUrlParamValue(u"blobid", params, u"", false), u"7");
  EXPECT_EQ(TkxNet::GetUrlParamValue(u"name", params, u"", false), u"a b+c");
}

// Eight threads send five PUTs each. Body lengths differ by thread and by round, so an answer
// mixed up between requests cannot match.
TEST_F(Indy, EightRequestsInParallel) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The lengths run from 1000 + 100*t to 1004 + 100*t, filled with the letter 'a' + t, so
        // every body is distinct.
        const AnsiString body(static_cast<size_t>(1000 + t * 100 + i), static_cast<char>('a' + t));
        int32_t code = 0;
        // Exceptions are swallowed here because a failed request only has to leave its count
        // short; the final comparison reports it.
        try {
          if (TkxIndy::HTTPPut(ToUtf16(server.Url("/echo")), body, u"", code) == body && code == 200) {
            ++good[static_cast<size_t>(t)];
          }
        } catch (...) {
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Every thread must have 5 exact echoes with status 200.
  EXPECT_EQ(good, std::vector<int>(8, 5));
}

TEST_F(Indy, IgnoresTheProxyEnvironment) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  // The proxy variables point at a port with no listener, so a client that used them would fail
  // instead of reaching the server.
  const std::string dead = "http://127.0.0.1:" + Decimal(RefusedPort());
  // Both lower and upper case names are set, covering the spellings that proxy-aware code commonly
  // reads.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::setenv(name, dead.c_str(), 1);
  const Outcome o = Get(server.Url("/hello"));
  // The variables are removed before the checks, so a failing check does not leave them set for
  // later tests.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_EQ(o.Body, "hello") << o.Class << " " << o.Message;
}

TEST_F(Indy, SendsFromTheBoundAddressAndPortRange) {
  LoopbackServer server;
  Routes(server.Http());
  server.Start();
  // The range start depends on the process id, so parallel test runs pick different ranges. For
  // example, pid 12345 gives 20000 + 345*20 = 26900, and the range is 26900 to 26919.
  const int low = 20000 + static_cast<int>(::getpid() % 2000) * 20;
  // BoundIP and the port range together make the client bind its local side before connecting.
  Configure({{u"BoundIP", Variant::FromUString(u"127.0.0.1")},
             {u"BoundPortMin", Variant::FromInteger(low)},
             {u"BoundPortMax", Variant::FromInteger(low + 19)}});
  // Two requests run in a row, and each must come from a port inside the 20-port range.
  for (int i = 0; i < 2; ++i) {
    const Outcome o = Get(server.Url("/peer"));
    ASSERT_EQ(o.Class, "") << o.Message;
    int port = 0;
    std::from_chars(o.Body.data(), o.Body.data() + o.Body.size(), port);
    EXPECT_GE(port, low);
    EXPECT_LE(port, low + 19);
  }
}

// True means the TLS library loads in this environment.
TEST_F(Indy, ReInitializeSSLAnswersWhetherTlsLoads) { EXPECT_TRUE(TkxIndy::ReInitializeSSL()); }

// ---- TLS ---------------------------------------------------------------------------------

class IndyTls : public Indy {
 protected:
  // The certificate set is shared by all TLS tests.
  static const kx::testing::TestCertificates& Certs() { return kx::testing::Certificates(); }
};

TEST_F(IndyTls, VerificationFollowsTheSettings) {
  LoopbackServer good(Certs().ServerCert, Certs().ServerKey);
  // The other certificate chains to the same CA but names another host, so only host-name checking
  // can reject it.
  LoopbackServer other(Certs().OtherCert, Certs().OtherKey);  // issued for another host name
  for (LoopbackServer* s : {&good, &other}) {
    Routes(s->Http());
    s->Start();
  }
  // VerifyMode takes the set as text, in brackets.
  const Variant peer = Variant::FromUString(u"[sslvrfPeer]");
  const Variant ca = Variant::FromUString(ToUtf16(Certs().CaCert));
  struct Case {
    const char* what;
    std::vector<std::pair<UnicodeString, Variant>> settings;
    LoopbackServer* server;
    std::string error;
  };
  // Nothing is verified unless VerifyMode asks for it. Peer verification needs RootCertFile to
  // trust the CA and rejects a valid chain for the wrong host. UseSSL is not needed for an https
  // URL.
  const Case cases[] = {
      {"https with UseSSL off, nothing verified", {}, &good, ""},
      {"nothing verified: any certificate passes", {}, &other, ""},
      {"peer verified against the CA", {{u"VerifyMode", peer}, {u"RootCertFile", ca}}, &good, ""},
      {"peer verified without the CA", {{u"VerifyMode", peer}}, &good, "EIdOSSLConnectError"},
      {"a valid chain for another host name", {{u"VerifyMode", peer}, {u"RootCertFile", ca}}, &other,
       "EIdOSSLConnectError"},
      {"UseSSL on", {{u"UseSSL", Variant::FromInteger(1)}},
       &good, ""},
  };
  for (const Case& c : cases) {
    // Each case brings its own settings, so none of them carry over between cases.
    Configure(c.settings);
    const Outcome o = Get(c.server->Url("/hello"));
    EXPECT_EQ(o.Class, c.error) << c.what << ": " << o.Message;
    EXPECT_EQ(o.Body, c.error.empty() ? "hello" : "") << c.what;
    // A TLS failure happens before any answer, so no status is set.
    if (!c.error.empty()) {
      EXPECT_EQ(o.Code, -1) << c.what;
    }
  }

  LoopbackServer plain;
  Routes(plain.Http());
  plain.Start();
  // UseSSL on with an http URL still talks plain HTTP, since the URL's scheme decides.
  Configure({{u"UseSSL", Variant::FromInteger(1)}});
  EXPECT_EQ(Get(plain.Url("/hello")).Body, "hello");  // the scheme decides
}

TEST_F(IndyTls, ClientCertificateWithAnEncipheredKey) {
  LoopbackServer server(Certs().ServerCert, Certs().ServerKey, Certs().CaCert);
  Routes(server.Http());
  server.Start();
  // The server was started with the CA, so it asks for a client certificate. The lambda sets the
  // certificate and the encrypted key, with Password holding EncodeLogon of the key's password.
  const auto with = [&](const AnsiString& password) {
    Configure({{u"CertFile", Variant::FromUString(ToUtf16(Certs().ClientCert))},
               {u"KeyFile", Variant::FromUString(ToUtf16(Certs().ClientKey))},
               {u"Password", Variant::FromUString(ToUtf16(kxInternal::TkxCipher::EncodeLogon(password)))}});
    return Get(server.Url("/hello"));
  };
  EXPECT_EQ(with(Certs().ClientKeyPassword).Body, "hello");
  // A wrong password cannot open the key, and the failure shows as a TLS connect error.
  EXPECT_EQ(with("wrong").Class, "EIdOSSLConnectError");
  // With the settings cleared no certificate is sent, and the server refuses the connection.
  Configure({});
  EXPECT_NE(Get(server.Url("/hello")).Class, "");  // no certificate, no answer
}

TEST_F(IndyTls, AnEmptyVersionSetFailsBeforeConnecting) {
  Configure({{u"SSLVersions", Variant::FromUString(u"[]")}});
  // Nobody listens there: a connection attempt would fail differently.
  const Outcome o = Get("https://127.0.0.1:" + Decimal(RefusedPort()) + "/x");
  // A refused connect would raise a socket error, so this class and message show that the empty
  // version set was rejected before any connection attempt.
  EXPECT_EQ(o.Class, "EIdOSSLConnectError");
  EXPECT_NE(o.Message.find("version set is empty"), std::string::npos) << o.Message;
  EXPECT_EQ(o.Code, -1);
}

TEST_F(IndyTls, VersionSetAgainstATls11OnlyServer) {
  // s_server with port 0 picks a free port and offers TLS 1.1 only. SECLEVEL=0 lets it use ciphers
  // that newer security levels refuse.
  kx::testing::BackgroundProgram server(
      {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", Certs().ServerCert, "-key",
       Certs().ServerKey, "-www", "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  // WaitForOutput waits up to 10000 ms for the ACCEPT line that carries the chosen port.
  const std::string output = server.WaitForOutput("ACCEPT", 10000);
  const size_t colon = output.find(':', output.find("ACCEPT"));
  ASSERT_NE(colon, std::string::npos) << output;
  // The port is the text between the first colon after "ACCEPT" and the end of that line.
  const std::string url = "https://127.0.0.1:" + output.substr(colon + 1, output.find('\n', colon) - colon - 1) + "/";

  EXPECT_EQ(Get(url).Class, "EIdOSSLConnectError");  // the default set is TLS 1.2 and up
  // The client needs the same lowered security level as the server, or the handshake would still
  // fail after the version is allowed.
  Configure({{u"SSLVersions", Variant::FromUString(u"[TLSv1_1]")},
             {u"CipherList", Variant::FromUString(u"DEFAULT@SECLEVEL=0")}});
  const Outcome o = Get(url);
  EXPECT_EQ(o.Class, "") << o.Message;
  EXPECT_EQ(o.Code, 200);
}

}  // namespace
