/*
 * Implements a tagged value: a type code (type_) plus a std::variant payload (value_) in which
 * every narrow integer shares one int64_t alternative, Single, Double and Date share a double,
 * texts are UnicodeString or AnsiString, and arrays are a shared ArrayData. Factories set code and
 * payload together, so the two always match. The To* conversions first follow variant references
 * through VarDeref, then read texts through ToString and numbers through RoundedInt64, reporting
 * failures through CastError or OverflowError. VarAsType picks a converter by target code. Array
 * Variants share their ArrayData between copies, and VariantArrayAccess duplicates it on the first
 * write through VarArrayPut.
 */
#include "platform/rtl/Variant.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"

// Elements in the order of the platform's safe arrays: the first index runs
// fastest. Byte arrays hold their elements as bytes (blobs arrive as byte
// arrays), every other type as Variants.
struct Variant::ArrayData {
  // The element type the array was created with; Make ORs it with varArray to form the Variant's
  // type code.
  TVarType ElemType = varVariant;
  // One entry per dimension, in dimension order, holding its low bound and element count; the
  // product of the counts is the size of Items or Bytes.
  std::vector<TVarArrayBound> Bounds;
  std::vector<Variant> Items;  // every element type but varByte
  ByteBuffer Bytes;            // varByte
};

namespace {

// Payload kinds by type code.
bool IsIntegerCode(TVarType t) { return IsIntegerVarType(t) || t == varError; }
bool IsFloatCode(TVarType t) { return t == varSingle || t == varDouble || t == varDate; }
// The text codes split by payload: these three hold a UnicodeString, the Ansi pair an AnsiString,
// and UnicodeText, AnsiText and ToString rely on that split.
bool IsUnicodeTextCode(TVarType t) { return t == varOleStr || t == varUStrArg || t == varUString; }
bool IsAnsiTextCode(TVarType t) { return t == varString || t == varStrArg; }

// The element types VarArrayCreate accepts; CheckElementType throws EVariantBadVarTypeError for
// any code outside these.
bool IsArrayElementCode(TVarType t) {
  return (t >= varSmallint && t <= varOleStr) || t == varError || t == varBoolean ||
         t == varVariant || (t >= varShortInt && t <= varUInt64);
}

// Nearest integer, an exact half to the even neighbour. x is finite; the
// difference x - floor(x) is exact for every double.
double RoundHalfEven(double x) {
  double whole = std::floor(x);
  const double fraction = x - whole;
  // Examples: 2.5 has floor 2 and fraction 0.5, and 2 is even, so 2; 3.5 gives 4; -2.5 has floor
  // -3, which is odd, so the result is -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return whole;
}

}  // namespace

// --- Copies ----------------------------------------------------------------

namespace {

// A copy of Value made alternative by alternative: std::variant's own copy
// (libstdc++ 12) destroys a half-made text when copying it runs out of
// memory, and the process dies instead of seeing std::bad_alloc.
template <class Storage>
Storage CopyOf(const Storage& Value) {
  // Each alternative is rebuilt in place from the held value with its own type, so a copied array
  // shares the source's ArrayData through the copied shared_ptr instead of duplicating it.
  return std::visit(
      [](const auto& v) { return Storage(std::in_place_type<std::decay_t<decltype(v)>>, v); }, Value);
}

}  // namespace

// Array copies share their data; a later write separates them in VariantArrayAccess::Mutable.
Variant::Variant(const Variant& Other) : type_(Other.type_), value_(CopyOf(Other.value_)) {}

Variant& Variant::operator=(const Variant& Other) {
  if (this != &Other) {
    // The copy is made before this object changes, so if copying throws std::bad_alloc the target
    // keeps its old type and value.
    Storage copy = CopyOf(Other.value_);
    value_ = std::move(copy);
    // type_ changes only after value_ holds the new payload, keeping code and payload matched.
    type_ = Other.type_;
  }
  return *this;
}

// --- Factories --------------------------------------------------------------

