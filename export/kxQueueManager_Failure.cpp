#include "export/kxQueueManager_Failure.h"

#include "platform/rtl/Exceptions.h"

namespace kxQueueManager {

void SetFailureMessage(const char16_t* Context, UnicodeString& Message) noexcept {
  try {
    Message = Context + CurrentExceptionText() + u")";
  } catch (...) {  // no memory even for the text
    Message.clear();
  }
}

}  // namespace kxQueueManager
