#include "platform/rtl/Exceptions.h"

#include <new>
#include <string>

#include "platform/file/ErrorText.h"

const char* Exception::what() const noexcept {
  try {
    what_ = ToUtf8Strict(Message);
    return what_.c_str();
  } catch (...) {
    return "Exception";
  }
}

EInOutError::EInOutError(int32_t errorCode)
    : Exception(u"I/O error " + ToUtf16(std::to_string(errorCode)) + u": " +
                kx::platform::OSErrorMessage(errorCode)),
      ErrorCode(errorCode) {}

UnicodeString CurrentExceptionText() {
  try {
    throw;
  } catch (const Exception& e) {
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
    throw;
  } catch (const Exception& e) {
    return e.ClassName();
  } catch (const std::bad_alloc&) {
    return u"EOutOfMemory";
  } catch (...) {
    return u"Exception";
  }
}
