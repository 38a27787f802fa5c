// platform/http/server/RequestReader.h — how the server reads one request:
// the limits, and the turn from parsed request to TIdHTTPRequestInfo.
// ParseRequestBytes runs the same steps on bytes in memory (fuzzing, tests).
//
// What a request is answered with when it cannot be served:
//   - 400: it does not parse; more header lines (trailer lines included)
//     than MaximumHeaderLineCount; a header block above kHeaderBlockLimit;
//     a Transfer-Encoding whose last coding is not a single "chunked", one
//     together with a Content-Length, or any in an HTTP/1.0 request (each
//     could frame the body other than a proxy in front of the server does).
//   - 413: a body (declared or received) above BodyLimit.
//   - 503: a body that would pass the server's BodyBudget, or one that
//     memory cannot hold.
//   - 431: a header or trailer field whose name or value has 65,534 bytes
//     or more (the most the parser holds).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/http/ServerInfo.h"

namespace kx::platform::http::detail {

inline constexpr uint32_t kHeaderBlockLimit = 1u << 20;

struct RequestLimits {
  int32_t MaximumHeaderLineCount = 1024;
  int64_t BodyLimit = 0;  // 0: none
};

// Parses one request from Bytes into Info: 0 when it is whole and within
// the limits, else the status the server answers (400, 413, 431).
int32_t ParseRequestBytes(std::string_view Bytes, const RequestLimits& Limits,
                          TIdHTTPRequestInfo& Info);

}  // namespace kx::platform::http::detail
