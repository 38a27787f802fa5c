/*
 * Checks that a thrown exception keeps its class name and message, and that a derived class
 * answers its own name through a base reference. It also checks that Guarded and the
 * CurrentException* functions turn each kind of thrown value into the expected text and class
 * name.
 */
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "platform/rtl/LockedText.h"

namespace {

TEST(Exceptions, ClassNameAndMessageTravelWithTheException) {
  try {
    throw EConvertError(u"'x\u00E9' is not a valid integer value");
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"EConvertError");
    EXPECT_EQ(e.Message, u"'x\u00E9' is not a valid integer value");
    // what() answers the Message in UTF-8, where U+00E9 takes two bytes.
    EXPECT_STREQ(e.what(), "'x\xC3\xA9' is not a valid integer value");
  }
}

TEST(Exceptions, OsErrorKeepsTheErrorNumber) {
  const EOSError e(u"open failed", 2);
  EXPECT_EQ(e.ClassName(), u"EOSError");
  EXPECT_EQ(e.ErrorCode, 2);
  const EFOpenError f("cannot open file");
  const EStreamError& base = f;
  // ClassName() is virtual, so the base reference still answers the most derived name.
  EXPECT_EQ(base.ClassName(), u"EFOpenError");
}

// Whatever an operation raises becomes a text (and a class name for the
// error texts that print one), and Guarded's failure answer.
TEST(Exceptions, GuardedTurnsWhatAnOperationRaisesIntoItsMessage) {
  const struct {
    const char* what;
    std::function<int()> operation;
    std::u16string text, className;
  } cases[] = {
      {"Exception", [] () -> int { throw EConvertError(u"'x' is not a valid integer value"); },
       u"'x' is not a valid integer value", u"EConvertError"},
      {"no memory", [] () -> int { throw std::bad_alloc(); }, u"Out of memory", u"EOutOfMemory"},
      {"no memory for something named", [] () -> int { throw EOutOfMemory(u"Out of memory: the field V cannot be read"); },
       u"Out of memory: the field V cannot be read", u"EOutOfMemory"},
      {"standard", [] () -> int { throw std::runtime_error("call-back failed"); }, u"call-back failed",
       u"Exception"},
      {"anything", [] () -> int { throw 7; }, u"unknown error", u"Exception"},
  };
  for (const auto& c : cases) {
    UnicodeString message = u"before";
    // The failure answer -1 comes back and the message "before" is overwritten.
    EXPECT_EQ(Guarded(message, -1, c.operation), -1) << c.what;
    EXPECT_EQ(message, c.text) << c.what;
    try {
      // Rethrowing inside a catch gives CurrentExceptionClassName an exception being handled to
      // inspect.
      c.operation();
    } catch (...) {
      EXPECT_EQ(CurrentExceptionClassName(), c.className) << c.what;
    }
  }
  // An answer passes through and leaves the message alone; a locked text
  // takes the failure as well.
  UnicodeString message = u"before";
  // A normal answer passes through and the message is left alone.
  EXPECT_EQ(Guarded(message, -1, [] { return 5; }), 5);
  EXPECT_EQ(message, u"before");
  LockedText locked;
  // Guarded accepts any message type that a UnicodeString can be assigned to, here a LockedText.
  EXPECT_FALSE(Guarded(locked, false, []() -> bool { throw Exception(u"no"); }));
  EXPECT_EQ(locked.Get(), u"no");
}

}  // namespace
