/*
 * Gives HTTP access that reports failures as InternetResult values instead of raising, over one
 * libcurl easy handle the constructor configures. SetUrl checks and sets the target, and
 * SetTimeouts stores the limits. Get, Send and Upload each choose a method and pass a Transfer to
 * Perform, which attaches the callbacks, builds the header list, performs the request and fills
 * the result. Get follows redirects itself, up to kMaxRedirects, by feeding each Location to
 * SetUrl. Only an exception raised inside a callback leaves these methods as an exception.
 */
#include "platform/http/InternetClient.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/http/CurlSupport.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ResponseHead.h"
#include "platform/rtl/CaseMapping.h"

namespace kx::platform::http {

namespace {

// Guards g_trustStore, which SetTrustStoreForTesting may set while another thread constructs a
// client.
std::mutex g_trustMutex;
std::string g_trustStore;  // "" = the system's

// Read once by the constructor, so a change affects only the clients created afterwards.
std::string TrustStore() {
  std::lock_guard lock(g_trustMutex);
  return g_trustStore;
}

// Characters allowed in an HTTP token, which is what a method name must be. For example, "GET X"
// fails at the blank.
bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Leaves Answered false and Status as the default, so that the result carries only the error code
// and text.
InternetResult Failed(int32_t Code, std::string Text) {
  InternetResult r;
  r.Error = Code;
  r.ErrorText = std::move(Text);
  return r;
}

// 304 and 300 are not on the list, so those answers come back to the caller as they are.
bool IsRedirect(int32_t Status) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// The caller's header lines, then what every request sends unless the
// caller gave its own.
detail::Slist HeaderList(std::string_view RequestHeaders) {
  detail::Slist list;
  detail::Append(list, "Expect:");
  bool contentType = false, pragma = false;
  size_t begin = 0;
  // The loop splits on CR or LF alone. "A: 1\r\nB:" yields "A: 1", an empty piece (skipped) and
  // "B:". The condition lets the last piece be handled once begin passes the end.
  while (begin <= RequestHeaders.size()) {
    size_t end = RequestHeaders.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = RequestHeaders.size();
    std::string line(RequestHeaders.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty()) continue;
    // substr of a shorter line just gives a shorter prefix, which then fails to match.
    contentType = contentType || SameTextAscii(line.substr(0, 13), "content-type:");
    pragma = pragma || SameTextAscii(line.substr(0, 7), "pragma:");
    // libcurl reads "Name:" as "send no Name"; "Name;" sends it empty.
    const size_t colon = line.find(':');
    if (colon != std::string::npos &&
        line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
      line.resize(colon);
      line += ';';
    }
    detail::Append(list, line.c_str());
  }
  // Without a caller's Content-Type, an empty one removes the type libcurl would add to a request
  // with a body.
  if (!contentType) detail::Append(list, "Content-Type:");
  if (!pragma) detail::Append(list, "Pragma: no-cache");
  return list;
}

}  // namespace

std::string EscapeUrlBytes(std::string_view Url) { return detail::EscapeUrl(Url, false); }

void SetTrustStoreForTesting(std::string CaFile) {
  std::lock_guard lock(g_trustMutex);
  g_trustStore = std::move(CaFile);
}

// The state of one transfer, which libcurl's callbacks see (a callback's
// exception is kept in Failure and raised by Perform).
struct InternetClient::Transfer {
  // Send points this at the caller's Body; Get points it at the current hop's text.
  std::string* Body = nullptr;  // null: the body is dropped
  const UploadSource* Source = nullptr;
  std::exception_ptr Failure;
  detail::InactivityWatch Inactivity{0, 0};

  // Every answer (a 100 Continue included) starts the block anew.
  ResponseHead Head;

  // The final answer's block arrived whole.
  bool Answered() const { return Head.Ended() && Head.Status() >= 200; }

  void Receive(const char* Data, size_t Size) {
    if (Body != nullptr) Body->append(Data, Size);
  }

  // A negative return from the source aborts the transfer. 0 ends the body.
  size_t Send(char* Buffer, size_t Room) {
    const int64_t got = (*Source)(Buffer, Room);
    return got < 0 ? size_t{CURL_READFUNC_ABORT} : static_cast<size_t>(got);
  }
};

// A failed init does not raise. openError_ keeps the code, and every later call returns it.
InternetClient::InternetClient(std::string_view UserAgent) {
  InitializeTransport();
  CURL* c = curl_easy_init();
  curl_ = c;
  if (c == nullptr) {
    openError_ = CURLE_FAILED_INIT;
    return;
  }
  const std::string agent(UserAgent);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());  // libcurl copies it
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Limits both the first request and any redirect target to http and https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps a proxy's CONNECT answer out of the header callback, so Head sees only the server's
  // answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Empty keeps libcurl's default CA bundle.
  const std::string trust = TrustStore();
  if (!trust.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, trust.c_str());
}

InternetClient::~InternetClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// Receive and Send are only stored; Perform gives them to the inactivity watch of each transfer. A
// connect limit of 0 or below passes 0, which is libcurl's default.
void InternetClient::SetTimeouts(int32_t Connect, int32_t Receive, int32_t Send) {
  connect_ = Connect;
  receive_ = Receive;
  send_ = Send;
  if (curl_ != nullptr) {
    curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(Connect > 0 ? Connect : 0));
  }
}

