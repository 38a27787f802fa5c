/*
 * Gives the exception classes their UTF-8 what() texts and EInOutError its message built from an
 * error number. It turns the exception being handled into a text or a class name by rethrowing it
 * into an ordered chain of handlers.
 */
#include "platform/rtl/Exceptions.h"

#include <new>
#include <string>

#include "platform/file/ErrorText.h"

namespace {
// Message in UTF-8, kept in Kept; Otherwise when it cannot be made.
const char* Utf8What(const UnicodeString& Message, std::string& Kept, const char* Otherwise) noexcept {
  // The conversion may throw, and what() is noexcept, so a failure answers the fixed fallback
  // text. The result lives in the exception's own mutable member, so the pointer stays valid as
  // long as the exception does.
  try {
    Kept = ToUtf8Strict(Message);
    return Kept.c_str();
  } catch (...) {
    return Otherwise;
  }
}
}  // namespace

const char* Exception::what() const noexcept { return Utf8What(Message, what_, "Exception"); }

const char* EOutOfMemory::what() const noexcept { return Utf8What(Message, what_, "Out of memory"); }

EInOutError::EInOutError(int32_t errorCode)
    : Exception(u"I/O error " + ToUtf16(std::to_string(errorCode)) + u": " +
                kx::platform::OSErrorMessage(errorCode)),
      ErrorCode(errorCode) {}

UnicodeString CurrentExceptionText() {
  try {
    // Must be called inside a catch block. EOutOfMemory is a std::bad_alloc, so its handler must
    // come before the bad_alloc one, or its Message would be lost.
    throw;
  } catch (const Exception& e) {
    return e.Message;
  } catch (const EOutOfMemory& e) {
    return e.Message;
  } catch (const std::bad_alloc&) {
    return u"Out of memory";
  } catch (const std::exception& e) {
    return ToUtf16(std::string_view(e.what()));
  } catch (...) {
    return u"unknown error";
  }
}

UnicodeString CurrentExceptionClassName() {
  try {
    // EOutOfMemory is not an Exception, so the bad_alloc branch names it.
    throw;
  } catch (const Exception& e) {
    return e.ClassName();
  } catch (const std::bad_alloc&) {
    return u"EOutOfMemory";
  } catch (...) {
    return u"Exception";
  }
}
