// platform/db/LikePattern.h — LIKE patterns that match the same rows on
// every engine.
//
// Engines differ in what a LIKE pattern holds besides its wildcards: on
// PostgreSQL and MariaDB a backslash escapes the character after it (also
// where MariaDB's sql_mode says NO_BACKSLASH_ESCAPES), on SQLite it is a
// plain character, and on SQL Server "[" opens a set of characters. A
// pattern made by LikePattern and compared with the escape clause it comes
// with has one meaning everywhere: "%" stands for any run of characters,
// "_" for one character, every other character for itself. Upper and lower
// case follow the engine's comparison, as for any LIKE.
//   const LikeClause like = LikePattern(Engine::PostgreSQL, u"C:\\out\\%");
//   u"WHERE KEYNAME LIKE :NAME" + like.Escape, NAME = like.Pattern
//   matches "C:\out\a.xml", never "C:out%".
#pragma once

#include <string_view>

#include "platform/db/Connection.h"
#include "platform/rtl/Text.h"

namespace kx::platform::db {

struct LikeClause {
  UnicodeString Pattern;  // bound as the LIKE's parameter
  UnicodeString Escape;   // written right behind it: " ESCAPE '!'"
};

// Why Pattern cannot be compared with LIKE the same way on every engine,
// from its first such unit; empty when it can. SQLite ends a pattern at
// U+0000 (a pattern "a" U+0000 "b%" matches every name starting with "a"),
// so such a pattern is refused everywhere:
//   LikePatternFault(u"a\0b") == u"U+0000 at offset 1, which a LIKE pattern does not hold"
UnicodeString LikePatternFault(std::u16string_view Pattern);

// Pattern ready for a LIKE on Engine: "%" and "_" stay wildcards, every
// other character stands for itself. The escape character is the first of
// "!#$&~=@|;" that Pattern does not hold, so that a pattern is no longer
// than it was (SQLite refuses one beyond 50,000 bytes); only where Pattern
// holds them all are "!" doubled. "[" is escaped where the engine may be
// SQL Server.
//   LikePattern(Engine::SQLite, u"a!b\\_%[x]") == {u"a!b\\_%[x]", u" ESCAPE '#'"}
//   LikePattern(Engine::MSSQL, u"a[x]") == {u"a![x]", u" ESCAPE '!'"}
// A pattern that LikePatternFault refuses raises EDatabaseError.
LikeClause LikePattern(Engine E, std::u16string_view Pattern);

}  // namespace kx::platform::db
