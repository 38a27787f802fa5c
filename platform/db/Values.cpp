/*
 * Converts between Variants and the values that database back ends bind or read back. Classify and
 * ClassifyInPlace sort a parameter into a BindValue kind with its payload; the in-place form
 * points at the Variant's own text, so that Variant must outlive any binding that uses it.
 * DateTimeText writes a date as "YYYY-MM-DD HH:NN:SS.ZZZ", and ParseDateTimeText reads that form
 * back, also with "T" or as a bare time. FieldText renders one value as text.
 */
#include "platform/db/Values.h"

#include <charconv>
#include <limits>

#include "platform/db/Connection.h"

namespace kx::platform::db {
namespace {

// Left-pads with zeros to Width, so 7 at width 3 gives "007"; a number that is already wider stays
// as it is.
UnicodeString Digits(int64_t Value, int Width) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value);
  std::string text(buffer, r.ptr);
  if (static_cast<int>(text.size()) < Width) text.insert(0, static_cast<size_t>(Width) - text.size(), '0');
  return ToUtf16(text);
}

// Reads exactly Count digits at Pos.
bool ReadDigits(std::u16string_view Text, size_t& Pos, size_t Count, uint16_t& Value) {
  // Pos moves only on success, so a caller can test another form at the same place.
  if (Pos + Count > Text.size()) return false;
  Value = 0;
  for (size_t i = 0; i < Count; ++i) {
    const char16_t c = Text[Pos + i];
    if (c < u'0' || c > u'9') return false;
    Value = static_cast<uint16_t>(Value * 10 + (c - u'0'));
  }
  Pos += Count;
  return true;
}

bool ReadTime(std::u16string_view Text, size_t& Pos, uint16_t& H, uint16_t& N, uint16_t& S,
              uint16_t& Z) {
  // Seconds and milliseconds default to zero because both parts are optional: "HH:MM" alone is
  // accepted.
  S = Z = 0;
  if (!ReadDigits(Text, Pos, 2, H) || Pos >= Text.size() || Text[Pos++] != u':' ||
      !ReadDigits(Text, Pos, 2, N))
    return false;
  if (Pos < Text.size() && Text[Pos] == u':') {
    ++Pos;
    if (!ReadDigits(Text, Pos, 2, S)) return false;
    if (Pos < Text.size() && Text[Pos] == u'.') {
      ++Pos;
      // Milliseconds from up to nine fraction digits, rounded.
      uint32_t ms = 0, scale = 1;
      size_t digits = 0;
      while (Pos < Text.size() && Text[Pos] >= u'0' && Text[Pos] <= u'9') {
        // Only the first four fraction digits count, and the rest are skipped. For ".12345", ms is
        // 1234 and scale is 10000, so (1234000 + 5000) / 10000 gives 123.
        if (digits < 4) {
          ms = ms * 10 + static_cast<uint32_t>(Text[Pos] - u'0');
          scale *= 10;
        }
        ++digits;
        ++Pos;
      }
      if (digits == 0) return false;
      Z = static_cast<uint16_t>((ms * 1000 + scale / 2) / scale);
      // Rounding can reach 1000 (".9996"), which is held at 999 rather than carried into the
      // seconds.
      if (Z > 999) Z = 999;
    }
  }
  return true;
}

