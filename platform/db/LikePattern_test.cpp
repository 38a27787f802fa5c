// LIKE patterns with one meaning on every engine: what is escaped, and what
// is refused (the rows they match on each engine: Database_test).
#include "platform/db/LikePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/db/Connection.h"

namespace {

namespace db = kx::platform::db;

TEST(LikePattern, EscapesWhatMustStayLiteral) {
  struct Case { std::u16string Pattern, Want; };
  const Case cases[] = {
      {u"", u""},
      {u"abc", u"abc"},
      {u"a%b_c", u"a%b_c"},            // the wildcards stay
      {u"C:\\out\\", u"C:\\out\\"},    // a backslash needs nothing
      {u"!", u"!!"},
      {u"a!!b", u"a!!!!b"},
      {u"[a-z]", u"![a-z]"},           // no set of characters
      {u"*?^]", u"*?^]"},
      {u"\U0001F600\xD800!", u"\U0001F600\xD800!!"},  // units pass as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::LikePattern(c.Pattern), c.Want) << ToUtf8(c.Pattern);
    EXPECT_EQ(db::LikePatternFault(c.Pattern), u"") << ToUtf8(c.Pattern);
  }
  for (const auto& [pattern, at] : {std::pair{std::u16string(u"\0", 1), 0}, {std::u16string(u"ab\0c\0", 5), 2}}) {
    const UnicodeString fault =
        u"U+0000 at offset " + ToUtf16(std::to_string(at)) + u", which a LIKE pattern does not hold";
    EXPECT_EQ(db::LikePatternFault(pattern), fault);
    try {
      db::LikePattern(pattern);
      ADD_FAILURE() << "no refusal at " << at;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, u"the pattern holds " + fault);
    }
  }
}

}  // namespace
