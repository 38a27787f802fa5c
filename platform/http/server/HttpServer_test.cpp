// The server on a loopback connection: request bodies that come faster than
// they are read arrive whole, whatever their framing, and the request sent
// right behind one is read from where the body ended.
#include "platform/http/HttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/TcpClient.h"

namespace {

using kx::platform::http::HttpServer;

// Each byte is the top byte of Seed after one multiply-add step, so a given Count and Seed always
// give the same bytes, and the two seeds used below give different bodies.
std::string Bytes(size_t Count, uint32_t Seed) {
  std::string b(Count, '\0');
  for (char& c : b) c = static_cast<char>((Seed = Seed * 1664525u + 1013904223u) >> 24);
  return b;
}

// Body as chunks of the given sizes, the last one taking the rest.
std::string Chunked(const std::string& Body, const std::vector<size_t>& Sizes) {
  // Each chunk is its size in hex, CRLF, the data and CRLF. With Sizes {70001, 1, 300000, 65536}
  // and a body of 2,097,159 bytes, the chunks are 70001 ("11171"), 1, 300000, 65536 and the
  // remaining 1,661,621 bytes. A size larger than what is left is cut down by std::min, and an
  // empty body yields only the final zero chunk.
  std::string out;
  size_t at = 0;
  for (size_t i = 0; at < Body.size(); ++i) {
    const size_t n = i < Sizes.size() ? std::min(Sizes[i], Body.size() - at) : Body.size() - at;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + Body.substr(at, n) + "\r\n";
    at += n;
  }
  return out + "0\r\n\r\n";
}

TEST(ServerBodies, ComeWholeAndTheNextRequestFollowsThem) {
  struct Seen {
    std::string Document;
    std::optional<std::string> Body;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  HttpServer server;
  // Port 0 leaves the choice of port to the system, and BoundPort reads back the port in use.
  server.Bindings = {{"127.0.0.1", Id_IPv4, 0}};
  // The mutex guards seen because the handler runs on the server's threads. PostStream is kept as
  // an optional so that a missing body can be told apart from an empty one.
  server.OnCommand = [&](TIdContext&, TIdHTTPRequestInfo& In, TIdHTTPResponseInfo& Out) {
    std::lock_guard lock(mutex);
    seen.push_back({In.Document, In.PostStream});
    Out.ContentText = In.Document;
  };
  server.SetActive(true);

  // The two seeds differ, so a body handed to the wrong request fails the comparisons below.
  const std::string withLength = Bytes((3 << 20) + 123, 1), chunked = Bytes((2 << 20) + 7, 2);
  // All three requests go out in one stream on one connection. Connection: close on the last one
  // lets the server end the connection, and that ends the receive loop.
  const std::string requests =
      "PUT /length HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(withLength.size()) + "\r\n\r\n" +
      withLength + "PUT /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" +
      Chunked(chunked, {70001, 1, 300000, 65536}) + "GET /after HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  kx::platform::net::TcpClient client;
  client.Connect("127.0.0.1", server.BoundPort(), true, 60000);
  // Send may accept only part of the data, so the loop resends the rest until all of it is sent.
  for (size_t sent = 0; sent < requests.size();) {
    const size_t n = client.Send(requests.data() + sent, requests.size() - sent);
    ASSERT_GT(n, 0u);
    sent += n;
  }
  std::string replies;
  char buffer[4096];
  // The loop stops when nothing arrives for 60 seconds or when Receive returns 0 on close.
  while (client.WaitForData(60000)) {
    const size_t n = client.Receive(buffer, sizeof buffer);
    if (n == 0) break;
    replies.append(buffer, n);
  }
  server.SetActive(false);

  size_t answered = 0;
  // Starting the next search at ++at keeps a status line from being counted twice.
  for (size_t at = 0; (at = replies.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) ++answered;
  EXPECT_EQ(answered, 3u) << replies;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Document, "/length");
  EXPECT_TRUE(seen[0].Body == withLength);
  EXPECT_EQ(seen[1].Document, "/chunked");
  EXPECT_TRUE(seen[1].Body == chunked);
  EXPECT_EQ(seen[2].Document, "/after");
  // A GET with neither Content-Length nor chunked framing gets no PostStream at all.
  EXPECT_FALSE(seen[2].Body.has_value());
}

}  // namespace