// Classify's sorting; InPlace refers to a text's or 8-bit text's own
// characters instead of copying them.
BindValue Sort(const Variant& Value, bool InPlace) {
  // Integer types are tested before the switch, so no integer type reaches its cases.
  const Variant& v = VarDeref(Value);
  BindValue b;
  if (IsIntegerVarType(v.VarType())) {
    b.Kind = BindValue::Integer;
    b.Int = v.ToInt64();
    return b;
  }
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      break;
    case varUInt64: {
      const uint64_t u = v.ToUInt64();
      // Values above the signed range are refused because back ends bind integers as int64.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw EDatabaseError("an unsigned 64-bit parameter above 2^63 - 1 cannot be bound");
      b.Kind = BindValue::Integer;
      b.Int = static_cast<int64_t>(u);
      break;
    }
    case varSingle:
    case varDouble:
      b.Kind = BindValue::Double;
      b.Dbl = v.ToDouble();
      break;
    case varCurrency:
      b.Kind = BindValue::Decimal;
      b.Cur = v.ToCurrency();
      b.Str = CurrToStr(b.Cur, u'.');
      break;
    case varBoolean:
      b.Kind = BindValue::Boolean;
      b.Int = v.ToBoolean() ? 1 : 0;
      break;
    case varDate:
      b.Kind = BindValue::Date;
      b.Time = v.ToDateTime();
      b.Str = DateTimeText(b.Time);
      break;
    case varOleStr:
    case varUString:
    case varUStrArg:
      b.Kind = BindValue::Text;
      if (InPlace)
        b.TextRef = v.UnicodeText();
      else
        b.Str = *v.UnicodeText();
      break;
    case varString:
    case varStrArg:
      b.Kind = BindValue::Bytes;
      if (InPlace)
        b.BytesRef = v.AnsiText();
      else
        b.Data = *v.AnsiText();
      break;
    // A byte array is always copied into Data, even in place, since its elements are not stored as
    // one run of bytes.
    case varArray | varByte: {
      b.Kind = BindValue::Bytes;
      const int32_t low = VarArrayLowBound(v, 1), high = VarArrayHighBound(v, 1);
      b.Data.reserve(static_cast<size_t>(high - low + 1));
      for (int32_t i = low; i <= high; ++i)
        b.Data.push_back(static_cast<char>(VarArrayGet(v, i).ToInteger()));
      break;
    }
    default:
      throw EDatabaseError(u"a parameter of type " + VarTypeAsText(v.VarType()) +
                           u" cannot be bound");
  }
  return b;
}

}  // namespace

BindValue Classify(const Variant& Value) { return Sort(Value, false); }
BindValue ClassifyInPlace(const Variant& Value) { return Sort(Value, true); }

Variant IntegerValue(int64_t Value) {
  // Values that fit in 32 bits come back as Integer and wider ones as Int64, so 3000000000 becomes
  // Int64.
  if (Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max())
    return Variant::FromInteger(static_cast<int32_t>(Value));
  return Variant::FromInt64(Value);
}

UnicodeString DateTimeText(TDateTime Value) {
  uint16_t y, m, d, h, n, s, z;
  DecodeDateTime(Value, y, m, d, h, n, s, z);
  return Digits(y, 4) + u"-" + Digits(m, 2) + u"-" + Digits(d, 2) + u" " + Digits(h, 2) + u":" +
         Digits(n, 2) + u":" + Digits(s, 2) + u"." + Digits(z, 3);
}

bool ParseDateTimeText(std::u16string_view Text, TDateTime& Value) {
  size_t p = 0;
  uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
  // Only a time has ":" as its third character, so this picks the time-only form before a date is
  // tried.
  if (Text.size() >= 5 && Text[2] == u':') {
    if (!ReadTime(Text, p, h, n, s, z) || p != Text.size()) return false;
    return TryEncodeTime(h, n, s, z, Value);
  }
  if (!ReadDigits(Text, p, 4, y) || p >= Text.size() || Text[p++] != u'-' ||
      !ReadDigits(Text, p, 2, m) || p >= Text.size() || Text[p++] != u'-' ||
      !ReadDigits(Text, p, 2, d))
    return false;
  if (p < Text.size()) {
    // The date and time may be separated by a blank or "T", and any other trailing text fails the
    // parse.
    if (Text[p] != u' ' && Text[p] != u'T') return false;
    ++p;
    if (!ReadTime(Text, p, h, n, s, z) || p != Text.size()) return false;
  }
  // TryEncodeDateTime checks the ranges, so a well-formed "2-30" date still returns false.
  return TryEncodeDateTime(y, m, d, h, n, s, z, Value);
}

UnicodeString FieldText(const Variant& Value) {
  switch (Value.VarType()) {
    case varNull:
    case varEmpty:
      return UnicodeString();
    case varDouble: {
      char buffer[32];
      // to_chars without a format gives the shortest text that reads back as the same double.
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value.ToDouble());
      return ToUtf16(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
    }
    case varDate:
      return DateTimeText(Value.ToDateTime());
    case varBoolean:
      return Value.ToBoolean() ? u"1" : u"0";
    case varString:
      return ToUtf16(Value.ToAnsiString());
    default:
      return Value.ToString();
  }
}

}  // namespace kx::platform::db
