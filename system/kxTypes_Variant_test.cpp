/*
 * Tests for the Variant helpers: type-code names, a locale-independent value text and its reader,
 * type predicates, numeric, boolean and date conversions and the errors they raise, arrays as
 * string arrays, and conversion to and from BSON values. The fixture saves the process-wide format
 * settings before each test and restores them afterwards, so a test that changes a separator
 * cannot leak into the next. Most tests are tables: a local Case array is looped over with
 * EXPECT_EQ, and the input is streamed so a failure names its case. PrintTo and Raised turn
 * Variants and exceptions into comparable text, while Date and Text build the inputs.
 */
#include "system/kxTypes_Variant.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/AddressSpaceLimit.h"

// Failing comparisons show the type and the text of a Variant.
void PrintTo(const Variant& v, std::ostream* os) {
  *os << ToUtf8(VarTypeAsText(v.VarType())) << " ";
  // VarToStr raises for values with no text form; arrays raise EVariantTypeCastError in
  // ConversionsPassCastErrors. The catch keeps printing a failed case from throwing inside the
  // test framework's printer.
  try {
    *os << '"' << ToUtf8(VarToStr(v)) << '"';
  } catch (...) {
    *os << "(no text)";
  }
}

namespace {

using namespace TkxTypes;

// Restores the process-wide settings that a test changes.
class TypesVariantTest : public ::testing::Test {
 protected:
  // FormatSettings() hands out the one shared settings object, as the assignments to its members
  // in later tests show. A copy is taken here before the test body runs.
  void SetUp() override { saved_ = FormatSettings(); }
  // Assigning the copy back undoes every change a test made, even if its assertions failed.
  void TearDown() override { FormatSettings() = saved_; }