Variant Variant::Null() { return Variant(varNull, std::monostate{}); }
// Every integer factory widens into the one int64_t payload; only the type code records the width,
// and the factory's parameter type keeps the value inside it.
Variant Variant::FromSmallint(int16_t Value) { return Variant(varSmallint, int64_t{Value}); }
Variant Variant::FromInteger(int32_t Value) { return Variant(varInteger, int64_t{Value}); }
// Single values are held as double; ToString prints them with 7 significant digits.
Variant Variant::FromSingle(float Value) { return Variant(varSingle, double{Value}); }
Variant Variant::FromDouble(double Value) { return Variant(varDouble, Value); }
Variant Variant::FromCurrency(Currency Value) { return Variant(varCurrency, Value); }
// Only the date's double is stored; ToDateTime rebuilds the TDateTime from it.
Variant Variant::FromDate(TDateTime Value) { return Variant(varDate, Value.Val); }
Variant Variant::FromOleStr(UnicodeString Value) { return Variant(varOleStr, std::move(Value)); }
Variant Variant::FromError(int32_t Code) { return Variant(varError, int64_t{Code}); }
Variant Variant::FromBoolean(bool Value) { return Variant(varBoolean, Value); }
Variant Variant::FromShortInt(int8_t Value) { return Variant(varShortInt, int64_t{Value}); }
Variant Variant::FromByte(uint8_t Value) { return Variant(varByte, int64_t{Value}); }
Variant Variant::FromWord(uint16_t Value) { return Variant(varWord, int64_t{Value}); }
Variant Variant::FromLongWord(uint32_t Value) { return Variant(varLongWord, int64_t{Value}); }
Variant Variant::FromInt64(int64_t Value) { return Variant(varInt64, Value); }
// UInt64 has its own uint64_t alternative, since values above the int64_t maximum would not fit
// the shared integer payload.
Variant Variant::FromUInt64(uint64_t Value) { return Variant(varUInt64, Value); }
Variant Variant::FromStrArg(AnsiString Value) { return Variant(varStrArg, std::move(Value)); }
Variant Variant::FromUStrArg(UnicodeString Value) { return Variant(varUStrArg, std::move(Value)); }
Variant Variant::FromString(AnsiString Value) { return Variant(varString, std::move(Value)); }
Variant Variant::FromUString(UnicodeString Value) { return Variant(varUString, std::move(Value)); }
// Stores only Target's address: the result neither owns nor copies Target, so Target must outlive
// it and every copy of it.
Variant Variant::FromVariantRef(const Variant& Target) {
  return Variant(static_cast<TVarType>(varByRef | varVariant), static_cast<const void*>(&Target));
}
// The pointer is kept as given and returned by OpaqueRef; equality compares these pointers.
Variant Variant::FromDispatch(const void* Ref) { return Variant(varDispatch, Ref); }
Variant Variant::FromUnknown(const void* Ref) { return Variant(varUnknown, Ref); }

// nullptr for every type but Dispatch and Unknown, including variant references, which use the
// same pointer alternative.
const void* Variant::OpaqueRef() const {
  return type_ == varDispatch || type_ == varUnknown ? std::get<const void*>(value_) : nullptr;
}

const Variant& VarDeref(const Variant& V) {
  const Variant* v = &V;
  // hops counts references already followed: a chain of 64 references resolves, and a 65th, as in
  // any cycle, throws instead of looping forever.
  for (int hops = 0; v->IsVariantRef(); ++hops) {
    if (hops == 64) throw EVariantError(u"Variant reference chain too deep");
    v = static_cast<const Variant*>(std::get<const void*>(v->value_));
  }
  return *v;
}

// --- Errors -----------------------------------------------------------------

UnicodeString VarTypeAsText(TVarType Code) {
  static constexpr const char16_t* kNames[] = {
      u"Empty", u"Null", u"Smallint", u"Integer", u"Single", u"Double", u"Currency",
      u"Date", u"OleStr", u"Dispatch", u"Error", u"Boolean", u"Variant", u"Unknown",
      nullptr, nullptr, u"ShortInt", u"Byte", u"Word", u"LongWord", u"Int64", u"UInt64"};
  // Flags are stripped to find the name and added back as prefixes: varArray|varInteger gives
  // "Array Integer", and with varByRef too, "ByRef Array Integer".
  const TVarType base = Code & varTypeMask;
  UnicodeString name;
  // Table gaps are nullptr and, like codes past its end other than String, Any and UnicodeString,
  // print as $ followed by four hex digits.
  if (base < std::size(kNames) && kNames[base] != nullptr) {
    name = kNames[base];
  } else if (base == varString) {
    name = u"String";
  } else if (base == varAny) {
    name = u"Any";
  } else if (base == varUString) {
    name = u"UnicodeString";
  } else {
    name = u"$" + IntToHex(int32_t{base}, 4);
  }
  if ((Code & varArray) != 0) name = u"Array " + name;
  if ((Code & varByRef) != 0) name = u"ByRef " + name;
  return name;
}

