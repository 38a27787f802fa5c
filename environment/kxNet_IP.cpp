/*
 * Reads IP address text into eight numeric parts, where -1 means "any", and matches addresses
 * against lists of such entries. GetIPFromStr does the parsing for both GetIPListFromStr and
 * IsIPInRange. The file also lists local IPv4 addresses through a host name lookup, recognises a
 * few spellings of localhost and asks the platform whether a port can be listened on.
 */
#include "environment/kxNet_IP.h"

#include <limits>

#include "platform/net/ListenProbe.h"
#include "platform/net/NameLookup.h"
#include "platform/os/System.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Trim.h"
#include "text/kxConversion.h"

namespace TkxNet {

namespace {

// Eight parts hold the groups of an IPv6 address; an IPv4 address fills the first four and leaves
// the rest at -1.
constexpr size_t kParts = 8;

// A number read from a part, or -1 when it does not fit 32 bits.
int32_t Part(int64_t Value) {
  return Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max()
             ? -1
             : static_cast<int32_t>(Value);
}

}  // namespace

bool GetLocalIP(TStrings& IPList) {
  try {
    // An empty host name, a failed lookup and any exception all return false.
    const std::string host = kx::platform::HostName();
    if (host.empty()) return false;
    const kx::platform::net::HostLookup found =
        kx::platform::net::LookupHost(host, kx::platform::net::AddressOrder::IPv4Only);
    if (!found.Found()) return false;
    // Appends to the list without clearing it first.
    for (const std::string& address : found.Addresses) IPList.Add(ToUtf16(address));
    return true;
  } catch (...) {
    return false;
  }
}

UnicodeString GetSingleLocalIP() {
  TStringList list;
  return GetLocalIP(list) && list.Count() > 0 ? list.Strings(0) : UnicodeString(u"127.0.0.1");
}

TkxIPAddress GetIPFromStr(const UnicodeString& IP) {
  TkxIPAddress result;
  result.Address = UnicodeString(TrimBlanks(IP));
  // Decided on the untrimmed text: any ":" means IPv6, otherwise any "." means IPv4.
  result.IPType = IP.find(u':') != UnicodeString::npos   ? kxIPv6
                  : IP.find(u'.') != UnicodeString::npos ? kxIPv4
                                                         : kxIPUnknown;
  result.OctetArray.assign(kParts, -1);
  UnicodeString text = result.Address;
  for (char16_t& c : text) {
    if (c == u':') c = u'.';
  }
  // Colons become dots and a final dot is added so the last part also ends at a dot; for example,
  // "10.0.*.5" gives 10, 0, -1, 5 and then four more -1.
  text += u'.';
  size_t start = 0;
  for (size_t i = 0; i < kParts; ++i) {
    const size_t dot = text.find(u'.', start);
    if (dot == UnicodeString::npos) break;
    const UnicodeString part = text.substr(start, dot - start);
    start = dot + 1;
    if (part == u"*") continue;
    if (result.IPType == kxIPv4) {
      // Text that does not parse as a number gets -1; for an unknown type, every part stays -1.
      result.OctetArray[i] = Part(TkxConversion::StrToInt(part, -1));
    } else if (result.IPType == kxIPv6) {
      result.OctetArray[i] = Part(TkxConversion::HexToInt(part, -1));
    }
  }
  return result;
}

bool GetIPListFromStr(const UnicodeString& List, TkxIPRanges& IPList) {
  IPList.clear();
  UnicodeString text;
  const std::u16string_view trimmed = TrimBlanks(List);
  text.reserve(trimmed.size() + 1);
  // ";" and CR LF both separate entries; a lone LF does not.
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == u';') {
      text += u',';
    } else if (trimmed[i] == u'\r' && i + 1 < trimmed.size() && trimmed[i + 1] == u'\n') {
      text += u',';
      ++i;
    } else {
      text += trimmed[i];
    }
  }
  // The final comma lets the loop read the last entry; an empty list gives no entries, and the
  // function returns true in every case.
  if (!text.empty()) text += u',';
  size_t start = 0;
  for (size_t comma = text.find(u','); comma != UnicodeString::npos;
       start = comma + 1, comma = text.find(u',', start)) {
    IPList.push_back(GetIPFromStr(text.substr(start, comma - start)));
  }
  return true;
}

bool IsIPInRange(const UnicodeString& IP, const TkxIPRanges& IPList) {
  const TkxIPAddress address = GetIPFromStr(IP);
  // An address of unknown type never matches, and neither do entries of unknown or different type.
  if (address.IPType == kxIPUnknown) return false;
  for (const TkxIPAddress& entry : IPList) {
    if (entry.IPType == kxIPUnknown || entry.IPType != address.IPType) continue;
    bool match = true;
    for (size_t i = 0; i < kParts && match; ++i) {
      // An entry made elsewhere may hold fewer parts: the missing ones are "any".
      const int32_t want = i < entry.OctetArray.size() ? entry.OctetArray[i] : -1;
      // A -1 in the entry matches any value, so 10.0.*.* matches 10.0.3.4.
      match = want == -1 || want == address.OctetArray[i];
    }
    if (match) return true;
  }
  return false;
}

bool IsLocalHost(const UnicodeString& IP) {
  // Only these exact spellings count, except localhost, which matches in any letter case.
  return IP == u"127.0.0.1" || IP == u"::1" || IP == u"0:0:0:0:0:0:0:1" ||
         IP == u"0000:0000:0000:0000:0000:0000:0000:0001" || LowerText(IP) == u"localhost";
}

bool PortIsFree(int32_t Port) { return kx::platform::net::CanListenOn(Port); }

}  // namespace TkxNet
