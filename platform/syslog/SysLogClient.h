// platform/syslog/SysLogClient.h — a syslog sender (RFC 3164 over UDP).
//
// One frame per message: "<" PRI ">" "Mmm dd hh:mm:ss" (English month, day
// padded with a blank, local time of sending) " " short host name " " TAG
// ": " message, PRI = facility * 8 + severity (a facility outside 0..23 is
// sent as 23). The message is UTF-8 (a lone surrogate becomes "?"); the frame
// is cut to 1024 bytes at a code point.
//   "<134>Jan  5 08:05:09 box KXSRV: up" (facility 16, severity 6)
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/UdpSender.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"

namespace kx::platform::syslog {

class SysLogClient {
 public:
  std::string Host;
  int32_t Port = 514;
  uint32_t ReceiveTimeout = 0;  // milliseconds; also how long a failed lookup is kept

  bool Active() const { return socket_.Connected(); }
  // True connects a UDP socket to Host and Port (raises Exception on
  // failure); false disconnects.
  void SetActive(bool Value);
  // Sends one message; raises Exception (and disconnects) on failure,
  // ECONNREFUSED from an earlier datagram included.
  void SendMessage(const std::string& Tag, const UnicodeString& Message, int32_t Facility,
                   int32_t Severity);

  // The frame SendMessage sends, for the given local time.
  static std::string BuildFrame(const std::string& Tag, const UnicodeString& Message,
                                int32_t Facility, int32_t Severity, TDateTime LocalTime,
                                const std::string& HostName);

 private:
  kx::platform::net::UdpSender socket_;
};

}  // namespace kx::platform::syslog