// Both error helpers name this Variant's own type and always throw, so callers use them as the
// last step of a branch.
void Variant::CastError(TVarType Target) const {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(type_) +
                              u") into type (" + VarTypeAsText(Target) + u")");
}

void Variant::OverflowError(TVarType Target) const {
  throw EVariantOverflowError(u"Overflow while converting variant of type (" +
                              VarTypeAsText(type_) + u") into type (" + VarTypeAsText(Target) +
                              u")");
}

// --- Numeric conversions ----------------------------------------------------

// Every value with a numeric meaning as a whole number (rounded half to even),
// for the integer targets; texts are read by the caller.
int64_t Variant::RoundedInt64(TVarType Target) const {
  // Empty counts as 0 for every integer target.
  if (type_ == varEmpty) return 0;
  if (IsIntegerCode(type_)) return std::get<int64_t>(value_);
  if (type_ == varUInt64) {
    const uint64_t u = std::get<uint64_t>(value_);
    // Values above 2^63 - 1 cannot be held in the int64_t result and overflow here; ToUInt64
    // returns UInt64 payloads directly and never reaches this branch with one.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) OverflowError(Target);
    return static_cast<int64_t>(u);
  }
  if (type_ == varBoolean) return std::get<bool>(value_) ? -1 : 0;
  if (IsFloatCode(type_)) {
    const double d = std::get<double>(value_);
    // Infinities and NaN report overflow rather than a cast error.
    if (!std::isfinite(d)) OverflowError(Target);
    const double r = RoundHalfEven(d);
    // [-2^63, 2^63): both bounds are exact doubles.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) OverflowError(Target);
    return static_cast<int64_t>(r);
  }
  if (type_ == varCurrency) {
    const int64_t raw = std::get<Currency>(value_).Raw();
    int64_t q = raw / 10000;
    const int64_t r = raw % 10000;  // sign of raw
    // Currency holds the value times 10000. raw 35000 (3.5) gives q 3, r 5000, q odd, so 4; 25000
    // gives 2; -35000 gives q -3, r -5000, so -4. At most one of the two lines fires, since r has
    // raw's sign.
    if (r > 5000 || (r == 5000 && (q & 1) != 0)) ++q;
    if (r < -5000 || (r == -5000 && (q & 1) != 0)) --q;
    return q;
  }
  // Any other payload kind, such as Null or an array, ends here with a cast error.
  CastError(Target);
}

int32_t Variant::ToInteger() const {
  if (IsVariantRef()) return VarDeref(*this).ToInteger();
  // Text is read as Int32 first; "3000000000" fails that but reads as Int64, so it reports
  // overflow instead of a bad cast.
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    const UnicodeString text = ToString();
    int32_t v;
    if (TryStrToInt(text, v)) return v;
    int64_t wide;
    if (TryStrToInt64(text, wide)) OverflowError(varInteger);
    CastError(varInteger);
  }
  // Non-text values round through RoundedInt64 and must then fit int32: 2147483647.5 rounds to
  // 2147483648 and overflows.
  const int64_t v = RoundedInt64(varInteger);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    OverflowError(varInteger);
  return static_cast<int32_t>(v);
}

// Does not follow references; ToInt64 and VarAsType dereference before calling it. Text is parsed
// as an integer, not rounded like numbers.
int64_t Variant::AsInt64(TVarType Target) const {
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    int64_t v;
    if (!TryStrToInt64(ToString(), v)) CastError(Target);
    return v;
  }
  return RoundedInt64(Target);
}

int64_t Variant::ToInt64() const {
  if (IsVariantRef()) return VarDeref(*this).ToInt64();
  return AsInt64(varInt64);
}

