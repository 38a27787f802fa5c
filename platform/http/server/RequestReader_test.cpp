// The server's reading of one request, on bytes in memory: the answers to
// requests that break its limits or that cannot be framed safely.
#include "platform/http/server/RequestReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using kx::platform::http::detail::ParseRequestBytes;
using kx::platform::http::detail::RequestLimits;

int32_t Parse(const std::string& Bytes, TIdHTTPRequestInfo& Info, int64_t BodyLimit = 1 << 20) {
  RequestLimits limits;
  limits.BodyLimit = BodyLimit;
  return ParseRequestBytes(Bytes, limits, Info);
}

int32_t Parse(const std::string& Bytes, int64_t BodyLimit = 1 << 20) {
  TIdHTTPRequestInfo info;
  return Parse(Bytes, info, BodyLimit);
}

const std::string kPut = "PUT /a HTTP/1.1\r\nHost: h\r\n";
const std::string kChunks = "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";

TEST(ParseRequestBytes, FieldsBeyondTheFieldLimitGet431) {
  const std::string big(70000, 'v');
  const struct {
    std::string what, request;
  } cases[] = {
      {"value", "GET / HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n"},
      {"value at the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(65534, 'v') + "\r\n\r\n"},
      {"name", "GET / HTTP/1.1\r\n" + big + ": 1\r\n\r\n"},
      {"trailer value", kPut + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: " + big + "\r\n\r\n"},
      {"trailer name", kPut + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" + big + ": 1\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.request), 431) << c.what;
  // Just below the limit the field is read.
  TIdHTTPRequestInfo info;
  ASSERT_EQ(Parse("GET / HTTP/1.1\r\nX-Big: " + std::string(65532, 'v') + "\r\n\r\n", info), 0);
  EXPECT_EQ(info.RawHeaders.at(0).size(), 7u + 65532u);
}

// Framing that a server and a proxy in front of it could read differently
// is refused rather than guessed.
TEST(ParseRequestBytes, TransferEncodingOtherThanAFinalChunkedGets400) {
  const std::string body = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const struct {
    std::string fields, body;
  } refused[] = {
      {"Transfer-Encoding: xchunked\r\n" + length, body},
      {"Transfer-Encoding: gzip\r\n", body},
      {"Transfer-Encoding: chunked, gzip\r\n", kChunks},
      {"Transfer-Encoding: chunked, chunked\r\n", kChunks},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", kChunks},
      {"Transfer-Encoding: chunked\r\n" + length, kChunks},
      {length + "Transfer-Encoding: chunked\r\n", kChunks},
      {"Transfer-Encoding: \r\n", body},
  };
  for (const auto& c : refused) EXPECT_EQ(Parse(kPut + c.fields + "\r\n" + c.body), 400) << c.fields;

  for (const std::string te : {"chunked", "Chunked", "gzip, chunked", " chunked ,"}) {
    TIdHTTPRequestInfo info;
    ASSERT_EQ(Parse(kPut + "Transfer-Encoding: " + te + "\r\n\r\n" + kChunks, info), 0) << te;
    EXPECT_EQ(info.PostStream.value_or("none"), "abcde") << te;
  }
}

TEST(ParseRequestBytes, BodiesAreNeverReservedAheadAndKeepTheirBytes) {
  // No limit and a declared length far beyond memory: nothing is reserved
  // for it, and the missing bytes make the request incomplete.
  EXPECT_EQ(Parse(kPut + "Content-Length: 100000000000\r\n\r\nabc", 0), 400);
  EXPECT_EQ(Parse(kPut + "Content-Length: 100000000000\r\n\r\nabc"), 413);

  // A body of many blocks, in chunks of every size, comes out whole.
  std::string body(3 * 1048576 + 12345, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 % 253);
  std::string chunked;
  for (size_t at = 0, n = 1; at < body.size(); at += n, n = n * 3 % 70001 + 1) {
    n = std::min(n, body.size() - at);
    char size[32];
    chunked += std::string(size, std::snprintf(size, sizeof size, "%zx\r\n", n)) + body.substr(at, n) + "\r\n";
  }
  for (const std::string& framing :
       {"Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        "Transfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n"}) {
    TIdHTTPRequestInfo info;
    ASSERT_EQ(Parse(kPut + framing, info, 0), 0) << framing.substr(0, 30);
    EXPECT_TRUE(info.PostStream == body) << framing.substr(0, 30);
  }
}

}  // namespace
