// platform/http/ResponseHead.h — the status line and header lines of an
// HTTP answer as they arrive, one line at a time (the header callbacks of
// both HTTP clients feed them). The bytes come from the server: any line is
// taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::platform::http {

class ResponseHead {
 public:
  // One line with or without its CR LF. A line starting "HTTP/" is a status
  // line and starts the head over (a 100 Continue precedes the final
  // answer); an empty line ends a block; a line starting with a blank or tab
  // continues the header before it (joined with one blank); any other line
  // is a header, "name: value" with both trimmed, or a bare name.
  void Feed(std::string_view Line);

  // The last status line without CR LF; "" before one arrived.
  const std::string& StatusLine() const { return statusLine_; }
  // Its status code: "HTTP/1.1 404 Not Found" -> 404; -1 when there is none.
  int32_t Status() const { return status_; }
  // The headers of the last answer, each "name: value" (or the bare name) +
  // CR LF.
  std::string RawHeaders() const;

  // The last answer's header block as received: its status line and header
  // lines, each + CR LF, and the empty line (CR LF) once it arrived. Lines
  // after that (trailers of a chunked body) are not in it.
  const std::string& Block() const { return block_; }
  // The last answer's header block ended with its empty line.
  bool Ended() const { return ended_; }

 private:
  struct Header {
    std::string Name;
    std::string Value;
    bool HasColon = true;
  };
  std::string statusLine_;
  int32_t status_ = -1;
  std::vector<Header> headers_;
  std::string block_;
  bool ended_ = false;
};

}  // namespace kx::platform::http
