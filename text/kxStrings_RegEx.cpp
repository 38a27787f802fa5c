/*
 * Implements the toolkit's regular-expression helpers on top of one filtered search. ForEachMatch
 * drops any match that is blank after trimming before the caller sees it. AllMatches records
 * matches as offsets and lengths into the searched text, and AddAll then reserves list room once
 * and turns each span into an entry. The 8-bit overloads decode to UTF-16, search, and encode
 * matches back. GetFromRegularExpressionEx chains these: it collects matches, then cuts the prefix
 * and suffix patterns from every entry.
 */
#include "text/kxStrings_RegEx.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/LargeBuffer.h"
#include "platform/rtl/Trim.h"
#include "text/kxStrings_Edit.h"
#include "text/kxStrings_Lists.h"

namespace TkxStrings {
namespace {

// The caller still receives the untrimmed view; trimming only decides whether the match counts.
bool Counts(std::u16string_view Match) { return !TrimBlanks(Match).empty(); }

// Calls Found with every match of Pattern in Content that counts, in order,
// until it answers false. The view points into Content.
template <typename F>
void ForEachMatch(const UnicodeString& Pattern, const UnicodeString& Content, F&& Found) {
  // A match that does not count answers true, so the search goes on; only Found can stop it.
  detail::ForEachRegExMatch(Pattern, Content,
                            [&](std::u16string_view match) { return !Counts(match) || Found(match); });
}

// Where a match stands in its text: 0-based start and length (texts are
// searched only up to 2^31 units).
struct Span {
  // 32 bits are enough because texts are searched only up to 2^31 units.
  uint32_t start;
  uint32_t length;
};

// Every match of Pattern in Content that counts.
std::vector<Span> AllMatches(const UnicodeString& Pattern, const UnicodeString& Content) {
  std::vector<Span> matches;
  ForEachMatch(Pattern, Content, [&](std::u16string_view m) {
    // Capacity goes to 64 first, then doubles (64, 128, 256…), so a long run of matches
    // reallocates only a few times.
    if (matches.size() == matches.capacity())
      kx::platform::ReserveLarge(matches, std::max<size_t>(64, 2 * matches.size()));
    // The start is the distance from Content's first unit, which is valid because the view points
    // into Content.
    matches.push_back({static_cast<uint32_t>(m.data() - Content.data()), static_cast<uint32_t>(m.size())});
    return true;
  });
  return matches;
}

// Adds the matches to Results, making room for all of them at once.
template <typename List, typename Convert>
void AddAll(const UnicodeString& Content, const std::vector<Span>& Matches, List& Results,
            Convert&& AsEntry) {
  detail::MakeRoom(Results, Matches.size());
  const std::u16string_view content(Content);
  // The span is cut from the same text that was searched, so Content must be that string.
  for (const Span m : Matches) Results.Add(AsEntry(content.substr(m.start, m.length)));
}

// The text of the first match of Pattern in Entry, or empty when it has
// none; an empty pattern stands for nothing to cut.
UnicodeString FirstMatch(const UnicodeString& Pattern, const UnicodeString& Entry) {
  // An empty pattern arises when no elements were joined on that side; returning early avoids the
  // engine, which raises on an empty pattern.
  if (Pattern.empty()) return {};
  TRegExpr expression;
  expression.SetExpression(Pattern);
  // Unlike ForEachMatch, this match is not filtered, so it may be blank.
  return expression.Exec(Entry) ? expression.Match() : UnicodeString();
}

}  // namespace

bool CheckRegularExpressionOnStr(const UnicodeString& Pattern, const UnicodeString& Content) {
  bool found = false;
  ForEachMatch(Pattern, Content, [&](std::u16string_view) {
    found = true;
    // Returning false ends the search at the first match that counts.
    return false;
  });
  return found;
}

TAnsiStrings& GetAllRegExResults(const AnsiString& Content, const AnsiString& RegEx,
                                 TAnsiStrings& Results) {
  // The decoded text is kept in a local because the spans refer to it until AddAll has copied
  // them.
  const UnicodeString content = ToUtf16(Content);
  AddAll(content, AllMatches(ToUtf16(RegEx), content), Results,
         [](std::u16string_view m) { return ToUtf8(m); });
  return Results;
}

TStrings& GetAllRegExResults(const UnicodeString& Content, const UnicodeString& RegEx,
                             TStrings& Results) {
  AddAll(Content, AllMatches(RegEx, Content), Results,
         [](std::u16string_view m) { return UnicodeString(m); });
  return Results;
}

UnicodeString GetFirstRegExResultAndIndexFromList(const UnicodeString& Content,
                                                  const TStrings& RegExPhases, int32_t StartIndex,
                                                  int32_t& FoundIndex) {
  FoundIndex = -1;
  UnicodeString result;
  for (int32_t i = StartIndex < 0 ? 0 : StartIndex; i < RegExPhases.Count(); ++i) {
    const UnicodeString pattern = RegExPhases.Get(i);
    if (TrimBlanks(pattern).empty()) continue;
    ForEachMatch(pattern, Content, [&](std::u16string_view m) {
      result = m;
      FoundIndex = i;
      return false;
    });
    // FoundIndex is set only inside the callback, so the loop stops at the first pattern that
    // yielded a match that counts.
    if (FoundIndex >= 0) break;
  }
  return result;
}

UnicodeString GetFirstRegExResultAndIndexFromList(const UnicodeString& Content,
                                                  const TStrings& RegExPhases, int32_t& FoundIndex) {
  return GetFirstRegExResultAndIndexFromList(Content, RegExPhases, 0, FoundIndex);
}

TStrings& GetFromRegularExpressionEx(const UnicodeString& SearchFragment,
                                     const UnicodeString& Content, int32_t ElementNo,
                                     int32_t FromCharNumber, int32_t ToCharNumber,
                                     TStrings& Results) {
  (void)FromCharNumber;
  (void)ToCharNumber;
  TStringList elements;
  // For "(a+)(\\d+)(b+)" this gives the elements "(a+)", "(\\d+)" and "(b+)".
  GetAllRegExResults(SearchFragment, u"[(]{1,1}[^(]{1,50}[)]{1,1}", elements);
  const int32_t count = elements.Count();
  if (ElementNo < 1 || ElementNo > count) throw Exception(u"elementNo not found...");
  // With ElementNo 2, before joins element 0, "(a+)", and after joins element 2, "(b+)".
  const UnicodeString before = TkxStringLists::AddValues(elements, 0, ElementNo - 2, false);
  const UnicodeString after = TkxStringLists::AddValues(elements, ElementNo, count - 1, false);
  // Matches are appended, so the loop below also rewrites entries that were in Results before.
  GetAllRegExResults(Content, SearchFragment, Results);
  for (int32_t i = 0; i < Results.Count(); ++i) {
    UnicodeString entry = Results.Get(i);
    // For "aa12bb", "(a+)" first matches "aa" at the start, leaving "12bb"; the next line removes
    // "bb", leaving "12".
    entry = DeleteFlagWhenBeginOrEnd(entry, FirstMatch(before, entry), FIRST_POS);
    entry = DeleteFlagWhenBeginOrEnd(entry, FirstMatch(after, entry), LAST_POS);
    Results.Put(i, entry);
  }
  return Results;
}

TStrings& GetFromRegularExpressionEx(const AnsiString& SearchFragment, const AnsiString& Content,
                                     int32_t ElementNo, int32_t FromCharNumber,
                                     int32_t ToCharNumber, TStrings& Results) {
  return GetFromRegularExpressionEx(ToUtf16(SearchFragment), ToUtf16(Content), ElementNo,
                                    FromCharNumber, ToCharNumber, Results);
}

bool EqualsRegExW(const UnicodeString& String1, const UnicodeString& StringWithPattern,
                  int32_t& Percent) {
  Percent = 0;
  TRegExpr expression;
  expression.SetExpression(StringWithPattern);
  // Only a zero-length match fails here; unlike Counts, a match of blanks succeeds.
  if (!expression.Exec(String1) || expression.MatchLen() == 0) return false;
  Percent = 100;
  return true;
}

}  // namespace TkxStrings