uint64_t Variant::ToUInt64() const {
  if (IsVariantRef()) return VarDeref(*this).ToUInt64();
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    uint64_t v;
    if (!TryStrToUInt64(ToString(), v)) CastError(varUInt64);
    return v;
  }
  // Checked before rounding so the full range up to 2^64 - 1 survives; RoundedInt64 would overflow
  // above 2^63 - 1.
  if (type_ == varUInt64) return std::get<uint64_t>(value_);
  if (IsFloatCode(type_)) {
    const double d = std::get<double>(value_);
    // Non-finite values become -1 so the single range test reports them as overflow. -0.4 rounds
    // to 0 and passes; -0.6 rounds to -1 and overflows.
    const double r = std::isfinite(d) ? RoundHalfEven(d) : -1.0;
    if (r < 0.0 || r >= 18446744073709551616.0) OverflowError(varUInt64);
    return static_cast<uint64_t>(r);
  }
  // Remaining kinds go through RoundedInt64; a negative result, including True as -1, overflows.
  const int64_t v = RoundedInt64(varUInt64);
  if (v < 0) OverflowError(varUInt64);
  return static_cast<uint64_t>(v);
}

double Variant::ToDouble() const {
  if (IsVariantRef()) return VarDeref(*this).ToDouble();
  if (type_ == varEmpty) return 0.0;
  // Int64 values beyond 2^53 lose precision in this conversion.
  if (IsIntegerCode(type_)) return static_cast<double>(std::get<int64_t>(value_));
  if (type_ == varUInt64) return static_cast<double>(std::get<uint64_t>(value_));
  if (IsFloatCode(type_)) return std::get<double>(value_);
  if (type_ == varCurrency) return std::get<Currency>(value_).ToDouble();
  if (type_ == varBoolean) return std::get<bool>(value_) ? -1.0 : 0.0;
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    double v;
    // Texts parse with the current FormatSettings decimal separator, so the same text can read
    // differently under other settings.
    if (!TryStrToFloat(ToString(), v, FormatSettings().DecimalSeparator)) CastError(varDouble);
    return v;
  }
  CastError(varDouble);
}

Currency Variant::ToCurrency() const {
  if (IsVariantRef()) return VarDeref(*this).ToCurrency();
  if (type_ == varCurrency) return std::get<Currency>(value_);
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    Currency c;
    if (!TryStrToCurr(ToString(), c, FormatSettings().DecimalSeparator)) CastError(varCurrency);
    return c;
  }
  if (IsFloatCode(type_)) {
    Currency c;
    // A double that Currency cannot hold reports overflow, not a cast error.
    if (!Currency::TryFromDouble(std::get<double>(value_), c)) OverflowError(varCurrency);
    return c;
  }
  // The largest whole number whose value times 10000 fits int64_t, 922337203685477; the -kMaxWhole
  // test below makes the range symmetric.
  constexpr int64_t kMaxWhole = std::numeric_limits<int64_t>::max() / 10000;
  if (type_ == varUInt64) {
    const uint64_t u = std::get<uint64_t>(value_);
    if (u > static_cast<uint64_t>(kMaxWhole)) OverflowError(varCurrency);
    return Currency::FromRaw(static_cast<int64_t>(u) * 10000);
  }
  const int64_t v = RoundedInt64(varCurrency);  // Empty, integers, Boolean
  // A whole number becomes raw v * 10000, so 3 becomes raw 30000; this bound keeps that product in
  // range.
  if (v > kMaxWhole || v < -kMaxWhole) OverflowError(varCurrency);
  return Currency::FromRaw(v * 10000);
}

bool Variant::ToBoolean() const {
  if (IsVariantRef()) return VarDeref(*this).ToBoolean();
  if (type_ == varBoolean) return std::get<bool>(value_);
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    const UnicodeString text = ToString();
    // Text is tried as True or False ignoring ASCII case, then as a number where any nonzero value
    // is true: "0.0" is false, "2" true.
    if (SameTextAscii(text, u"True")) return true;
    if (SameTextAscii(text, u"False")) return false;
    double d;
    if (TryStrToFloat(text, d, FormatSettings().DecimalSeparator)) return d != 0.0;
    int64_t i;
    if (TryStrToInt64(text, i)) return i != 0;
    CastError(varBoolean);
  }
  // Empty is false; Null and other payload kinds reach the cast error below.
  if (type_ == varEmpty) return false;
  if (IsIntegerCode(type_)) return std::get<int64_t>(value_) != 0;
  if (type_ == varUInt64) return std::get<uint64_t>(value_) != 0;
  if (IsFloatCode(type_)) return std::get<double>(value_) != 0.0;
  if (type_ == varCurrency) return std::get<Currency>(value_).Raw() != 0;
  CastError(varBoolean);
}

