/*
 * Reads one HTTP request with a Beast parser and turns it into a status or a filled
 * TIdHTTPRequestInfo. Limits are set before parsing. The header is checked for line count and
 * unambiguous framing as soon as it is complete and again at the end, so fields added later are
 * counted. Parse errors map to 413 for an oversized body and 400 otherwise. Only a request that
 * passes every check is copied into Info.
 */
#include "platform/http/server/RequestReader.h"

#include <boost/beast/core/string.hpp>
#include <limits>

#include "platform/http/server/BeastRequest.h"

namespace kx::platform::http::detail {

namespace http = boost::beast::http;

void Configure(RequestParser& Parser, const RequestLimits& Limits) {
  Parser.header_limit(kHeaderBlockLimit);
  // A limit is always given: an empty one reads as "exceeded" in this Beast.
  Parser.body_limit(Limits.BodyLimit > 0 ? static_cast<uint64_t>(Limits.BodyLimit)
                                         : std::numeric_limits<uint64_t>::max());
}

int32_t CheckHeader(const RequestParser& Parser, const RequestLimits& Limits) {
  const auto& fields = Parser.get().base();
  const auto count = std::distance(fields.begin(), fields.end());
  // A negative MaximumHeaderLineCount turns off the line-count check.
  if (Limits.MaximumHeaderLineCount >= 0 && count > Limits.MaximumHeaderLineCount) return 400;
  // The parser reads a body as chunked only when "chunked" is the single
  // last coding; any other Transfer-Encoding would leave the body's end to
  // a guess, and so would one beside a Content-Length or one in HTTP/1.0,
  // which has no Transfer-Encoding.
  if (fields.find(http::field::transfer_encoding) != fields.end() &&
      (!Parser.chunked() || fields.find(http::field::content_length) != fields.end() ||
       Parser.get().version() < 11))
    return 400;
  return 0;
}

int32_t StatusOf(const boost::beast::error_code& Error) {
  // Only body_limit gives 413. Every other parser error, for example a bad chunk size, gives 400.
  return Error == http::error::body_limit ? 413 : 400;
}

bool ExpectsContinue(const Request& Message) {
  // The match ignores case, so "100-Continue" counts. A missing Expect field reads as empty and
  // yields false.
  return boost::beast::iequals(Message[http::field::expect], "100-continue");
}

void FillRequestInfo(Request& Message, TIdHTTPRequestInfo& Info) {
  Info.Command = std::string(Message.method_string());
  // Every version other than 10 is reported as HTTP/1.1.
  Info.Version = Message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  Info.SetRequestTarget(Message.target());
  Info.RawHeaders.clear();
  for (const auto& field : Message.base())
    Info.RawHeaders.push_back(std::string(field.name_string()) + ": " + std::string(field.value()));
  Info.ContentType = std::string(Message[http::field::content_type]);
  Info.ContentEncoding = std::string(Message[http::field::content_encoding]);
  Info.Host = std::string(Message[http::field::host]);
  // A request with neither chunked framing nor Content-Length ends with no PostStream. With
  // Content-Length: 0 it gets an empty body.
  if (Message.chunked() || Message.find(http::field::content_length) != Message.end()) {
    Info.PostStream = Message.body().Take();
  } else {
    Info.PostStream.reset();
  }
}

int32_t ParseRequestBytes(std::string_view Bytes, const RequestLimits& Limits,
                          TIdHTTPRequestInfo& Info) {
  RequestParser parser;
  Configure(parser, Limits);
  // Eager mode lets one put go on past the header into the body, instead of stopping once the
  // header is read.
  parser.eager(true);
  boost::beast::error_code error;
  size_t used = 0;
  while (used < Bytes.size() && !parser.is_done()) {
    size_t n = 0;
    if (const int32_t status = StatusOfStep([&] {
          n = parser.put(boost::asio::buffer(Bytes.data() + used, Bytes.size() - used), error);
        }))
      return status;
    // need_more means the bytes ran out partway through the message. put_eof below decides the
    // result.
    if (error == http::error::need_more) break;
    if (error) return StatusOf(error);
    if (parser.is_header_done()) {
      if (const int32_t status = CheckHeader(parser, Limits)) return status;
    }
    // A step that used no bytes and raised no error would otherwise repeat forever.
    if (n == 0) break;
    used += n;
  }
  // put_eof tells the parser that no more bytes will come, so a message that was cut short fails
  // here with 400.
  if (!parser.is_done()) {
    parser.put_eof(error);
    if (error || !parser.is_done()) return 400;
  }
  // This runs again now that parsing is done, so fields that arrived after the header are counted
  // as well.
  if (const int32_t status = CheckHeader(parser, Limits)) return status;
  return StatusOfStep([&] { FillRequestInfo(parser.get(), Info); });
}

}  // namespace kx::platform::http::detail
