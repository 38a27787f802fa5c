/*
 * Implements the tagged-message test server. The constructor fills in the default answer, binds a
 * loopback listener and starts a thread that runs Serve. Serve takes one connection at a time and
 * passes it to Handle. Handle reads until the request is whole and records it under the mutex. It
 * then delivers the answer as Behaviour says, and either holds the connection open or half-closes
 * it and drains it. Every loop polls in 20 ms slices, so the destructor's stop_ is seen within one
 * slice before it joins the thread.
 */
#include "tests/support/TaggedServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/LoopbackSocket.h"

namespace kx::testing {
namespace {

constexpr int kSliceMs = 20;
constexpr int kReadLimitMs = 5000;

// Whether Text ends with "</" + its first tag's name + ">".
bool Whole(const std::string& Text) {
  // For "<A>x</A>", gt is 2 and the closing tag is "</A>", which the text ends with, so it is
  // whole. A bare "<A>" fails the size check. The comparison is case-sensitive, so an other-case
  // closing tag keeps the read going until the client closes or the read times out.
  const size_t gt = Text.find('>');
  if (Text.empty() || Text[0] != '<' || gt == std::string::npos) return false;
  const std::string closing = "</" + Text.substr(1, gt - 1) + ">";
  return Text.size() > gt + 1 && Text.size() >= closing.size() &&
         Text.compare(Text.size() - closing.size(), closing.size(), closing) == 0;
}

// False once the client is gone.
bool SendAll(int Connection, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::send(Connection, Data, Size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TaggedServer::TaggedServer() : TaggedServer(Behaviour{}) {}

TaggedServer::TaggedServer(Behaviour B) : behaviour_(std::move(B)) {
  // The default answer applies only when the caller gave no Answer.
  if (!behaviour_.Answer) {
    behaviour_.Answer = [](const std::string& request) {
      return request == "<ALIVE><></ALIVE>" ? std::string("<ALIVE><enc=none><comp=false></ALIVE>") : request;
    };
  }
  listener_ = BindLoopback(16, port_);
  thread_ = std::thread([this] { Serve(); });
}

TaggedServer::~TaggedServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> TaggedServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TaggedServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Handle(connection);
    ::close(connection);
  }
}

void TaggedServer::Handle(int Connection) {
  std::string request;
  char buffer[65536];
  // waited grows only on idle slices, so a client that keeps sending is never cut off by the 5 s
  // limit.
  for (int waited = 0; !stop_ && waited < kReadLimitMs && !Whole(request);) {
    pollfd p{Connection, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) == 0) {
      waited += kSliceMs;
      continue;
    }
    const ssize_t n = ::recv(Connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // Until the client gives up (or the server stops).
  auto holdOpen = [&] {
    while (!stop_) {
      pollfd p{Connection, POLLIN, 0};
      if (::poll(&p, 1, kSliceMs) > 0 && ::recv(Connection, buffer, sizeof buffer, 0) <= 0) return;
    }
  };
  switch (behaviour_.How) {
    case Delivery::Close:
      return;
    case Delivery::Silent:
      holdOpen();
      return;
    case Delivery::Whole: {
      const std::string answer = behaviour_.Answer(request);
      SendAll(Connection, answer.data(), answer.size());
      break;
    }
    case Delivery::Blocks: {
      const std::string answer = behaviour_.Answer(request);
      for (size_t at = 0, size = behaviour_.FirstBlockSize; at < answer.size() && !stop_;
           at += size, size = behaviour_.BlockSize) {
        if (size == 0) size = behaviour_.BlockSize;
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour_.BlockDelayMs));
        if (!SendAll(Connection, answer.data() + at, std::min(size, answer.size() - at))) break;
      }
      break;
    }
  }
  if (behaviour_.KeepOpen) {
    holdOpen();
    return;
  }
  // Let the client read the answer before the socket goes.
  ::shutdown(Connection, SHUT_WR);
  // The drain ends once the client closes, or after 5 s of silence.
  for (int waited = 0; !stop_ && waited < kReadLimitMs;) {
    pollfd p{Connection, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) == 0) {
      waited += kSliceMs;
      continue;
    }
    if (::recv(Connection, buffer, sizeof buffer, 0) <= 0) return;
  }
}

int RefusedPort() {
  // Binding port 0 gets a free port; closing it at once leaves nobody listening there.
  int port = 0;
  ::close(BindLoopback(0, port));
  return port;
}

}  // namespace kx::testing
