// The server engine: synchronous Boost.Beast over Asio, one accepting
// thread per binding and one thread per connection.
#include "platform/http/HttpServer.h"

#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http/HttpErrors.h"
#include "platform/http/server/BeastRequest.h"
#include "platform/net/ProgressWindow.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform::http {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::beast::error_code;

namespace detail {
namespace {

using kx::platform::net::ProgressWindow;

// What a window of a body read or a reply write must move, else the
// connection ends.
constexpr size_t kProgressBytes = 1024;

// What every connection of one activation shares.
struct Shared {
  // Settings, as they were at activation.
  std::string ServerSoftware;
  RequestLimits Limits;
  int32_t MaxConnections = 0;
  uint32_t HeaderReadTimeOut = 0, BodyReadTimeOut = 0, KeepAliveTimeOut = 0, WriteTimeOut = 0;
  std::unique_ptr<BodyBudget> Bodies;
  std::function<void(TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)> OnCommand;
  std::function<void(const std::string&)> OnError;
  std::unique_ptr<ssl::context> Tls;

  asio::io_context Io;
  std::atomic<bool> Stopping{false};
  std::atomic<int32_t> Served{0};  // connections being served (not refused)

  std::mutex Lock;
  std::condition_variable HandlersDone;
  int32_t RunningHandlers = 0;

  struct Entry {
    int Fd = -1;  // -1 once its thread closed it
    std::thread Thread;
    bool Done = false;
  };
  std::list<Entry> Connections;  // under Lock

  void Report(std::string_view Text) noexcept {
    if (!OnError) return;
    try {
      OnError(std::string(Text));
    } catch (...) {
    }
  }
};

// Writes through a stream; a failure raises, so a handler that writes to a
// client that went away, or that stopped reading, ends.
template <class Stream>
class StreamSink final : public ResponseSink {
 public:
  StreamSink(Stream& S, uint32_t WriteTimeOut) : stream_(S), writeTimeOut_(WriteTimeOut) {}
  void Write(std::string_view Bytes) override {
    error_code error;
    asio::write(stream_, asio::buffer(Bytes.data(), Bytes.size()), error);
    if (error == asio::error::timed_out)
      throw EIdSocketError("write to the client: less than 1 KiB went out within WriteTimeOut (" +
                           std::to_string(writeTimeOut_) + " ms)");
    if (error) throw EIdSocketError("write to the client: " + error.message());
  }

 private:
  Stream& stream_;
  uint32_t writeTimeOut_;
};

// Sends what the socket takes at once and drops the rest: for an answer
// from a thread that must not wait for the client.
class DontWaitSink final : public ResponseSink {
 public:
  explicit DontWaitSink(int Fd) : fd_(Fd) {}
  void Write(std::string_view Bytes) override { ::send(fd_, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }

 private:
  int fd_;
};

// The largest piece a body is read in (Beast reads no more at once).
constexpr size_t kBodyReadSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Clock::time_point::max() for 0 (no limit).
Clock::time_point After(uint32_t Ms) {
  return Ms == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(Ms);
}

// Waits until Fd is ready for Events or Deadline passes; false at the deadline.
bool WaitFor(int Fd, short Events, Clock::time_point Deadline) {
  for (;;) {
    int wait = -1;
    if (Deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<int64_t>(left, 60000));
    }
    pollfd p{Fd, Events, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read or write then tells
  }
}

// The connection's socket (made non-blocking) with time limits. A read
// that waits past the deadline of the phase fails with timed_out; so does
// a write once a window of WriteMs has seen less than kProgressBytes leave
// the socket's send queue (each reply's writes start a window of their
// own). What leaves the queue is what the client's kernel took: room in
// the queue is no measure, since the system reports it only once about a
// third of the queue has gone, which a client with a modest receive
// buffer may take minutes to read. Over TLS these are the encrypted
// bytes; what the TLS layer still holds has not gone anywhere.
class TimedSocket {
 public:
  using lowest_layer_type = tcp::socket::lowest_layer_type;
  using executor_type = tcp::socket::executor_type;

