#include "platform/db/LikePattern.h"

#include "platform/rtl/NumberText.h"

namespace kx::platform::db {

UnicodeString LikePatternFault(std::u16string_view Pattern) {
  const size_t at = Pattern.find(u'\0');
  if (at == std::u16string_view::npos) return {};
  return u"U+0000 at offset " + UIntToStr(at) + u", which a LIKE pattern does not hold";
}

LikeClause LikePattern(Engine E, std::u16string_view Pattern) {
  const UnicodeString fault = LikePatternFault(Pattern);
  if (!fault.empty()) throw EDatabaseError(u"the pattern holds " + fault);
  // None of these is special in a pattern or in an SQL string literal on any
  // engine (a backslash would be, in MariaDB's literals).
  constexpr std::u16string_view candidates = u"!#$&~=@|;";
  char16_t escape = candidates.front();
  for (const char16_t c : candidates)
    if (Pattern.find(c) == std::u16string_view::npos) {
      escape = c;
      break;
    }
  const bool escapeSets = E == Engine::MSSQL || E == Engine::Unknown;
  LikeClause like;
  like.Escape = UnicodeString(u" ESCAPE '") + escape + u"'";
  like.Pattern.reserve(Pattern.size());
  for (const char16_t c : Pattern) {
    if (c == escape || (escapeSets && c == u'[')) like.Pattern += escape;
    like.Pattern += c;
  }
  return like;
}

}  // namespace kx::platform::db
