// What a module raises comes out of it as a value and is raised again on the
// caller's side, as the class the caller handles.
#include "platform/os/Modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/db/Connection.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/AddressSpaceLimit.h"

namespace {

namespace db = kx::platform::db;

TEST(ModuleFailure, RaisedAgainAsTheCallersClass) {
  const struct {
    const char* what;
    std::function<void()> raise;
    const char* caught;  // the class the caller catches it as
    std::u16string text, className;
  } cases[] = {
      {"a database error", [] { throw EDatabaseError(u"gone", db::ErrorKind::ConnectionLost, u"08S01", 7); },
       "EDatabaseError", u"gone", u"EDatabaseError"},
      {"a full memory", [] { throw std::bad_alloc(); }, "bad_alloc", u"Out of memory", u"EOutOfMemory"},
      {"a full memory that says what", [] { throw EOutOfMemory(u"Out of memory: the field V cannot be read"); },
       "bad_alloc", u"Out of memory: the field V cannot be read", u"EOutOfMemory"},
      {"any other", [] { throw EConvertError(u"no number"); }, "Exception", u"no number", u"EConvertError"},
      {"a standard one", [] { throw std::runtime_error("broken"); }, "Exception", u"broken", u"Exception"},
  };
  for (const auto& c : cases) {
    kx::platform::ModuleFailure failure;
    kx::platform::IntoModuleFailure(failure, c.raise);
    ASSERT_TRUE(failure.Failed) << c.what;
    try {
      kx::platform::RaiseModuleFailure(failure);
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(c.caught, "EDatabaseError") << c.what;
      EXPECT_EQ(e.Kind, db::ErrorKind::ConnectionLost) << c.what;
      EXPECT_EQ(e.SqlState, u"08S01") << c.what;
      EXPECT_EQ(e.NativeError, 7) << c.what;
    } catch (const Exception&) {
      EXPECT_STREQ(c.caught, "Exception") << c.what;
    } catch (const std::bad_alloc&) {
      EXPECT_STREQ(c.caught, "bad_alloc") << c.what;
    }
    try {
      kx::platform::RaiseModuleFailure(failure);
    } catch (...) {
      EXPECT_EQ(CurrentExceptionText(), c.text) << c.what;
      EXPECT_EQ(CurrentExceptionClassName(), c.className) << c.what;
    }
  }
}

// The sanitizers' allocator reports a full memory instead of answering none:
// the plain build alone runs this.
#if !defined(__SANITIZE_ADDRESS__)
// A failure whose class and text the memory cannot hold any more is raised
// again as a full memory, never as a failure without a name or a text.
TEST(ModuleFailure, CapturedInAFullMemory) {
  const std::string r = kx::testing::InChild([] {
    kx::testing::LimitAddressSpace(0);
    // Every block the heap still gives, of every size down to the smallest,
    // each holding the one before.
    void* held = nullptr;
    for (size_t size = size_t{1} << 20; size >= sizeof(void*); size = size > 1024 ? size / 2 : size - 8) {
      while (void* block = std::malloc(size)) {
        *static_cast<void**>(block) = held;
        held = block;
      }
    }
    kx::platform::ModuleFailure failure;
    kx::platform::IntoModuleFailure(failure, [] { throw std::bad_alloc(); });
    while (held != nullptr) {
      void* next = *static_cast<void**>(held);
      std::free(held);
      held = next;
    }
    if (!failure.Failed) return std::string("no failure");
    try {
      kx::platform::RaiseModuleFailure(failure);
    } catch (const std::bad_alloc&) {
      return "bad_alloc: " + ToUtf8(CurrentExceptionText());
    } catch (...) {
      return "\"" + ToUtf8(CurrentExceptionClassName()) + "\": \"" + ToUtf8(CurrentExceptionText()) + "\"";
    }
    return std::string("nothing raised");
  });
  EXPECT_EQ(r, "bad_alloc: Out of memory");
}
#endif

}  // namespace
