#include "text/kxStrings_PlaceHolders.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/System.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/LargeBuffer.h"
#include "platform/rtl/NumberText.h"
#include "platform/zlib/Zlib.h"
#include "system/kxDateTime.h"
#include "system/kxToolsEvo2_Identity.h"

namespace TkxStrings {
namespace {

namespace zlib = kx::platform::zlib;

// The first room of a decompressed string with a larger count: a block,
// or this many bytes for each compressed byte (most content compresses
// less); it doubles from there as the bytes come.
constexpr uint64_t kInflateBlock = 65536;
constexpr uint64_t kRoomPerCompressedByte = 4;

enum class Kind { Format, Quarter, Id, Guid, User, UserPrincipal, Host, HostFullyQualified };

struct PlaceHolder {
  std::u16string_view Lower;
  std::u16string_view Upper;
  Kind What;
  std::u16string_view Format;  // the date-time format letters for Kind::Format
};

// In the order of replacement: every place-holder before the shorter ones
// that it begins with.
constexpr std::array<PlaceHolder, 39> kPlaceHolders = {{
    {u"%timestamp", u"%TIMESTAMP", Kind::Format, u"yyyymmddhhnnsszzz"},
    {u"%date", u"%DATE", Kind::Format, u"ddddd"},
    {u"%longdate", u"%LONGDATE", Kind::Format, u"dddddd"},
    {u"%shortdate", u"%SHORTDATE", Kind::Format, u"ddddd"},
    {u"%time", u"%TIME", Kind::Format, u"tt"},
    {u"%shorttime", u"%SHORTTIME", Kind::Format, u"t"},
    {u"%longtime", u"%LONGTIME", Kind::Format, u"tt"},
    {u"%dayname", u"%DAYNAME", Kind::Format, u"dddd"},
    {u"%day", u"%DAY", Kind::Format, u"dddd"},
    {u"%month", u"%MONTH", Kind::Format, u"mmmm"},
    {u"%year", u"%YEAR", Kind::Format, u"yyyy"},
    {u"%hour", u"%HOUR", Kind::Format, u"hh"},
    {u"%minute", u"%MINUTE", Kind::Format, u"nn"},
    {u"%dddddd", u"%DDDDDD", Kind::Format, u"dddddd"},
    {u"%ddddd", u"%DDDDD", Kind::Format, u"ddddd"},
    {u"%dddd", u"%DDDD", Kind::Format, u"dddd"},
    {u"%ddd", u"%DDD", Kind::Format, u"ddd"},
    {u"%dd", u"%DD", Kind::Format, u"dd"},
    {u"%d", u"%D", Kind::Format, u"d"},
    {u"%mmmm", u"%MMMM", Kind::Format, u"mmmm"},
    {u"%mmm", u"%MMM", Kind::Format, u"mmm"},
    {u"%mm", u"%MM", Kind::Format, u"mm"},
    {u"%m", u"%M", Kind::Format, u"m"},
    {u"%yyyy", u"%YYYY", Kind::Format, u"yyyy"},
    {u"%yy", u"%YY", Kind::Format, u"yy"},
    {u"%hh", u"%HH", Kind::Format, u"hh"},
    {u"%nn", u"%NN", Kind::Format, u"nn"},
    {u"%ss", u"%SS", Kind::Format, u"ss"},
    {u"%zzz", u"%ZZZ", Kind::Format, u"zzz"},
    {u"%quarter", u"%QUARTER", Kind::Quarter, u""},
    {u"%id", u"%ID", Kind::Id, u""},
    {u"%guid", u"%GUID", Kind::Guid, u""},
    {u"%username", u"%USERNAME", Kind::User, u""},
    {u"%userprincipal", u"%USERPRINCIPAL", Kind::UserPrincipal, u""},
    {u"%user", u"%USER", Kind::User, u""},
    {u"%computername", u"%COMPUTERNAME", Kind::Host, u""},
    {u"%computer", u"%COMPUTER", Kind::Host, u""},
    {u"%hostdnsfullqualified", u"%HOSTDNSFULLQUALIFIED", Kind::HostFullyQualified, u""},
    {u"%host", u"%HOST", Kind::Host, u""},
}};

// Every non-overlapping occurrence of From, left to right, case-sensitive;
// what is put in is not searched again. False when From does not occur.
bool ReplaceAll(UnicodeString& text, std::u16string_view from, std::u16string_view to) {
  size_t pos = text.find(from);
  if (pos == UnicodeString::npos) return false;
  UnicodeString out;
  out.reserve(text.size());
  size_t start = 0;
  while (pos != UnicodeString::npos) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
    pos = text.find(from, start);
  }
  out.append(text, start, UnicodeString::npos);
  text = std::move(out);
  return true;
}

// Raises with zlib's own words when it has any.
[[noreturn]] void RaiseDecompression(const zlib::Inflater& z, const char16_t* what) {
  UnicodeString message = u"Invalid compressed string: ";
  message += what;
  const std::string words = z.Message();
  if (!words.empty()) message += u" (" + ToUtf16(words) + u")";
  throw EZDecompressionError(message);
}

EZDecompressionError ShortOfCount() {
  return EZDecompressionError(u"Invalid compressed string: fewer bytes than its count says");
}

// A compressed string inflated step by step: raises EZDecompressionError
// for what is no zlib stream, for damaged or cut data, and (ReadCount) for
// content shorter than its count.
class Inflation {
 public:
  explicit Inflation(std::string_view S) : in_(S) {
    if (!z_.IsOpen()) throw EZDecompressionError(u"The decompression stream cannot be opened");
  }

