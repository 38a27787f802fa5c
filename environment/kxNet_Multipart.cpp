/*
 * Splits a multipart body into parts and reads raw HTTP header text. The first line of the data,
 * trimmed, is taken as the boundary, and every occurrence of it is found in one search. Parse then
 * walks those positions: after each boundary come header lines up to a blank line, then the data
 * up to the CR LF before the next boundary. The headers are stored upper-cased for lookup, and the
 * name from Content-Disposition becomes the part's key. The lookup functions work on the parsed
 * parts: by part name without regard to case, or by header key within one part.
 */
#include "environment/kxNet_Multipart.h"

#include <algorithm>
#include <string_view>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Trim.h"
#include "text/kxStrings.h"

namespace TkxNet {

namespace {

// Every position of Needle in Haystack, overlapping ones included.
std::vector<size_t> Occurrences(std::string_view Haystack, std::string_view Needle) {
  // The next search starts one byte after each match, so with "aa" in "aaa" both 0 and 1 are
  // found.
  std::vector<size_t> found;
  // The positions come out sorted, ascending, which NextAt's binary search depends on.
  for (size_t at = FindBytes(Haystack, Needle); at != std::string_view::npos; at = FindBytes(Haystack, Needle, at + 1))
    found.push_back(at);
  return found;
}

// The first of the sorted Positions at or after From, or npos.
size_t NextAt(const std::vector<size_t>& Positions, size_t From) {
  // For example, Positions {0, 40, 80} with From 41 give 80, and From 81 gives npos.
  const auto it = std::lower_bound(Positions.begin(), Positions.end(), From);
  return it == Positions.end() ? AnsiString::npos : *it;
}

// The text up to the next double quote, or all of it.
std::u16string_view UpToQuote(std::u16string_view Text) { return Text.substr(0, Text.find(u'"')); }

// Name, SORTL and FileName from a Content-Disposition line. Each value
// starts one character after its "=" (the opening quote) and ends at the
// next double quote.
void ReadDisposition(std::string_view Line, TMultiPart& Part) {
  // The search runs on an upper-cased copy, so "name=" is found in any case, but values are cut
  // from the original line. The first "NAME=" in the line wins.
  const UnicodeString line = ToUtf16(Line);
  const size_t name = UpperText(line).find(u"NAME=");
  if (name == UnicodeString::npos) return;
  // Adding 6 skips the 5 characters of "NAME=" and the opening quote. std::min keeps the cut
  // inside the line when the value is missing.
  std::u16string_view rest = std::u16string_view(line).substr(std::min(line.size(), name + 6));
  const std::u16string_view value = UpToQuote(rest);
  Part.Name = ToUtf8(value);
  Part.SORTL = AsciiUpper(Part.Name);
  // The rest of the line starts after the closing quote, so the name's own text is not searched
  // again for "FILENAME=".
  rest.remove_prefix(std::min(rest.size(), value.size() + 1));
  const UnicodeString left(rest);
  const size_t file = UpperText(left).find(u"FILENAME=");
  if (file == UnicodeString::npos) return;
  // Adding 10 skips "FILENAME=" (9 characters) and its opening quote; without a closing quote the
  // file name runs to the end of the line.
  Part.FileName = UnicodeString(UpToQuote(std::u16string_view(left).substr(std::min(left.size(), file + 10))));
}

// Parses one trimmed header line into Part. Lines without a colon, or with a blank name, are
// dropped. Every other line is kept in Part.Header under its upper-cased name with its trimmed
// value, duplicates included and in order.
void ReadHeaderLine(std::string_view Line, TMultiPart& Part, bool LowerCaseContentType) {
  const size_t colon = Line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(Line.substr(0, colon));
  if (name.empty()) return;
  const std::string_view value = TrimBlanks(Line.substr(colon + 1));
  TkxKeyValue pair{UpperText(ToUtf16(name)), ToUtf16(value)};
  // Content-Disposition is read from the whole line, not from the value, since ReadDisposition
  // finds its own "NAME=" in it.
  if (pair.Key == u"CONTENT-DISPOSITION") {
    ReadDisposition(Line, Part);
  } else if (pair.Key == u"CONTENT-TYPE") {
    // CType keeps the value's original case unless lower case was asked for.
    Part.CType.assign(value);
    if (LowerCaseContentType) Part.CType = AsciiLower(Part.CType);
  }
  Part.Header.push_back(std::move(pair));
}

// Returns false on empty data, on data without a line end or with a blank first line, and on a
// part whose line end, blank line or closing boundary is missing. Parts read before the failure
// stay in MultiParts.
bool Parse(const AnsiString& Data, TMultiParts& MultiParts, bool LowerCaseContentType) {
  // Empty data returns before the clear, so MultiParts is left as it was.
  if (Data.empty()) return false;
  MultiParts.clear();
  const size_t firstLineEnd = Data.find('\n');
  if (firstLineEnd == AnsiString::npos) return false;
  // The boundary is the first line with the CR LF and blanks trimmed away, for example "--b" from
  // "--b\r\n".
  const std::string_view boundary = TrimBlanks(std::string_view(Data).substr(0, firstLineEnd + 1));
  if (boundary.empty()) return false;

  // One search over the body finds every boundary; the parts are cut along
  // these positions.
  const std::vector<size_t> boundaries = Occurrences(Data, boundary);
  // The trimmed boundary text always occurs in Data at least once, so the count is at least 1. n
  // boundaries enclose n - 1 parts.
  MultiParts.resize(boundaries.size() - 1);

  const auto length = static_cast<int64_t>(Data.size());
  const auto boundaryLength = static_cast<int64_t>(boundary.size());
  // p is where the next boundary line begins; it starts at the first line.
  size_t p = 0;  // 0-based
  size_t i = 0;
  // The loop goes on while more than one boundary length of data remains after p and a boundary
  // still lies ahead. After a closing "--b--\r\n", p points at "--", and the length check ends the
  // loop.
  while (static_cast<int64_t>(p) + 1 < length - boundaryLength &&
         NextAt(boundaries, p) != AnsiString::npos) {
    ++i;
    // The vector grows if the walk finds more parts than the resize expected.
    if (MultiParts.size() < i) MultiParts.resize(i);
    TMultiPart& part = MultiParts[i - 1];
    // The part is reset, so leftovers from a previous call never mix into it.
    part = TMultiPart();

    // The rest of the boundary line is skipped; p then points at the first header line.
    const size_t lineEnd = Data.find('\n', p);
    if (lineEnd == AnsiString::npos) return false;
    p = lineEnd + 1;
    // The search starts 2 bytes back, at the boundary line's own CR LF. A part with no header
    // lines, whose boundary line is directly followed by CR LF, then ends its headers right there.
    const size_t headersEnd = Data.find("\r\n\r\n", p >= 2 ? p - 2 : 0);
    if (headersEnd == AnsiString::npos) return false;

    std::string_view headers;
    // When the headers end exactly at p there are no header lines, and the view stays empty.
    if (headersEnd > p) headers = std::string_view(Data).substr(p, headersEnd - p);
    // Each line keeps its LF, so the view is consumed completely; the last line may have none.
    while (!headers.empty()) {
      const size_t lf = headers.find('\n');
      const std::string_view line = headers.substr(0, lf == std::string_view::npos ? headers.size() : lf + 1);
      ReadHeaderLine(TrimBlanks(line), part, LowerCaseContentType);
      headers.remove_prefix(line.size());
    }

    const size_t bodyStart = headersEnd + 4;
    // The part's data runs up to the next boundary at or after the first data byte.
    const size_t next = NextAt(boundaries, bodyStart);
    if (next == AnsiString::npos) return false;
    // The 2 bytes before the boundary are the CR LF that belongs to the boundary line, so they are
    // cut off. With fewer than 2 bytes the data stays empty.
    if (next >= bodyStart + 2) part.Data.assign(Data, bodyStart, next - 2 - bodyStart);
    // p moves past the boundary text, onto its "--" or its line end.
    p = next + boundary.size();
  }
  // The last boundary closes the body ("--" follows) unless a part was
  // opened after it (a line end follows, or nothing): then the body broke
  // off there.
  if (i > 0) {
    // Blanks and tabs after the last boundary are skipped before its closing mark is checked.
    size_t after = p;
    while (after < Data.size() && (Data[after] == ' ' || Data[after] == '\t')) ++after;
    // After skipping the blanks, a line end or the end of the data means the last boundary opened
    // a new part instead of closing the body, so the parse fails.
    if (after >= Data.size() || Data[after] == '\r' || Data[after] == '\n') return false;
  }
  return true;
}

}  // namespace

// Returns the value of the first line that contains Param anywhere in the text, compared without
// regard to case, or "" when Param is empty or not found. A Param of "Type" would also match
// inside "X-Content-Type".
AnsiString GetHttpRawHeaderValue(const AnsiString& Param, const AnsiString& Header) {
  if (Param.empty()) return AnsiString();
  const size_t match = AsciiUpper(Header).find(AsciiUpper(Param));
  if (match == AnsiString::npos) return AnsiString();
  // The colon is searched from one byte past the match, so a Param that itself begins with ":"
  // still reaches the header's own colon.
  std::string_view rest = std::string_view(Header).substr(match + 1);
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  // The value runs from after the colon to the line's LF and is trimmed; the tests show the CR
  // goes too, so "Error-Message: no such blob\r\n" gives "no such blob".
  return AnsiString(TrimBlanks(rest.substr(0, rest.find('\n'))));
}

bool ParseMultiPartData(const AnsiString& Data, TMultiParts& MultiParts, bool LowerCaseContentType) {
  try {
    // Any exception thrown while parsing turns into false, with MultiParts holding whatever was
    // parsed before it.
    return Parse(Data, MultiParts, LowerCaseContentType);
  } catch (...) {
    return false;
  }
}

// Index of the first part whose upper-cased name equals Param upper-cased, or -1. With duplicate
// names the first one wins.
int32_t GetMultiPartId(const TMultiParts& MultiParts, const AnsiString& Param) {
  const AnsiString wanted = AsciiUpper(Param);
  for (size_t i = 0; i < MultiParts.size(); ++i) {
    if (MultiParts[i].SORTL == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

AnsiString GetMultiPartData(const TMultiParts& MultiParts, const AnsiString& Param,
                            const AnsiString& Default) {
  // Default is returned only when no part has that name; a part present with empty data gives "".
  const int32_t id = GetMultiPartId(MultiParts, Param);
  return id >= 0 ? MultiParts[static_cast<size_t>(id)].Data : Default;
}

// Keys were stored upper-cased by ReadHeaderLine, so upper-casing HeaderKey makes the lookup
// case-insensitive. The first header of that name wins.
UnicodeString GetMultiPartHeaderValue(const TMultiPart& MultiPart, const UnicodeString& HeaderKey,
                                      const UnicodeString& Default) {
  const UnicodeString wanted = UpperText(HeaderKey);
  for (const TkxKeyValue& pair : MultiPart.Header) {
    if (pair.Key == wanted) return pair.Value;
  }
  return Default;
}

}  // namespace TkxNet
