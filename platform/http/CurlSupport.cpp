/*
 * Helpers for libcurl requests: read the status code from a status line, percent-escape a URL,
 * grow a header list, hook callbacks onto an easy handle, and abort transfers that stop moving.
 * Attach points curl's progress callback at an InactivityWatch, whose Expired turns a stall longer
 * than the send or receive limit into an abort; Detach clears the error buffer and header list
 * options.
 */
#include "platform/http/CurlSupport.h"

#include "platform/http/HttpErrors.h"

namespace kx::platform::http::detail {

// Reads the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, while a
// shorter line or a non-digit there gives -1.
int32_t StatusOf(std::string_view StatusLine) {
  const size_t blank = StatusLine.find(' ');
  if (blank == std::string_view::npos || StatusLine.size() < blank + 4) return -1;
  int32_t code = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    const char c = StatusLine[i];
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::string EscapeUrl(std::string_view Url, bool PlusInQuery) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Url.size());
  bool inQuery = false;
  for (const char ch : Url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '?') inQuery = true;
    // Control bytes, space, DEL and non-ASCII bytes become %XX; with PlusInQuery so does a '+'
    // after the first '?', so "a b?x+y" gives "a%20b?x%2By".
    if (c <= 0x20 || c >= 0x7F || (PlusInQuery && inQuery && c == '+')) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

void Append(Slist& List, const char* Line) {
  curl_slist* grown = curl_slist_append(List.get(), Line);
  if (grown == nullptr) throw EIdException("out of memory building the request headers");
  (void)List.release();
  List.reset(grown);
}

void Attach(CURL* Curl, curl_write_callback OnHeader, curl_write_callback OnBody, void* Data,
            InactivityWatch& Watch, char* ErrorText) {
  curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(Curl, CURLOPT_HEADERDATA, Data);
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, Data);
  // With progress off, curl would never call the transfer-info callback.
  curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &InactivityWatch::OnTransferInfo);
  curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &Watch);
  curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorText);
}

void Detach(CURL* Curl) {
  curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
}

int InactivityWatch::OnTransferInfo(void* Watch, curl_off_t, curl_off_t DownNow, curl_off_t UpTotal,
                                    curl_off_t UpNow) {
  // A nonzero return makes curl abort the transfer.
  return static_cast<InactivityWatch*>(Watch)->Expired(DownNow, UpTotal, UpNow) ? 1 : 0;
}

bool InactivityWatch::Expired(curl_off_t DownNow, curl_off_t UpTotal, curl_off_t UpNow) {
  if (receiveLimit_ <= 0 && sendLimit_ <= 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // Until curl reports a nonzero pretransfer time nothing is timed; the first such call only sets
  // the baseline.
  if (!connected_) {
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK ||
        pretransfer == 0) {
      return false;  // still connecting: the connect time-out rules
    }
    connected_ = true;
    lastMove_ = now;
    lastDown_ = DownNow;
    lastUp_ = UpNow;
    return false;
  }
  if (DownNow != lastDown_ || UpNow != lastUp_) {
    lastMove_ = now;
    lastDown_ = DownNow;
    lastUp_ = UpNow;
    return false;
  }
  // While an upload is short of its total the send limit applies, else the receive limit: UpTotal
  // 100, UpNow 40 picks sendLimit_.
  const int32_t limit = UpTotal > 0 && UpNow < UpTotal ? sendLimit_ : receiveLimit_;
  if (limit > 0 && now - lastMove_ >= std::chrono::milliseconds(limit)) {
    timedOut_ = true;
    expiredLimit_ = limit;
    return true;
  }
  return false;
}

}  // namespace kx::platform::http::detail
