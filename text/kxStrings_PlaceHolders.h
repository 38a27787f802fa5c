// text/kxStrings_PlaceHolders.h — place-holders in paths, new ids, and the
// compressed string format.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/rtl/Text.h"
#include "system/kxTypes_Records.h"

namespace TkxStrings {

// ---- Place-holders ----------------------------------------------------------------

// Expands the default place-holders of Text, each written all in lower case
// or all in upper case ("%date", "%DATE"), one after the other in this order:
//   %timestamp (yyyymmddhhnnsszzz), %date (short date), %longdate,
//   %shortdate, %time (long time), %shorttime, %longtime, %dayname and %day
//   (weekday name), %month (month name), %year, %hour, %minute, %dddddd,
//   %ddddd, %dddd, %ddd, %dd, %d, %mmmm, %mmm, %mm, %m, %yyyy, %yy, %hh, %nn,
//   %ss, %zzz (the date-time format letters of the same name), %quarter (1-4),
//   %id (CreateId), %guid (CreateGuidStr), %username, %userprincipal
//   (TkxTools::GetUserNameEx(NameUserPrincipal)), %user, %computername,
//   %computer, %hostdnsfullqualified
//   (TkxTools::GetComputerNameEx(ComputerNameDnsFullyQualified)), %host.
// %username and %user give UserName, or TkxTools::GetUserName when it is
// empty; %computername, %computer and %host give HostName, or
// TkxTools::GetComputerName. Dates and times are the local clock, written
// with the process's format settings, each read from the clock anew.
//
// For each place-holder in turn every lower-case occurrence is first made
// upper case, then every upper-case occurrence is replaced by the value
// (made once, so two "%id" get the same id). Longer place-holders come
// before the shorter ones they begin with, so "%dddddd" or "%username" is
// never split; but any "%d" or "%D" left over is the day of the month:
//   CheckDefaultPlaceHolders(u"%Date", u"", u"") == u"15ate"  (on the 15th)
//   CheckDefaultPlaceHolders(u"C:\\out\\100%done\\", ...) == u"C:\\out\\10015one\\"
// A value is only made for a place-holder that occurs, and a text without
// "%" comes back at once.
UnicodeString CheckDefaultPlaceHolders(const UnicodeString& Text, const UnicodeString& UserName,
                                       const UnicodeString& HostName);

// ---- Ids --------------------------------------------------------------------------

// The same as TkxTools::CreateGuidStr and TkxTools::CreateId: a new braced
// upper-case GUID text, and its 32 hexadecimal digits alone.
AnsiString CreateGuidStr();
TIdType CreateId();

// ---- Compressed strings --------------------------------------------------------------

// One zlib stream (RFC 1950, level 9, so the header is 78 DA) of the content:
// the byte count of S as 4 bytes little-endian, then the bytes of S as they
// are. An empty S is the content 00 00 00 00. Raises EZCompressionError
// when zlib fails (out of memory) or S is 4 GiB or longer.
AnsiString CompressString(const AnsiString& S);

// The bytes that CompressString took. Inflating stops once the counted
// bytes are out: the rest of the stream is never inflated, so a stream that
// goes on after them is neither read nor checked further. A stream that ends
// with them is inflated to its end, checksum included; bytes after the
// stream are ignored. The result holds the counted bytes and no spare room.
// Raises EZDecompressionError for input that is not a zlib stream (raw
// deflate data, gzip, plain text), for damaged or cut data up to the last
// counted byte (and, when the stream ends there, in its end and checksum),
// and for content shorter than its 4-byte count says.
AnsiString DecompressString(const AnsiString& S);

// The byte count that the compressed string S declares (its first 4
// inflated bytes), found without inflating anything after them: what
// DecompressString would make that many bytes of. Raises
// EZDecompressionError as DecompressString does for input that is not a
// zlib stream, and for damaged or cut data before the count is out.
//   DeclaredSize(CompressString("abc")) == 3
uint64_t DeclaredSize(const AnsiString& S);

// What the compressed strings of one input (a file, a configuration
// string, an archive with all its members) may inflate to together:
// kInflateRatio times the input's size in bytes, or kInflateFloor when that
// is more (the floor counts once per input). What inflates compressed
// strings from outside charges each one's declared size to one
// InflateBudget for the whole input before inflating it, so that many
// strings never add up to more than one may take. Real data compresses
// tenfold or so; a string that inflates far beyond is a bomb.
//   InflateLimit(1000) == kInflateFloor;  InflateLimit(1000000) == 100000000
inline constexpr uint64_t kInflateRatio = 100;
inline constexpr uint64_t kInflateFloor = uint64_t{16} << 20;
uint64_t InflateLimit(uint64_t InputSize);

// The setting that raises a reader's limit for an input the user trusts (an
// earlier build's backup, an archive a user made): the environment
// variable KX_INFLATE_LIMIT, a byte count. A reader's limit is then the
// larger of InflateLimit and that count. Every refusal for the limit names
// the setting and a count that lets the whole input through.
inline constexpr char kInflateLimitSetting[] = "KX_INFLATE_LIMIT";

// The count that KX_INFLATE_LIMIT holds; 0 when it is not set or empty.
// Raises Exception, naming the setting and its value, for anything but
// decimal digits (no sign, blank or unit) and for a count beyond
// 18446744073709551615. The value is shown by ShownBytes (platform/rtl/
// Text.h): control characters, quotes and bytes that are no UTF-8 as
// \uXXXX, and beyond 64 bytes cut at a character's start, with its length:
//   KX_INFLATE_LIMIT="12x" is no byte count: give decimal digits only, at
//   most 18446744073709551615
// Readers ask it once for each input, when its budget is made; a writer
// never does, so whatever it writes reads back without the setting.
uint64_t TrustedInflateLimit();

// The end of a refusal's text for the limit, how a trusted input passes:
// "; to let it through if you trust it, set KX_INFLATE_LIMIT to " + Count,
// then " (" + Why + ")" when Why is not empty.
UnicodeString InflateWayThrough(const UnicodeString& Count, const UnicodeString& Why);

// A writer whose output such a reader reads back keeps a budget of its own
// output by the same rule: before it writes a compressed string it grows
// the budget to the bytes its output will then hold at least and takes the
// string's declared size; when Take refuses, it writes the bytes another
// way. So the reader never refuses what the writer wrote.
//
// A reader that meets a refusal goes on adding up what the rest of the
// input declares (Count), inflating nothing, so that its text can name a
// count that lets the whole input through (WayThrough).
class InflateBudget {
 public:
  // The default rule, a writer's.
  explicit InflateBudget(uint64_t InputSize) : limit_(InflateLimit(InputSize)) {}
  // A reader's: the limit is at least Trusted (TrustedInflateLimit).
  InflateBudget(uint64_t InputSize, uint64_t Trusted) : limit_(std::max(InflateLimit(InputSize), Trusted)) {}
  // The input has grown to InputSize bytes: the limit becomes that of its
  // new size (it never shrinks).
  void Grow(uint64_t InputSize);
  // Charges Size and answers true; answers false, charging nothing, when
  // Size passes what is left.
  bool Take(uint64_t Size);
  // Charges Size whether or not it fits: what an input holds already.
  void Charge(uint64_t Size);
  // Reads the declared size of the compressed string S and, when Take
  // grants it, inflates S into Bytes from the same stream; answers false,
  // having charged and inflated nothing, when it does not fit. Raises as
  // DecompressString does.
  bool Inflate(const AnsiString& S, AnsiString& Bytes);
  // The figures of the last refusal, for a text that names the input and
  // the string before it:
  //   "declares 8388608 bytes, more than the 7340032 bytes left of the
  //    16777216 bytes that its compressed values may declare in all"
  // ("left of the ... " only when something was charged before).
  UnicodeString Refusal() const;
  uint64_t Limit() const { return limit_; }
  uint64_t Taken() const { return taken_; }

  // Whether Take has refused a size.
  bool Refused() const { return refused_ != 0; }
  // After a refusal: Size, declared further on in the input, is added up
  // without being charged.
  void Count(uint64_t Size);
  // What lets the whole input through, for a reader that took until its
  // refusal and counted the rest: all it took, the size refused and all it
  // counted.
  uint64_t Needed() const;
  // InflateWayThrough of Needed:
  //   "; to let it through if you trust it, set KX_INFLATE_LIMIT to 17825792
  //    (what its compressed values declare in all)"
  UnicodeString WayThrough() const;

 private:
  uint64_t limit_;
  uint64_t taken_ = 0;
  uint64_t refused_ = 0;
  uint64_t takenBeforeRefusal_ = 0;
  uint64_t counted_ = 0;
};

}  // namespace TkxStrings