  TimedSocket(tcp::socket& Socket, uint32_t WriteMs) : socket_(Socket), writeMs_(WriteMs) {}
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
  const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
  executor_type get_executor() { return socket_.get_executor(); }

  // Reads end Ms from now (0: no limit).
  void Within(uint32_t Ms) { Set(After(Ms), 0); }
  // The first byte may take IdleMs; from it on, the reads end ThenMs later.
  void IdleThen(uint32_t IdleMs, uint32_t ThenMs) { Set(After(IdleMs), ThenMs); }
  // A body: each window of Ms must bring kProgressBytes (or the rest).
  void KeepComing(uint32_t Ms) {
    Set(Clock::time_point::max(), 0);
    body_ = ProgressWindow(Ms, kProgressBytes);
    inBody_ = true;
  }
  bool TimedOut() const { return timedOut_; }
  bool WriteTimedOut() const { return writeTimedOut_; }

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& Buffers, error_code& Error) {
    reading_ = true;
    for (;;) {
      const size_t n = socket_.read_some(Buffers, Error);
      if (Error != asio::error::would_block) {
        if (n > 0 && then_ != 0) deadline_ = After(std::exchange(then_, 0));
        if (inBody_) body_.Add(n);
        return n;
      }
      if (!WaitFor(socket_.native_handle(), POLLIN, inBody_ ? body_.Deadline() : deadline_)) {
        timedOut_ = true;
        Error = asio::error::timed_out;
        return 0;
      }
    }
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& Buffers, error_code& Error) {
    // What is written after something was read is the answer to it.
    if (std::exchange(reading_, false)) written_ = ProgressWindow(writeMs_, kProgressBytes);
    for (;;) {
      const size_t n = socket_.write_some(Buffers, Error);
      if (Error != asio::error::would_block) {
        queued_ += n;
        return n;
      }
      // The queue is full. The window is judged by what left the queue,
      // counted now and after each wait (for room, or to the window's end).
      CountWhatLeft();
      if (written_.Expired()) {
        writeTimedOut_ = true;
        Error = asio::error::timed_out;
        return 0;
      }
      WaitFor(socket_.native_handle(), POLLOUT, written_.Deadline());
    }
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& Buffers) {
    return Checked([&](error_code& e) { return read_some(Buffers, e); });
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& Buffers) {
    return Checked([&](error_code& e) { return write_some(Buffers, e); });
  }

 private:
  void Set(Clock::time_point Deadline, uint32_t Then) {
    deadline_ = Deadline;
    then_ = Then;
    inBody_ = false;
    timedOut_ = false;
  }
  // Adds to the write window the bytes that left the send queue since the
  // last count: all written so far less what the queue still holds.
  void CountWhatLeft() {
    int inQueue = 0;
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &inQueue) != 0) return;  // no TCP socket: nothing counts
    const uint64_t left = queued_ - std::min<uint64_t>(queued_, static_cast<uint64_t>(std::max(inQueue, 0)));
    if (left <= left_) return;
    written_.Add(left - left_);
    left_ = left;
  }
  template <class F>
  static size_t Checked(F&& Op) {
    error_code error;
    const size_t n = Op(error);
    if (error) throw boost::system::system_error(error);
    return n;
  }

  tcp::socket& socket_;
  const uint32_t writeMs_;
  Clock::time_point deadline_ = Clock::time_point::max();
  uint32_t then_ = 0;
  bool inBody_ = false;
  ProgressWindow body_;
  bool reading_ = true;
  ProgressWindow written_;
  uint64_t queued_ = 0;  // bytes written to the socket in all
  uint64_t left_ = 0;    // of them, those counted as gone from its send queue
  bool timedOut_ = false;
  bool writeTimedOut_ = false;
};

// How long what the client still sends after the engine's own answer is
// read and dropped, so that closing does not reset the connection before
// the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);

// Reads and drops what the client sent, without waiting; false once the
// client has closed or the connection failed.
bool DropWhatCame(int Fd) {
  char scratch[16384];
  const ssize_t n = ::recv(Fd, scratch, sizeof scratch, MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// Drops what the client still sends, for kDrainTime at most.
void Drain(int Fd) {
  const auto end = Clock::now() + kDrainTime;
  while (Clock::now() < end) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, 50) < 0) return;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !DropWhatCame(Fd)) return;
  }
}

