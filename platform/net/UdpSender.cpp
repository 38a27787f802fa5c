/*
 * Keeps one connected UDP socket, IPv4 or IPv6 according to the first address looked up. The last
 * failed lookup is remembered for a while, so repeated attempts for that host fail at once.
 * Connect always drops the old socket first. Send raises and disconnects on any error, so the
 * caller must connect again. LocalIPv4 reads the local address that the system bound when the
 * socket connected.
 */
#include "platform/net/UdpSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/NameLookup.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform::net {

UdpSender::~UdpSender() { Disconnect(); }

void UdpSender::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UdpSender::Connect(const std::string& Host, int32_t Port, uint32_t LookupRetryMs) {
  Disconnect();
  const auto now = std::chrono::steady_clock::now();
  // With LookupRetryMs 5000, for five seconds after a failed lookup a Connect to the same host
  // raises the stored reason without asking the resolver; other hosts are looked up as usual.
  if (Host == failedHost_ && now < failedUntil_) throw Exception(failedReason_);
  if (Port <= 0 || Port > 65535) throw Exception("invalid port " + std::to_string(Port));
  const HostLookup found = LookupHost(Host, AddressOrder::IPv4First);
  if (!found.Found()) {
    failedHost_ = Host;
    // An empty error from the lookup gets a generic text, so the raised message always names the
    // host.
    failedReason_ = found.Error.empty() ? "host not found: " + Host : found.Error;
    failedUntil_ = now + std::chrono::milliseconds(LookupRetryMs);
    throw Exception(failedReason_);
  }
  // A successful lookup ends the remembered failure.
  failedHost_.clear();
  const std::string& address = found.Addresses.front();
  sockaddr_storage peer{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
  // Both views share one storage. Whichever parse succeeds sets the family, and the address length
  // passed to connect matches it.
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(Port));
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(Port));
    length = sizeof(sockaddr_in6);
  } else {
    throw Exception("not an address: " + address);
  }
  const int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Exception(std::string("socket: ") + std::strerror(errno));
  // A UDP connect sends nothing. It fixes the peer, so send needs no address, and a later ICMP
  // refusal shows up as an error on a send.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
    const int error = errno;
    ::close(fd);
    throw Exception("connect to " + address + ": " + std::strerror(error));
  }
  // Stored only after every step has succeeded, so any failure leaves the sender disconnected.
  fd_ = fd;
}

void UdpSender::Send(std::string_view Datagram) {
  if (fd_ < 0) throw Exception("not connected");
  ssize_t n;
  do n = ::send(fd_, Datagram.data(), Datagram.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    // Disconnecting before the raise makes Connected false, so SnmpTrapSender::Send connects
    // afresh on its next call.
    Disconnect();
    throw Exception(std::string(std::strerror(error)));
  }
}

std::array<uint8_t, 4> UdpSender::LocalIPv4() const {
  std::array<uint8_t, 4> result{};
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  // Leaves all zeros when there is no socket, when getsockname fails, or when the family is not
  // IPv4.
  if (fd_ >= 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
      local.ss_family == AF_INET)
    std::memcpy(result.data(), &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, 4);
  return result;
}

}  // namespace kx::platform::net
