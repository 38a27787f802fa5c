// tests/support/SlowHttpClient.h — a client of a server on 127.0.0.1, over
// TCP or TLS, that takes its reply only as fast as the test lets it: with a
// receive buffer of a set size, in pieces with pauses between them, or not
// at all. For the server's write time-out. Every wait is bounded (30 s);
// header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace kx::testing {

class SlowHttpClient {
 public:
  // Connects to Port and, with Tls, makes the handshake (any certificate
  // will do). RcvBuf above 0 sets the receive buffer before connecting,
  // which bounds the window the client offers; 0 keeps the system's.
  // Raises std::runtime_error when a step fails.
  SlowHttpClient(int Port, bool Tls, int RcvBuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (RcvBuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &RcvBuf, sizeof RcvBuf);
    const timeval wait{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot connect to port " + std::to_string(Port));
    }
    if (Tls) {
      context_.reset(SSL_CTX_new(TLS_client_method()));
      tls_.reset(context_ ? SSL_new(context_.get()) : nullptr);
      if (!tls_ || SSL_set_fd(tls_.get(), fd_) != 1 || SSL_connect(tls_.get()) != 1) {
        tls_.reset();
        ::close(fd_);
        throw std::runtime_error("TLS handshake failed");
      }
    }
  }
  ~SlowHttpClient() {
    tls_.reset();
    ::close(fd_);
  }
  SlowHttpClient(const SlowHttpClient&) = delete;
  SlowHttpClient& operator=(const SlowHttpClient&) = delete;

  // Raises std::runtime_error when not all of Bytes could be sent.
  void Send(const std::string& Bytes) {
    const auto size = static_cast<ssize_t>(Bytes.size());
    const bool sent = tls_ ? SSL_write(tls_.get(), Bytes.data(), static_cast<int>(size)) == size
                           : ::send(fd_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == size;
    if (!sent) throw std::runtime_error("send failed");
  }
  // Up to Count bytes; 0 once the server closed or cut the connection, or
  // sent nothing for 30 s.
  size_t Receive(char* Buffer, size_t Count) {
    const ssize_t n = tls_ ? SSL_read(tls_.get(), Buffer, static_cast<int>(std::min<size_t>(Count, 1 << 30)))
                           : ::recv(fd_, Buffer, Count, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Reads until the end, steadily: Piece bytes, then a pause of PauseMs,
  // again and again. Everything that came.
  std::string ReadPaced(size_t Piece, int PauseMs) {
    std::string got;
    char buffer[16384];
    for (;;) {
      for (size_t piece = 0; piece < Piece;) {
        const size_t n = Receive(buffer, std::min(sizeof buffer, Piece - piece));
        if (n == 0) return got;
        got.append(buffer, n);
        piece += n;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    }
  }

 private:
  int fd_ = -1;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> tls_{nullptr, SSL_free};
};

}  // namespace kx::testing