// The engine's own reply: a status with an empty body, then the end.
void WriteStatus(TIdContext& Context, int32_t Status, const std::string& ServerSoftware) noexcept {
  try {
    TIdHTTPResponseInfo response(Context);
    response.ResponseNo = Status;
    response.ServerSoftware = ServerSoftware;
    response.CloseConnection = true;
    response.WriteHeader();
  } catch (...) {
  }
}

// One connection, served on a thread of its own (Run).
class Connection {
 public:
  Connection(std::shared_ptr<Shared> S, tcp::socket Socket, std::list<Shared::Entry>::iterator E)
      : shared_(std::move(S)), socket_(std::move(Socket)), timed_(socket_, shared_->WriteTimeOut), entry_(E) {}

  // For a connection that could not get its thread.
  tcp::socket TakeSocket() { return std::move(socket_); }

  // Nothing leaves it: what the serving raises ends the connection and goes
  // to OnError.
  void Run() noexcept {
    try {
      Start();
    } catch (const std::exception& e) {
      shared_->Report(e.what());
    } catch (...) {
      shared_->Report("unknown exception");
    }
    Close();
    --shared_->Served;
    std::lock_guard done(shared_->Lock);
    entry_->Done = true;
  }

 private:
  void Start() {
    error_code error;
    socket_.non_blocking(true, error);
    socket_.set_option(tcp::no_delay(true), error);
    const auto remote = socket_.remote_endpoint(error);
    if (!error) {
      peerIP_ = remote.address().to_string();
      peerPort_ = remote.port();
    }
    // The handshake and the first request's header share one time-out.
    timed_.Within(shared_->HeaderReadTimeOut);
    if (shared_->Tls) {
      ssl::stream<TimedSocket&> stream(timed_, *shared_->Tls);
      stream.handshake(ssl::stream_base::server, error);
      if (!error) {
        Serve(stream);
        ::SSL_shutdown(stream.native_handle());  // close_notify, without waiting for the peer's
      }
    } else {
      Serve(timed_);
    }
  }

  template <class Stream>
  void Serve(Stream& S) {
    StreamSink<Stream> sink(S, shared_->WriteTimeOut);
    TIdContext context(sink, peerIP_, peerPort_);
    // Room for a whole header block; beyond it (an endless trailer) the
    // read fails.
    boost::beast::flat_buffer buffer(2 * kHeaderBlockLimit);
    for (bool first = true; !shared_->Stopping; first = false) {
      if (!first) {
        if (buffer.size() == 0) {
          timed_.IdleThen(shared_->KeepAliveTimeOut, shared_->HeaderReadTimeOut);
        } else {
          timed_.Within(shared_->HeaderReadTimeOut);
        }
      }
      RequestParser parser;
      Configure(parser, shared_->Limits);
      parser.get().body().CountIn(shared_->Bodies.get());
      error_code error;
      std::string refusal;  // why a request gets 503
      int32_t status = StatusOfStep([&] { boost::beast::http::read_header(S, buffer, parser, error); }, &refusal);
      if (status == 0 && error) {
        // A client that closes or stays idle between requests is no error.
        if (error == boost::beast::http::error::end_of_stream || !parser.got_some()) return;
        status = ReadFailure(error);
      }
      if (status == 0) status = CheckHeader(parser, shared_->Limits);
      if (status == 0 && ExpectsContinue(parser.get()) && !parser.is_done()) {
        if (!SendRaw(sink, "HTTP/1.1 100 Continue\r\n\r\n")) return;
      }
      if (status == 0 && !parser.is_done()) {
        timed_.KeepComing(shared_->BodyReadTimeOut);
        status = StatusOfStep([&] { ReadBody(S, buffer, parser, error); }, &refusal);
        if (status == 0 && error) status = ReadFailure(error);
        if (status == 0) status = CheckHeader(parser, shared_->Limits);  // the trailer's lines
      }
      if (status != 0) {
        if (status > 0) Answer(context, status, refusal);
        return;
      }
      if (!Handle(context, parser.get())) return;
    }
  }

