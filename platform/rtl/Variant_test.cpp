/*
 * Checks the Variant value type against the conversion and storage rules its header states, one
 * gtest case per group of rules. The VariantTest fixture copies the process-wide FormatSettings()
 * before each test and writes it back afterwards, so tests that change the decimal separator or
 * swap in the invariant settings leave no trace for the next test. Compile-time asserts at the top
 * pin down which factory calls compile. MessageOf captures exception messages so the exact
 * platform wording can be compared. One case, outside sanitizer builds, runs in a child process
 * under an address-space limit to check that a failed copy leaves its target untouched.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/AddressSpaceLimit.h"

namespace {

// No implicit way into a Variant: 3 and 20, 8 and 258 cannot mix by accident.
static_assert(!std::is_convertible_v<int32_t, Variant>);
static_assert(!std::is_convertible_v<double, Variant>);
static_assert(!std::is_convertible_v<UnicodeString, Variant>);
static_assert(!std::is_constructible_v<Variant, int64_t>);
// The requires-expression is well formed only when overload resolution picks a usable FromBoolean.
// For int and for pointers the deleted template is an exact match and beats the conversion to
// bool, so the call is ill-formed and the concept is false; for bool the non-template overload
// wins the tie.
template <class T>
concept MakesBoolean = requires(T t) { Variant::FromBoolean(t); };
static_assert(MakesBoolean<bool>);
static_assert(!MakesBoolean<int>);
static_assert(!MakesBoolean<const char16_t*>);
// A reference to a temporary would dangle: only lvalues can be referred to.
template <class T>
concept MakesReference = requires(T&& t) { Variant::FromVariantRef(std::forward<T>(t)); };
static_assert(MakesReference<Variant&>);
static_assert(MakesReference<const Variant&>);
// An rvalue Variant binds best to the deleted const Variant&& overload, so the concept is false
// for it, while both lvalue forms reach the const Variant& overload.
static_assert(!MakesReference<Variant>);

// Restores the process-wide settings that a test changes.
class VariantTest : public ::testing::Test {
 protected:
  // TearDown assigns through FormatSettings(), so it returns the live settings object; SetUp keeps
  // a full copy of it.
  void SetUp() override { saved_ = FormatSettings(); }
  void TearDown() override { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

// The message of the exception E that f raises, or "(no E)".
template <class E>
std::u16string MessageOf(const std::function<void()>& f) {
  // Only E is caught; any other exception leaves MessageOf and fails the calling test through
  // gtest. If f returns normally the sentinel text comes back, so an EXPECT_EQ on the message
  // reports a mismatch instead of passing.
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return u"(no exception)";
}

TEST_F(VariantTest, FactoriesKeepTheirTypeCodes) {
  struct Case { Variant v; TVarType code; };
  // Each factory is paired with the code it must answer; most codes are bare numbers, so the
  // header's constants are checked as well.
  const Case cases[] = {
      {Variant(), varEmpty},
      {Variant::Empty(), 0},
      {Variant::Null(), 1},
      {Variant::FromSmallint(-2), 2},
      {Variant::FromInteger(3), 3},
      {Variant::FromSingle(4.5f), 4},
      {Variant::FromDouble(5.5), 5},
      {Variant::FromCurrency(Currency::FromRaw(6)), 6},
      {Variant::FromDate(TDateTime(7.0)), 7},
      {Variant::FromOleStr(u"8"), 8},
      {Variant::FromError(10), 10},
      {Variant::FromBoolean(true), 11},
      {Variant::FromShortInt(-16), 16},
      {Variant::FromByte(17), 17},
      {Variant::FromWord(18), 18},
      {Variant::FromLongWord(19), 19},
      {Variant::FromInt64(20), 20},
      {Variant::FromUInt64(21), 21},
      {Variant::FromStrArg("72"), 72},
      {Variant::FromUStrArg(u"74"), 74},
      {Variant::FromString("256"), 256},
      {Variant::FromUString(u"258"), 258},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.VarType(), c.code);
    EXPECT_EQ(VarType(c.v), c.code);
    // The integer codes: 2, 3 and 16 to 20 (not the error code, not 21).
    EXPECT_EQ(IsIntegerVarType(c.code), c.code == 2 || c.code == 3 || (c.code >= 16 && c.code <= 20))
        << c.code;
  }
  // Same content, other code: not equal.
  EXPECT_NE(Variant::FromInteger(3), Variant::FromInt64(3));
  // The same text under varOleStr and under varUString differs only in its code, and equality
  // demands the same code.
  EXPECT_NE(Variant::FromOleStr(u"a"), Variant::FromUString(u"a"));
  EXPECT_EQ(Variant::FromUString(u"a"), Variant::FromUString(u"a"));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_TRUE(VarIsNull(Variant::Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
}

TEST_F(VariantTest, IsAValueType) {
  Variant a = Variant::FromUString(u"text");
  // b starts as a copy of a; reassigning b must leave a's text unchanged.
  Variant b = a;
  b = Variant::FromInteger(1);
  EXPECT_EQ(a, Variant::FromUString(u"text"));
  Variant c = std::move(a);
  EXPECT_EQ(c.ToString(), u"text");
  // The test needs only that the moved-from a accepts an assignment, not any particular content
  // after the move.
  a = c;  // a moved-from Variant can be assigned again
  EXPECT_EQ(a, c);
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs this.
#if !defined(__SANITIZE_ADDRESS__)
// A copy of a text that the memory cannot hold raises std::bad_alloc and
// leaves the target as it was, whatever the target held.
TEST_F(VariantTest, ACopyBeyondTheMemoryRaises) {
  auto copyWithLittleMemory = [] {
    // The texts are 32 Mi UTF-16 units (64 MiB) and 64 Mi bytes, both far above the 16 MiB limit
    // set below. They and the targets are built before the limit, so only the copies need new
    // memory.
    const Variant texts[] = {Variant::FromOleStr(UnicodeString(size_t{32} << 20, u'x')),
                             Variant::FromString(AnsiString(size_t{64} << 20, 'x'))};
    const Variant targets[] = {Variant(), Variant::FromInteger(7), Variant::FromOleStr(u"old"),
                               Variant::FromString("old")};
    // The limit is set inside the child process that EXPECT_EXIT starts, so the parent test
    // process keeps its full address space.
    kx::testing::LimitAddressSpace(uint64_t{16} << 20);
    int failures = 0;
    for (const Variant& text : texts) {
      try {
        // A copy construction that succeeds counts as a failure; the message on stderr makes it
        // visible in the death-test output.
        Variant copy(text);
        std::fprintf(stderr, "a copy was made\n");
        ++failures;
      } catch (const std::bad_alloc&) {
      }
      for (const Variant& before : targets) {
        Variant target = before;
        try {
          // Assignment must raise as well, and the check below confirms that the target still
          // equals its earlier value for every kind it held: Empty, an integer, or a short text of
          // either width.
          target = text;
          ++failures;
        } catch (const std::bad_alloc&) {
        }
        if (!(target == before)) ++failures;
      }
    }
    // The failure count becomes the exit status, so ExitedWithCode(0) passes only when every copy
    // raised and every target kept its value. std::_Exit ends the child at once, without running
    // destructors or atexit handlers.
    std::_Exit(failures);
  };
  // The empty pattern accepts any stderr output; only the exit code decides the result.
  EXPECT_EXIT(copyWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(VariantTest, EmptyConvertsToZeroAndEmptyText) {
  // A default-constructed Variant is Empty, and every conversion of it yields its type's zero
  // instead of raising.
  const Variant e;
  EXPECT_EQ(e.ToInteger(), 0);
  EXPECT_EQ(e.ToInt64(), 0);
  EXPECT_EQ(e.ToDouble(), 0.0);
  EXPECT_FALSE(e.ToBoolean());
  EXPECT_EQ(e.ToString(), u"");
  EXPECT_EQ(e.ToAnsiString(), "");
  EXPECT_EQ(e.ToDateTime(), TDateTime(0.0));
  EXPECT_EQ(e.ToCurrency(), Currency());
  EXPECT_EQ(VarToStr(e), u"");
}

TEST_F(VariantTest, NullRaisesExceptInVarToStr) {
  const Variant n = Variant::Null();
  // The message names both types with VarTypeAsText's names, here Null and Integer.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { n.ToInteger(); }),
            u"Could not convert variant of type (Null) into type (Integer)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { n.ToDouble(); }),
            u"Could not convert variant of type (Null) into type (Double)");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { n.ToString(); }),
            u"Could not convert variant of type (Null) into type (UnicodeString)");
  EXPECT_THROW(n.ToInt64(), EVariantTypeCastError);
  EXPECT_THROW(n.ToBoolean(), EVariantTypeCastError);
  EXPECT_THROW(n.ToAnsiString(), EVariantTypeCastError);
  EXPECT_THROW(n.ToDateTime(), EVariantTypeCastError);
  EXPECT_THROW(n.ToCurrency(), EVariantTypeCastError);
  // VarAsType raises the same error as the To members and names the requested code's type.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VarAsType(n, varSmallint); }),
            u"Could not convert variant of type (Null) into type (Smallint)");
  EXPECT_EQ(VarToStr(n), u"");
}

TEST_F(VariantTest, BooleanIsMinusOneAsANumber) {
  const Variant t = Variant::FromBoolean(true);
  const Variant f = Variant::FromBoolean(false);
  EXPECT_EQ(t.ToInteger(), -1);
  EXPECT_EQ(t.ToInt64(), -1);
  EXPECT_EQ(t.ToDouble(), -1.0);
  // Currency::FromRaw(-10000) is the currency -1 (15000 is written as "1.5" elsewhere), so true
  // becomes -1 in every numeric type.
  EXPECT_EQ(t.ToCurrency(), Currency::FromRaw(-10000));
  EXPECT_EQ(f.ToInteger(), 0);
  EXPECT_EQ(t.ToString(), u"True");
  EXPECT_EQ(f.ToString(), u"False");
  EXPECT_EQ(VarAsType(t, varSmallint), Variant::FromSmallint(-1));
  // True is -1, which lies outside a byte's 0 to 255, so the conversion overflows instead of
  // wrapping to 255.
  EXPECT_THROW(VarAsType(t, varByte), EVariantOverflowError);  // -1 is no byte
}

TEST_F(VariantTest, FractionsRoundHalfToEvenAndOverflowRaises) {
  struct Case { Variant v; int32_t want; };
  // Exact halves go to the even neighbour for both signs, and -0.5 goes to 0. Currency raw units
  // are ten-thousandths: 25000 is 2.5 and gives 2, -35000 is -3.5 and gives -4, and 25001 is just
  // above a half and gives 3. -2147483648.5 goes to the even -2147483648, which still fits.
  const Case cases[] = {
      {Variant::FromDouble(2.5), 2},
      {Variant::FromDouble(3.5), 4},
      {Variant::FromDouble(-2.5), -2},
      {Variant::FromDouble(-3.5), -4},
      {Variant::FromDouble(2.4999999), 2},
      {Variant::FromDouble(-0.5), 0},
      {Variant::FromSingle(1.5f), 2},
      {Variant::FromDate(TDateTime(45306.5)), 45306},
      {Variant::FromCurrency(Currency::FromRaw(25000)), 2},
      {Variant::FromCurrency(Currency::FromRaw(-35000)), -4},
      {Variant::FromCurrency(Currency::FromRaw(25001)), 3},
      {Variant::FromDouble(2147483647.4), 2147483647},
      {Variant::FromDouble(-2147483648.5), -2147483648},
      {Variant::FromError(-5), -5},
  };
  // Each value's text is streamed with a failure, so a mismatch names its input.
  for (const auto& c : cases) EXPECT_EQ(c.v.ToInteger(), c.want) << ToUtf8(VarToStr(c.v));

  // 1e10 fits an int64_t but not an int32_t, so the same value succeeds here and overflows just
  // below.
  EXPECT_EQ(Variant::FromDouble(1e10).ToInt64(), 10000000000);
  EXPECT_EQ(MessageOf<EVariantOverflowError>([] { Variant::FromDouble(1e10).ToInteger(); }),
            u"Overflow while converting variant of type (Double) into type (Integer)");
  // 2147483647.5 rounds half to even to 2147483648, one past INT32_MAX. NaN and infinity count as
  // overflow, not as a cast error. A text that reads as an integer but exceeds the range also
  // overflows, while a text that does not read at all raises EVariantTypeCastError.
  const Variant overflows[] = {
      Variant::FromDouble(2147483647.5), Variant::FromInt64(int64_t{1} << 31),
      Variant::FromLongWord(4294967295u), Variant::FromDouble(std::nan("")),
      Variant::FromDouble(std::numeric_limits<double>::infinity()),
      Variant::FromUString(u"99999999999")};
  for (const auto& v : overflows) EXPECT_THROW(v.ToInteger(), EVariantOverflowError);
  // 9.3e18 is above INT64_MAX, which is about 9.22e18.
  EXPECT_THROW(Variant::FromDouble(9.3e18).ToInt64(), EVariantOverflowError);
  // UINT64_MAX fits only the unsigned target, and -1 fits only the signed one.
  EXPECT_THROW(Variant::FromUInt64(UINT64_MAX).ToInt64(), EVariantOverflowError);
  EXPECT_EQ(Variant::FromUInt64(UINT64_MAX).ToUInt64(), UINT64_MAX);
  EXPECT_THROW(Variant::FromInteger(-1).ToUInt64(), EVariantOverflowError);
}

TEST_F(VariantTest, TextsReadWithTheFormatSettings) {
  // With a comma separator the decimal and currency readers take "1,5"; the decimal reader also
  // accepts the leading blank and the exponent in " -0,25E2".
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(Variant::FromUString(u"1,5").ToDouble(), 1.5);
  EXPECT_EQ(Variant::FromOleStr(u" -0,25E2").ToDouble(), -25.0);
  EXPECT_EQ(Variant::FromString("1,5").ToCurrency(), Currency::FromRaw(15000));
  // "0,5" reads as the number 0.5, which is not 0, so the Boolean is true.
  EXPECT_TRUE(Variant::FromUString(u"0,5").ToBoolean());
  EXPECT_EQ(Variant::FromDouble(1.5).ToString(), u"1,5");
  EXPECT_EQ(Variant::FromSingle(0.1f).ToString(), u"0,1");
  EXPECT_EQ(Variant::FromCurrency(Currency::FromRaw(12345)).ToString(), u"1,2345");
  // Written with the settings, read back with them.
  const Variant d = Variant::FromDouble(-1234.5678);
  // This is a round trip: FloatToStr's 15 significant digits are enough for -1234.5678 to read
  // back as the same double.
  EXPECT_EQ(VarAsType(VarAsType(d, varUString), varDouble), d);

  // Under the comma setting a dot is no separator, so "1.5" fails for doubles and currency until
  // the setting is switched back below.
  const Variant dot = Variant::FromUString(u"1.5");
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { dot.ToDouble(); }),
            u"Could not convert variant of type (UnicodeString) into type (Double)");
  EXPECT_THROW(dot.ToCurrency(), EVariantTypeCastError);
  // The integer reader takes no decimals, whatever the separator.
  EXPECT_THROW(Variant::FromUString(u"1,5").ToInteger(), EVariantTypeCastError);

  FormatSettings().DecimalSeparator = u'.';
  EXPECT_EQ(dot.ToDouble(), 1.5);
  EXPECT_EQ(Variant::FromDouble(1.5).ToString(), u"1.5");
}

TEST_F(VariantTest, TextsToIntegersAndBooleans) {
  struct IntCase { std::u16string text; int64_t want; };
  // The integer reader skips leading blanks and takes hexadecimal with a "$" or "0x" prefix: "$1F"
  // is 31 and "0x10" is 16.
  const IntCase ints[] = {{u"42", 42}, {u"  -7", -7}, {u"$1F", 31}, {u"0x10", 16}};
  for (const auto& c : ints) {
    EXPECT_EQ(Variant::FromUString(c.text).ToInteger(), c.want) << ToUtf8(c.text);
    // The same texts, held as UTF-8 in an 8-bit varString, must give the same numbers.
    EXPECT_EQ(Variant::FromString(ToUtf8(c.text)).ToInt64(), c.want) << ToUtf8(c.text);
  }
  // Eleven digits fit an int64_t; the same text overflows ToInteger in the rounding test.
  EXPECT_EQ(Variant::FromUString(u"99999999999").ToInt64(), 99999999999);
  // Leading blanks are skipped but trailing ones are not ("12 "). Decimals, exponents and Boolean
  // words never make an integer.
  const std::u16string notIntegers[] = {u"", u"abc", u"12 ", u"2.5", u"1e3", u"True"};
  for (const auto& t : notIntegers) {
    EXPECT_THROW(Variant::FromUString(t).ToInteger(), EVariantTypeCastError) << ToUtf8(t);
    EXPECT_THROW(Variant::FromUString(t).ToInt64(), EVariantTypeCastError) << ToUtf8(t);
  }

  struct BoolCase { std::u16string text; bool want; };
  // The words match in any letter case. Other texts go through the number reader, so "1", "-1" and
  // "$10" (16) are true, and "0" and "0.0" are false.
  const BoolCase bools[] = {{u"True", true}, {u"true", true}, {u"FALSE", false},
                            {u"fAlSe", false}, {u"1", true}, {u"0", false},
                            {u"-1", true}, {u"0.0", false}, {u"$10", true}};
  for (const auto& c : bools) EXPECT_EQ(Variant::FromUString(c.text).ToBoolean(), c.want) << ToUtf8(c.text);
  // The Boolean words are matched without trimming, so " True" fails, and "yes" is no word the
  // reader knows.
  const std::u16string notBooleans[] = {u"", u"yes", u" True", u"abc"};
  for (const auto& t : notBooleans)
    EXPECT_THROW(Variant::FromUString(t).ToBoolean(), EVariantTypeCastError) << ToUtf8(t);
}

TEST_F(VariantTest, ValuesToText) {
  // The separator is pinned so the expected texts do not depend on the settings the process
  // started with.
  FormatSettings().DecimalSeparator = u'.';
  struct Case { Variant v; std::u16string want; };
  // 1e20 is written in exponent form as "1E20". A single is written with 7 digits, so 0.1f shows
  // as "0.1" and not as its longer double expansion. The literal "Stra\xC3\x9F" "e" is split so
  // the hexadecimal escape ends before the e; its bytes decode as UTF-8.
  const Case cases[] = {
      {Variant::FromInteger(-7), u"-7"},
      {Variant::FromInt64(INT64_MIN), u"-9223372036854775808"},
      {Variant::FromUInt64(UINT64_MAX), u"18446744073709551615"},
      {Variant::FromByte(255), u"255"},
      {Variant::FromDouble(0.1), u"0.1"},
      {Variant::FromDouble(1e20), u"1E20"},
      {Variant::FromSingle(0.1f), u"0.1"},  // 7 digits for a single
      {Variant::FromCurrency(Currency::FromRaw(15000)), u"1.5"},
      {Variant::FromString("Stra\xC3\x9F" "e"), u"Straße"},
      {Variant::FromStrArg("a"), u"a"},
      {Variant::FromOleStr(u"b"), u"b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.ToString(), c.want);
    EXPECT_EQ(VarToStr(c.v), c.want);
  }
  // 8-bit texts keep their bytes; others become UTF-8.
  EXPECT_EQ(Variant::FromString("\xFF\x01").ToAnsiString(), "\xFF\x01");
  EXPECT_EQ(Variant::FromUString(u"ß").ToAnsiString(), "\xC3\x9F");
  EXPECT_EQ(Variant::FromInteger(5).ToAnsiString(), "5");
  // An error value has no text.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { Variant::FromError(3).ToString(); }),
            u"Could not convert variant of type (Error) into type (UnicodeString)");
}

TEST_F(VariantTest, Dates) {
  // The invariant settings make date texts independent of the settings the process started with.
  FormatSettings() = TFormatSettings::Invariant();
  const TDateTime when = EncodeDate(2024, 1, 15);
  // A date is a day count with the time as its fraction: adding 0.75 of a day gives 18:00.
  const TDateTime withTime(static_cast<double>(when) + 0.75);  // 18:00
  EXPECT_EQ(Variant::FromDate(withTime).ToString(), DateTimeToStr(withTime));
  EXPECT_EQ(Variant::FromDate(withTime).ToDouble(), static_cast<double>(withTime));
  // The text form reads back.
  EXPECT_EQ(Variant::FromUString(DateTimeToStr(withTime)).ToDateTime(), withTime);
  EXPECT_EQ(Variant::FromUString(DateToStr(when)).ToDateTime(), when);
  EXPECT_EQ(VarAsType(Variant::FromUString(DateTimeToStr(when)), varDate), Variant::FromDate(when));
  EXPECT_THROW(Variant::FromUString(u"no date").ToDateTime(), EVariantTypeCastError);
  // Numbers are day counts.
  EXPECT_EQ(Variant::FromDouble(1.5).ToDateTime(), TDateTime(1.5));
  EXPECT_EQ(Variant::FromInteger(2).ToDateTime(), TDateTime(2.0));
  EXPECT_EQ(Variant::FromBoolean(true).ToDateTime(), TDateTime(-1.0));
  EXPECT_EQ(Variant().ToDateTime(), TDateTime(0.0));
}

TEST_F(VariantTest, VarAsTypeTable) {
  FormatSettings().DecimalSeparator = u'.';
  struct Case { Variant from; TVarType code; Variant want; };
  // The table converts from and to texts, between integer widths, and to varError, varEmpty and
  // varNull. 65535.4 rounds down to 65535, which still fits a Word, and 2.5 goes to 2 by half to
  // even. Converting to varEmpty or varNull drops the value.
  const Case cases[] = {
      {Variant::FromUString(u"42"), varInteger, Variant::FromInteger(42)},
      {Variant::FromInteger(42), varUString, Variant::FromUString(u"42")},
      {Variant::FromInteger(42), varOleStr, Variant::FromOleStr(u"42")},
      {Variant::FromInt64(5), varString, Variant::FromString("5")},
      {Variant::FromInteger(255), varByte, Variant::FromByte(255)},
      {Variant::FromInteger(-128), varShortInt, Variant::FromShortInt(-128)},
      {Variant::FromDouble(65535.4), varWord, Variant::FromWord(65535)},
      {Variant::FromDouble(2.5), varInt64, Variant::FromInt64(2)},
      {Variant::FromInteger(3), varInt64, Variant::FromInt64(3)},
      {Variant::FromInt64(3), varInteger, Variant::FromInteger(3)},
      {Variant::FromUString(u"1.25"), varCurrency, Variant::FromCurrency(Currency::FromRaw(12500))},
      {Variant::FromUString(u"0.1"), varSingle, Variant::FromSingle(0.1f)},
      {Variant::FromUString(u"false"), varBoolean, Variant::FromBoolean(false)},
      {Variant::FromUString(u"18446744073709551615"), varUInt64, Variant::FromUInt64(UINT64_MAX)},
      {Variant::FromInteger(7), varError, Variant::FromError(7)},
      {Variant::FromInteger(7), varEmpty, Variant()},
      {Variant::FromInteger(7), varNull, Variant::Null()},
      {Variant::Null(), varNull, Variant::Null()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VarAsType(c.from, c.code), c.want) << ToUtf8(VarTypeAsText(c.from.VarType())) << " -> " << c.code;

  struct Bad { Variant from; TVarType code; };
  // 256 is too big for a byte, -1 does not fit a LongWord, 32768 is too big for a Smallint and 300
  // for a ShortInt. 1e39 is above float's largest finite value of about 3.4e38, and 1e15 is
  // outside the currency range.
  const Bad overflows[] = {
      {Variant::FromInteger(256), varByte},
      {Variant::FromInteger(-1), varLongWord},
      {Variant::FromInteger(32768), varSmallint},
      {Variant::FromUString(u"300"), varShortInt},
      {Variant::FromDouble(1e39), varSingle},
      {Variant::FromDouble(1e15), varCurrency},
  };
  for (const auto& c : overflows) EXPECT_THROW(VarAsType(c.from, c.code), EVariantOverflowError) << c.code;
  EXPECT_EQ(MessageOf<EVariantOverflowError>([] { VarAsType(Variant::FromInteger(256), varByte); }),
            u"Overflow while converting variant of type (Integer) into type (Byte)");
  // Codes that no value converts to raise a cast error. So does a text that does not read as a
  // number, even when the target is a narrow integer.
  const Bad casts[] = {
      {Variant::FromInteger(1), varDispatch}, {Variant::FromInteger(1), varUnknown},
      {Variant::FromInteger(1), varVariant},  {Variant::FromInteger(1), varAny},
      {Variant::FromInteger(1), varArray | varInteger},
      {Variant::FromUString(u"x"), varByte},
  };
  for (const auto& c : casts) EXPECT_THROW(VarAsType(c.from, c.code), EVariantTypeCastError) << c.code;
}

TEST_F(VariantTest, OneDimensionalArrays) {
  // Bounds 1 to 3 give three elements, so indices 0 and 4 lie outside them.
  Variant a = VarArrayCreate(1, 3, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayGet(a, 2), Variant::FromInteger(0));  // elements start as zero

  // VarAsType converts the text "7" to the Integer element type before it is stored.
  VarArrayPut(a, Variant::FromUString(u"7"), 2);  // converted to the element type
  EXPECT_EQ(VarArrayGet(a, 2), Variant::FromInteger(7));
  // A value that does not convert leaves the element as it was.
  EXPECT_THROW(VarArrayPut(a, Variant::FromUString(u"x"), 2), EVariantTypeCastError);
  EXPECT_EQ(VarArrayGet(a, 2), Variant::FromInteger(7));

  // The copy shares the elements until a VarArrayPut on a changes them; afterwards the copy must
  // still read 7.
  const Variant copy = a;  // copies are independent
  VarArrayPut(a, Variant::FromInteger(9), 2);
  EXPECT_EQ(VarArrayGet(copy, 2), Variant::FromInteger(7));
  EXPECT_EQ(VarArrayGet(a, 2), Variant::FromInteger(9));
  EXPECT_NE(a, copy);
  // Writing the old value back makes the two equal again, since equality compares elements, not
  // storage.
  VarArrayPut(a, Variant::FromInteger(7), 2);
  EXPECT_EQ(a, copy);  // equal element by element

  EXPECT_THROW(VarArrayGet(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, 4), EVariantBadIndexError);
  // The most negative index is rejected like any other index outside the bounds.
  EXPECT_THROW(VarArrayPut(a, Variant::FromInteger(1), INT32_MIN), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 2), EVariantBadIndexError);
  // An array's type name is "Array " followed by the element type's name.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { a.ToString(); }),
            u"Could not convert variant of type (Array Integer) into type (UnicodeString)");
  EXPECT_THROW(a.ToInteger(), EVariantTypeCastError);

  // Arrays of variants keep each element's own type, arrays included.
  Variant v = VarArrayCreate(0, 1, varVariant);
  EXPECT_EQ(VarArrayGet(v, 0), Variant());
  VarArrayPut(v, Variant::FromUString(u"s"), 0);
  // The stored value is v as it stands before the put, with element 1 still Empty. The stored copy
  // does not see the change, so the nested array's element 1 reads as Empty below.
  VarArrayPut(v, v, 1);  // the array as it was, not a cycle
  EXPECT_EQ(VarArrayGet(v, 0), Variant::FromUString(u"s"));
  EXPECT_EQ(VarArrayGet(VarArrayGet(v, 1), 0), Variant::FromUString(u"s"));
  EXPECT_EQ(VarArrayGet(VarArrayGet(v, 1), 1), Variant());

  // High may be Low - 1 for an empty dimension, and every index is then out of range. One step
  // lower, with High = Low - 2, creation raises.
  const Variant bytes = VarArrayCreate(0, -1, varByte);  // no elements
  EXPECT_EQ(VarArrayHighBound(bytes, 1), -1);
  EXPECT_THROW(VarArrayGet(bytes, 0), EVariantBadIndexError);

  EXPECT_THROW(VarArrayCreate(0, -2, varByte), EVariantArrayCreateError);
  // The system and 8-bit text types and Null are not allowed as element types.
  EXPECT_THROW(VarArrayCreate(0, 1, varUString), EVariantBadVarTypeError);
  EXPECT_THROW(VarArrayCreate(0, 1, varString), EVariantBadVarTypeError);
  EXPECT_THROW(VarArrayCreate(0, 1, varNull), EVariantBadVarTypeError);
  // A value that is no array answers 0 dimensions, but any access to its indices or bounds raises
  // EVariantNotAnArrayError.
  EXPECT_EQ(VarArrayDimCount(Variant::FromInteger(1)), 0);
  EXPECT_THROW(VarArrayGet(Variant::FromInteger(1), 0), EVariantNotAnArrayError);
  EXPECT_THROW(VarArrayHighBound(Variant(), 1), EVariantNotAnArrayError);
}

TEST_F(VariantTest, ArraysOfSeveralDimensions) {
  // Bounds come in Low/High pairs per dimension, 0..2 and 1..4, so the array has 3 x 4 = 12
  // elements.
  Variant a = VarArrayCreate({0, 2, 1, 4}, varInteger);  // 3 x 4
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 4);
  // Dimensions are numbered from 1 to VarArrayDimCount, so both 0 and 3 raise.
  EXPECT_THROW(VarArrayHighBound(a, 3), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 0), EVariantBadIndexError);

  VarArrayPut(a, Variant::FromInteger(5), {2, 1});
  // Storing two values and reading both back checks that different index pairs do not land on the
  // same element.
  VarArrayPut(a, Variant::FromInteger(6), {0, 2});  // the neighbour in storage order
  EXPECT_EQ(VarArrayGet(a, {2, 1}), Variant::FromInteger(5));
  EXPECT_EQ(VarArrayGet(a, {0, 2}), Variant::FromInteger(6));
  EXPECT_EQ(VarArrayGet(a, {1, 1}), Variant::FromInteger(0));
  // One index per dimension, each within its own bounds.
  EXPECT_THROW(VarArrayGet(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {3, 1}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {0, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {0, 1, 1}), EVariantBadIndexError);

  // Same elements, other shape: not equal.
  EXPECT_NE(VarArrayCreate({0, 5}, varInteger), VarArrayCreate({0, 2, 0, 1}, varInteger));
  // An empty bounds list, an odd count of bounds and a dimension with High two below Low are all
  // rejected.
  EXPECT_THROW(VarArrayCreate(std::vector<int32_t>{}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1, 2}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1, 0, -2}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varUString), EVariantBadVarTypeError);
  // More elements in all than an index can count, though each dimension fits.
  EXPECT_THROW(VarArrayCreate({0, 65535, 0, 65535}, varByte), EVariantArrayCreateError);
}

TEST_F(VariantTest, ByteArraysShareTheirBytes) {
  // The explicit length 3 keeps the leading zero byte, where the literal alone would end the
  // string.
  ByteBuffer bytes(std::string("\x00\x7F\xFF", 3));
  // FromByteArray indexes from 0, so three bytes give the bounds 0 to 2.
  Variant a = Variant::FromByteArray(bytes);
  EXPECT_EQ(a.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarArrayGet(a, 2), Variant::FromByte(255));

  // The same as an array made element by element.
  Variant b = VarArrayCreate(0, 2, varByte);
  VarArrayPut(b, Variant::FromInteger(127), 1);
  VarArrayPut(b, Variant::FromInteger(255), 2);
  EXPECT_EQ(a, b);

  // Changing an element leaves the buffer and the other copies alone.
  const Variant copy = a;
  // The write goes to a's own elements; the copy and the original buffer keep 0.
  VarArrayPut(a, Variant::FromInteger(1), 0);
  EXPECT_EQ(VarArrayGet(a, 0), Variant::FromByte(1));
  EXPECT_EQ(VarArrayGet(copy, 0), Variant::FromByte(0));
  EXPECT_EQ(bytes.View(), std::string_view("\x00\x7F\xFF", 3));
  // Puts convert with VarAsType to the byte type, so 256 overflows.
  EXPECT_THROW(VarArrayPut(a, Variant::FromInteger(256), 0), EVariantOverflowError);

  // An empty buffer gives High = -1 and equals an array created with no elements.
  const Variant empty = Variant::FromByteArray(ByteBuffer());
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  EXPECT_EQ(empty, VarArrayCreate(0, -1, varByte));
}

TEST_F(VariantTest, ReferencesConvertAsTheirTarget) {
  Variant target = Variant::FromDouble(2.5);
  // ref holds target's address and refRef holds ref's, so conversions follow two links.
  const Variant ref = Variant::FromVariantRef(target);
  const Variant refRef = Variant::FromVariantRef(ref);
  // 16396 is varByRef | varVariant, that is 0x4000 | 0x000C.
  EXPECT_EQ(ref.VarType(), 16396);
  EXPECT_TRUE(ref.IsVariantRef());
  EXPECT_FALSE(ref.IsEmpty());
  EXPECT_EQ(VarTypeAsText(ref.VarType()), u"ByRef Variant");
  // 2.5, read through both links, rounds half to even to 2.
  EXPECT_EQ(refRef.ToInteger(), 2);
  EXPECT_EQ(refRef.ToDouble(), 2.5);
  EXPECT_EQ(VarToStr(refRef), u"2.5");
  EXPECT_EQ(VarAsType(refRef, varUString), Variant::FromUString(u"2.5"));
  // VarDeref returns the target object itself, not a copy of it.
  EXPECT_EQ(&VarDeref(refRef), &target);

  // The references see the new value: Null now gives "" from VarToStr and raises for ToInteger.
  target = Variant::Null();  // read as the target is now
  EXPECT_EQ(VarToStr(refRef), u"");
  EXPECT_THROW(refRef.ToInteger(), EVariantTypeCastError);

  // The same target makes equal references.
  EXPECT_EQ(ref, Variant::FromVariantRef(target));
  EXPECT_NE(ref, Variant::FromVariantRef(ref));

  // A reference that leads back to itself raises instead of looping.
  Variant loop;
  loop = Variant::FromVariantRef(loop);
  EXPECT_THROW(VarToStr(loop), EVariantError);
  EXPECT_THROW(loop.ToInteger(), EVariantError);
}

TEST_F(VariantTest, OpaqueReferencesConvertToNothing) {
  int object = 0;
  // Both opaque kinds give back the same pointer unchanged, yet neither supports any conversion.
  for (const Variant& v : {Variant::FromDispatch(&object), Variant::FromUnknown(&object)}) {
    EXPECT_EQ(v.OpaqueRef(), &object);
    EXPECT_THROW(v.ToInteger(), EVariantTypeCastError);
    EXPECT_THROW(v.ToDouble(), EVariantTypeCastError);
    EXPECT_THROW(VarToStr(v), EVariantTypeCastError);
  }
  EXPECT_EQ(Variant::FromDispatch(&object).VarType(), varDispatch);
  EXPECT_EQ(Variant::FromUnknown(&object).VarType(), varUnknown);
  // The same pointer under different codes is unequal, as for any two values whose type codes
  // differ.
  EXPECT_NE(Variant::FromDispatch(&object), Variant::FromUnknown(&object));
  // Any value that is not one of the two opaque kinds answers nullptr.
  EXPECT_EQ(Variant::FromInteger(1).OpaqueRef(), nullptr);
}

}  // namespace
