// platform/db/odbc/LongValue.h — a text or binary field that an ODBC driver
// gives in pieces through SQLGetData (internal to the ODBC back end).
//
// A field comes whole or the read fails; it is never cut. The first call
// asks for the field's size alone (no room): a driver copies the whole
// value into memory of its own on the first call that reads any of it
// (psqlODBC a text's UTF-16 form, 2 bytes a character, without checking
// that it got that memory: it ends the process when it did not). So room
// for that copy is tried, taken and given back, just before the driver
// makes it; a field that finds none fails as out of memory, the driver
// asked for its size alone. Then comes a first piece of 8 KiB, and the
// rest in one more piece of the size the driver says is left (it holds the
// value by then); a driver that does not tell sizes gives the field in
// pieces twice as large each (small pieces would make a driver that
// converts all that is left on each call quadratic).
//
// After a piece that said more follows, a piece that answers NULL or no
// data, or a size smaller than announced, fails the read ("a field cannot
// be read: NAME ended after N of its M bytes"), as does a driver's failure
// (its diagnostic; out of memory, SQLSTATE HY001, as EOutOfMemory).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/db/Connection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Text.h"

namespace kx::platform::db {

namespace long_value {

// Room for what the driver allocates beside its copy of a large field (from
// kLarge bytes on; a smaller one is tried for its own size alone, which the
// heap has at hand: a mebibyte more would be mapped and unmapped for each).
constexpr size_t kSlack = size_t{1} << 20;
constexpr size_t kLarge = size_t{1} << 20;

// Whether Bytes more could be had now: taken and given back at once.
inline bool HasRoom(size_t Bytes) {
  void* p = std::malloc(Bytes);
  if (p == nullptr) return false;
  __asm__ __volatile__("" : : "r"(p) : "memory");  // kept: the pair is not dropped as unused
  std::free(p);
  return true;
}

[[noreturn]] inline void Cut(const UnicodeString& Name, const char16_t* How, size_t Have, size_t Announced) {
  throw EDatabaseError(u"a field cannot be read: " + Name + u" " + How + u" after " + UIntToStr(Have) +
                       (Announced > 0 ? u" of its " + UIntToStr(Announced) : UnicodeString()) + u" bytes");
}

}  // namespace long_value

// Reads one field of the current row into Out: UTF-16 (SQL_C_WCHAR) into a
// UnicodeString, bytes (SQL_C_BINARY) into a std::string. False for NULL.
// Get(Buffer, Length, Indicator) is SQLGetData on the field with that C
// type; Failed(Rc) raises for a call that failed (EDatabaseError with the
// driver's diagnostic). Name names the field in error texts.
template <class Buffer, class GetData, class RaiseFailure>
bool ReadLongValue(Buffer& Out, const UnicodeString& Name, GetData&& Get, RaiseFailure&& Failed) {
  using namespace long_value;
  constexpr size_t unit = sizeof(typename Buffer::value_type);
  constexpr size_t terminator = unit == 2 ? 2 : 0;  // a text ends with a zero unit
  size_t have = 0;                                   // bytes read
  size_t announced = 0;                              // the field's size as the driver said it; 0: unknown
  SQLLEN indicator = 0;
  // A driver's call, a failure raised as the field's.
  auto call = [&](void* Into, size_t Length) {
    const SQLRETURN rc = Get(Into, static_cast<SQLLEN>(Length), &indicator);
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return rc;
    try {
      Failed(rc);
    } catch (const EDatabaseError& e) {
      if (e.SqlState != u"HY001") throw;
      throw EOutOfMemory(u"Out of memory: the field " + Name + u" cannot be read (" + e.Message + u")");
    }
    throw EDatabaseError(u"a field cannot be read: " + Name);
  };
  auto noMemory = [&]() -> EOutOfMemory {
    return EOutOfMemory(u"Out of memory: the field " + Name +
                        (announced > 0 ? u" of " + UIntToStr(announced) + u" bytes" : UnicodeString()) +
                        u" cannot be read");
  };
  auto grow = [&](size_t Bytes) {
    try {
      Out.resize((Bytes + unit - 1) / unit);
    } catch (const std::bad_alloc&) {
      throw noMemory();
    } catch (const std::length_error&) {
      throw noMemory();
    }
  };

  char none[2];
  SQLRETURN rc = call(none, 0);
  if (rc == SQL_NO_DATA || indicator == 0) {
    Out.clear();
    return true;
  }
  if (indicator == SQL_NULL_DATA) return false;
  // A first piece of 8 KiB at most (just the field when it is shorter): the
  // driver makes its copy, and the field's own buffer for the rest comes
  // after it.
  size_t piece = 8192;
  if (indicator != SQL_NO_TOTAL) {
    announced = static_cast<size_t>(indicator);
    if (!HasRoom(announced + terminator + (announced >= kLarge ? kSlack : 0))) throw noMemory();
    if (announced + terminator < piece) piece = announced + terminator;
  }
  for (;;) {
    grow(have + piece);
    rc = call(reinterpret_cast<char*>(Out.data()) + have, piece);
    if (rc == SQL_NO_DATA) Cut(Name, u"ended", have, announced);
    if (indicator == SQL_NULL_DATA) Cut(Name, u"turned NULL", have, announced);
    const size_t room = piece - terminator;
    const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room);
    if (indicator != SQL_NO_TOTAL) {
      const size_t end = have + static_cast<size_t>(indicator);
      if (end < announced) Cut(Name, u"ended", end, announced);
      announced = end;
    }
    if (!more) {
      Out.resize((have + static_cast<size_t>(indicator)) / unit);
      // A short field of a driver that does not tell sizes keeps no 8 KiB
      // piece for good.
      if (Out.size() * unit < kLarge && Out.capacity() > Out.size() + 64) Out.shrink_to_fit();
      return true;
    }
    have += room;
    piece = indicator == SQL_NO_TOTAL ? 2 * piece : static_cast<size_t>(indicator) - room + terminator;
  }
}

}  // namespace kx::platform::db
