// platform/db/Values.h — the value rules that both back ends share
// (internal to platform/db; the rules are in Connection.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"

namespace kx::platform::db {

// A parameter value sorted by how it binds.
struct BindValue {
  enum KindType { Null, Integer, Double, Decimal, Boolean, Date, Text, Bytes } Kind = Null;
  int64_t Int = 0;       // Integer, Boolean (1 or 0)
  double Dbl = 0;        // Double
  Currency Cur;          // Decimal
  TDateTime Time;        // Date
  UnicodeString Str;     // Text; Decimal and Date as text too
  std::string Data;      // Bytes
  // Where ClassifyInPlace leaves a text or bytes value where it is: the
  // Variant's own text (Text) or bytes (Bytes), in place of Str or Data.
  const UnicodeString* TextRef = nullptr;
  const AnsiString* BytesRef = nullptr;

  std::u16string_view TextView() const { return TextRef != nullptr ? *TextRef : Str; }
  std::string_view BytesView() const { return BytesRef != nullptr ? *BytesRef : Data; }
};

// Raises EDatabaseError for a code that does not bind. Texts and bytes are
// copied into Str and Data.
BindValue Classify(const Variant& Value);
// Classify without the copies: the text of a text value and the bytes of
// an 8-bit text are referred to (TextRef, BytesRef), so Value must outlive
// the result. Str and Data hold only what is made (a date's or decimal's
// text, the bytes of a byte array).
BindValue ClassifyInPlace(const Variant& Value);

// varInteger when Value fits 32 bits, else varInt64.
Variant IntegerValue(int64_t Value);

// "yyyy-mm-dd hh:nn:ss.zzz".
UnicodeString DateTimeText(TDateTime Value);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fraction]]" (also with "T"),
// "hh:nn[:ss[.fraction]]"; false for anything else.
bool ParseDateTimeText(std::u16string_view Text, TDateTime& Value);

// A value in the text form of Connection::FirstRow.
UnicodeString FieldText(const Variant& Value);

}  // namespace kx::platform::db
