// platform/net/SnmpTrap.h — SNMPv1 traps (RFC 1157), encoded by our own BER
// writer and sent over UDP.
//
// One Trap-PDU: community, enterprise, agent address, generic and specific
// trap, time-stamp (hundredths of a second), and one OCTET STRING binding
// per value, named Enterprise.0, Enterprise.1, ... in order.
#pragma once

#include <array>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/UdpSender.h"

namespace kx::platform::net {

// The enterprise of the product's traps: RFC 5612's documentation number,
// until an operator number is chosen.
inline constexpr uint32_t kTrapEnterprise[] = {1, 3, 6, 1, 4, 1, 32473};

struct SnmpTrap {
  std::string Community = "public";
  std::vector<uint32_t> Enterprise{std::begin(kTrapEnterprise), std::end(kTrapEnterprise)};
  int32_t GenericTrap = 6;  // enterprise-specific
  int32_t SpecificTrap = 1;
  uint32_t UpTime = 0;      // hundredths of a second
  std::vector<std::string> Values;  // UTF-8
};

// The message's bytes.
std::string EncodeSnmpV1Trap(const SnmpTrap& Trap, std::array<uint8_t, 4> AgentAddress);

class SnmpTrapSender {
 public:
  // Sends Trap to Host:Port from a socket connected for it; the agent
  // address is that socket's local IPv4 address. Raises Exception.
  void Send(const std::string& Host, int32_t Port, const SnmpTrap& Trap, uint32_t LookupRetryMs);

 private:
  UdpSender socket_;
  std::string host_;
  int32_t port_ = 0;
};

}  // namespace kx::platform::net