TDateTime Variant::ToDateTime() const {
  if (IsVariantRef()) return VarDeref(*this).ToDateTime();
  if (type_ == varDate) return TDateTime(std::get<double>(value_));
  if (IsUnicodeTextCode(type_) || IsAnsiTextCode(type_)) {
    TDateTime d;
    // Text is parsed with the current FormatSettings.
    if (!TryStrToDateTime(ToString(), d, FormatSettings())) CastError(varDate);
    return d;
  }
  if (type_ == varEmpty || IsIntegerCode(type_) || type_ == varUInt64 || IsFloatCode(type_) ||
      type_ == varCurrency || type_ == varBoolean)
    return TDateTime(ToDouble());
  CastError(varDate);
}

// --- Text conversions ----------------------------------------------------

const UnicodeString* Variant::UnicodeText() const {
  // Points into this Variant's payload, valid only while it keeps that type and value; nullptr for
  // other types, without following references.
  return IsUnicodeTextCode(type_) ? &std::get<UnicodeString>(value_) : nullptr;
}

const AnsiString* Variant::AnsiText() const {
  return IsAnsiTextCode(type_) ? &std::get<AnsiString>(value_) : nullptr;
}

UnicodeString Variant::ToString() const {
  if (IsVariantRef()) return VarDeref(*this).ToString();
  // Widened integer payloads print through IntToStr whatever their declared width.
  if (IsIntegerVarType(type_)) return IntToStr(std::get<int64_t>(value_));
  switch (type_) {
    case varEmpty:
      return UnicodeString();
    case varUInt64:
      return UIntToStr(std::get<uint64_t>(value_));
    case varSingle:
      return FloatToStrGeneral(std::get<double>(value_), 7, FormatSettings().DecimalSeparator);
    case varDouble:
      return FloatToStr(std::get<double>(value_), FormatSettings().DecimalSeparator);
    case varCurrency:
      return CurrToStr(std::get<Currency>(value_), FormatSettings().DecimalSeparator);
    case varDate:
      return DateTimeToStr(TDateTime(std::get<double>(value_)));
    case varBoolean:
      return std::get<bool>(value_) ? u"True" : u"False";
    case varOleStr: case varUStrArg: case varUString:
      return std::get<UnicodeString>(value_);
    case varStrArg: case varString:
      return ToUtf16(std::get<AnsiString>(value_));
    // Null, Dispatch, Unknown, arrays and any other type without a text form report a cast to
    // UString.
    default:
      CastError(varUString);
  }
}

AnsiString Variant::ToAnsiString() const {
  if (IsVariantRef()) return VarDeref(*this).ToAnsiString();
  // Ansi text is returned without a round trip through UTF-16.
  if (IsAnsiTextCode(type_)) return std::get<AnsiString>(value_);
  // Checked here so the error names String as the target; ToString would report UString.
  if (type_ == varNull) CastError(varString);
  // Other values convert through their UTF-16 text, encoded as UTF-8.
  return ToUtf8(ToString());
}

UnicodeString VarToStr(const Variant& V) {
  const Variant& v = VarDeref(V);
  // Unlike ToString, Null gives an empty text instead of a cast error, as Empty does.
  if (v.IsEmpty() || v.IsNull()) return UnicodeString();
  return v.ToString();
}

// --- VarAsType ----------------------------------------------------------------

