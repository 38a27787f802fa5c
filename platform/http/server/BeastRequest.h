// platform/http/server/BeastRequest.h — the request parser of the server
// engine (Boost.Beast). Included only by the engine's own sources.
#pragma once

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/http/server/BodyBlocks.h"
#include "platform/http/server/RequestReader.h"

namespace kx::platform::http::detail {

// A body kept in BodyBlocks: a declared length reserves one block at most.
struct BlockBody {
  using value_type = BodyBlocks;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& Body) : body_(Body) {}
    void init(const boost::optional<std::uint64_t>& Length, boost::beast::error_code& Error) {
      if (Length) body_.Reserve(*Length);
      Error = {};
    }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& Buffers, boost::beast::error_code& Error) {
      std::size_t n = 0;
      for (const auto b : boost::beast::buffers_range_ref(Buffers)) {
        body_.Append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      Error = {};
      return n;
    }
    void finish(boost::beast::error_code& Error) { Error = {}; }

   private:
    value_type& body_;
  };
};

using RequestParser = boost::beast::http::request_parser<BlockBody>;
using Request = boost::beast::http::request<BlockBody>;

// Sets the header block and body limits.
void Configure(RequestParser& Parser, const RequestLimits& Limits);
// After the header (and again after a chunked body's trailer): 0 when the
// request is within the limits and framed safely, else the status to answer.
int32_t CheckHeader(const RequestParser& Parser, const RequestLimits& Limits);
// The status for a failed parse (413 for the body limit, else 400).
int32_t StatusOf(const boost::beast::error_code& Error);
// Runs Step, a part of reading a request: 0 when it raised nothing, else
// the status for what it raised: 431 for a field the parser cannot hold,
// 503 for a body beyond the budget or one that memory cannot hold (Reason
// then says which).
template <class Step>
int32_t StatusOfStep(Step&& S, std::string* Reason = nullptr) {
  try {
    S();
    return 0;
  } catch (const std::length_error&) {
    return 431;
  } catch (const BodyBudgetExceeded& e) {
    if (Reason != nullptr) *Reason = e.what();
    return 503;
  } catch (const std::bad_alloc&) {
    if (Reason != nullptr) *Reason = "no memory for the request";
    return 503;
  }
}
// Whether the client waits for "100 Continue" before it sends the body.
bool ExpectsContinue(const Request& Message);
// Fills Info from Message; the body moves into Info.
void FillRequestInfo(Request& Message, TIdHTTPRequestInfo& Info);

}  // namespace kx::platform::http::detail
