/*
 * Runs GET, PUT and POST requests over one libcurl easy handle, which the constructor sets up once
 * from ClientSettings and every request reuses. Execute builds a Transfer on its stack and hands
 * it to libcurl's callbacks. It then sets the method and headers, performs the request and
 * detaches the callbacks. Last, it turns the outcome into the EId exception types. Transfer routes
 * the response body by status, feeds the upload from a Stream and applies the TLS protocol range
 * when libcurl builds its TLS context. VersionRangeOf turns a version set into that range or an
 * error text.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <exception>
#include <mutex>
#include <vector>

#include "platform/http/ResponseHead.h"
#include "platform/http/CurlSupport.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"

namespace kx::platform::http {

using detail::Append;
using detail::Slist;

namespace {

bool IsHttps(std::string_view Url) {
  constexpr std::string_view scheme = "https://";
  return SameTextAscii(Url.substr(0, scheme.size()), scheme);
}

// Used only in Execute's default branch, after the specific codes, so that TLS failures raise
// EIdOSSLConnectError rather than EIdException.
bool IsSslError(CURLcode Code) {
  switch (Code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}


}  // namespace

// The state of one request, which libcurl's callbacks see. Nothing throws
// through libcurl: a callback that fails keeps the exception here and makes
// libcurl stop; the request raises it afterwards.
struct HttpClient::Transfer {
  // OnTlsContext dereferences Settings->Tls; that callback is registered only when the settings
  // hold Tls.
  const ClientSettings* Settings = nullptr;
  Stream* Content = nullptr;
  std::string* BodyText = nullptr;
  Stream* BodyStream = nullptr;
  // Collects the body of a 4xx or 5xx answer, so that Execute can put it into
  // EIdHTTPProtocolException.
  std::string ErrorBody;
  std::exception_ptr Failure;
  // Set by OnTlsContext when the protocol range cannot be applied; Execute raises it as
  // EIdOSSLConnectError ahead of libcurl's own text.
  std::string TlsError;

  ResponseHead Head;

  // Starts with no limits; Execute replaces it with a watch built from ReadTimeout before the
  // transfer starts.
  detail::InactivityWatch Inactivity{0, 0};

  // A success's body goes to BodyStream or BodyText, an error's to
  // ErrorBody; anything else is dropped.
  void Receive(const char* Data, size_t Size) {
    // Status() is that of the header block received so far, so the body of an interim or 3xx
    // answer (redirects are not followed) falls through both branches.
    if (Head.Status() >= 200 && Head.Status() <= 299) {
      if (BodyStream != nullptr) {
        BodyStream->WriteBuffer(Data, static_cast<int64_t>(Size));
      } else if (BodyText != nullptr) {
        BodyText->append(Data, Size);
      }
    } else if (Head.Status() >= 400) {
      ErrorBody.append(Data, Size);
    }
  }

  size_t Send(char* Buffer, size_t Room) {
    // A Read of 0 or below gives libcurl 0, which it takes as the end of the request body.
    const int64_t got = Content->Read(Buffer, static_cast<int64_t>(Room));
    return got > 0 ? static_cast<size_t>(got) : size_t{0};
  }

  // libcurl calls this to move the upload back, for example before sending the body again. Any
  // exception is answered with CURL_SEEKFUNC_CANTSEEK and is not kept in Failure.
  static int OnSeek(void* User, curl_off_t Offset, int Origin) {
    auto* t = static_cast<Transfer*>(User);
    try {
      const TSeekOrigin origin = Origin == SEEK_CUR ? soCurrent : Origin == SEEK_END ? soEnd : soBeginning;
      t->Content->Seek(Offset, origin);
      return CURL_SEEKFUNC_OK;
    } catch (...) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
  }

  // libcurl calls this with its SSL_CTX before the handshake. CURLE_SSL_CIPHER makes the handshake
  // fail, and TlsError or Failure tells Execute why.
  static CURLcode OnTlsContext(CURL*, void* Context, void* User) {
    auto* t = static_cast<Transfer*>(User);
    try {
      const TlsSettings& tls = *t->Settings->Tls;
      auto* ctx = static_cast<SSL_CTX*>(Context);
      // A negative VerifyDepth leaves the library's depth in place.
      if (tls.VerifyDepth >= 0) SSL_CTX_set_verify_depth(ctx, tls.VerifyDepth);
      const TlsVersionRange range = VersionRangeOf(tls.SSLVersions);
      // Execute has already checked this range for https URLs, so an error here is a second line
      // of defence for the same settings.
      if (!range.Error.empty()) {
        t->TlsError = range.Error;
        return CURLE_SSL_CIPHER;
      }
      // Both bounds at 0 (sslvSSLv23 alone) leave the library's own range untouched.
      if (range.Minimum != 0 || range.Maximum != 0) {
        if (SSL_CTX_set_min_proto_version(ctx, range.Minimum) != 1 ||
            SSL_CTX_set_max_proto_version(ctx, range.Maximum) != 1) {
          t->TlsError = "the TLS library refuses the configured protocol versions";
          return CURLE_SSL_CIPHER;
        }
      }
      return CURLE_OK;
    } catch (...) {
      t->Failure = std::current_exception();
      return CURLE_SSL_CIPHER;
    }
  }
};

// Takes the lowest and highest enabled versions and skips sslvSSLv23. For example, {sslvSSLv2,
// sslvTLSv1} gives Minimum 0 and Maximum kNumbers[sslvTLSv1]. A set holding only sslvSSLv2 is an
// error, and an empty set is an error too.
TlsVersionRange VersionRangeOf(TIdSSLVersions Versions) {
  TlsVersionRange range;
  if (Versions.IsEmpty()) {
    range.Error = "no TLS protocol version is enabled (the version set is empty)";
    return range;
  }
  // Indexed by the TIdSSLVersion value itself, so its order must follow the enum from sslvSSLv2 to
  // sslvTLSv1_2. The 0 stands at sslvSSLv23, which the loop never picks.
  static constexpr int kNumbers[] = {0x0002, 0, 0x0300, 0x0301, 0x0302, 0x0303};
  int lowest = -1, highest = -1;
  for (int v = sslvSSLv2; v <= sslvTLSv1_2; ++v) {
    if (v == sslvSSLv23 || !Versions.Contains(static_cast<TIdSSLVersion>(v))) continue;
    if (lowest < 0) lowest = v;
    highest = v;
  }
  if (lowest < 0) return range;  // sslvSSLv23 alone: the library's range
  if (highest == sslvSSLv2) {
    range.Error = "SSL 2 is not supported";
    return range;
  }
  // SSL 2 as the lowest member opens the range downwards as far as the
  // library goes.
  range.Minimum = lowest == sslvSSLv2 ? 0 : kNumbers[lowest];
  // TLS 1.2 as the highest member leaves the upper bound at 0, so newer versions the library knows
  // stay allowed.
  range.Maximum = highest == sslvTLSv1_2 ? 0 : kNumbers[highest];
  return range;
}

// With PlusInQuery set, a "+" in the query goes out escaped and is not read as a blank.
std::string EscapeUrlForTransport(std::string_view Url) { return detail::EscapeUrl(Url, true); }

// curl_global_init must run once per process before any handle is made. Both clients' constructors
// come through here.
void InitializeTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// True when OpenSSL reports that its SSL initialisation succeeded.
bool ReinitializeTls() { return OPENSSL_init_ssl(0, nullptr) == 1; }

// A handle that cannot be created raises at once, so every other member may assume curl_ is valid.
HttpClient::HttpClient(ClientSettings Settings) : settings_(std::move(Settings)) {
  InitializeTransport();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw EIdException("the HTTP client cannot be created");
  Configure();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

void HttpClient::Configure() {
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string makes libcurl use no proxy, even when the environment names one.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Redirects are not followed; a 3xx answer ends the request without an exception, and its body
  // is dropped.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Larger pieces than the default 64 KB for blob-sized uploads.
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
  if (settings_.ConnectTimeout > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.ConnectTimeout));
  }
  // An empty file name turns on libcurl's cookie engine without reading any file, so cookies live
  // only as long as the handle.
  if (settings_.AllowCookies) curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  if (!settings_.BoundIP.empty()) {
    // The "host!" prefix makes libcurl read BoundIP as an address or host name, never as an
    // interface name.
    const std::string iface = "host!" + settings_.BoundIP;
    curl_easy_setopt(c, CURLOPT_INTERFACE, iface.c_str());  // libcurl copies it
  }
  if (settings_.BoundPort != 0) {
    curl_easy_setopt(c, CURLOPT_LOCALPORT, static_cast<long>(settings_.BoundPort));
  } else if (settings_.BoundPortMin != 0) {
    // Example: BoundPortMin 5000 and BoundPortMax 5009 give 10 ports to try. A maximum below the
    // minimum gives 1, so only 5000 is tried.
    const long range = settings_.BoundPortMax >= settings_.BoundPortMin
                           ? settings_.BoundPortMax - settings_.BoundPortMin + 1
                           : 1;
    curl_easy_setopt(c, CURLOPT_LOCALPORT, static_cast<long>(settings_.BoundPortMin));
    curl_easy_setopt(c, CURLOPT_LOCALPORTRANGE, range);
  }
  if (settings_.Tls) {
    const TlsSettings& tls = *settings_.Tls;
    if (!tls.CertFile.empty()) curl_easy_setopt(c, CURLOPT_SSLCERT, tls.CertFile.c_str());
    if (!tls.KeyFile.empty()) curl_easy_setopt(c, CURLOPT_SSLKEY, tls.KeyFile.c_str());
    if (!tls.Password.empty()) curl_easy_setopt(c, CURLOPT_KEYPASSWD, tls.Password.c_str());
    if (!tls.RootCertFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, tls.RootCertFile.c_str());
    if (!tls.VerifyDirs.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, tls.VerifyDirs.c_str());
    if (!tls.CipherList.empty()) curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, tls.CipherList.c_str());
    // A verified peer is also checked for the host name: a chain that is
    // valid for some other server must not pass.
    const bool verify = tls.VerifyMode.Contains(sslvrfPeer);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    // 2 is the value at which libcurl checks the name in the certificate against the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  }
}

void HttpClient::Get(std::string_view Url, std::string& Body) {
  Execute("GET", Url, nullptr, {}, &Body, nullptr);
}

void HttpClient::Get(std::string_view Url, Stream& Body) {
  Execute("GET", Url, nullptr, {}, nullptr, &Body);
}

void HttpClient::Put(std::string_view Url, Stream& Content, std::string_view ContentType,
                     std::string& Body) {
  Execute("PUT", Url, &Content, ContentType, &Body, nullptr);
}

void HttpClient::Post(std::string_view Url, Stream& Content, std::string_view ContentType,
                      std::string& Body) {
  Execute("POST", Url, &Content, ContentType, &Body, nullptr);
}

void HttpClient::Execute(const char* Method, std::string_view Url, Stream* Content,
                         std::string_view ContentType, std::string* BodyText, Stream* BodyStream) {
  CURL* c = static_cast<CURL*>(curl_);
  // Cleared first, so that a request which fails before any answer leaves -1 and empty texts
  // behind, not the last request's.
  responseCode_ = -1;
  statusLine_.clear();
  rawHeaders_.clear();

  // A line break would end the Content-Type header and start another line of its own.
  if (ContentType.find_first_of("\r\n") != std::string_view::npos) {
    throw EIdException("the content type must not hold a line break");
  }
  const bool https = IsHttps(Url);
  // Refuses an unusable version set before any connection is made; plain http ignores the TLS
  // settings.
  if (https && settings_.Tls) {
    const TlsVersionRange range = VersionRangeOf(settings_.Tls->SSLVersions);
    if (!range.Error.empty()) throw EIdOSSLConnectError(range.Error);
  }

  Transfer t;
  t.Settings = &settings_;
  // ReadTimeout bounds both phases, the sending of the body and the wait for the answer.
  t.Inactivity = detail::InactivityWatch(settings_.ReadTimeout, settings_.ReadTimeout, c);
  t.Content = Content;
  t.BodyText = BodyText;
  t.BodyStream = BodyStream;

  const std::string url = EscapeUrlForTransport(Url);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // libcurl writes into this buffer during perform; Detach lets go of it before it leaves scope.
  char errorText[CURL_ERROR_SIZE] = {};
  detail::Attach(c, t, errorText);
  if (settings_.Tls) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnTlsContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t);
  }

  Slist headers;
  // An empty "Expect:" keeps libcurl from sending "Expect: 100-continue" and waiting before the
  // body.
  Append(headers, "Expect:");
  const std::string method = Method;
  if (Content != nullptr) {
    // Rewinds the stream, so that Size and the reads cover the whole content whatever the caller's
    // position was.
    Content->Seek(0, soBeginning);
    const curl_off_t size = Content->Size();
    detail::AttachReader(c, t);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
    // Only "PUT" takes the upload path; every other method with content goes out as a POST with
    // the length set from Size.
    if (method == "PUT") {
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, size);
    } else {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // A null POSTFIELDS makes libcurl take the body from the read callback.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    if (!ContentType.empty()) {
      Append(headers, ("Content-Type: " + std::string(ContentType)).c_str());
    } else if (method == "POST") {
      // Removes the form content type that libcurl would add to a POST.
      Append(headers, "Content-Type:");  // no form type of libcurl's own
    }
  } else {
    // Needed because the handle is reused: it switches back from the upload or POST of an earlier
    // request.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  // The list must live until perform returns; Detach clears libcurl's pointer to it before headers
  // frees it.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode result = curl_easy_perform(c);

  detail::Detach(c);

  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // libcurl reports 0 when no answer arrived; that is kept as -1.
  responseCode_ = code > 0 ? static_cast<int32_t>(code) : -1;
  statusLine_ = t.Head.StatusLine();
  rawHeaders_ = t.Head.RawHeaders();

  if (result != CURLE_OK) {
    // The order of checks matters: a callback's own exception first, then the inactivity abort,
    // then the TLS text, then libcurl's code.
    if (t.Failure) std::rethrow_exception(t.Failure);
    std::string text = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result);
    // The watch stops the transfer through the transfer-info callback, which libcurl reports as
    // CURLE_ABORTED_BY_CALLBACK.
    if (result == CURLE_ABORTED_BY_CALLBACK && t.Inactivity.TimedOut()) {
      throw EIdReadTimeout(u"Read timed out: no data for " + IntToStr(settings_.ReadTimeout) +
                           u" ms");
    }
    if (!t.TlsError.empty()) throw EIdOSSLConnectError(t.TlsError);
    switch (result) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_INTERFACE_FAILED:
        throw EIdSocketError(text);
      // The only libcurl time-out this handle sets is the connect one; the read time-out comes
      // from the watch above.
      case CURLE_OPERATION_TIMEDOUT:
        throw EIdConnectTimeout(text);
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        throw EIdConnClosedGracefully(text);
      default:
        if (IsSslError(result)) throw EIdOSSLConnectError(text);
        throw EIdException(text);
    }
  }
  // A completed transfer still raises for 4xx and 5xx, carrying the error body that Receive kept.
  if (responseCode_ >= 400) {
    throw EIdHTTPProtocolException(ToUtf16(statusLine_), responseCode_, std::move(t.ErrorBody));
  }
}

}  // namespace kx::platform::http