  // Whether the stream goes on.
  bool More() const { return more_; }

  // Inflates at most Room bytes into To; answers how many came (at times
  // none). Only while More.
  size_t Step(char* To, size_t Room) {
    size_t made = 0;
    const zlib::Result rc = z_.Step(in_, To, Room, made);
    if (rc == zlib::Result::StreamEnd) {
      more_ = false;
    } else if (rc == zlib::Result::NoProgress && in_.empty()) {
      RaiseDecompression(z_, u"the stream is cut short");
    } else if (rc != zlib::Result::Ok && rc != zlib::Result::NoProgress) {
      RaiseDecompression(z_, rc == zlib::Result::NeedDictionary ? u"a dictionary is needed"
                                                                 : u"the data is damaged");
    }
    return made;
  }

  // The byte count that the content's first 4 bytes hold, little-endian.
  uint64_t ReadCount() {
    unsigned char count[4];
    for (size_t have = 0; have < sizeof count;) {
      if (!more_) throw ShortOfCount();
      have += Step(reinterpret_cast<char*>(count) + have, sizeof count - have);
    }
    return uint64_t{count[0]} | uint64_t{count[1]} << 8 | uint64_t{count[2]} << 16 | uint64_t{count[3]} << 24;
  }

 private:
  zlib::Inflater z_;
  std::string_view in_;
  bool more_ = true;
};

}  // namespace

UnicodeString CheckDefaultPlaceHolders(const UnicodeString& Text, const UnicodeString& UserName,
                                       const UnicodeString& HostName) {
  if (Text.find(u'%') == UnicodeString::npos) return Text;
  std::optional<UnicodeString> user, host;
  UnicodeString w = Text;
  for (const PlaceHolder& p : kPlaceHolders) {
    ReplaceAll(w, p.Lower, p.Upper);
    if (w.find(p.Upper) == UnicodeString::npos) continue;
    UnicodeString value;
    switch (p.What) {
      case Kind::Format:
        value = FormatDateTime(UnicodeString(p.Format), Now());
        break;
      case Kind::Quarter:
        value = IntToStr(TkxDateTime::GetQuarter());
        break;
      case Kind::Id:
        value = ToUtf16(CreateId().View());
        break;
      case Kind::Guid:
        value = ToUtf16(CreateGuidStr());
        break;
      case Kind::User:
        if (!user) user = UserName.empty() ? TkxTools::GetUserName() : UserName;
        value = *user;
        break;
      case Kind::UserPrincipal:
        value = TkxTools::GetUserNameEx(TkxTools::NameUserPrincipal);
        break;
      case Kind::Host:
        if (!host) host = HostName.empty() ? TkxTools::GetComputerName() : HostName;
        value = *host;
        break;
      case Kind::HostFullyQualified:
        value = TkxTools::GetComputerNameEx(TkxTools::ComputerNameDnsFullyQualified);
        break;
    }
    ReplaceAll(w, p.Upper, value);
  }
  return w;
}

AnsiString CreateGuidStr() { return TkxTools::CreateGuidStr(); }

TIdType CreateId() { return TkxTools::CreateId(); }