Variant VarAsType(const Variant& V, TVarType Code) {
  // An exact type match, flags included, returns a copy, so a reference asked for as its own code
  // stays a reference.
  if (V.VarType() == Code) return V;
  // Any other request on a reference converts the referenced value.
  if (V.IsVariantRef()) return VarAsType(VarDeref(V), Code);
  // The value as a whole number within [lo, hi], for the narrow integer codes.
  auto narrow = [&](int64_t lo, int64_t hi) {
    // Texts must parse as Int64, other values round half to even; VarAsType of the text "300" to
    // varByte parses 300 and then overflows [0, 255].
    const int64_t v = V.AsInt64(Code);
    if (v < lo || v > hi) V.OverflowError(Code);
    return v;
  };
  switch (Code) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      return Variant::FromSmallint(static_cast<int16_t>(narrow(INT16_MIN, INT16_MAX)));
    case varShortInt:
      return Variant::FromShortInt(static_cast<int8_t>(narrow(INT8_MIN, INT8_MAX)));
    case varByte:
      return Variant::FromByte(static_cast<uint8_t>(narrow(0, UINT8_MAX)));
    case varWord:
      return Variant::FromWord(static_cast<uint16_t>(narrow(0, UINT16_MAX)));
    case varLongWord:
      return Variant::FromLongWord(static_cast<uint32_t>(narrow(0, UINT32_MAX)));
    case varInteger:
      // Integer, Error, Int64 and UInt64 use the full converters, which check their own ranges.
      return Variant::FromInteger(V.ToInteger());
    case varError:
      // An Error code converts like an Integer, so any int32 value is accepted.
      return Variant::FromError(V.ToInteger());
    case varInt64:
      return Variant::FromInt64(V.ToInt64());
    case varUInt64:
      return Variant::FromUInt64(V.ToUInt64());
    case varSingle: {
      const double d = V.ToDouble();
      // Only finite values beyond float's largest overflow; infinities and NaN convert to float as
      // they are.
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        V.OverflowError(Code);
      return Variant::FromSingle(static_cast<float>(d));
    }
    case varDouble:
      return Variant::FromDouble(V.ToDouble());
    case varCurrency:
      return Variant::FromCurrency(V.ToCurrency());
    case varDate:
      return Variant::FromDate(V.ToDateTime());
    case varBoolean:
      return Variant::FromBoolean(V.ToBoolean());
    case varOleStr:
      // Every Unicode text target shares ToString; the Ansi targets below go through ToAnsiString,
      // which keeps Ansi text unchanged.
      return Variant::FromOleStr(V.ToString());
    case varUStrArg:
      return Variant::FromUStrArg(V.ToString());
    case varUString:
      return Variant::FromUString(V.ToString());
    case varStrArg:
      return Variant::FromStrArg(V.ToAnsiString());
    case varString:
      return Variant::FromString(V.ToAnsiString());
    default:
      // Codes without a case, such as Dispatch, Unknown or any array code, are a cast error.
      V.CastError(Code);
  }
}

// --- Equality -------------------------------------------------------------------

bool operator==(const Variant& A, const Variant& B) {
  // Types must match exactly: an Integer 1 and an Int64 1 are unequal, as are the text "1" and the
  // Integer 1.
  if (A.type_ != B.type_) return false;
  if (A.IsArray()) {
    // Arrays compare by contents, so two separately made arrays with equal bounds and elements are
    // equal.
    const auto& a = *std::get<std::shared_ptr<Variant::ArrayData>>(A.value_);
    const auto& b = *std::get<std::shared_ptr<Variant::ArrayData>>(B.value_);
    return a.ElemType == b.ElemType && a.Bounds == b.Bounds && a.Items == b.Items &&
           a.Bytes == b.Bytes;
  }
  // Other payloads use std::variant equality: references, Dispatch and Unknown by address, doubles
  // with ==, so NaN never equals itself.
  return A.value_ == B.value_;
}

// --- Arrays -----------------------------------------------------------------------

namespace {

// Fills a new array: each element starts as the zero of its type, and varVariant elements start
// Empty.
Variant ZeroOf(TVarType ElemType) {
  switch (ElemType) {
    case varSmallint: return Variant::FromSmallint(0);
    case varInteger: return Variant::FromInteger(0);
    case varSingle: return Variant::FromSingle(0.0f);
    case varDouble: return Variant::FromDouble(0.0);
    case varCurrency: return Variant::FromCurrency(Currency());
    case varDate: return Variant::FromDate(TDateTime());
    case varOleStr: return Variant::FromOleStr(UnicodeString());
    case varError: return Variant::FromError(0);
    case varBoolean: return Variant::FromBoolean(false);
    case varShortInt: return Variant::FromShortInt(0);
    case varWord: return Variant::FromWord(0);
    case varLongWord: return Variant::FromLongWord(0);
    case varInt64: return Variant::FromInt64(0);
    case varUInt64: return Variant::FromUInt64(0);
    default: return Variant();  // varVariant
  }
}

[[noreturn]] void NotAnArray() { throw EVariantNotAnArrayError(u"Variant is not an array"); }
[[noreturn]] void BadIndex() {
  throw EVariantBadIndexError(u"Variant or safe array index out of bounds");
}
[[noreturn]] void CreateError() {
  throw EVariantArrayCreateError(u"Error creating variant or safe array");
}

// Caps each dimension's count and the total, so counts fit int32_t and every element offset fits
// size_t.
constexpr int64_t kMaxElements = std::numeric_limits<int32_t>::max();

}  // namespace