  // Reads the rest of the request, as boost::beast::http::read does. A read
  // that fills the buffer (the header's, a few hundred bytes) grows it to
  // kBodyReadSize, so that a body that comes fast is read in large pieces
  // while a slow client costs no more than before; the room goes back once
  // the body is read.
  template <class Stream>
  static void ReadBody(Stream& S, boost::beast::flat_buffer& Buffer, RequestParser& Parser, error_code& Error) {
    const size_t capacity = Buffer.capacity();
    Parser.eager(true);
    do {
      const size_t room = std::max<size_t>(512, Buffer.capacity() - Buffer.size());  // what Beast reads next
      const size_t parsed = boost::beast::http::read_some(S, Buffer, Parser, Error);
      if (parsed >= room && Buffer.capacity() < kBodyReadSize) Buffer.reserve(kBodyReadSize);
    } while (!Error && !Parser.is_done());
    if (Buffer.capacity() > capacity) Buffer.shrink_to_fit();
  }

  // The status for a read that failed: 408 for a time-out, the parser's for
  // bytes that break the request, -1 (no answer) when the connection broke.
  int32_t ReadFailure(const error_code& Error) const {
    if (timed_.TimedOut()) return 408;
    return IsProtocolError(Error) ? StatusOf(Error) : -1;
  }

  // One request; false when the connection is to be closed.
  bool Handle(TIdContext& Context, Request& Message) {
    TIdHTTPRequestInfo request;
    std::string refusal;
    if (const int32_t status = StatusOfStep([&] { FillRequestInfo(Message, request); }, &refusal)) {
      Answer(Context, status, refusal);
      return false;
    }
    request.RemoteIP = peerIP_;
    TIdHTTPResponseInfo response(Context);
    response.ServerSoftware = shared_->ServerSoftware;
    response.HeadOnly = Message.method() == boost::beast::http::verb::head;
    response.CloseConnection = !Message.keep_alive();
    {
      std::lock_guard lock(shared_->Lock);
      ++shared_->RunningHandlers;
    }
    bool failed = false;
    std::string text;
    try {
      if (shared_->OnCommand) shared_->OnCommand(Context, request, response);
    } catch (const std::exception& e) {
      failed = true;
      text = e.what();
    } catch (...) {
      failed = true;
      text = "unknown exception";
    }
    {
      std::lock_guard lock(shared_->Lock);
      --shared_->RunningHandlers;
    }
    shared_->HandlersDone.notify_all();
    if (failed) {
      shared_->Report(text);
      // A reply that had begun cannot be taken back: the connection ends.
      if (response.HeaderHasBeenWritten()) return false;
      response.ResponseNo = 500;
      response.ResponseText.clear();
      response.ContentType.clear();
      response.CharSet.clear();
      response.ContentEncoding.clear();
      response.ContentText.clear();
      response.ContentLength = -1;
      response.Expires.reset();
      response.CustomHeaders.Clear();
    }
    try {
      if (!response.HeaderHasBeenWritten()) response.WriteContent();  // head and body
    } catch (const std::exception& e) {
      shared_->Report(e.what());
      return false;
    }
    return !response.CloseConnection;
  }

  // The engine's own reply, then the end. A refusal of the server's own
  // (503) tells OnError why.
  void Answer(TIdContext& Context, int32_t Status, const std::string& Refusal = {}) noexcept {
    if (Status == 503) shared_->Report("request from " + peerIP_ + " refused with 503: " + Refusal);
    WriteStatus(Context, Status, shared_->ServerSoftware);
    drain_ = true;
  }

  // An error of the request's bytes, not of the connection.
  bool IsProtocolError(const error_code& Error) const {
    static const auto& category =
        boost::beast::http::make_error_code(boost::beast::http::error::bad_method).category();
    return !shared_->Stopping && Error.category() == category;
  }

  static bool SendRaw(ResponseSink& Sink, std::string_view Bytes) {
    try {
      Sink.Write(Bytes);
      return true;
    } catch (...) {
      return false;
    }
  }

