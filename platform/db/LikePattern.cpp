#include "platform/db/LikePattern.h"

#include "platform/db/Connection.h"
#include "platform/rtl/NumberText.h"

namespace kx::platform::db {

UnicodeString LikePatternFault(std::u16string_view Pattern) {
  const size_t at = Pattern.find(u'\0');
  if (at == std::u16string_view::npos) return {};
  return u"U+0000 at offset " + UIntToStr(at) + u", which a LIKE pattern does not hold";
}

UnicodeString LikePattern(std::u16string_view Pattern) {
  const UnicodeString fault = LikePatternFault(Pattern);
  if (!fault.empty()) throw EDatabaseError(u"the pattern holds " + fault);
  UnicodeString escaped;
  escaped.reserve(Pattern.size() + 8);
  for (const char16_t c : Pattern) {
    if (c == u'!' || c == u'[') escaped += u'!';
    escaped += c;
  }
  return escaped;
}

}  // namespace kx::platform::db
