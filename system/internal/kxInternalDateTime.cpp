/*
 * Reads dates and times from text by trying a caller's list of formats in turn, reads the
 * fixed-width digit stamps yyyymmdd and yyyymmddhhnnss, and writes and reads timestamp texts in a
 * decimal or a hexadecimal form. It also writes durations as a clock or in words, finds weekday
 * numbers by name prefix and derives a locale's short date format. The two list readers share one
 * loop, ReadWithFormats, which a TListKind steers towards the platform's date reader or its time
 * reader. Each platform reader here starts from ReaderSettings, so the separators and formats that
 * apply are those set for that attempt. The public functions pass kTwinRules and the file's own
 * zero filler to the detail functions.
 */
#include "system/internal/kxInternalDateTime.h"

#include <charconv>
#include <string_view>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "system/kxConstants.h"

namespace kxInternal::TkxDateTime {

namespace detail {
namespace {

// Century window given to every reader of two-digit years in this file (ReadDate and
// StrToDateTimeExt), so both resolve such years alike.
constexpr uint16_t kListReaderWindow = 70;

// The separator of a format: the format lower-cased, the letters removed, the
// first character left; 0 when only letters remain.
char16_t SeparatorOf(const UnicodeString& format, std::u16string_view letters) {
  // Example: "dd.mm.yyyy" with letters "dmy" yields '.', while "yyyymmdd" yields 0, which callers
  // replace with their fallback separator. Lower-casing first makes "DD" count as letters too.
  for (const char16_t lower : LowerText(format))
    if (letters.find(lower) == std::u16string_view::npos) return lower;
  return 0;
}

// Every "yyyy" in any case becomes "yy".
UnicodeString ShortenYears(const UnicodeString& format) {
  UnicodeString out;
  for (size_t i = 0; i < format.size();) {
    // Near the end the view holds fewer than four units and never matches, so the last characters
    // are copied one at a time; "YYYY-mm" becomes "yy-mm".
    if (SameTextAscii(std::u16string_view(format).substr(i, 4), u"yyyy")) {
      out += u"yy";
      i += 4;
    } else {
      out += format[i++];
    }
  }
  return out;
}

bool Contains(const UnicodeString& text, char16_t c) { return text.find(c) != UnicodeString::npos; }

// Pads with zeros on the left up to width and never cuts a wider value: 7 at width 2 gives "07",
// and 12345 at width 4 stays "12345".
void AppendDigits(UnicodeString& out, int64_t value, int width) {
  const UnicodeString digits = IntToStr(value);
  for (int pad = width - static_cast<int>(digits.size()); pad > 0; --pad) out += u'0';
  out += digits;
}

// The calendar fields of a value; raises EConvertError outside the calendar.
struct Fields {
  uint16_t Year, Month, Day, Hour, Min, Sec, MSec;
};

Fields Decode(TDateTime value) {
  Fields f{};
  DecodeDateTime(value, f.Year, f.Month, f.Day, f.Hour, f.Min, f.Sec, f.MSec);
  return f;
}

// "yyyymmddhhnnsszzz"
UnicodeString CompactStamp(TDateTime value) {
  // Decode raises EConvertError for a value outside the calendar before anything is written. A
  // four-digit year gives 17 characters (4 + 5 × 2 + 3).
  const Fields f = Decode(value);
  UnicodeString out;
  AppendDigits(out, f.Year, 4);
  AppendDigits(out, f.Month, 2);
  AppendDigits(out, f.Day, 2);
  AppendDigits(out, f.Hour, 2);
  AppendDigits(out, f.Min, 2);
  AppendDigits(out, f.Sec, 2);
  AppendDigits(out, f.MSec, 3);
  return out;
}

// Used by BuildDateTime, so a rejected stamp reports the whole input text, not the part that
// failed.
[[noreturn]] void RaiseInvalid(const UnicodeString& text) {
  throw EConvertError(u"'" + text + u"' is not a valid date and time");
}

// Calendar fields of any size to a value; EConvertError naming the text when
// they do not make a date and time.
TDateTime BuildDateTime(const UnicodeString& text, int64_t y, int64_t mo, int64_t d, int64_t h,
                        int64_t mi, int64_t s) {
  // The range is checked before the casts to uint16_t; without it, 70000 would wrap to 4464 and
  // could encode a wrong but valid date. Milliseconds are always 0.
  auto fits = [](int64_t v) { return v >= 0 && v <= 9999; };
  TDateTime result;
  if (!fits(y) || !fits(mo) || !fits(d) || !fits(h) || !fits(mi) || !fits(s) ||
      !TryEncodeDateTime(static_cast<uint16_t>(y), static_cast<uint16_t>(mo),
                         static_cast<uint16_t>(d), static_cast<uint16_t>(h),
                         static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0, result))
    RaiseInvalid(text);
  return result;
}

// Characters from..from+count-1 (1-based), as much of them as there is.
UnicodeString Part(const UnicodeString& s, size_t from, size_t count) {
  // from - 1 is unsigned, so a 1-based start past the end gives an empty text, and substr shortens
  // count to what remains: for "12345", Part(s, 5, 2) is "5" and Part(s, 9, 2) is empty.
  return from - 1 < s.size() ? s.substr(from - 1, count) : UnicodeString();
}

// The platform's integer reader in decimal only: it would read "x1" and
// "$1" as hexadecimal.
bool TryDecimal32(const UnicodeString& part, int32_t& value) {
  // The characters are refused anywhere in the part, so "1x" fails as well as "x1".
  return part.find_first_of(u"$xX") == UnicodeString::npos && TryStrToInt(part, value);
}

// The same, raising EConvertError for no number.
int64_t PlatformInteger(const UnicodeString& part) {
  int32_t value;
  if (!TryDecimal32(part, value))
    throw EConvertError(u"'" + part + u"' is not a valid integer value");
  return value;
}

bool ReadHex32(const UnicodeString& part, int32_t& value) {
  // The "$" prefix makes the platform reader take the digits as hexadecimal: "1A" reads as 26. An
  // empty part is refused first, so "$" alone is never passed.
  return !part.empty() && TryStrToInt(u"$" + part, value);
}

// The name upper-cased in ASCII begins with the prefix (already upper-cased);
// a unit beyond ASCII matches no byte of the prefix.
bool NameBeginsWith(std::u16string_view name, const std::string& prefix) {
  // A prefix longer than the name cannot begin it, and the head taken below would otherwise be
  // shorter than the prefix it is compared with.
  if (prefix.size() > name.size()) return false;
  const UnicodeString head = AsciiUpper(name.substr(0, prefix.size()));
  for (size_t i = 0; i < prefix.size(); ++i)
    if (head[i] > 0x7F || head[i] != static_cast<char16_t>(prefix[i])) return false;
  return true;
}

}  // namespace

// Every separator, the currency decimals and the century window start at 0. Each reader then sets
// only the fields its attempt needs.
TFormatSettings ReaderSettings() {
  TFormatSettings fs;
  fs.DecimalSeparator = 0;
  fs.ThousandSeparator = 0;
  fs.DateSeparator = 0;
  fs.TimeSeparator = 0;
  fs.ListSeparator = 0;
  fs.CurrencyDecimals = 0;
  fs.TwoDigitYearCenturyWindow = 0;
  return fs;
}

// Converts each 8-bit format with ToUtf16, keeping the order, so the AnsiString overloads share
// the UnicodeString readers.
std::vector<UnicodeString> ToUtf16List(const std::vector<AnsiString>& List) {
  std::vector<UnicodeString> out;
  out.reserve(List.size());
  for (const AnsiString& s : List) out.push_back(ToUtf16(s));
  return out;
}

namespace {

// What tells the date list reader from the time list reader.
struct TListKind {
  std::u16string_view Letters;  // deleted from a format to find its separator
  char16_t Fallback;            // the separator of a format of letters alone
  std::u16string_view DigitForm;        // "yyyymmdd": digits without separators,
  std::u16string_view DigitFormFormat;  // read as this format
  size_t Inserts[2];                    // after these characters, in this order
  // ReadDate or ReadTime, called with the text, the format (possibly rewritten to DigitFormFormat)
  // and the separator found for it.
  bool (*Read)(const UnicodeString& text, const UnicodeString& format, char16_t separator,
               TDateTime& value);
};

bool ReadDate(const UnicodeString& text, const UnicodeString& format, char16_t separator,
              TDateTime& value) {
  TFormatSettings fs = ReaderSettings();
  fs.DateSeparator = separator;
  fs.TwoDigitYearCenturyWindow = kListReaderWindow;
  // A text two characters shorter than the format is taken to have a two-digit year: "dd.mm.yyyy"
  // (10) against "01.02.03" (8) is read with "dd.mm.yy".
  fs.ShortDateFormat = format.size() == text.size() + 2 ? ShortenYears(format) : format;
  return TryStrToDate(text, value, fs);
}

bool ReadTime(const UnicodeString& text, const UnicodeString& format, char16_t separator,
              TDateTime& value) {
  TFormatSettings fs = ReaderSettings();
  fs.TimeSeparator = separator;
  fs.ShortTimeFormat = format;
  fs.LongTimeFormat = format;
  return TryStrToTime(text, value, fs);
}

// For dates, 'd', 'm' and 'y' are format letters and '.' is the fallback separator. An eight-digit
// text gains separators after characters 6 and then 4: "12345678" becomes "123456.78", then
// "1234.56.78". Inserting at the higher position first leaves the lower one unshifted.
constexpr TListKind kDates{u"dmy", u'.', u"yyyymmdd", u"yyyy.mm.dd", {6, 4}, &ReadDate};
// For times, 'z' also counts as a letter. "123456" becomes "1234:56", then "12:34:56", and is read
// as "hh:nn:ss".
constexpr TListKind kTimes{u"hnsz", u':', u"hhnnss", u"hh:nn:ss", {4, 2}, &ReadTime};

TDateTime ReadWithFormats(const UnicodeString& Str, const std::vector<UnicodeString>& Formats,
                          TDateTime Default, TReaderRules Rules, const TListKind& kind) {
  // Blanks are trimmed once. The loop may then rewrite the text, and it stays rewritten for the
  // formats tried later.
  UnicodeString text(TrimBlanks(Str));
  for (const UnicodeString& given : Formats) {
    UnicodeString format = given;
    char16_t separator = SeparatorOf(format, kind.Letters);
    if (separator == 0) {
      separator = kind.Fallback;
      // The digit form must match exactly, with case, and the text must have exactly as many
      // characters, so "yyyymmdd" with the text "1234567" is tried as it stands.
      if (Rules.WholeDigitForms && format == kind.DigitForm && text.size() == format.size()) {
        // The text keeps its separators for the formats that follow.
        format = kind.DigitFormFormat;
        for (const size_t after : kind.Inserts) text.insert(after, 1, separator);
      }
    }
    TDateTime value;
    // A format whose separator the text lacks is skipped without calling the platform reader, so a
    // bare digit string can only pass through the digit-form rewrite. The first format that reads
    // wins; an empty list or no match gives Default.
    if (Contains(text, separator) && kind.Read(text, format, separator, value)) return value;
  }
  return Default;
}

}  // namespace

TDateTime StrToDateExt(const UnicodeString& Str, const std::vector<UnicodeString>& Formats,
                       TDateTime Default, TReaderRules Rules) {
  return ReadWithFormats(Str, Formats, Default, Rules, kDates);
}

TDateTime StrToTimeExt(const UnicodeString& Str, const std::vector<UnicodeString>& Formats,
                       TDateTime Default, TReaderRules Rules) {
  return ReadWithFormats(Str, Formats, Default, Rules, kTimes);
}

TDateTime StrToDateTime_YYYYMMDDHHNNSS(const UnicodeString& Str, TPartReader ReadPart) {
  // The parts sit at fixed positions 1–4, 5–6, 7–8, 9–10, 11–12 and 13–14. Characters after the
  // 14th are ignored, and a short text gives empty parts. ReadPart decides how a part is read and
  // whether a bad part raises; BuildDateTime then checks the whole.
  return BuildDateTime(Str, ReadPart(Part(Str, 1, 4)), ReadPart(Part(Str, 5, 2)),
                       ReadPart(Part(Str, 7, 2)), ReadPart(Part(Str, 9, 2)),
                       ReadPart(Part(Str, 11, 2)), ReadPart(Part(Str, 13, 2)));
}

AnsiString SecToTimeExt(int32_t S, TZeroFill Fill) {
  // C++ division truncates toward zero, as the parts of a duration must.
  const int32_t m = S / 60;
  // Trace for S = 90061: m = 1501, seconds = 1, h = 25, minutes = 1, days = 1 and hours = 1, which
  // gives "1 day 01:01:01" with a two-digit filler.
  const int32_t seconds = S - 60 * m;
  const int32_t h = m / 60;
  const int32_t minutes = m - 60 * h;
  const int32_t days = h / 24;
  const int32_t hours = h - 24 * days;
  const UnicodeString clock = Fill(IntToStr(hours), 2) + u":" + Fill(IntToStr(minutes), 2) +
                              u":" + Fill(IntToStr(seconds), 2);
  // Zero or fewer days show the clock alone, and exactly one day takes the singular word.
  if (days <= 0) return ToUtf8(clock);
  if (days == 1) return ToUtf8(u"1 day " + clock);
  return ToUtf8(IntToStr(days) + u" days " + clock);
}

}  // namespace detail

using detail::ReaderSettings;

namespace {

// The rules that every public list reader below passes to the detail readers.
constexpr detail::TReaderRules kTwinRules{false};

// Pads the digits with zeros up to max characters but adds at most 61 zeros, whatever max is.
// Digits already as long as max are unchanged, and ("7", 2) gives "07".
UnicodeString OwnZeroFill(const UnicodeString& digits, int32_t max) {
  UnicodeString out;
  for (int32_t pad = max - static_cast<int32_t>(digits.size()); pad > 0 && out.size() < 61; --pad)
    out += u'0';
  return out + digits;
}

}  // namespace

TDateTime StrToDate(const UnicodeString& Str, TDateTime Default) {
  TDateTime value;
  // Reads with the process-wide FormatSettings, unlike the list readers; any failure gives
  // Default.
  return TryStrToDate(Str, value, FormatSettings()) ? value : Default;
}

TDateTime StrToDateExt(const UnicodeString& Str, const std::vector<UnicodeString>& Formats,
                       TDateTime Default) {
  return detail::StrToDateExt(Str, Formats, Default, kTwinRules);
}

TDateTime StrToDateExt(const UnicodeString& Str, const std::vector<AnsiString>& Formats,
                       TDateTime Default) {
  return StrToDateExt(Str, detail::ToUtf16List(Formats), Default);
}

TDateTime StrToTimeExt(const UnicodeString& Str, const std::vector<UnicodeString>& Formats,
                       TDateTime Default) {
  return detail::StrToTimeExt(Str, Formats, Default, kTwinRules);
}

TDateTime StrToDateTimeExt(const UnicodeString& Str, const std::vector<UnicodeString>& DateFormats,
                           const std::vector<UnicodeString>& TimeFormats, TDateTime Default) {
  const UnicodeString text(TrimBlanks(Str));
  for (const UnicodeString& dateFormat : DateFormats) {
    // Every date format is paired with every time format, date formats outermost. Two date and
    // three time formats give up to six attempts, and the first that reads wins.
    for (const UnicodeString& timeFormat : TimeFormats) {
      char16_t dateSeparator = detail::SeparatorOf(dateFormat, u"dmy");
      char16_t timeSeparator = detail::SeparatorOf(timeFormat, u"hns");
      if (dateSeparator == 0) dateSeparator = u'.';
      if (timeSeparator == 0) timeSeparator = u':';
      // A pair is skipped only when the text holds neither separator, so a text with just a date
      // part still reaches the platform reader.
      if (!detail::Contains(text, dateSeparator) && !detail::Contains(text, timeSeparator))
        continue;
      TFormatSettings fs = ReaderSettings();
      fs.DateSeparator = dateSeparator;
      fs.TimeSeparator = timeSeparator;
      fs.ShortDateFormat = dateFormat;
      fs.LongTimeFormat = timeFormat;
      fs.TwoDigitYearCenturyWindow = detail::kListReaderWindow;
      TDateTime value;
      if (TryStrToDateTime(text, value, fs)) return value;
    }
  }
  return Default;
}

TDateTime StrToDateTimeExt(const UnicodeString& Str, const std::vector<AnsiString>& DateFormats,
                           const std::vector<AnsiString>& TimeFormats, TDateTime Default) {
  return StrToDateTimeExt(Str, detail::ToUtf16List(DateFormats),
                          detail::ToUtf16List(TimeFormats), Default);
}

TDateTime StrToDate_ISO(const UnicodeString& Str) {
  // A text that does not read as a yyyy-mm-dd date gives TDateTime 0.
  return StrToDateExt(Str, std::vector<UnicodeString>{u"yyyy-mm-dd"}, TDateTime(0.0));
}

TDateTime StrToDateTime_YYYYMMDD(const UnicodeString& Str) {
  // Each part is read as a decimal integer and raises naming that part. Characters after the
  // eighth are ignored, and the time of day is 0.
  const int64_t year = detail::PlatformInteger(detail::Part(Str, 1, 4));
  const int64_t month = detail::PlatformInteger(detail::Part(Str, 5, 2));
  const int64_t day = detail::PlatformInteger(detail::Part(Str, 7, 2));
  return detail::BuildDateTime(Str, year, month, day, 0, 0, 0);
}

TDateTime StrToDateTime_YYYYMMDDHHNNSS(const UnicodeString& Str) {
  return detail::StrToDateTime_YYYYMMDDHHNNSS(Str, &detail::PlatformInteger);
}

AnsiString TimeStampToStr(const TTimeStamp& Stamp, bool CompMode) {
  // The decimal form is "#date#time": Date 5 and Time 10 give "#5#10". Otherwise each field is
  // written as 8 hex digits followed by 'h', giving "00000005h0000000Ah". StrToTimeStamp reads
  // both forms back.
  if (CompMode) return ToUtf8(u"#" + IntToStr(Stamp.Date) + u"#" + IntToStr(Stamp.Time));
  return ToUtf8(IntToHex(Stamp.Date, 8) + u"h" + IntToHex(Stamp.Time, 8) + u"h");
}

AnsiString DateTimeToTimeStampStr(TDateTime MyDateTime, bool CompMode) {
  return TimeStampToStr(DateTimeToTimeStamp(MyDateTime), CompMode);
}

bool StrToTimeStamp(const UnicodeString& StampStr, TTimeStamp& TimeStamp) {
  const UnicodeString text(TrimBlanks(StampStr));
  int32_t day = 0, msec = 0;
  bool read = false;
  // A '#' anywhere selects the decimal form, and anything before the first '#' is ignored.
  const size_t hash = text.find(u'#');
  if (hash == UnicodeString::npos) {
    const size_t h1 = text.find(u'h');
    // In the hex form the day comes before the first 'h' and the milliseconds between the first
    // and second. Text after the second 'h' is ignored, and a text with only one 'h' fails.
    const size_t h2 = h1 == UnicodeString::npos ? h1 : text.find(u'h', h1 + 1);
    read = h2 != UnicodeString::npos && detail::ReadHex32(text.substr(0, h1), day) &&
           detail::ReadHex32(text.substr(h1 + 1, h2 - h1 - 1), msec);
  } else {
    const UnicodeString rest = text.substr(hash + 1);
    const size_t second = rest.find(u'#');
    // The day lies between the first and second '#', and the milliseconds run from after the
    // second '#' to the end.
    read = second != UnicodeString::npos && detail::TryDecimal32(rest.substr(0, second), day) &&
           detail::TryDecimal32(rest.substr(second + 1), msec);
  }
  if (read) {
    // TTimeStamp lists Time before Date, so msec goes first.
    TimeStamp = {msec, day};
    return true;
  }
  TimeStamp = {0, 0};
  // A text that looks like either stamp form but did not read fails here with {0, 0}. It is not
  // retried as a date.
  if (hash != UnicodeString::npos || detail::Contains(text, u'h')) return false;
  // Any other text is a date, read as the value texts read dates; a text
  // that matches nothing is day 0 and still a success.
  try {
    // The date formats are tried in order: ISO, the user locale's short date format, then
    // "dd.mm.yyyy". Each is paired with "hh:nn:ss" or the locale's long time format.
    const TDateTime value = StrToDateTimeExt(
        text, std::vector<UnicodeString>{u"yyyy-mm-dd", ShortDateFormat(), u"dd.mm.yyyy"},
        std::vector<UnicodeString>{u"hh:nn:ss", FormatSettings().LongTimeFormat}, TDateTime(0.0));
    TimeStamp = DateTimeToTimeStamp(value);
    return true;
  } catch (...) {
    // Anything raised while reading or converting leaves the stamp zeroed and reports failure.
    TimeStamp = {0, 0};
    return false;
  }
}

TDateTime TimeStampStrToDateTime(const UnicodeString& StampStr) {
  TTimeStamp stamp;
  // The success flag is ignored: a text that fails leaves the stamp at {0, 0}, and that stamp is
  // what gets converted.
  StrToTimeStamp(UnicodeString(TrimBlanks(StampStr)), stamp);
  return TimeStampToDateTime(stamp);
}

// Uses local time, where CreateGMTTimeStampStr uses UTC; both give the 17-digit CompactStamp form.
UnicodeString CreateTimeStampStr() { return detail::CompactStamp(kx::platform::Now()); }

UnicodeString CreateGMTTimeStampStr() { return detail::CompactStamp(GMTNow()); }

UnicodeString DateTimeToISOStr(TDateTime MyDateTime) {
  const detail::Fields f = detail::Decode(MyDateTime);
  // Read once per call. A separator of 0 joins the time digits directly ("hhnnss"), while ':'
  // gives "hh:nn:ss".
  const char16_t separator = FormatSettings().TimeSeparator;
  UnicodeString out;
  detail::AppendDigits(out, f.Year, 4);
  out += u'-';
  detail::AppendDigits(out, f.Month, 2);
  out += u'-';
  detail::AppendDigits(out, f.Day, 2);
  out += u' ';
  detail::AppendDigits(out, f.Hour, 2);
  if (separator != 0) out += separator;
  detail::AppendDigits(out, f.Min, 2);
  if (separator != 0) out += separator;
  detail::AppendDigits(out, f.Sec, 2);
  return out;
}

TDateTime LocaleDateTimeToGMT(TDateTime AValue) { return LocalTimeToUtc(AValue); }

TDateTime GMTToLocaleDateTime(TDateTime AValue) { return UtcToLocalTime(AValue); }

// The current local time, converted to UTC through LocaleDateTimeToGMT.
TDateTime GMTNow() { return LocaleDateTimeToGMT(kx::platform::Now()); }

// The duration clock with OwnZeroFill as its filler, so each clock part has at least two digits.
AnsiString SecToTimeExt(int32_t S) { return detail::SecToTimeExt(S, &OwnZeroFill); }

AnsiString SecToLangTime(uint32_t S) {
  // Days, hours within the day, minutes within the hour and seconds within the minute: 3661 gives
  // {0, 1, 1, 1}.
  const uint32_t parts[] = {S / 86400, S / 3600 % 24, S / 60 % 60, S % 60};
  static const char* const kUnits[] = {" day", " hour", " minute", " second"};
  std::string text;
  for (size_t i = 0; i < 4; ++i) {
    if (parts[i] == 0) continue;
    const std::string part = ToUtf8(UIntToStr(parts[i])) + kUnits[i] + (parts[i] == 1 ? "" : "s");
    // The pending "# " and the new part are trimmed together, then "# " marks the gap before the
    // next part. For 3661 the loop ends with "1 hour# 1 minute# 1 second# ".
    text = std::string(TrimBlanks(text + part)) + "# ";
  }
  // Drops the final "# ". With no nonzero part the text is empty and stays empty, so S = 0 gives
  // "".
  text.erase(text.size() >= 2 ? text.size() - 2 : 0);
  const size_t last = text.rfind('#');
  // The last gap becomes " and" and the others ", ", giving "1 hour, 1 minute and 1 second". A
  // single part has no '#' left and stays as it is, for example "5 seconds".
  if (last != std::string::npos) {
    text.erase(last, 1);
    text.insert(last, " and");
    for (char& c : text)
      if (c == '#') c = ',';
  }
  return text;
}

int32_t GetDayNumberFromStr(const AnsiString& DayName) {
  // An empty prefix would begin every name.
  if (DayName.empty()) return 0;
  // Upper-cased once. Each table row is tried with its English name and then its German name, and
  // the first row whose name begins with the prefix gives its 1-based index. A prefix shared by
  // two days therefore resolves to the earlier row.
  const std::string prefix = AsciiUpper(DayName);
  for (size_t day = 0; day < kxConstants::WeekdayNames.size(); ++day) {
    const auto& names = kxConstants::WeekdayNames[day];
    if (detail::NameBeginsWith(names.English, prefix) ||
        detail::NameBeginsWith(names.German, prefix))
      return static_cast<int32_t>(day + 1);
  }
  return 0;
}

bool StrIsToday(const AnsiString& DayName) {
  // An unknown name gives 0, which DayOfWeek never returns, so it is never today. A match counts
  // only when the table's 1-based index equals DayOfWeek's number for today.
  return GetDayNumberFromStr(DayName) == DayOfWeek(kx::platform::Now());
}

int32_t GetQuarter() {
  uint16_t year, month, day;
  DecodeDate(kx::platform::Now(), year, month, day);
  // Months 1–3 give 1, 4–6 give 2, and so on: month 5 gives 4 / 3 + 1 = 2.
  return (month - 1) / 3 + 1;
}

// Uses the user locale's settings, with the '/' placeholders resolved by the overload below.
UnicodeString ShortDateFormat() { return ShortDateFormat(LocaleFormatSettings(UserLocale())); }

UnicodeString ShortDateFormat(const TFormatSettings& LocaleFormat) {
  UnicodeString out;
  for (const char16_t c : LocaleFormat.ShortDateFormat) {
    // Each '/' stands for the locale's date separator and is replaced by it, or dropped when that
    // separator is 0: "dd/mm/yyyy" with '.' gives "dd.mm.yyyy".
    if (c != u'/') out += c;
    else if (LocaleFormat.DateSeparator != 0) out += LocaleFormat.DateSeparator;
  }
  return out;
}

UnicodeString ShortDateFormat(const UnicodeString& Locale) {
  const UnicodeString trimmed(TrimBlanks(Locale));
  // A trimmed text of any other length is taken as a locale name. Two- and three-letter texts are
  // looked up as language codes in the table.
  if (trimmed.size() != 2 && trimmed.size() != 3)
    return ShortDateFormat(LocaleFormatSettings(ToUtf8(trimmed)));
  const UnicodeString key = UpperText(Locale);
  for (const kxConstants::TkxLanguageEntry& row : kxConstants::LanguageTable) {
    // Rows without an LCID are skipped, and the first row with any matching code wins.
    if (row.LCID.empty()) continue;
    if (key == row.Iso639_1 || key == row.Iso639_2B || key == row.Iso639_2T ||
        key == row.WinAbbreviation) {
      const std::string hex = ToUtf8(row.LCID);
      uint32_t lcid = 0;
      // The LCID is stored as hexadecimal text, so "409" gives 1033. If the text does not parse,
      // lcid stays 0.
      std::from_chars(hex.data(), hex.data() + hex.size(), lcid, 16);
      return ShortDateFormat(LocaleFormatSettings(lcid));
    }
  }
  // No row matched, so this raises rather than falling back to another locale.
  throw Exception(u"LCID for locale " + key + u" not found!");
}

}  // namespace kxInternal::TkxDateTime
