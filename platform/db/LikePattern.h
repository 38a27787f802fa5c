// platform/db/LikePattern.h — LIKE patterns that match the same rows on
// every engine.
//
// Engines differ in what a LIKE pattern holds besides its wildcards: on
// PostgreSQL and MariaDB a backslash escapes the character after it (also
// where MariaDB's sql_mode says NO_BACKSLASH_ESCAPES), on SQLite it is a
// plain character, and on SQL Server "[" opens a set of characters. A
// pattern made by LikePattern and compared with kLikeEscape behind it has
// one meaning everywhere: "%" stands for any run of characters, "_" for one
// character, every other character for itself. Upper and lower case follow
// the engine's comparison, as for any LIKE.
//   u"WHERE KEYNAME LIKE :NAME" + kLikeEscape, NAME = LikePattern(u"C:\\out\\%")
//   matches "C:\out\a.xml", never "C:out%".
#pragma once

#include <string_view>

#include "platform/rtl/Text.h"

namespace kx::platform::db {

// The escape clause that follows every LIKE whose pattern LikePattern made.
inline constexpr char16_t kLikeEscape[] = u" ESCAPE '!'";

// Why Pattern cannot be compared with LIKE the same way on every engine,
// from its first such unit; empty when it can. SQLite ends a pattern at
// U+0000 (a pattern "a" U+0000 "b%" matches every name starting with "a"),
// so such a pattern is refused everywhere:
//   LikePatternFault(u"a\0b") == u"U+0000 at offset 1, which a LIKE pattern does not hold"
UnicodeString LikePatternFault(std::u16string_view Pattern);

// Pattern ready for a LIKE with kLikeEscape: "%" and "_" stay wildcards,
// every "!" and "[" is escaped by a "!", everything else is as it is.
//   LikePattern(u"a!b\\_%[x]") == u"a!!b\\_%![x]"
// A pattern that LikePatternFault refuses raises EDatabaseError.
UnicodeString LikePattern(std::u16string_view Pattern);

}  // namespace kx::platform::db