  // A client that stopped reading loses what it did not read: the reset
  // gives the system's buffers back at once.
  void Close() {
    const int fd = socket_.native_handle();
    if (fd >= 0 && timed_.WriteTimedOut()) {
      const linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else if (fd >= 0) {
      ::shutdown(fd, SHUT_WR);
      if (drain_ && !shared_->Stopping) Drain(fd);
    }
    std::lock_guard lock(shared_->Lock);
    entry_->Fd = -1;
    error_code error;
    socket_.close(error);
  }

  std::shared_ptr<Shared> shared_;
  tcp::socket socket_;
  TimedSocket timed_;
  std::list<Shared::Entry>::iterator entry_;
  bool drain_ = false;
  std::string peerIP_;
  int32_t peerPort_ = 0;
};

std::unique_ptr<ssl::context> MakeTlsContext(const TlsSettings& Tls) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  SSL_CTX* ctx = context->native_handle();
  const TlsVersionRange range = VersionRangeOf(Tls.SSLVersions);
  if (!range.Error.empty()) throw EIdException("TLS settings: " + range.Error);
  if (SSL_CTX_set_min_proto_version(ctx, range.Minimum) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, range.Maximum) != 1)
    throw EIdException("TLS settings: the TLS library refuses the configured protocol versions");
  error_code error;
  const std::string password = Tls.Password;
  context->set_password_callback(
      [password](std::size_t, ssl::context::password_purpose) { return password; }, error);
  auto check = [&](const char* what, const std::string& file) {
    if (error) throw EIdException(std::string("TLS settings: ") + what + " \"" + file + "\": " + error.message());
  };
  if (!Tls.CertFile.empty()) {
    context->use_certificate_chain_file(Tls.CertFile, error);
    check("cannot load the certificate", Tls.CertFile);
  }
  if (!Tls.KeyFile.empty()) {
    context->use_private_key_file(Tls.KeyFile, ssl::context::pem, error);
    check("cannot load the key", Tls.KeyFile);
  }
  if (!Tls.RootCertFile.empty()) {
    context->load_verify_file(Tls.RootCertFile, error);
    check("cannot load the root certificates", Tls.RootCertFile);
  }
  if (!Tls.VerifyDirs.empty()) {
    context->add_verify_path(Tls.VerifyDirs, error);
    check("cannot use the folder", Tls.VerifyDirs);
  }
  if (Tls.VerifyDepth > 0) SSL_CTX_set_verify_depth(ctx, Tls.VerifyDepth);
  if (!Tls.CipherList.empty() && SSL_CTX_set_cipher_list(ctx, Tls.CipherList.c_str()) != 1)
    throw EIdException("TLS settings: no usable cipher in \"" + Tls.CipherList + "\"");
  int verify = SSL_VERIFY_NONE;
  if (!Tls.VerifyMode.IsEmpty()) verify = SSL_VERIFY_PEER;
  if (Tls.VerifyMode.Contains(sslvrfFailIfNoPeerCert)) verify |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  if (Tls.VerifyMode.Contains(sslvrfClientOnce)) verify |= SSL_VERIFY_CLIENT_ONCE;
  SSL_CTX_set_verify(ctx, verify, nullptr);
  // Resumed sessions of clients with certificates need a context name.
  static const unsigned char kSessionContext[] = "kxhttpserver";
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
  return context;
}

}  // namespace

class ServerEngine {
 public:
  ServerEngine(const HttpServer& Server) : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.ServerSoftware = Server.ServerSoftware;
    s.Limits.MaximumHeaderLineCount = Server.MaximumHeaderLineCount;
    s.Limits.BodyLimit = Server.BodyLimit;
    s.MaxConnections = Server.MaxConnections;
    s.HeaderReadTimeOut = Server.HeaderReadTimeOut;
    s.BodyReadTimeOut = Server.BodyReadTimeOut;
    s.KeepAliveTimeOut = Server.KeepAliveTimeOut;
    s.WriteTimeOut = Server.WriteTimeOut;
    s.Bodies = std::make_unique<BodyBudget>(Server.BodyBudget);
    s.OnCommand = Server.OnCommand;
    s.OnError = Server.OnError;
    terminateWait_ = Server.TerminateWaitTime;
    if (Server.Tls) s.Tls = MakeTlsContext(*Server.Tls);

