// platform/net/UdpSender.h — one connected UDP socket to a host and port,
// for the log thread's senders (syslog, SNMP traps).
//
// The host is looked up through NameLookup.h (IPv4 first). A failed lookup is
// remembered for the given time, so that a dead name server costs each
// datagram a quick error instead of seconds. A port nobody listens on shows
// as ECONNREFUSED on a later send: Send then raises and disconnects, and the
// next Connect starts afresh.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::platform::net {

class UdpSender {
 public:
  UdpSender() = default;
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Raises Exception with the reason (lookup, socket, connect).
  void Connect(const std::string& Host, int32_t Port, uint32_t LookupRetryMs);
  bool Connected() const { return fd_ >= 0; }
  void Disconnect();
  // Sends one datagram; raises Exception with the system's text (and
  // disconnects) when the send fails.
  void Send(std::string_view Datagram);
  // The socket's local IPv4 address; 0.0.0.0 when not connected or not IPv4.
  std::array<uint8_t, 4> LocalIPv4() const;

 private:
  int fd_ = -1;
  std::string failedHost_;
  std::string failedReason_;
  std::chrono::steady_clock::time_point failedUntil_{};
};

}  // namespace kx::platform::net
