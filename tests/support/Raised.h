// tests/support/Raised.h — what a piece of code raised, as one text that a
// test compares whole.
#pragma once

#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

namespace kx::testing {

// Runs Body and answers the class name and message of the Exception it
// raised, or "nothing".
//   Raised([] { throw EConvertError(u"bad"); }) == "EConvertError: bad"
template <typename F>
std::string Raised(F&& Body) {
  try {
    Body();
  } catch (const Exception& e) {
    return ToUtf8(e.ClassName()) + ": " + ToUtf8(e.Message);
  }
  return "nothing";
}

}  // namespace kx::testing