AnsiString CompressString(const AnsiString& S) {
  if (S.size() > UINT32_MAX) throw EZCompressionError(u"The string is too long to compress");
  const auto n = static_cast<uint32_t>(S.size());
  const char count[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                         static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
  AnsiString out;
  if (!zlib::DeflateAll({std::string_view(count, sizeof count), S}, 9, false, out))
    throw EZCompressionError(u"Compression failed");
  return out;
}

namespace {

// The Wanted bytes that follow the count of the stream Z (CompressedSize
// bytes long), which has read the count.
AnsiString InflateCounted(Inflation& Z, uint64_t Wanted, size_t CompressedSize) {
  // The count is outside input: the room follows what came, a few times the
  // compressed bytes or twice the bytes inflated so far, and never passes
  // the count. A string made afresh for each size holds just that much, and
  // most streams get their whole room at once.
  AnsiString out;
  size_t have = 0;
  const uint64_t firstRoom = std::max<uint64_t>(kInflateBlock, kRoomPerCompressedByte * CompressedSize);
  while (have < Wanted) {
    if (!Z.More()) throw ShortOfCount();
    if (have == out.size()) {
      const uint64_t room = std::min(Wanted, std::max<uint64_t>(uint64_t{have} * 2, firstRoom));
      AnsiString larger;
      kx::platform::ReserveLarge(larger, static_cast<size_t>(room));
      larger.append(out, 0, have);
      larger.resize(static_cast<size_t>(room));
      out.swap(larger);
    }
    have += Z.Step(out.data() + have, out.size() - have);
  }
  // Nothing after the counted bytes is inflated. A stream that ends right
  // after them has its end and checksum checked; one that goes on is left
  // at its first further byte.
  char next;
  while (Z.More() && Z.Step(&next, 1) == 0) {
  }
  return out;
}

UnicodeString ByteCount(uint64_t N) { return UIntToStr(N) + (N == 1 ? u" byte" : u" bytes"); }

// A + B, or the largest count when that passes it.
uint64_t CappedSum(uint64_t A, uint64_t B) { return B > UINT64_MAX - A ? UINT64_MAX : A + B; }

}  // namespace

AnsiString DecompressString(const AnsiString& S) {
  Inflation z(S);
  const uint64_t wanted = z.ReadCount();
  return InflateCounted(z, wanted, S.size());
}

uint64_t DeclaredSize(const AnsiString& S) { return Inflation(S).ReadCount(); }

uint64_t InflateLimit(uint64_t InputSize) {
  if (InputSize > UINT64_MAX / kInflateRatio) return UINT64_MAX;
  return std::max(kInflateFloor, InputSize * kInflateRatio);
}

void InflateBudget::Grow(uint64_t InputSize) { limit_ = std::max(limit_, InflateLimit(InputSize)); }

bool InflateBudget::Take(uint64_t Size) {
  if (Size > (taken_ < limit_ ? limit_ - taken_ : 0)) {
    refused_ = Size;
    takenBeforeRefusal_ = taken_;
    return false;
  }
  taken_ += Size;
  return true;
}

void InflateBudget::Charge(uint64_t Size) { taken_ = CappedSum(taken_, Size); }

bool InflateBudget::Inflate(const AnsiString& S, AnsiString& Bytes) {
  Inflation z(S);
  const uint64_t declared = z.ReadCount();
  if (!Take(declared)) return false;
  Bytes = InflateCounted(z, declared, S.size());
  return true;
}

uint64_t TrustedInflateLimit() {
  const std::optional<std::string> value = kx::platform::EnvironmentVariable(kInflateLimitSetting);
  if (!value || value->empty()) return 0;
  // Decimal digits alone: an unsigned count takes no sign, blank or unit.
  uint64_t count = 0;
  const char* end = value->data() + value->size();
  if (const auto r = std::from_chars(value->data(), end, count); r.ec == std::errc() && r.ptr == end) return count;
  // The value escaped as output shows texts, cut where it runs long.
  throw Exception(ToUtf16(kInflateLimitSetting) + u"=\"" + ToUtf16(ShownBytes(*value, 64)) +
                  u"\" is no byte count: give decimal digits only, at most " + UIntToStr(UINT64_MAX));
}

UnicodeString InflateWayThrough(const UnicodeString& Count, const UnicodeString& Why) {
  UnicodeString text = u"; to let it through if you trust it, set " + ToUtf16(kInflateLimitSetting) + u" to " + Count;
  if (!Why.empty()) text += u" (" + Why + u")";
  return text;
}

void InflateBudget::Count(uint64_t Size) { counted_ = CappedSum(counted_, Size); }

uint64_t InflateBudget::Needed() const { return CappedSum(CappedSum(taken_, refused_), counted_); }

UnicodeString InflateBudget::WayThrough() const {
  return InflateWayThrough(UIntToStr(Needed()), u"what its compressed values declare in all");
}

UnicodeString InflateBudget::Refusal() const {
  UnicodeString text = u"declares " + ByteCount(refused_) + u", more than the ";
  if (takenBeforeRefusal_ != 0)
    text += ByteCount(takenBeforeRefusal_ < limit_ ? limit_ - takenBeforeRefusal_ : 0) + u" left of the ";
  return text + ByteCount(limit_) + u" that its compressed values may declare in all";
}

}  // namespace TkxStrings