 private:
  // Holds the settings as they were at SetUp. It is only read back in TearDown.
  TFormatSettings saved_;
};

// The time fields default to zero, so Date(2024, 1, 15) is midnight of that day and prints as a
// date only.
Variant Date(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t n = 0, uint16_t s = 0,
             uint16_t ms = 0) {
  // EncodeDateTime gives the day number with the time as its fraction. For example, 2024-01-15
  // 12:00 is 45306.5, as FloatAndBooleanConversions expects.
  return Variant::FromDate(EncodeDateTime(y, m, d, h, n, s, ms));
}

// Wraps a UTF-16 text as a UString Variant. Most text cases in the reader and conversion tables
// use it.
Variant Text(std::u16string s) { return Variant::FromUString(std::move(s)); }

// The class name and message of what f raises, or "(none)".
std::u16string Raised(const std::function<void()>& f) {
  // Only Exception is caught here. Anything else, such as std::bad_alloc, passes through to the
  // caller.
  try {
    f();
  } catch (const Exception& e) {
    // The result reads as "ClassName: Message". Tests compare the whole text or only a prefix of
    // it.
    return e.ClassName() + u": " + e.Message;
  }
  // Reached only when f returned normally.
  return u"(none)";
}

// ---- Type codes and names ------------------------------------------------------------

TEST_F(TypesVariantTest, TypeNamesAndTheirReader) {
  // Each code is paired with its name. TYPEMASK, ARRAY and BYREF are names of their own for the
  // bare flag values.
  struct Case { TVarType code; const char16_t* name; };
  const Case cases[] = {
      {0, u"EMPTY"},     {1, u"NULL"},      {2, u"SMALLINT"},   {3, u"INT"},
      {4, u"SINGLE"},    {5, u"DOUBLE"},    {6, u"CURRENCY"},   {7, u"DATE"},
      {8, u"UCS2STR"},   {9, u"DISPATCH"},  {10, u"ERROR"},     {11, u"BOOLEAN"},
      {12, u"VARIANT"},  {13, u"UNKNOWN"},  {16, u"SHORTINT"},  {17, u"BYTE"},
      {18, u"WORD"},     {19, u"LONGWORD"}, {20, u"INT64"},     {72, u"STRARG"},
      {74, u"USTRARG"},  {256, u"STRING"},  {257, u"ANY"},      {258, u"UCS4STR"},
      {4095, u"TYPEMASK"}, {8192, u"ARRAY"}, {16384, u"BYREF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetVarTypeStr(c.code), c.name) << c.code;
    // 999 is not a code in the table, so a name that failed to read back would show as 999.
    EXPECT_EQ(GetVarTypeFromStr(c.name, 999), c.code) << c.code;  // every name reads back
  }
  // Codes without a name of their own, flagged codes included.
  for (TVarType code : {14, 15, 21, 73, 259, 8195, 16396, 24576})
    EXPECT_EQ(GetVarTypeStr(code), u"UNKNOWN") << code;
  // An unnamed code does not survive a round trip. 21 gives "UNKNOWN", and that name reads back as
  // 13.
  EXPECT_EQ(GetVarTypeFromStr(GetVarTypeStr(21), 999), 13);
}

TEST_F(TypesVariantTest, TypeNameReaderTrimsUpperCasesAndKnowsAliases) {
  // The reader trims whitespace, ignores case and knows aliases such as bool, Float, REAL and
  // time. A space inside a name or a "CDT_" prefix gives the default, 99.
  struct Case { const char16_t* text; TVarType want; };
  const Case cases[] = {
      {u" int\t", 3},  {u"Int64", 20},  {u"bool", 11},    {u"Float", 5},
      {u"REAL", 5},    {u"time", 7},    {u"ucs4str", 258}, {u"unknown", 13},
      {u"BINARY", 99},  // no type name
      {u"", 99},       {u"IN T", 99},   {u"CDT_INT", 99},  // the prefix is StrToVarExt's
  };
  for (const auto& c : cases) EXPECT_EQ(GetVarTypeFromStr(c.text, 99), c.want) << ToUtf8(c.text);

  // The names are ASCII keys: a Turkish process locale changes nothing.
  UErrorCode status = U_ZERO_ERROR;
  // The ICU default locale is global, so it is saved here and restored before the assertion. That
  // way a failure cannot leave Turkish rules in place, under which upper-casing "i" gives a dotted
  // capital.
  const std::string saved = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  // The reading is taken while the Turkish locale is in effect; status is not checked.
  const TVarType underTurkish = GetVarTypeFromStr(u"int", 0);
  uloc_setDefault(saved.c_str(), &status);
  EXPECT_EQ(underTurkish, 3);
}

// Only four field data types map to their own codes. Text, VarChar, Numeric and an out-of-range
// value all map to 8, UCS2STR.
TEST_F(TypesVariantTest, TypeOfFieldDataType) {
  EXPECT_EQ(GetVarTypeFromFieldDataType(kxFDT_Date), 7);
  EXPECT_EQ(GetVarTypeFromFieldDataType(kxFDT_Float), 5);
  EXPECT_EQ(GetVarTypeFromFieldDataType(kxFDT_Currency), 6);
  EXPECT_EQ(GetVarTypeFromFieldDataType(kxFDT_Boolean), 11);
  for (auto t : {kxFDT_Text, kxFDT_VarChar, kxFDT_Numeric, static_cast<TkxFieldDataType>(200)})
    EXPECT_EQ(GetVarTypeFromFieldDataType(t), 8);
  // An array's type is the ARRAY flag combined with its element code.
  EXPECT_EQ(GetVarType(VarArrayCreate(0, 1, varByte)), varArray | varByte);
}

// ---- The value text -------------------------------------------------------------------

TEST_F(TypesVariantTest, ValueTextOfEachKind) {
  // The int only supplies an address for FromDispatch; its value is never read.
  int object = 0;
  // The target must outlive the reference that the table builds from it.
  const Variant target = Variant::FromInteger(5);
  struct Case { Variant v; const char16_t* want; };
  // Doubles are padded to at least two decimals (0.1 gives "0.10"), but longer fractions are kept.
  // Currency raw 15000 prints as 1.50, so the raw value counts ten-thousandths. A day number with
  // integral part 0 prints as a time only, and a whole day number prints as a date only.
  // Milliseconds are cut off rather than rounded, so 59.999 stays 59. -1.25 is day -1 (1899-12-29)
  // plus 06:00, which counts the fraction's size forward from that day.
  const Case cases[] = {
      {Variant(), u""},
      {Variant::Null(), u""},
      {Variant::FromInteger(-7), u"-7"},
      {Variant::FromInt64(INT64_MIN), u"-9223372036854775808"},
      {Variant::FromByte(255), u"255"},
      {Variant::FromUInt64(UINT64_MAX), u"18446744073709551615"},
      {Variant::FromDouble(0.1), u"0.10"},
      {Variant::FromDouble(3.1005), u"3.1005"},
      {Variant::FromDouble(-2.0), u"-2.00"},
      {Variant::FromSingle(0.5f), u"0.50"},
      {Variant::FromCurrency(Currency::FromRaw(15000)), u"1.50"},
      {Variant::FromBoolean(true), u"True"},
      {Variant::FromBoolean(false), u"False"},
      {Date(2024, 1, 15), u"2024-01-15"},
      {Variant::FromDate(TDateTime(0.75)), u"18:00:00"},
      {Variant::FromDate(TDateTime(0.0)), u"1899-12-30"},
      {Date(2024, 1, 15, 18, 0, 0, 900), u"2024-01-15 18:00:00"},  // milliseconds dropped
      {Date(2024, 1, 15, 23, 59, 59, 999), u"2024-01-15 23:59:59"},
      // A fraction that rounds to the next midnight is that midnight.
      {Variant::FromDate(TDateTime(45306.99999999999)), u"2024-01-16 00:00:00"},
      {Variant::FromDate(TDateTime(-1.25)), u"1899-12-29 06:00:00"},
      {Variant::FromDate(TDateTime(-0.25)), u"06:00:00"},  // integral part 0: a time
      {Date(1, 1, 1), u"0001-01-01"},
      {Date(9999, 12, 31, 23, 59, 59), u"9999-12-31 23:59:59"},
      {Variant::FromUString(u"abc"), u"abc"},
      {Variant::FromString("8-bit"), u"8-bit"},
      {Variant::FromVariantRef(target), u"5"},
      // No text form: the empty text.
      {Variant::FromDate(TDateTime(NAN)), u""},
      {Variant::FromDate(TDateTime(1e10)), u""},
      {Variant::FromError(3), u""},
      {Variant::FromDispatch(&object), u""},
      {VarArrayCreate(0, 1, varInteger), u""},
  };
  // VarToStrExt gives "" for values that have no text form rather than raising.
  for (const auto& c : cases) EXPECT_EQ(VarToStrExt(c.v), c.want) << ::testing::PrintToString(c.v);
}

// The JSON text adds a "T", three millisecond digits and "Z" only when both a date and a time are
// present. A date alone or a time alone is written as in the value text.
TEST_F(TypesVariantTest, JsonValueTextDiffersOnlyForDateAndTime) {
  EXPECT_EQ(VarToJSONStrExt(Date(2024, 1, 15, 18, 0, 0, 900)), u"2024-01-15T18:00:00.900Z");
  EXPECT_EQ(VarToJSONStrExt(Variant::FromDate(TDateTime(-1.25))), u"1899-12-29T06:00:00.000Z");
  EXPECT_EQ(VarToJSONStrExt(Date(2024, 1, 15)), u"2024-01-15");
  // 0.5 + 0.25/86400 is noon plus 250 ms. Because it has no date part, it is written without
  // milliseconds, as 12:00:00.
  EXPECT_EQ(VarToJSONStrExt(Variant::FromDate(TDateTime(0.5 + 0.25 / 86400))), u"12:00:00");
  EXPECT_EQ(VarToJSONStrExt(Variant::FromDouble(0.1)), u"0.10");
  EXPECT_EQ(VarToJSONStrExt(VarArrayCreate(0, 1, varInteger)), u"");
}

// The value text is the same on every machine: a locale whose time separator
// is "." must not change it, or a text written here reads as the date 0
// elsewhere. The reader still accepts the locale's long time format.
TEST_F(TypesVariantTest, ValueTextTimeSeparatorIsAlwaysColon) {
  // These changes last only for this test because the fixture's TearDown restores the settings.
  FormatSettings().TimeSeparator = u'.';
  FormatSettings().LongTimeFormat = u"hh.nn.ss";
  const Variant v = Date(2024, 1, 15, 18, 30, 5);
  EXPECT_EQ(VarToStrExt(v), u"2024-01-15 18:30:05");
  EXPECT_EQ(VarToStrExt(Variant::FromDate(TDateTime(0.75))), u"18:00:00");
  EXPECT_EQ(VarToJSONStrExt(v), u"2024-01-15T18:30:05.000Z");
  // The written text reads back to the same date even though the locale's separators differ.
  EXPECT_EQ(StrToVarExt(VarToStrExt(v), varDate), v);
  EXPECT_EQ(StrToVarExt(u"2024-01-15 18.30.05", varDate), v);  // the locale's own form
}

TEST_F(TypesVariantTest, ValueTextReaderByTypeCode) {
  struct Case { const char16_t* text; TVarType code; Variant want; };
  // Codes 0 and 1 give Null for "" but the text otherwise. Integer codes always give Int64, -1
  // when the text is not a whole number, and 0 for "". Floating codes read a comma decimal point
  // and a dot thousands separator, and give 0.0 when nothing parses. For dates, "#day#ms" is a raw
  // stamp (43200000 ms is 12 hours, hence noon), a failed stamp gives Null, and a text that no
  // format reads gives day 0.
  const Case cases[] = {
      // Empty and null: the text, or Null for "".
      {u"", 0, Variant::Null()},
      {u"", 1, Variant::Null()},
      {u"abc", 1, Text(u"abc")},
      // Every integer code gives a 64-bit integer.
      {u"42", 3, Variant::FromInt64(42)},
      {u"", 3, Variant::FromInt64(0)},
      {u"1x", 3, Variant::FromInt64(-1)},
      {u"x1", 3, Variant::FromInt64(1)},  // "x" is a hexadecimal prefix to the reader
      {u"3.0", 2, Variant::FromInt64(3)},
      {u"3.5", 16, Variant::FromInt64(-1)},
      {u"12 ", 17, Variant::FromInt64(-1)},
      {u"-9223372036854775808", 20, Variant::FromInt64(INT64_MIN)},
      // Every floating code gives a double.
      {u"1,5", 6, Variant::FromDouble(1.5)},
      {u"1.234,5", 4, Variant::FromDouble(1234.5)},
      {u"abc", 5, Variant::FromDouble(0.0)},
      // Dates.
      {u"2024-01-15", 7, Date(2024, 1, 15)},
      {u"15.01.2024", 7, Date(2024, 1, 15)},
      {u" 2024-01-15 08:30:00 ", 7, Date(2024, 1, 15, 8, 30)},
      {u"18:00:00", 7, Variant::FromDate(TDateTime(0.75))},
      {u"#738900#43200000", 7, Date(2024, 1, 15, 12)},
      {u"000B4654h02932E00h", 7, Date(2024, 1, 15, 12)},
      {u"#693594#0", 7, Variant::FromDate(TDateTime(0.0))},  // day 0, then the formats
      {u"hello", 7, Variant::Null()},        // "h": no time stamp
      {u"15 March 2024", 7, Variant::Null()},
      {u"abc#", 7, Variant::Null()},
      {u"#0#0", 7, Variant::Null()},          // read, but no valid stamp
      {u"99-99", 7, Variant::FromDate(TDateTime(0.0))},  // no format reads it: day 0
      {u"", 7, Variant::FromDate(TDateTime(0.0))},
      // Booleans: the yes-words.
      {u"yes", 11, Variant::FromBoolean(true)},
      {u"no", 11, Variant::FromBoolean(false)},
      {u"True", 11, Variant::FromBoolean(true)},
      // Every other code: the text, the empty text included.
      {u"x", 258, Text(u"x")},
      {u"", 8, Text(u"")},
      {u"x", 9, Text(u"x")},
      {u"5", 21, Text(u"5")},
      {u"x", 8195, Text(u"x")},
  };
  // The text and the code are streamed so a failure shows which reading went wrong.
  for (const auto& c : cases)
    EXPECT_EQ(StrToVarExt(c.text, c.code), c.want) << ToUtf8(c.text) << " as " << c.code;
}

// An upper-case "CDT_" prefix at the very start is stripped, and the rest is read like
// GetVarTypeFromStr, with trimming. An unknown name becomes code 13, which gives the text back.
TEST_F(TypesVariantTest, ValueTextReaderByTypeName) {
  struct Case { const char16_t* type; Variant want; };
  const Case cases[] = {
      {u"CDT_INT", Variant::FromInt64(42)},
      {u"int ", Variant::FromInt64(42)},
      {u"CDT_double", Variant::FromDouble(42.0)},
      {u"cdt_int", Text(u"42")},   // the prefix only in upper case
      {u" CDT_INT", Text(u"42")},  // and only at the start
      {u"CDT_", Text(u"42")},
      {u"nonsense", Text(u"42")},  // unknown name: code 13, the text
      {u"NULL", Text(u"42")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToVarExt(u"42", std::u16string(c.type)), c.want) << ToUtf8(c.type);
  // With CDT_NULL, the empty text gives Null, just as code 1 does.
  EXPECT_EQ(StrToVarExt(u"", std::u16string(u"CDT_NULL")), Variant::Null());
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs this.
#if !defined(__SANITIZE_ADDRESS__)
// A text that the memory cannot hold once more is no text that cannot be
// read or written: the value text's reader and writer raise std::bad_alloc
// instead of answering null or "".
TEST_F(TypesVariantTest, ValueTextRaisesAFullMemory) {
  // The death test runs this lambda in a child process, so the address-space limit never reaches
  // the test runner.
  auto convertWithLittleMemory = [] {
    // This is 32 Mi UTF-16 units, 64 MiB of text, built before the limit is set. Any further copy
    // of it then cannot fit in 16 MiB.
    const UnicodeString text(size_t{32} << 20, u'x');
    const Variant value = Variant::FromOleStr(text);
    kx::testing::LimitAddressSpace(uint64_t{16} << 20);
    // Counts conversions that returned instead of raising std::bad_alloc. The count becomes the
    // exit code, which must be 0.
    int answered = 0;
    for (const TVarType code : {varEmpty, varNull, varOleStr, varUString, TVarType{13}}) {
      try {
        const Variant v = StrToVarExt(text, code);
        // Writes to stderr so a failing child shows which code answered and with what type.
        std::fprintf(stderr, "StrToVarExt as %d answered %d\n", code, v.VarType());
        ++answered;
      } catch (const std::bad_alloc&) {
      }
    }
    try {
      const UnicodeString written = VarToStrExt(value);
      std::fprintf(stderr, "VarToStrExt answered %zu units\n", written.size());
      ++answered;
    } catch (const std::bad_alloc&) {
    }
    // std::_Exit leaves at once, without destructors or exit handlers. At most six conversions can
    // answer, so the count fits in an exit code.
    std::_Exit(answered);
  };
  // An empty pattern accepts any stderr output; only the exit code decides the result.
  EXPECT_EXIT(convertWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}
#endif

// Each value written by VarToStrExt and read back with its own type code must compare equal to the
// original.
TEST_F(TypesVariantTest, ValueTextRoundTrips) {
  const Variant dates[] = {Date(2024, 1, 15), Date(2024, 1, 15, 18, 30, 5),
                           Variant::FromDate(TDateTime(0.75)), Variant::FromDate(TDateTime(-1.25)),
                           Date(1, 1, 1), Date(9999, 12, 31, 23, 59, 59)};
  for (const auto& d : dates)
    EXPECT_EQ(StrToVarExt(VarToStrExt(d), varDate), d) << ::testing::PrintToString(d);
  for (int64_t i : {int64_t{0}, int64_t{-7}, INT64_MAX, INT64_MIN})
    EXPECT_EQ(StrToVarExt(VarToStrExt(Variant::FromInt64(i)), varInt64), Variant::FromInt64(i));
  for (bool b : {true, false})
    EXPECT_EQ(StrToVarExt(VarToStrExt(Variant::FromBoolean(b)), varBoolean),
              Variant::FromBoolean(b));
  // Equality is exact, so the value text must keep enough digits for these doubles, including
  // 0.0000001.
  for (double d : {3.1415926, -0.5, 1234567.1234567, 0.0000001})
    EXPECT_EQ(StrToVarExt(VarToStrExt(Variant::FromDouble(d)), varDouble), Variant::FromDouble(d));
}

// ---- Tests -----------------------------------------------------------------------------

TEST_F(TypesVariantTest, VariantTestsLookAtTheOwnCode) {
  // The int only supplies an address for FromDispatch.
  int object = 0;
  const Variant i = Variant::FromInteger(1);
  struct Case { Variant v; bool str, num, math, flt, boolean, date, array; };
  // Each predicate looks at the Variant's own type code. A date counts as math but not as numeric
  // or float, currency counts as float, and a reference to an integer counts as none of these.
  const Case cases[] = {
      {Variant(), false, false, false, false, false, false, false},
      {Variant::FromSmallint(1), false, true, true, false, false, false, false},
      {Variant::FromInteger(1), false, true, true, false, false, false, false},
      {Variant::FromSingle(1), false, false, true, true, false, false, false},
      {Variant::FromDouble(1), false, false, true, true, false, false, false},
      {Variant::FromCurrency(Currency()), false, false, true, true, false, false, false},
      {Date(2024, 1, 1), false, false, true, false, false, true, false},
      {Variant::FromOleStr(u""), true, false, false, false, false, false, false},
      {Variant::FromDispatch(&object), false, false, false, false, false, false, false},
      {Variant::FromError(1), false, false, false, false, false, false, false},
      {Variant::FromBoolean(true), false, false, false, false, true, false, false},
      {Variant::FromShortInt(1), false, true, true, false, false, false, false},
      {Variant::FromInt64(1), false, true, true, false, false, false, false},
      {Variant::FromUInt64(1), false, true, true, false, false, false, false},
      {Variant::FromStrArg("a"), true, false, false, false, false, false, false},
      {Variant::FromUStrArg(u"a"), true, false, false, false, false, false, false},
      {Variant::FromString("a"), true, false, false, false, false, false, false},
      {Variant::FromUString(u"a"), true, false, false, false, false, false, false},
      {VarArrayCreate(0, 1, varInteger), false, false, false, false, false, false, true},
      {VarArrayCreate({0, 1, 0, 1}, varVariant), false, false, false, false, false, false, true},
      {Variant::FromVariantRef(i), false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.v));
    EXPECT_EQ(IsStringVariant(c.v), c.str);
    EXPECT_EQ(IsNumericVariant(c.v), c.num);
    EXPECT_EQ(IsMathVariant(c.v), c.math);
    EXPECT_EQ(IsFloatVariant(c.v), c.flt);
    EXPECT_EQ(IsBooleanVariant(c.v), c.boolean);
    EXPECT_EQ(IsDateVariant(c.v), c.date);
    EXPECT_EQ(IsArrayVariant(c.v), c.array);
  }
  // The code test leaves dates out and takes 21 in.
  for (int code = 0; code < 300; ++code) {
    // The code test accepts 2 to 6 and 16 to 21. It leaves out 7, date, even though IsMathVariant
    // accepts a date Variant, and it takes in 21, which has no name.
    const bool want = (code >= 2 && code <= 6) || (code >= 16 && code <= 21);
    EXPECT_EQ(IsMathVarType(static_cast<TVarType>(code)), want) << code;
  }
  // Only empty and null count as initial. An empty string does not, and neither does a reference
  // to null.
  EXPECT_TRUE(VarIsInitial(Variant()));
  EXPECT_TRUE(VarIsInitial(Variant::Null()));
  EXPECT_FALSE(VarIsInitial(Variant::FromUString(u"")));
  const Variant null = Variant::Null();
  EXPECT_FALSE(VarIsInitial(Variant::FromVariantRef(null)));
}

// VarIsType follows references down to the value. refRef goes through ref to a string, so it
// matches 258.
TEST_F(TypesVariantTest, VarIsTypeFollowsReferences) {
  const Variant s = Variant::FromUString(u"s");
  const Variant ref = Variant::FromVariantRef(s);
  const Variant refRef = Variant::FromVariantRef(ref);
  EXPECT_TRUE(VarIsType(refRef, {3, 258}));
  // 16396 is BYREF with the VARIANT bits (16384 + 12). It does not match, because the code
  // compared is the one at the end of the chain.
  EXPECT_FALSE(VarIsType(refRef, {16396}));
  EXPECT_TRUE(VarIsType(Variant::FromInteger(1), {3}));
  // An empty list of codes matches nothing.
  EXPECT_FALSE(VarIsType(Variant::FromInteger(1), {}));
  EXPECT_FALSE(IsStringVariant(refRef));  // the other tests do not follow

  // The reference points at the Variant that holds it. The test expects VarIsType to stop and
  // answer false, even for code 0.
  Variant loop;
  loop = Variant::FromVariantRef(loop);
  EXPECT_FALSE(VarIsType(loop, {16396, 0}));
}

// ---- Numeric conversions -------------------------------------------------------------------

TEST_F(TypesVariantTest, IntegerConversionsByCode) {
  // Halves round to even. "2,5" is 2.5 and gives 2, "3,5" gives 4, -3.5 gives -4, and currency raw
  // 25000 (2.5) gives 2. Text is read up to the first character that does not parse, and only the
  // first comma becomes a point. A reference to 7.5 gives 8, and true gives 1. Each case is
  // checked through both VarToInteger and VarToInt64.
  int object = 0;
  const Variant target = Variant::FromDouble(7.5);
  struct Case { Variant v; int32_t want; };
  const Case cases[] = {
      {Text(u"2,5"), 2},  // 2.5, halves to even
      {Text(u"3,5"), 4},
      {Text(u"12abc"), 12},
      {Text(u"abc"), 0},
      {Text(u""), 0},
      {Text(u"1,234.5"), 1},  // only the first "," becomes "."
      {Text(u"  -7.5e1x"), -75},
      {Text(u"1e"), 1},       // no exponent digits: not an exponent
      {Text(u".5"), 0},
      {Text(u"-"), 0},
      {Text(u"+2147483647"), INT32_MAX},
      {Variant::FromOleStr(u"9.9"), 10},
      {Variant::FromString("-3,5"), -4},
      {Variant::FromDouble(2.5), 2},
      {Variant::FromDouble(-3.5), -4},
      {Variant::FromCurrency(Currency::FromRaw(25000)), 2},
      {Variant::FromDate(TDateTime(1.5)), 2},
      {Variant::FromBoolean(true), 1},  // not the platform's -1
      {Variant::FromError(-5), -5},
      {Variant::FromByte(200), 200},
      {Variant::FromDispatch(&object), 0},
      {Variant::FromUnknown(&object), 0},
      {Variant::Null(), 0},
      {Variant(), 0},
      {Variant::FromInt64(-9), -9},
      {Variant::FromUInt64(9), 9},
      {Variant::FromUStrArg(u"12"), 12},  // the platform's reading
      {Variant::FromVariantRef(target), 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarToInteger(c.v), c.want) << ::testing::PrintToString(c.v);
    EXPECT_EQ(VarToInt64(c.v), c.want) << ::testing::PrintToString(c.v);
  }
  // VarToInt64 keeps the full 64-bit range, from Int64 and from text, and it reads exponents.
  EXPECT_EQ(VarToInt64(Variant::FromInt64(INT64_MIN)), INT64_MIN);
  EXPECT_EQ(VarToInt64(Text(u"-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(VarToInt64(Text(u"1e18")), 1000000000000000000);
}

// Rounding a value beyond the target range (or not-a-number) to an integer
// is an overflow error, never a wrapped or arbitrary number.
TEST_F(TypesVariantTest, IntegerConversionsRaiseOverflow) {
  // Only this prefix is compared for each case, since the message goes on to name both types, as
  // the full text below shows.
  const std::u16string overflow32 = u"EVariantOverflowError: Overflow while converting variant";
  // 2147483647.5 rounds to even, giving 2147483648, one past INT32_MAX, and -2147483648.6 rounds
  // to -2147483649. NaN, infinity, a huge date, currency raw INT64_MAX, and texts or integers
  // beyond 32 bits all overflow as well.
  const Variant cases32[] = {
      Variant::FromDouble(2147483647.5), Variant::FromDouble(-2147483648.6),
      Variant::FromDouble(NAN),          Variant::FromDouble(INFINITY),
      Variant::FromDate(TDateTime(3e9)), Variant::FromCurrency(Currency::FromRaw(INT64_MAX)),
      Text(u"1e999"),                    Text(u"-3e9"),
      Variant::FromString("2147483648"), Variant::FromInt64(INT64_MAX),
  };
  for (const auto& v : cases32) {
    EXPECT_EQ(Raised([&] { VarToInteger(v); }).substr(0, overflow32.size()), overflow32)
        << ::testing::PrintToString(v);
    // VarToBoolean goes through the same integer rounding, so it raises the same overflow.
    EXPECT_THROW(VarToBoolean(v), EVariantOverflowError);
  }
  EXPECT_EQ(Raised([] { VarToInteger(Text(u"1e999")); }),
            u"EVariantOverflowError: Overflow while converting variant of type (UnicodeString) "
            u"into type (Integer)");
  // 9223372036854775808.0 is 2^63, one past INT64_MAX. "1e19", -1 followed by 400 zeros and
  // UINT64_MAX are also out of range.
  const Variant cases64[] = {Variant::FromDouble(9223372036854775808.0), Variant::FromDouble(NAN),
                             Text(u"1e19"), Text(u"-1" + std::u16string(400, u'0')),
                             Variant::FromUInt64(UINT64_MAX)};
  for (const auto& v : cases64)
    EXPECT_THROW(VarToInt64(v), EVariantOverflowError) << ::testing::PrintToString(v);
  // 3e9 overflows 32 bits but fits in 64.
  EXPECT_EQ(VarToInt64(Variant::FromDouble(3e9)), 3000000000);
}

// Errors from the platform's conversion pass through unchanged. A UStrArg "abc" raises, whereas a
// UString "abc" gives 0. Arrays raise, and so do Null and an unreadable text as a date.
TEST_F(TypesVariantTest, ConversionsPassCastErrors) {
  EXPECT_THROW(VarToInteger(Variant::FromUStrArg(u"abc")), EVariantTypeCastError);
  EXPECT_THROW(VarToInteger(VarArrayCreate(0, 1, varInteger)), EVariantTypeCastError);
  EXPECT_THROW(VarToFloat(VarArrayCreate(0, 1, varInteger)), EVariantTypeCastError);
  EXPECT_THROW(VarToStr(VarArrayCreate(0, 1, varInteger)), EVariantTypeCastError);
  EXPECT_THROW(VarToDateTime(Variant::Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToDateTime(Text(u"no date")), EVariantTypeCastError);
}

TEST_F(TypesVariantTest, FloatAndBooleanConversions) {
  int object = 0;
  struct Case { Variant v; double want; };
  // "1,234.5" gives 1.234 because the comma becomes a point and the reading stops at the second
  // point. Out-of-range exponents give infinity or 0.0 instead of raising. 400 leading zeros
  // offset by e400 still give exactly 0.1.
  const Case cases[] = {
      {Date(2024, 1, 15, 12), 45306.5},  // the day number
      {Variant::FromCurrency(Currency::FromRaw(15)), 0.0015},
      {Text(u"1,234.5"), 1.234},
      {Text(u"2,5"), 2.5},
      {Text(u"12abc"), 12.0},
      {Text(u"abc"), 0.0},
      {Text(u"1e999"), INFINITY},
      {Text(u"-1e999"), -INFINITY},
      {Text(u"1e-999"), 0.0},
      {Text(u"0." + std::u16string(400, u'0') + u"1e400"), 0.1},
      {Variant::FromBoolean(true), 1.0},
      {Variant::FromDispatch(&object), 0.0},
      {Variant::Null(), 0.0},
      {Variant::FromUInt64(5), 5.0},
      {Variant::FromInt64(-5), -5.0},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToFloat(c.v), c.want) << ::testing::PrintToString(c.v);

  // Booleans are integers: texts are numbers, "True" is no number.
  EXPECT_FALSE(VarToBoolean(Text(u"True")));
  EXPECT_TRUE(VarToBoolean(Text(u"0.6")));
  EXPECT_FALSE(VarToBoolean(Text(u"0,4")));
  EXPECT_TRUE(VarToBoolean(Variant::FromBoolean(true)));
  EXPECT_FALSE(VarToBoolean(Variant::Null()));
  EXPECT_EQ(VarToDateTime(Date(2024, 1, 15)), EncodeDate(2024, 1, 15));
}

// ObjectToVar stores the pointer's address as an Int64. VarToObject turns it back into the same
// pointer, and a null pointer survives the round trip.
TEST_F(TypesVariantTest, ObjectReferencesTravelAsInt64) {
  TObject object;
  const Variant v = ObjectToVar(&object);
  EXPECT_EQ(v.VarType(), varInt64);
  EXPECT_EQ(VarToObject(v), &object);
  EXPECT_EQ(VarToIntObject(v), static_cast<int64_t>(reinterpret_cast<intptr_t>(&object)));
  EXPECT_EQ(VarToObject(ObjectToVar(nullptr)), nullptr);
}

TEST_F(TypesVariantTest, ArrayAsStringArray) {
  // The bounds are 2 to 4, so there are three elements. The resulting string array starts at index
  // 0 and keeps Null as "".
  Variant a = VarArrayCreate(2, 4, varVariant);
  VarArrayPut(a, Variant::FromInteger(7), 2);
  VarArrayPut(a, Variant::Null(), 3);
  VarArrayPut(a, Variant::FromUString(u"x"), 4);
  EXPECT_EQ(VarArrayAsStringArray(a), (TWideStringArray{u"7", u"", u"x"}));
  // A byte buffer is read as an array of bytes, giving the decimal text of each byte.
  EXPECT_EQ(VarArrayAsStringArray(Variant::FromByteArray(ByteBuffer(std::string("\x01\xFF")))),
            (TWideStringArray{u"1", u"255"}));
  // Bounds 0 to -1 give an empty array, which yields an empty list without raising.
  EXPECT_TRUE(VarArrayAsStringArray(VarArrayCreate(0, -1, varInteger)).empty());

  // A two-dimensional array, a non-array, an empty Variant and a reference to an array all raise
  // the same Exception. A reference is not followed.
  for (const Variant& v : {VarArrayCreate({0, 1, 0, 1}, varInteger), Variant::FromInteger(1),
                           Variant(), Variant::FromVariantRef(a)})
    EXPECT_EQ(Raised([&] { VarArrayAsStringArray(v); }), u"Exception: invalid array dimension");
}

// ShortDateFormatA returns the format as a narrow string with its "/" kept. It does not substitute
// the DateSeparator, which is "." here.
TEST_F(TypesVariantTest, ShortDateFormatAKeepsTheSlash) {
  FormatSettings().ShortDateFormat = u"dd/mm/yyyy";
  FormatSettings().DateSeparator = u'.';
  EXPECT_EQ(ShortDateFormatA(), "dd/mm/yyyy");
}

// ---- Document-model values -----------------------------------------------------------------

TEST_F(TypesVariantTest, VariantToBsonValue) {
  int object = 0;
  struct Case { Variant v; BsonValue want; };
  // Every integer becomes Int64 and currency becomes Double. A date becomes DateTime in
  // milliseconds since 1970-01-01 with no zone shift, so one and a half seconds give 1500.
  // UINT64_MAX, which is above INT64_MAX, becomes its decimal String. Dates outside the years 1 to
  // 9999, NaN, arrays, dispatch and error values all give Null.
  const Case cases[] = {
      {Variant(), BsonValue::Null()},
      {Variant::Null(), BsonValue::Null()},
      {Variant::FromInteger(-3), BsonValue::Int64(-3)},  // every integer as Int64
      {Variant::FromByte(3), BsonValue::Int64(3)},
      {Variant::FromDouble(2.5), BsonValue::Double(2.5)},
      {Variant::FromCurrency(Currency::FromRaw(15000)), BsonValue::Double(1.5)},
      {Variant::FromBoolean(true), BsonValue::Boolean(true)},
      {Date(1970, 1, 1, 0, 0, 1, 500), BsonValue::DateTime(1500)},  // no zone shift
      {Variant::FromUString(u"s"), BsonValue::String(u"s")},
      {Variant::FromString("8"), BsonValue::String(u"8")},
      {Variant::FromUInt64(UINT64_MAX), BsonValue::String(u"18446744073709551615")},
      // Errors give null.
      {Variant::FromDate(TDateTime(NAN)), BsonValue::Null()},
      {Variant::FromDate(TDateTime(-693594.5)), BsonValue::Null()},  // before the year 1
      {Variant::FromDate(TDateTime(2958466.0)), BsonValue::Null()},  // after 9999
      {VarArrayCreate(0, 1, varInteger), BsonValue::Null()},
      {Variant::FromDispatch(&object), BsonValue::Null()},
      {Variant::FromError(1), BsonValue::Null()},
  };
  // Each case is copied, so c.v is a modifiable Variant, as d and day are below.
  for (auto c : cases)
    EXPECT_EQ(VarToBsonValueByRef(c.v, false), c.want) << ::testing::PrintToString(c.v);

  Variant d = Date(2024, 1, 15, 12, 0, 0, 250);
  // With true, a date is written as its JSON text in a String instead of a DateTime.
  EXPECT_EQ(VarToBsonValueByRef(d, true), BsonValue::String(u"2024-01-15T12:00:00.250Z"));
  Variant day = Date(2024, 1, 15);
  EXPECT_EQ(VarToBsonValueByRef(day, true), BsonValue::String(u"2024-01-15"));
  EXPECT_EQ(d, Date(2024, 1, 15, 12, 0, 0, 250));  // the argument is left as it was
}

TEST_F(TypesVariantTest, BsonValueToVariantByKind) {
  // Byte i is i*17+10, so the first bytes are 10 and 27, which appear as "0a" and "1b" at the
  // start of the expected hex text.
  BsonObjectId id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i * 17 + 10);
  struct Case { BsonValue v; TVarType type; Variant want; };
  // The type code matters for strings: 7 reads them as dates (garbage gives day 0), while 258
  // keeps the text. A Double stays a Double even when asked for code 3. Documents, arrays and the
  // other rare kinds give Null. A Timestamp gives its first field as a 32-bit Integer, so
  // 0xFFFFFFFF becomes -1, and a DateTime beyond the calendar range gives Null.
  const Case cases[] = {
      {BsonValue::Null(), 258, Variant::Null()},
      {BsonValue::Double(1.5), 3, Variant::FromDouble(1.5)},
      {BsonValue::String(u"2024-01-15"), 7, Date(2024, 1, 15)},
      {BsonValue::String(u"2024-01-15"), 258, Text(u"2024-01-15")},
      {BsonValue::String(u"garbage"), 7, Variant::FromDate(TDateTime(0.0))},
      {BsonValue::Document({{u"a", BsonValue::Int32(1)}}), 258, Variant::Null()},
      {BsonValue::Array({BsonValue::Int32(1)}), 258, Variant::Null()},
      {BsonValue::ObjectId(id), 258, Text(u"0a1b2c3d4e5f708192a3b4c5")},
      {BsonValue::Boolean(false), 258, Variant::FromBoolean(false)},
      {BsonValue::DateTime(1500), 258, Date(1970, 1, 1, 0, 0, 1, 500)},
      {BsonValue::DateTime(INT64_MAX), 258, Variant::Null()},  // beyond the year 9999
      {BsonValue::DateTime(INT64_MIN), 258, Variant::Null()},
      {BsonValue::Int32(-3), 258, Variant::FromInteger(-3)},
      {BsonValue::Timestamp(1700000000, 9), 258, Variant::FromInteger(1700000000)},
      {BsonValue::Timestamp(0xFFFFFFFF, 9), 258, Variant::FromInteger(-1)},
      {BsonValue::Int64(INT64_MIN), 3, Variant::FromInt64(INT64_MIN)},
      {BsonValue::Undefined(), 258, Variant::Null()},
      {BsonValue::RegularExpression(u"a", u""), 258, Variant::Null()},
      {BsonValue::JavaScript(u"f()"), 258, Variant::Null()},
      {BsonValue::Symbol(u"s"), 258, Variant::Null()},
      {BsonValue::MinKey(), 258, Variant::Null()},
      {BsonValue::MaxKey(), 258, Variant::Null()},
  };
  // Both the by-value and the by-reference reader must give the same Variant.
  for (const auto& c : cases) {
    EXPECT_EQ(BsonValueToVariant(c.v, c.type), c.want) << ::testing::PrintToString(c.want);
    EXPECT_EQ(BsonValueToVariantByRef(c.v, c.type), c.want);
  }

  // Binary data becomes a byte array whose low bound is 0. The second byte, 0xFF, is element 1.
  const Variant bytes =
      BsonValueToVariant(BsonValue::Binary(ByteBuffer(std::string("\x00\xFF", 2)), 4), 258);
  EXPECT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(bytes, 1), 0);
  EXPECT_EQ(VarArrayGet(bytes, 1), Variant::FromByte(255));
}

// UTC milliseconds against std::chrono's calendar, across the whole range and
// both sides of 1899-12-30, and back to the millisecond.
TEST_F(TypesVariantTest, BsonDatesMatchAnIndependentCalendar) {
  using namespace std::chrono;
  // Fields are kept separate so that std::chrono can build the expected milliseconds independently
  // of EncodeDateTime.
  struct Case { int y; unsigned m, d, h, n, s, ms; };
  const Case cases[] = {
      {1, 1, 1, 0, 0, 0, 0},         {1, 1, 1, 23, 59, 59, 999},  {1600, 2, 29, 12, 0, 0, 1},
      {1899, 12, 29, 6, 0, 0, 0},    {1899, 12, 30, 0, 0, 0, 0},  {1899, 12, 30, 6, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},  {2024, 1, 15, 18, 0, 0, 900},
      {2038, 1, 19, 3, 14, 8, 0},    {9999, 12, 31, 23, 59, 59, 999},
  };
  for (const auto& c : cases) {
    // The trace label packs the date as a number, for example 20240115.
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    const auto day = sys_days{year{c.y} / month{c.m} / std::chrono::day{c.d}};
    // sys_days counts days since 1970-01-01 in the proleptic Gregorian calendar. The day's
    // milliseconds plus the time of day give the expected UTC value.
    const int64_t want = duration_cast<milliseconds>(day.time_since_epoch()).count() +
                         ((c.h * 60 + c.n) * 60 + c.s) * 1000 + c.ms;
    Variant v = Date(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
    const BsonValue b = VarToBsonValueByRef(v, false);
    // ASSERT stops this case before AsDateTime is called on a value of another kind.
    ASSERT_EQ(b.Kind(), BsonKind::DateTime);
    EXPECT_EQ(b.AsDateTime(), want);
    // Reading the DateTime back must give the original Variant, exact to the millisecond.
    EXPECT_EQ(BsonValueToVariant(b, 258), v);
  }
  // One millisecond outside the range on either side.
  const int64_t first = duration_cast<milliseconds>(
      sys_days{year{1} / January / 1}.time_since_epoch()).count();
  const int64_t end = duration_cast<milliseconds>(
      sys_days{year{10000} / January / 1}.time_since_epoch()).count();
  EXPECT_EQ(BsonValueToVariant(BsonValue::DateTime(first - 1), 258), Variant::Null());
  EXPECT_EQ(BsonValueToVariant(BsonValue::DateTime(end), 258), Variant::Null());
  EXPECT_EQ(BsonValueToVariant(BsonValue::DateTime(end - 1), 258),
            Date(9999, 12, 31, 23, 59, 59, 999));
}

}  // namespace
