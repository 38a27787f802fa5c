// Reading a field in pieces, against a driver of the test's own that holds
// the value and answers SQLGetData as a driver does, or goes wrong at a call.
#include "platform/db/odbc/LongValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/Exceptions.h"

namespace {

namespace db = kx::platform::db;

// A driver's SQLGetData on one field of Value (its bytes). It copies what
// fits, ends a text with a zero unit, and says what is left (or SQL_NO_TOTAL
// when it does not tell). A call may go wrong as Fault says.
struct FakeField {
  enum Fault { kNone, kNullAt, kNoDataAt, kShortAt, kOutOfMemoryAt };
  FakeField(std::string V, bool Tells = true, Fault F = kNone, int Call = 0)
      : Value(std::move(V)), TellsSize(Tells), What(F), At(Call) {}
  std::string Value;
  bool Text = true;
  bool TellsSize;
  Fault What;
  int At;                       // the call (1 the first) that goes wrong
  SQLLEN Announce = -1;         // the size it announces instead of the true one (>= 0)
  std::vector<SQLLEN> Lengths;  // the room of each call
  size_t Offset = 0;

  SQLRETURN operator()(void* Buffer, SQLLEN Length, SQLLEN* Indicator) {
    Lengths.push_back(Length);
    const int call = static_cast<int>(Lengths.size());
    if (What != kNone && call == At) {
      if (What == kNullAt) {
        *Indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
      }
      if (What == kNoDataAt) return SQL_NO_DATA;
      if (What == kOutOfMemoryAt) return SQL_ERROR;
      if (What == kShortAt) Value.resize(Offset + (Value.size() - Offset) / 2);  // half of the rest is gone
    }
    if (Offset == Value.size() && Offset > 0) return SQL_NO_DATA;
    const size_t terminator = Text ? 2 : 0;
    const size_t left = Value.size() - Offset;
    const size_t room = Length > static_cast<SQLLEN>(terminator) ? static_cast<size_t>(Length) - terminator : 0;
    const size_t copied = std::min(left, room);
    std::memcpy(Buffer, Value.data() + Offset, copied);
    if (Length >= static_cast<SQLLEN>(terminator) && terminator > 0)
      std::memset(static_cast<char*>(Buffer) + copied, 0, terminator);
    *Indicator = !TellsSize && copied < left ? SQL_NO_TOTAL
                 : Announce >= 0 && Offset == 0 ? Announce
                                                : static_cast<SQLLEN>(left);
    Offset += copied;
    if (copied < left || (Length < static_cast<SQLLEN>(terminator) && left == 0)) return SQL_SUCCESS_WITH_INFO;
    return SQL_SUCCESS;
  }
};

// The bytes of a UTF-16 text.
std::string Bytes(const UnicodeString& Text) {
  return std::string(reinterpret_cast<const char*>(Text.data()), Text.size() * 2);
}

// A text of Units units: ASCII with a character beyond the BMP now and then.
UnicodeString LongText(size_t Units) {
  UnicodeString text;
  while (text.size() + 2 <= Units) text += text.size() % 1000 == 0 ? u"\U0001F600" : u"x";
  text.resize(Units, u'y');
  return text;
}

// A failed driver call raises what the connection raises for it: here, as
// for MariaDB's driver out of memory.
auto Raise() {
  return [](SQLRETURN) {
    throw EDatabaseError(u"[driver]Memory allocation error", db::ErrorKind::Other, u"HY001", 0);
  };
}

// What a read answered: "text" (and Out), "NULL", or the class and text of
// what it raised.
template <class Buffer>
std::string Answer(FakeField& Driver, Buffer& Out) {
  try {
    return db::ReadLongValue(Out, u"KEYVALUE", Driver, Raise()) ? "value" : "NULL";
  } catch (const EOutOfMemory& e) {
    return "EOutOfMemory: " + ToUtf8(e.Message);
  } catch (const EDatabaseError& e) {
    return "EDatabaseError: " + ToUtf8(e.Message);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(LongValue, AValueComesWholeOrTheReadFails) {
  const UnicodeString big = LongText(20000);  // 40,000 bytes: more than a first piece
  struct Case {
    const char* name;
    FakeField driver;
    std::string want;  // "value": the driver's value whole
  };
  const Case cases[] = {
      {"a short text", {Bytes(u"caf\u00E9 \U0001F600")}, "value"},
      {"an empty text", {""}, "value"},
      {"a long text", {Bytes(big)}, "value"},
      {"a long text of a driver that does not tell its size", {Bytes(big), false}, "value"},
      {"NULL", {"", true, FakeField::kNullAt, 1}, "NULL"},
      {"NULL after a piece that said more follows", {Bytes(big), false, FakeField::kNullAt, 3},
       "EDatabaseError: a field cannot be read: KEYVALUE turned NULL after 8190 bytes"},
      {"no data after a piece that said more follows", {Bytes(big), false, FakeField::kNoDataAt, 4},
       "EDatabaseError: a field cannot be read: KEYVALUE ended after 24572 bytes"},
      {"less than announced", {Bytes(big), true, FakeField::kShortAt, 2},
       "EDatabaseError: a field cannot be read: KEYVALUE ended after 20000 of its 40000 bytes"},
      {"the driver out of memory", {Bytes(big), true, FakeField::kOutOfMemoryAt, 2},
       "EOutOfMemory: Out of memory: the field KEYVALUE cannot be read ([driver]Memory allocation error)"},
  };
  for (const auto& c : cases) {
    FakeField driver = c.driver;
    UnicodeString out;
    EXPECT_EQ(Answer(driver, out), c.want) << c.name;
    if (c.want == "value") {
      EXPECT_TRUE(Bytes(out) == c.driver.Value) << c.name;
    }
  }
}

// A binary field: no terminator, the bytes as they are.
TEST(LongValue, BytesComeWhole) {
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  for (const bool tells : {true, false}) {
    FakeField driver(bytes, tells);
    driver.Text = false;
    std::string out;
    EXPECT_EQ(Answer(driver, out), "value") << tells;
    EXPECT_TRUE(out == bytes) << tells;
  }
}

// Room for the driver's copy of a field is had before the driver is asked
// for any of it: a driver copies the whole value on the first call that
// reads some (and one ends the process when that copy finds no memory). A
// field too large for the memory fails as out of memory, the driver asked
// for its size alone.
TEST(LongValue, TheSizeComesFirst) {
  FakeField driver(Bytes(LongText(20000)));
  UnicodeString out;
  EXPECT_EQ(Answer(driver, out), "value");
  EXPECT_EQ(driver.Lengths, (std::vector<SQLLEN>{0, 8192, 31812}));  // the size, a first piece, the rest
  // The sanitizers' allocator ends the process for an allocation of that
  // size instead of answering it with none.
#if !defined(__SANITIZE_ADDRESS__)
  FakeField huge(Bytes(u"x"));
  huge.Announce = SQLLEN{1} << 60;
  EXPECT_EQ(Answer(huge, out), "EOutOfMemory: Out of memory: the field KEYVALUE of 1152921504606846976 bytes cannot be read");
  EXPECT_EQ(huge.Lengths, (std::vector<SQLLEN>{0}));
#endif
}

}  // namespace
