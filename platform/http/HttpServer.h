// platform/http/HttpServer.h — an HTTP/1.1 server with all its settings.
//
// The object holds what a server is made of (port, software name, limits,
// bindings, TLS) and, while active, listens and answers. Settings are read
// when it is activated; changing them while it is active acts from the
// next activation.
//
// How it serves:
//   - One listening socket per Bindings entry, on the entry's Port (0: one
//     the system picks; BoundPort tells which); without bindings one on
//     every IPv4 address at DefaultPort. One thread accepts per binding;
//     every connection gets a thread of its own, which runs OnCommand for
//     each request on it, whatever the method. Connections are kept alive
//     as HTTP/1.1 says; "Expect: 100-continue" is answered before the body
//     is read.
//   - A reply that OnCommand did not write goes out from the response info
//     as it stands. An exception leaving OnCommand gives the client 500 with
//     an empty body (or a closed connection, when the reply had begun) and
//     its text to OnError, never to the client.
//   - ServerSoftware, when not empty, is the "Server" header of every reply.
//   - MaxConnections above 0: a connection beyond it gets "503 Service
//     Unavailable" and is closed by the accepting thread, without a thread
//     of its own; so is a connection for which no thread can be made. The
//     503 goes out only as far as the socket takes it at once; with TLS a
//     refused connection is closed without an answer.
//   - A request that breaks a limit gets the status
//     platform/http/server/RequestReader.h names (400, 413 above BodyLimit,
//     431, 503) and the connection closes. A body is never given memory for
//     its declared length before its bytes come; it costs its size and
//     1 MiB. The bodies that all connections hold at once (from their first
//     byte until the reply to them is written) have a budget, BodyBudget: a
//     body that would pass it gets 503, and so does one that memory cannot
//     hold; OnError is told why, and the server goes on.
//   - Time-outs bound a slow client by its progress, not by a single wait:
//     a request's header must be whole within HeaderReadTimeOut; once a
//     body has begun, each window of BodyReadTimeOut must bring at least
//     1 KiB of it (or its rest), else 408 and the connection closes. A
//     connection that sends nothing for its first request within
//     HeaderReadTimeOut, or for a later one within KeepAliveTimeOut, is
//     closed without an answer. While a reply waits for room in the
//     connection's send queue, each window of WriteTimeOut must see at
//     least 1 KiB leave that queue: a client that stops reading is cut off
//     (reset), its reply freed, and OnError told. A long but steady
//     transfer goes on however long it takes. What counts is what the
//     client's system took, not room in the queue, which the system
//     reports only once about a third of it has gone. A client's system
//     takes more in steps of about half its receive buffer, as the client
//     reads: one with a 64 KiB buffer must read 32 KiB within a window
//     (16 KiB every 2 s passes at 30 s, not at 3 s). Over TLS the bytes
//     that count are the encrypted ones leaving the queue; what the TLS
//     layer still holds has not been taken.
//   - Nothing that serving a connection raises leaves its thread: the
//     connection closes and the text goes to OnError.
//   - With Tls, every connection speaks TLS: certificate chain (CertFile),
//     key (KeyFile, unlocked by Password), trusted issuers of client
//     certificates (RootCertFile, VerifyDirs, VerifyDepth above 0), cipher
//     list (when not empty) and protocol range (SSLVersions, as
//     TlsVersionRange maps them). Any VerifyMode flag asks the client for
//     a certificate and verifies it; sslvrfFailIfNoPeerCert refuses a
//     client that has none, sslvrfClientOnce asks only once per connection.
//     Method and Mode act on nothing here. A failed handshake closes that
//     connection only.
//   - Deactivation stops accepting, waits up to TerminateWaitTime for
//     running handlers to end, then closes every connection and waits for
//     its thread; a handler that still runs then is waited for (its writes
//     fail), so no hook is called once SetActive(false) has returned.
//   - AutoStartSession and SessionTimeOut act on nothing: the server keeps
//     no sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/ServerInfo.h"
#include "platform/http/TlsSettings.h"

namespace kx::platform::http {

// One local address to listen on.
struct ServerBinding {
  std::string IP;  // empty: every address of the version
  TIdIPVersion IPVersion = Id_IPv4;
  int32_t Port = 0;

  friend bool operator==(const ServerBinding&, const ServerBinding&) = default;
};

namespace detail {
class ServerEngine;
}

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();  // deactivates
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int32_t DefaultPort = 80;
  std::string ServerSoftware;
  bool AutoStartSession = false;
  uint32_t SessionTimeOut = 0;        // milliseconds
  uint32_t TerminateWaitTime = 5000;  // milliseconds to wait for handlers at stop
  int32_t MaximumHeaderLineCount = 1024;
  int32_t MaxConnections = 0;  // 0: no limit
  int64_t BodyLimit = int64_t{1} << 30;  // largest request body in bytes (1 GiB); 0: no limit
  int64_t BodyBudget = int64_t{2} << 30;  // body bytes of all connections at once (2 GiB); 0: no limit
  // Time-outs in milliseconds (0: none): for a request's header, from the
  // connection's start or from the first byte of a later request; for each
  // window that must bring 1 KiB of a body; for the first byte of the next
  // request on a kept-alive connection; for each window in which 1 KiB of a
  // reply must leave the send queue.
  uint32_t HeaderReadTimeOut = 20000;
  uint32_t BodyReadTimeOut = 30000;
  uint32_t KeepAliveTimeOut = 30000;
  uint32_t WriteTimeOut = 30000;
  std::vector<ServerBinding> Bindings;
  std::optional<TlsSettings> Tls;  // the TLS handler; its Password unlocks the key

  // Runs for every request, on the connection's thread.
  std::function<void(TIdContext&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)> OnCommand;
  // Gets the text of an exception that left OnCommand or ended a connection.
  std::function<void(const std::string& Text)> OnError;

  bool Active() const;
  // True listens on every binding: raises EIdSocketError when one cannot
  // be bound (nothing stays open then) and EIdException for TLS settings
  // that cannot be used. False stops (see the top of this file). Setting
  // the state it has does nothing.
  void SetActive(bool Value);
  // The port of the first listening socket; 0 while inactive.
  int32_t BoundPort() const;

 private:
  std::unique_ptr<detail::ServerEngine> engine_;
};

}  // namespace kx::platform::http
