/*
 * Builds RFC 3164 syslog frames and sends them over a UDP socket that SetActive connects or
 * disconnects. The short host name is looked up once and reused by every send.
 */
#include "platform/syslog/SysLogClient.h"

#include "platform/os/System.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform::syslog {
namespace {

std::string ShortHostName() {
  std::string host = kx::platform::HostName();
  // find gives npos when there is no dot, and substr then keeps the whole name: "box.office"
  // becomes "box".
  host = host.substr(0, host.find('.'));
  return host.empty() ? "localhost" : host;
}

// Only the last two digits are kept: 8 gives "08".
std::string TwoDigits(int v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

}  // namespace

void SysLogClient::SetActive(bool Value) {
  if (!Value) {
    socket_.Disconnect();
    return;
  }
  socket_.Connect(Host, Port, ReceiveTimeout);
}

std::string SysLogClient::BuildFrame(const std::string& Tag, const UnicodeString& Message,
                                     int32_t Facility, int32_t Severity, TDateTime LocalTime,
                                     const std::string& HostName) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (Facility < 0 || Facility > 23) Facility = 23;
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(LocalTime, y, m, d, h, n, s, ms);
  // Severity is masked to 0..7. Facility 1 with severity 3 gives "<11>", and day 5 is written "
  // 5".
  std::string frame = "<" + std::to_string(Facility * 8 + (Severity & 7)) + ">" + kMonths[m - 1] +
                      (d < 10 ? "  " : " ") + std::to_string(d) + " " + TwoDigits(h) + ":" +
                      TwoDigits(n) + ":" + TwoDigits(s) + " " + HostName + " " + Tag + ": " +
                      ToUtf8Strict(Message);
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the cut falls before a code
  // point's first byte.
  if (frame.size() > 1024) {
    size_t end = 1024;
    while (end > 0 && (static_cast<unsigned char>(frame[end]) & 0xC0) == 0x80) --end;
    frame.resize(end);
  }
  return frame;
}

void SysLogClient::SendMessage(const std::string& Tag, const UnicodeString& Message,
                               int32_t Facility, int32_t Severity) {
  // Being static, the host name is looked up only at the first send and then kept for the rest of
  // the process.
  static const std::string host = ShortHostName();
  socket_.Send(BuildFrame(Tag, Message, Facility, Severity, kx::platform::Now(), host));
}

}  // namespace kx::platform::syslog
