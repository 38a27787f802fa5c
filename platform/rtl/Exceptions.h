// platform/rtl/Exceptions.h — the exception classes of the platform.
//
// Every exception of the system derives from Exception. Its Message is UTF-16;
// ClassName() answers the class's own name, because error texts that reach the
// host print it ("create document exception (EConvertError - ...)"). what()
// answers the Message in UTF-8. No exception ever crosses the C boundary.
//
// A new class is declared with KX_DECLARE_EXCEPTION(Name, Base); it inherits
// the constructors and answers Name from ClassName().
//
// Objects that report a failure by a false answer and their Message, rather
// than by raising, run each operation through Guarded (below), which turns
// whatever the operation raises into the Message.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "platform/rtl/Text.h"

class Exception : public std::exception {
 public:
  explicit Exception(UnicodeString message) : Message(std::move(message)) {}
  explicit Exception(std::string_view utf8Message) : Message(ToUtf16(utf8Message)) {}
  explicit Exception(const char* utf8Message) : Message(ToUtf16(utf8Message)) {}
  ~Exception() override = default;

  virtual UnicodeString ClassName() const { return u"Exception"; }
  const char* what() const noexcept override;

  UnicodeString Message;

 private:
  mutable std::string what_;
};

#define KX_DECLARE_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    UnicodeString ClassName() const override { return u## #Name; }    \
  }

KX_DECLARE_EXCEPTION(EConvertError, Exception);
KX_DECLARE_EXCEPTION(EVariantError, Exception);
KX_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
KX_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
KX_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError);
KX_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);
KX_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
KX_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);
KX_DECLARE_EXCEPTION(EStringListError, Exception);
KX_DECLARE_EXCEPTION(EListError, Exception);  // generic lists and dictionaries
KX_DECLARE_EXCEPTION(EArgumentException, Exception);

// Streams and their files. ErrorCode is the errno value of the system call
// that failed (every failure of a file stream's open, read, write, seek or
// size carries one), 0 when the stream itself refused (a position out of
// range, a read-only stream).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
  EStreamError(UnicodeString message, int32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  EStreamError(std::string_view utf8Message, int32_t errorCode)
      : Exception(utf8Message), ErrorCode(errorCode) {}
  UnicodeString ClassName() const override { return u"EStreamError"; }

  int32_t ErrorCode = 0;
};
KX_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
KX_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
KX_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
KX_DECLARE_EXCEPTION(EReadError, EStreamError);
KX_DECLARE_EXCEPTION(EWriteError, EStreamError);
// zlib streams that cannot be made or read (compressed strings).
KX_DECLARE_EXCEPTION(EZCompressionError, Exception);
KX_DECLARE_EXCEPTION(EZDecompressionError, Exception);
// A resource that the module does not carry (platform/resources/).
KX_DECLARE_EXCEPTION(EResNotFound, Exception);
// The clipboard cannot be written (no desktop, or the desktop refused).
KX_DECLARE_EXCEPTION(EClipboardException, Exception);

// A failing operating-system call; ErrorCode is the errno value.
class EOSError : public Exception {
 public:
  EOSError(UnicodeString message, int32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  UnicodeString ClassName() const override { return u"EOSError"; }

  int32_t ErrorCode;
};

// A file that a text-file reader cannot open or read; ErrorCode is the errno
// value. The message is "I/O error " + the number + ": " + the system's text.
class EInOutError : public Exception {
 public:
  EInOutError(UnicodeString message, int32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  explicit EInOutError(int32_t errorCode);
  UnicodeString ClassName() const override { return u"EInOutError"; }

  int32_t ErrorCode;
};

// A full memory with a text that says what could not be had ("Out of
// memory: ..."). It is a std::bad_alloc, so that it counts as one wherever
// a full memory is handled; CurrentExceptionText answers its Message,
// CurrentExceptionClassName "EOutOfMemory" as for any std::bad_alloc.
class EOutOfMemory : public std::bad_alloc {
 public:
  explicit EOutOfMemory(UnicodeString message) : Message(std::move(message)) {}
  const char* what() const noexcept override;

  UnicodeString Message;

 private:
  mutable std::string what_;
};

// ---- Exceptions as messages ---------------------------------------------------

// The text of the exception being handled; call it inside a catch block. An
// Exception's or EOutOfMemory's Message, "Out of memory" for any other
// std::bad_alloc, what() of any other standard exception, "unknown error"
// for anything else.
UnicodeString CurrentExceptionText();
// The class name that goes with it: an Exception's ClassName(),
// "EOutOfMemory" for std::bad_alloc, "Exception" for anything else.
UnicodeString CurrentExceptionClassName();

// Runs Operation and answers what it answers; when it raises, Message takes
// the exception's text (CurrentExceptionText) and the answer is Failed.
//   bool TkxThing::Load(...) {
//     return Guarded(Message, false, [&] { ...; return true; });
//   }
template <class M, class R, class Op>
R Guarded(M& Message, R Failed, Op&& Operation) {
  try {
    return Operation();
  } catch (...) {
    Message = CurrentExceptionText();
  }
  return Failed;
}
