/*
 * Builds an SNMPv1 trap as nested tag-length-value elements and sends it over a UDP socket that is
 * kept between calls. PutLength, Tlv, Integer and Oid each encode one element. EncodeSnmpV1Trap
 * nests them from the variable bindings outward. SnmpTrapSender::Send reconnects only when the
 * target changed or the socket was dropped, then takes the agent address from that socket.
 */
#include "platform/net/SnmpTrap.h"

namespace kx::platform::net {
namespace {

// Lengths below 128 take one byte. Longer ones take a lead byte with the high bit set and the
// count of big-endian length bytes that follow, so 300 becomes 0x82 0x01 0x2C.
void PutLength(std::string& out, size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
    return;
  }
  std::string bytes;
  for (; length > 0; length >>= 8) bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
  out += static_cast<char>(0x80 | bytes.size());
  out += bytes;
}

std::string Tlv(uint8_t Tag, const std::string& Content) {
  std::string out(1, static_cast<char>(Tag));
  PutLength(out, Content.size());
  return out + Content;
}

// Two's complement, shortest form.
std::string Integer(uint8_t Tag, int64_t Value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(Value & 0xFF));
    Value >>= 8;
  } while (!((Value == 0 && !(bytes.front() & 0x80)) || (Value == -1 && (bytes.front() & 0x80))));
  return Tlv(Tag, bytes);
}

std::string Oid(const std::vector<uint32_t>& Arcs) {
  std::string content;
  // Each value goes out in 7-bit groups, most significant first, with the high bit set on every
  // group but the last; 300 becomes 0x82 0x2C.
  auto base128 = [&content](uint32_t v) {
    std::string bytes(1, static_cast<char>(v & 0x7F));
    for (v >>= 7; v > 0; v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    content += bytes;
  };
  // The first two arcs share one encoded value, the first times 40 plus the second, so 1.3 gives
  // 43.
  if (Arcs.size() >= 2) base128(Arcs[0] * 40 + Arcs[1]);
  for (size_t i = 2; i < Arcs.size(); ++i) base128(Arcs[i]);
  return Tlv(0x06, content);
}

}  // namespace

std::string EncodeSnmpV1Trap(const SnmpTrap& Trap, std::array<uint8_t, 4> AgentAddress) {
  std::string bindings;
  for (size_t i = 0; i < Trap.Values.size(); ++i) {
    // Binding i is named Enterprise with i appended, so the names follow the order of Values.
    std::vector<uint32_t> name = Trap.Enterprise;
    name.push_back(static_cast<uint32_t>(i));
    bindings += Tlv(0x30, Oid(name) + Tlv(0x04, Trap.Values[i]));
  }
  const std::string pdu =
      Oid(Trap.Enterprise) +
      Tlv(0x40, std::string(reinterpret_cast<const char*>(AgentAddress.data()), 4)) +
      Integer(0x02, Trap.GenericTrap) + Integer(0x02, Trap.SpecificTrap) +
      Integer(0x43, Trap.UpTime) + Tlv(0x30, bindings);
  return Tlv(0x30, Integer(0x02, 0) + Tlv(0x04, Trap.Community) + Tlv(0xA4, pdu));
}

void SnmpTrapSender::Send(const std::string& Host, int32_t Port, const SnmpTrap& Trap,
                          uint32_t LookupRetryMs) {
  // LookupRetryMs passes through to the lookup-failure memory of the UdpSender.
  if (!socket_.Connected() || Host != host_ || Port != port_) {
    socket_.Connect(Host, Port, LookupRetryMs);
    host_ = Host;
    port_ = Port;
  }
  // The address is read after the connect, so it is the local address the system chose for this
  // destination; on an IPv6 socket it is 0.0.0.0.
  socket_.Send(EncodeSnmpV1Trap(Trap, socket_.LocalIPv4()));
}

}  // namespace kx::platform::net
