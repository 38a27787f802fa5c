// export/kxLoadFailure.h — the text of a failed load: the plug-in's load list
// runner records it when a module's initialisation fails, and from then on
// kxBuildTest answers -1 and every command -1 with "unexpected process
// exception (" + the text + ")" (export/kxExport.h).
#pragma once

#include "platform/rtl/Text.h"

namespace kxExport {

// The text recorded by a failed initialisation; empty when loading succeeded.
const UnicodeString& LoadFailure();
// Records Text as the load's failure; an empty text records none.
void SetLoadFailure(const UnicodeString& Text);
void ClearLoadFailureForTesting();

}  // namespace kxExport
