#include "export/kxLoadFailure.h"

namespace kxExport {
namespace {

// The library's constructor runs before the dynamic initialisers of the
// other objects linked into it, so the text is built on first use: a
// namespace-scope text would be initialised after the failure was recorded,
// wiping it.
UnicodeString& LoadFailureText() {
  static UnicodeString text;
  return text;
}

}  // namespace

const UnicodeString& LoadFailure() { return LoadFailureText(); }

void SetLoadFailure(const UnicodeString& Text) { LoadFailureText() = Text; }

void ClearLoadFailureForTesting() { LoadFailureText().clear(); }

}  // namespace kxExport
