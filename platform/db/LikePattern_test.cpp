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
  struct Case { db::Engine E; std::u16string Pattern, Want, Escape; };
  const db::Engine sqlite = db::Engine::SQLite, mssql = db::Engine::MSSQL;
  const Case cases[] = {
      {sqlite, u"", u"", u"!"},
      {sqlite, u"abc", u"abc", u"!"},
      {sqlite, u"a%b_c", u"a%b_c", u"!"},            // the wildcards stay
      {sqlite, u"C:\\out\\", u"C:\\out\\", u"!"},  // a backslash needs nothing
      {sqlite, u"!", u"!", u"#"},                     // another escape, the pattern as it is
      {sqlite, u"a!!b#", u"a!!b#", u"$"},
      {sqlite, u"!#$&~=@|;", u"!!#$&~=@|;", u"!"},    // every candidate held: "!" doubled
      {sqlite, u"[a-z]", u"[a-z]", u"!"},
      {mssql, u"[a-z]", u"![a-z]", u"!"},             // no set of characters on SQL Server
      {db::Engine::Unknown, u"![", u"!#[", u"#"},
      {sqlite, u"*?^]", u"*?^]", u"!"},
      {sqlite, u"\U0001F600\xD800!", u"\U0001F600\xD800!", u"#"},  // units pass as they are
  };
  for (const Case& c : cases) {
    const db::LikeClause like = db::LikePattern(c.E, c.Pattern);
    EXPECT_EQ(like.Pattern, c.Want) << ToUtf8(c.Pattern);
    EXPECT_EQ(like.Escape, u" ESCAPE '" + c.Escape + u"'") << ToUtf8(c.Pattern);
    EXPECT_EQ(db::LikePatternFault(c.Pattern), u"") << ToUtf8(c.Pattern);
  }
  for (const auto& [pattern, at] : {std::pair{std::u16string(u"\0", 1), 0}, {std::u16string(u"ab\0c\0", 5), 2}}) {
    const UnicodeString fault =
        u"U+0000 at offset " + ToUtf16(std::to_string(at)) + u", which a LIKE pattern does not hold";
    EXPECT_EQ(db::LikePatternFault(pattern), fault);
    try {
      db::LikePattern(db::Engine::SQLite, pattern);
      ADD_FAILURE() << "no refusal at " << at;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, u"the pattern holds " + fault);
    }
  }
}

}  // namespace
