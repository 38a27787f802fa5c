// platform/http/CurlSupport.h — what the two HTTP clients (HttpClient.h,
// InternetClient.h) share over libcurl: reading a status line, escaping a
// URL for the wire, header lists, a transfer's callbacks and handing them
// over, and the inactivity time-out. Private to platform/http.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace kx::platform::http::detail {

class InactivityWatch;

// "HTTP/1.1 404 Not Found" -> 404; -1 when the line holds no status.
int32_t StatusOf(std::string_view StatusLine);

// Url with every byte a URL cannot carry (blank, control, non-ASCII) as "%"
// and two upper-case hexadecimal digits; with PlusInQuery also every "+"
// after the first "?". Escapes already there stay as they are.
std::string EscapeUrl(std::string_view Url, bool PlusInQuery);

// Runs the body of a libcurl callback. Nothing may throw through libcurl:
// an exception is kept in Failure, for the request to raise once libcurl
// has returned, and FailValue (which makes libcurl stop) is answered.
template <class R, class F>
R KeepingException(std::exception_ptr& Failure, R FailValue, F&& Body) {
  try {
    return Body();
  } catch (...) {
    Failure = std::current_exception();
    return FailValue;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends one header line; raises EIdException when memory runs out.
void Append(Slist& List, const char* Line);

// Hands one transfer's callbacks to libcurl: OnHeader and OnBody with Data,
// the transfer-info callback with Watch, and ErrorText (CURL_ERROR_SIZE
// bytes) for the error message.
void Attach(CURL* Curl, curl_write_callback OnHeader, curl_write_callback OnBody, void* Data,
            InactivityWatch& Watch, char* ErrorText);

// libcurl's callbacks over the state of one transfer, a T with
//   std::exception_ptr Failure;        what a callback raised (see KeepingException)
//   ResponseHead Head;                 fed every header line
//   InactivityWatch Inactivity;
//   void Receive(const char* Data, size_t Size);   the body's bytes
//   size_t Send(char* Buffer, size_t Room);        the request body's next
//                                      bytes: their number, 0 at the end or
//                                      CURL_READFUNC_ABORT
// A callback that raises makes libcurl stop and leaves the exception in
// Failure.
template <class T>
size_t HeaderCallback(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<T*>(User);
  const size_t total = Size * Count;
  return KeepingException(t->Failure, size_t{0}, [&] {
    t->Head.Feed(std::string_view(Data, total));
    return total;
  });
}

template <class T>
size_t BodyCallback(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<T*>(User);
  const size_t total = Size * Count;
  return KeepingException(t->Failure, size_t{0}, [&] {
    t->Receive(Data, total);
    return total;
  });
}

template <class T>
size_t ReadCallback(char* Buffer, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<T*>(User);
  return KeepingException(t->Failure, size_t{CURL_READFUNC_ABORT}, [&] { return t->Send(Buffer, Size * Count); });
}

// Attach with T's header and body callbacks and its own watch.
template <class T>
void Attach(CURL* Curl, T& Transfer, char* ErrorText) {
  Attach(Curl, &HeaderCallback<T>, &BodyCallback<T>, &Transfer, Transfer.Inactivity, ErrorText);
}

// Lets libcurl read the request body from T::Send.
template <class T>
void AttachReader(CURL* Curl, T& Transfer) {
  curl_easy_setopt(Curl, CURLOPT_READFUNCTION, &ReadCallback<T>);
  curl_easy_setopt(Curl, CURLOPT_READDATA, &Transfer);
}
// Once curl_easy_perform has returned: libcurl lets go of the error text
// and the header list, which live no longer than the request.
void Detach(CURL* Curl);

// The read time-out of both clients: it limits the time without any data
// moving, counted from the moment the request is about to be sent (while
// connecting the connect time-out rules), never the whole request.
class InactivityWatch {
 public:
  // Milliseconds; 0 or below: no limit. ReceiveLimit applies once the
  // request body (if any) is all handed over, SendLimit before. Curl is the
  // handle of the transfer watched.
  InactivityWatch(int32_t ReceiveLimit, int32_t SendLimit, CURL* Curl = nullptr)
      : curl_(Curl), receiveLimit_(ReceiveLimit), sendLimit_(SendLimit) {}

  // libcurl's transfer-info callback, with the watch as its data: non-zero
  // when the transfer must stop.
  static int OnTransferInfo(void* Watch, curl_off_t DownTotal, curl_off_t DownNow,
                            curl_off_t UpTotal, curl_off_t UpNow);
  bool TimedOut() const { return timedOut_; }
  // The limit that expired, in milliseconds.
  int32_t ExpiredLimit() const { return expiredLimit_; }

 private:
  // True when the transfer must stop.
  bool Expired(curl_off_t DownNow, curl_off_t UpTotal, curl_off_t UpNow);

  CURL* curl_;
  int32_t receiveLimit_;
  int32_t sendLimit_;
  bool connected_ = false;
  bool timedOut_ = false;
  int32_t expiredLimit_ = 0;
  curl_off_t lastDown_ = 0;
  curl_off_t lastUp_ = 0;
  std::chrono::steady_clock::time_point lastMove_;
};

}  // namespace kx::platform::http::detail
