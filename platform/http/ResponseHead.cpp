/*
 * Parses an HTTP answer one line at a time into three views: the status line and code, a list of
 * name/value headers, and the verbatim header block. A status line resets all three, so only the
 * last answer's head is kept. RawHeaders rebuilds a normalised text from the header list.
 */
#include "platform/http/ResponseHead.h"

#include "platform/http/CurlSupport.h"
#include "platform/rtl/Trim.h"

namespace kx::platform::http {

void ResponseHead::Feed(std::string_view Line) {
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.remove_suffix(1);
  const bool status = Line.substr(0, 5) == "HTTP/";
  if (status) {
    statusLine_.assign(Line);
    status_ = detail::StatusOf(Line);
    headers_.clear();
    block_.clear();
    ended_ = false;
  }
  // The block grows only until its empty line; later lines (trailers) still reach headers_ below.
  if (!ended_) {
    block_.append(Line);
    block_ += "\r\n";
    ended_ = Line.empty();
  }
  if (status || Line.empty()) {
    // the status line, or the end of a header block
  } else if ((Line.front() == ' ' || Line.front() == '\t') && !headers_.empty()) {
    Header& last = headers_.back();
    const std::string_view more = TrimSpacesAndTabs(Line);
    if (!more.empty()) {
      // The blank is added only between non-empty parts, so an empty value plus " x" gives "x".
      if (!last.Value.empty()) last.Value += ' ';
      last.Value.append(more);
    }
  } else {
    const size_t colon = Line.find(':');
    if (colon == std::string_view::npos) {
      // A line without a colon is kept as a bare name; RawHeaders then writes it without ": ".
      headers_.push_back({std::string(Line), std::string(), false});
    } else {
      headers_.push_back({std::string(TrimSpacesAndTabs(Line.substr(0, colon))),
                          std::string(TrimSpacesAndTabs(Line.substr(colon + 1))), true});
    }
  }
}

std::string ResponseHead::RawHeaders() const {
  std::string raw;
  for (const Header& h : headers_) {
    raw += h.Name;
    if (h.HasColon) {
      raw += ": ";
      raw += h.Value;
    }
    raw += "\r\n";
  }
  return raw;
}

}  // namespace kx::platform::http