// Escapes the URL first and then parses it with libcurl's URL API. Only a URL that parses and
// whose scheme is http or https reaches the handle, so on failure the previous URL stays in place.
int32_t InternetClient::SetUrl(std::string_view Url) {
  if (curl_ == nullptr) return openError_;
  const std::string url = EscapeUrlBytes(Url);
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return CURLE_OUT_OF_MEMORY;
  int32_t result = CURLE_OK;
  char* scheme = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    result = CURLE_URL_MALFORMAT;
  } else if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
             (std::string_view(scheme) != "http" && std::string_view(scheme) != "https")) {
    result = CURLE_UNSUPPORTED_PROTOCOL;
  }
  curl_free(scheme);
  curl_url_cleanup(parsed);
  if (result == CURLE_OK) curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_URL, url.c_str());
  return result;
}

int32_t InternetClient::CheckVerb(std::string_view Verb) {
  if (Verb.empty()) return CURLE_BAD_FUNCTION_ARGUMENT;
  for (const char c : Verb) {
    if (!IsTokenChar(c)) return CURLE_BAD_FUNCTION_ARGUMENT;
  }
  return CURLE_OK;
}

// Shared by Get, Send and Upload. The method options must already be set on the handle.
InternetResult InternetClient::Perform(Transfer& T, std::string_view RequestHeaders) {
  CURL* c = static_cast<CURL*>(curl_);
  // Built fresh for each transfer, so that no progress or expiry carries over from an earlier one.
  T.Inactivity = detail::InactivityWatch(receive_, send_, c);
  char errorText[CURL_ERROR_SIZE] = {};
  detail::Attach(c, T, errorText);
  detail::Slist headers = HeaderList(RequestHeaders);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(c);

  detail::Detach(c);
  // A callback's exception raises here, after Detach, so that libcurl no longer holds the stack
  // buffer.
  if (T.Failure) std::rethrow_exception(T.Failure);

  InternetResult r;
  if (code != CURLE_OK) {
    // An inactivity abort is reported as a time-out, naming whichever limit expired, receive or
    // send.
    if (code == CURLE_ABORTED_BY_CALLBACK && T.Inactivity.TimedOut()) {
      r.Error = CURLE_OPERATION_TIMEDOUT;
      r.ErrorText = "Operation timed out: no data moved for " +
                    std::to_string(T.Inactivity.ExpiredLimit()) + " ms";
    } else {
      r.Error = code;
      r.ErrorText = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
    }
  }
  // Checked even after an error, so that a transfer cut off in its body still reports the status
  // and head of the answer that arrived.
  if (T.Answered()) {
    r.Answered = true;
    r.Status = T.Head.Status();
    r.Head = T.Head.Block();
  }
  return r;
}

// Each pass performs one hop. Only the final hop's body is appended to Body, which keeps what the
// caller had in it.
InternetResult InternetClient::Get(std::string_view RequestHeaders, std::string& Body) {
  if (curl_ == nullptr) return Failed(openError_, curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  std::string hop;
  for (int redirects = 0;; ++redirects) {
    hop.clear();
    Transfer t;
    t.Body = &hop;
    InternetResult r = Perform(t, RequestHeaders);
    char* location = nullptr;
    if (r.Error != CURLE_OK || !IsRedirect(r.Status) ||
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
      Body += hop;
      return r;
    }
    // The check comes before following. With kMaxRedirects at 5, five redirects are followed, and
    // a sixth redirect answer fails.
    if (redirects == kMaxRedirects) {
      return Failed(CURLE_TOO_MANY_REDIRECTS,
                    "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    // Copied before SetUrl, because the next transfer frees libcurl's string.
    const std::string next = location;  // owned by the handle until the next transfer
    const int32_t refused = SetUrl(next);
    if (refused != CURLE_OK) {
      return Failed(refused, "Redirect to a URL that cannot be followed: " + next);
    }
  }
}

InternetResult InternetClient::Send(std::string_view Verb, std::string_view RequestHeaders,
                                    std::string_view Content, std::string& Body) {
  if (curl_ == nullptr) return Failed(openError_, curl_easy_strerror(CURLE_FAILED_INIT));
  if (CheckVerb(Verb) != CURLE_OK) {
    return Failed(CURLE_BAD_FUNCTION_ARGUMENT, "The request method is no HTTP token");
  }
  CURL* c = static_cast<CURL*>(curl_);
  const std::string verb(Verb);
  // HEAD asks for no body and sets no request content.
  if (verb == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // libcurl does not copy POSTFIELDS, so Content must stay valid until Perform returns; the
    // pointer is cleared right after.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, Content.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Content.size()));
  }
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
  Transfer t;
  t.Body = &Body;
  InternetResult r = Perform(t, RequestHeaders);
  // Resets the verb and content, so that a later Get on the same handle goes out as a plain GET.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  return r;
}

InternetResult InternetClient::Upload(int64_t Length, const UploadSource& Source) {
  if (curl_ == nullptr) return Failed(openError_, curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = static_cast<CURL*>(curl_);
  // The upload has a known length, which libcurl sends as the content length. Its bytes come from
  // Source through the read callback.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Length));
  Transfer t;
  t.Source = &Source;
  detail::AttachReader(c, t);
  return Perform(t, {});
}

}  // namespace kx::platform::http