// Gathers the array operations that reach Variant's payload directly; the VarArray functions below
// all go through it.
struct VariantArrayAccess {
  using Data = Variant::ArrayData;

  static const Data& Of(const Variant& A) {
    // Non-array Variants, references to arrays included, throw EVariantNotAnArrayError; nothing
    // here dereferences.
    if (!A.IsArray()) NotAnArray();
    return *std::get<std::shared_ptr<Data>>(A.value_);
  }

  // The array's data for changing: its own copy when another Variant shares it.
  static Data& Mutable(Variant& A) {
    auto& data = std::get<std::shared_ptr<Data>>(A.value_);
    // Copy on write: Variant copies share one ArrayData, so the first write through a shared copy
    // gives it its own duplicate and leaves the others unchanged.
    if (data.use_count() > 1) {
      data = std::make_shared<Data>(*data);
    } else {
      // The last other holder may have let go on another thread just now.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *data;
  }

  static Variant Make(std::shared_ptr<Data> data) {
    // The type code is varArray combined with the element type, so a byte array's code is
    // varArray|varByte.
    const TVarType code = static_cast<TVarType>(varArray | data->ElemType);
    return Variant(code, std::move(data));
  }

  static void CheckElementType(TVarType ElemType) {
    if (!IsArrayElementCode(ElemType))
      throw EVariantBadVarTypeError(u"Invalid variant type (" + VarTypeAsText(ElemType) +
                                    u") for an array");
  }

  // Bounds: at least one dimension, each count at least 0 (checked by the
  // caller). The total count may still be too large.
  static Variant Create(const std::vector<TVarArrayBound>& Bounds, TVarType ElemType) {
    int64_t count = 1;
    for (const auto& b : Bounds) {
      // Each step is checked, so the running count stays within kMaxElements and the next product
      // fits int64_t: counts 1000, 1000, 3000 stop at the third step with 3e9. A zero count makes
      // every later product 0.
      count *= b.ElementCount;
      if (count > kMaxElements) CreateError();
    }
    auto data = std::make_shared<Data>();
    data->ElemType = ElemType;
    data->Bounds = Bounds;
    try {
      // Byte arrays store zeroed bytes; other types store count copies of the zero element.
      if (ElemType == varByte)
        data->Bytes = ByteBuffer(std::string(static_cast<size_t>(count), '\0'));
      else
        data->Items.assign(static_cast<size_t>(count), ZeroOf(ElemType));
    } catch (const std::bad_alloc&) {
      // Running out of memory on a large array becomes the same create error as an oversized
      // count.
      CreateError();
    }
    return Make(std::move(data));
  }

  // The element's place in the element store.
  static size_t Offset(const Data& data, const int32_t* Indices, size_t Count) {
    // The number of indices must equal the number of dimensions.
    if (Count != data.Bounds.size()) BadIndex();
    int64_t offset = 0;
    int64_t stride = 1;
    for (size_t d = 0; d < Count; ++d) {
      const auto& b = data.Bounds[d];
      // Indices are widened before the low bound is subtracted, so extreme int32 values cannot
      // overflow.
      const int64_t i = int64_t{Indices[d]} - b.LowBound;
      if (i < 0 || i >= b.ElementCount) BadIndex();
      // First index fastest: with dimensions low 1 count 3 and low 0 count 2, indices (2, 1) give
      // 1*1 + 1*3 = 4.
      offset += i * stride;
      stride *= b.ElementCount;
    }
    return static_cast<size_t>(offset);
  }

  static Variant Get(const Variant& A, const int32_t* Indices, size_t Count) {
    const Data& data = Of(A);
    const size_t at = Offset(data, Indices, Count);
    if (data.ElemType == varByte)
      return Variant::FromByte(static_cast<uint8_t>(data.Bytes.View()[at]));
    return data.Items[at];
  }

  static void Put(Variant& A, const Variant& Value, const int32_t* Indices, size_t Count) {
    // The offset is found on the shared data before any duplicate is made; the duplicate has the
    // same bounds, so the offset stays valid.
    const size_t at = Offset(Of(A), Indices, Count);
    const TVarType elemType = Of(A).ElemType;
    // Convert first: a value that does not convert leaves the array unchanged.
    Variant element = elemType == varVariant ? Value : VarAsType(Value, elemType);
    Data& data = Mutable(A);
    if (elemType == varByte)
      data.Bytes.Mutable()[at] = static_cast<char>(element.ToInteger());
    else
      data.Items[at] = std::move(element);
  }
};

Variant Variant::FromByteArray(ByteBuffer Bytes) {
  // A byte buffer becomes a one-dimension Byte array with low bound 0 and one element per byte;
  // buffers longer than kMaxElements throw a create error.
  if (static_cast<uint64_t>(Bytes.Size()) > static_cast<uint64_t>(kMaxElements)) CreateError();
  auto data = std::make_shared<ArrayData>();
  data->ElemType = varByte;
  data->Bounds = {TVarArrayBound{0, static_cast<int32_t>(Bytes.Size())}};
  data->Bytes = std::move(Bytes);
  return VariantArrayAccess::Make(std::move(data));
}

// One dimension from Low to High, both inclusive.
Variant VarArrayCreate(int32_t Low, int32_t High, TVarType ElemType) {
  return VarArrayCreate(std::vector<int32_t>{Low, High}, ElemType);
}

Variant VarArrayCreate(const std::vector<int32_t>& Bounds, TVarType ElemType) {
  VariantArrayAccess::CheckElementType(ElemType);
  // Bounds come as low/high pairs, one pair per dimension; an empty or odd list cannot be read
  // that way.
  if (Bounds.empty() || Bounds.size() % 2 != 0) CreateError();
  std::vector<TVarArrayBound> dims;
  for (size_t i = 0; i < Bounds.size(); i += 2) {
    // Counts are inclusive: Low 5, High 7 gives 3; High equal to Low - 1 gives an empty dimension,
    // and anything lower is an error.
    const int64_t count = int64_t{Bounds[i + 1]} - int64_t{Bounds[i]} + 1;
    if (count < 0 || count > kMaxElements) CreateError();
    dims.push_back({Bounds[i], static_cast<int32_t>(count)});
  }
  return VariantArrayAccess::Create(dims, ElemType);
}

int32_t VarArrayDimCount(const Variant& A) {
  // Non-arrays report 0 dimensions instead of throwing.
  return A.IsArray() ? static_cast<int32_t>(VariantArrayAccess::Of(A).Bounds.size()) : 0;
}

int32_t VarArrayLowBound(const Variant& A, int32_t Dim) {
  const auto& bounds = VariantArrayAccess::Of(A).Bounds;
  // Dimensions are numbered from 1.
  if (Dim < 1 || static_cast<size_t>(Dim) > bounds.size()) BadIndex();
  return bounds[static_cast<size_t>(Dim - 1)].LowBound;
}

int32_t VarArrayHighBound(const Variant& A, int32_t Dim) {
  const auto& bounds = VariantArrayAccess::Of(A).Bounds;
  if (Dim < 1 || static_cast<size_t>(Dim) > bounds.size()) BadIndex();
  const auto& b = bounds[static_cast<size_t>(Dim - 1)];
  // Derived from low bound and count, so an empty dimension reports Low - 1; widened so the sum
  // cannot overflow before narrowing.
  return static_cast<int32_t>(int64_t{b.LowBound} + b.ElementCount - 1);
}

Variant VarArrayGet(const Variant& A, int32_t Index) {
  return VariantArrayAccess::Get(A, &Index, 1);
}

Variant VarArrayGet(const Variant& A, const std::vector<int32_t>& Indices) {
  return VariantArrayAccess::Get(A, Indices.data(), Indices.size());
}

// Writes go through Put, so a copied array separates from its copies before it changes.
void VarArrayPut(Variant& A, const Variant& Value, int32_t Index) {
  VariantArrayAccess::Put(A, Value, &Index, 1);
}

void VarArrayPut(Variant& A, const Variant& Value, const std::vector<int32_t>& Indices) {
  VariantArrayAccess::Put(A, Value, Indices.data(), Indices.size());
}