    std::vector<ServerBinding> bindings = Server.Bindings;
    if (bindings.empty()) bindings.push_back({"", Id_IPv4, Server.DefaultPort});
    try {
      for (const ServerBinding& b : bindings) Listen(b);
    } catch (...) {
      Stop();
      throw;
    }
    for (auto& listener : listeners_)
      listener->Thread = std::thread([this, l = listener.get()] { Accept(*l); });
  }

  ~ServerEngine() { Stop(); }

  int32_t BoundPort() const { return listeners_.empty() ? 0 : listeners_.front()->Port; }

 private:
  struct Listener {
    explicit Listener(asio::io_context& Io) : Acceptor(Io) {}
    tcp::acceptor Acceptor;
    int32_t Port = 0;
    std::thread Thread;
  };

  void Listen(const ServerBinding& B) {
    const std::string where = (B.IP.empty() ? std::string("*") : B.IP) + ":" + std::to_string(B.Port);
    if (B.Port < 0 || B.Port > 65535) throw EIdSocketError("could not bind socket " + where + ": invalid port");
    error_code error;
    asio::ip::address address;
    if (B.IP.empty()) {
      address = B.IPVersion == Id_IPv6 ? asio::ip::address(asio::ip::address_v6::any())
                                       : asio::ip::address(asio::ip::address_v4::any());
    } else {
      address = asio::ip::make_address(B.IP, error);
      if (error) throw EIdSocketError("could not bind socket " + where + ": " + error.message());
    }
    auto listener = std::make_unique<Listener>(shared_->Io);
    const tcp::endpoint endpoint(address, static_cast<uint16_t>(B.Port));
    tcp::acceptor& a = listener->Acceptor;
    a.open(endpoint.protocol(), error);
    if (!error) a.set_option(asio::socket_base::reuse_address(true), error);
    if (!error && address.is_v6()) a.set_option(asio::ip::v6_only(true), error);
    if (!error) a.bind(endpoint, error);
    if (!error) a.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw EIdSocketError("could not bind socket " + where + ": " + error.message());
    listener->Port = a.local_endpoint(error).port();
    listeners_.push_back(std::move(listener));
  }

  void Accept(Listener& L) {
    Refusals refused;
    for (;;) {
      // Waits a second at most, so that connections that ended are joined
      // also while no new one comes.
      std::vector<pollfd> p{{L.Acceptor.native_handle(), POLLIN, 0}};
      const int wait = refused.Poll(p);
      const int ready = ::poll(p.data(), p.size(), std::min(wait, 1000));
      if (shared_->Stopping) return;
      refused.Serve(p);
      if (ready <= 0 || (p[0].revents & POLLIN) == 0) {
        Reap();
        continue;
      }
      tcp::socket socket(shared_->Io);
      error_code error;
      L.Acceptor.accept(socket, error);
      if (shared_->Stopping) return;
      if (error) {
        // Out of descriptors and the like: let connections end, then go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      Reap();
      if (shared_->MaxConnections > 0 && shared_->Served >= shared_->MaxConnections) {
        Refuse(std::move(socket), refused);
      } else {
        Start(std::move(socket), refused);
      }
    }
  }

  // Connections refused by the accepting thread: each got its 503 (none
  // with TLS) and its end, and is drained as Drain does, without a wait.
  class Refusals {
   public:
    static constexpr size_t kMost = 256;  // beyond them a refusal closes at once

    // Adds their descriptors to P; the milliseconds until the first is due.
    int Poll(std::vector<pollfd>& P) {
      int64_t wait = INT32_MAX;
      const auto now = Clock::now();
      for (Entry& e : entries_) {
        P.push_back({e.Socket.native_handle(), POLLIN, 0});
        wait = std::min<int64_t>(wait, std::chrono::ceil<std::chrono::milliseconds>(e.Until - now).count());
      }
      return static_cast<int>(std::max<int64_t>(wait, 0));
    }
    // Reads what came; closes those the client closed and those that are due.
    void Serve(const std::vector<pollfd>& P) {
      const auto now = Clock::now();
      for (size_t i = entries_.size(); i-- > 0;) {
        Entry& e = entries_[i];
        bool done = now >= e.Until;
        if (!done && (P[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
          done = !DropWhatCame(e.Socket.native_handle());
        if (done) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));  // closes it
      }
    }
    void Add(tcp::socket Socket) noexcept {
      try {
        if (entries_.size() < kMost) entries_.push_back({std::move(Socket), Clock::now() + kDrainTime});
      } catch (...) {
      }
    }

   private:
    struct Entry {
      tcp::socket Socket;
      Clock::time_point Until;
    };
    std::vector<Entry> entries_;
  };

  // 503 as far as the socket takes it at once (none with TLS: no handshake
  // is made for it), then the end, all without a thread of its own.
  void Refuse(tcp::socket Socket, Refusals& Refused) noexcept {
    const int fd = Socket.native_handle();
    if (!shared_->Tls) {
      DontWaitSink sink(fd);
      TIdContext context(sink);
      WriteStatus(context, 503, shared_->ServerSoftware);
    }
    ::shutdown(fd, SHUT_WR);
    Refused.Add(std::move(Socket));
  }

  // Serves the connection on a thread of its own. When no thread (or no
  // memory) can be had, that connection alone is refused.
  void Start(tcp::socket Socket, Refusals& Refused) {
    ++shared_->Served;
    std::unique_ptr<Connection> connection;
    std::optional<std::list<Shared::Entry>::iterator> entry;
    try {
      std::lock_guard lock(shared_->Lock);
      entry = shared_->Connections.emplace(shared_->Connections.end());
      (*entry)->Fd = Socket.native_handle();
      connection = std::make_unique<Connection>(shared_, std::move(Socket), *entry);
      (*entry)->Thread = std::thread([c = connection.get()] { std::unique_ptr<Connection>(c)->Run(); });
      connection.release();
    } catch (...) {
      --shared_->Served;
      {
        std::lock_guard lock(shared_->Lock);
        if (entry) shared_->Connections.erase(*entry);
      }
      if (connection) {
        Refuse(connection->TakeSocket(), Refused);
      } else if (Socket.is_open()) {
        Refuse(std::move(Socket), Refused);
      }
    }
  }

  // Joins the threads of connections that have ended.
  void Reap() {
    std::list<Shared::Entry> ended;
    {
      std::lock_guard lock(shared_->Lock);
      for (auto it = shared_->Connections.begin(); it != shared_->Connections.end();) {
        auto next = std::next(it);
        if (it->Done) ended.splice(ended.end(), shared_->Connections, it);
        it = next;
      }
    }
    for (auto& entry : ended) entry.Thread.join();
  }

  void Stop() {
    Shared& s = *shared_;
    s.Stopping = true;
    for (auto& l : listeners_) {
      ::shutdown(l->Acceptor.native_handle(), SHUT_RDWR);  // wakes the accepting thread
      if (l->Thread.joinable()) l->Thread.join();
      error_code error;
      l->Acceptor.close(error);
    }
    listeners_.clear();
    {
      std::unique_lock lock(s.Lock);
      s.HandlersDone.wait_for(lock, std::chrono::milliseconds(terminateWait_),
                              [&] { return s.RunningHandlers == 0; });
      for (auto& entry : s.Connections)
        if (entry.Fd >= 0) ::shutdown(entry.Fd, SHUT_RDWR);
    }
    // Threads end once their reads and writes fail. A handler still running
    // is waited for: it may call the server's hooks, whose owners must not
    // be gone by then.
    for (;;) {
      Reap();
      {
        std::lock_guard lock(s.Lock);
        if (s.Connections.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::shared_ptr<Shared> shared_;
  uint32_t terminateWait_ = 5000;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

}  // namespace detail

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { engine_.reset(); }

bool HttpServer::Active() const { return engine_ != nullptr; }

void HttpServer::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    engine_ = std::make_unique<detail::ServerEngine>(*this);
  } else {
    engine_.reset();
  }
}

int32_t HttpServer::BoundPort() const { return engine_ ? engine_->BoundPort() : 0; }

}  // namespace kx::platform::http
