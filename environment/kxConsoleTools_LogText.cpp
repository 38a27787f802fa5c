// Log records, the log line, log file names and the readers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "environment/kxConsoleTools.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Trim.h"
#include "system/kxDateTime.h"
#include "system/kxFiles_Paths.h"
#include "text/kxConversion.h"

namespace {

// A line is built as UTF-16 text, or straight as the 8-bit text of the log
// file: the texts of an entry go through the codec piece by piece, the
// line's own characters are plain ASCII. Pieces always meet at one of
// those characters, so the 8-bit line has the bytes of the UTF-16 line's
// conversion.
void Put(UnicodeString& Line, std::u16string_view Text) { Line.append(Text); }
// The 8-bit form appends the UTF-8 conversion of the text.
void Put(AnsiString& Line, std::u16string_view Text) { AppendToUtf8(Line, Text); }
template <class Line>
void PutAscii(Line& L, char C, size_t Count = 1) {
  // Repeats one ASCII character Count times as the line's own unit type.
  L.append(Count, static_cast<typename Line::value_type>(C));
}

// Writes only the last two decimal digits: 7 gives "07" and 2024 gives "24".
void PutTwo(char16_t*& out, uint16_t value) {
  *out++ = static_cast<char16_t>(u'0' + value / 10 % 10);
  *out++ = static_cast<char16_t>(u'0' + value % 10);
}

// The time stamp a thread wrote last, and the calendar date of its day: the
// entries of a burst share their millisecond, the lines of a day their date.
// A plain struct leaves nothing to destroy when a thread ends.
struct StampMemo {
  // No real TDateTime equals -1e300, so the first call on a thread always formats.
  double stamp = -1e300, day = -1e300;  // none yet
  char16_t separator = 0;
  uint16_t year = 0, month = 0, dayOfMonth = 0;
  // "dd.mm.yy hh:nn:ss-zzz" is exactly 21 units; the date part and separator are kept up to date
  // even on a cache hit.
  char16_t text[21] = {};
  // Each UTF-16 unit becomes at most 3 UTF-8 bytes, hence three bytes per unit.
  char bytes[3 * 21] = {};  // the text through the codec
  size_t byteCount = 0;

  void PutText(UnicodeString& Line) const { Line.append(text, std::size(text)); }
  void PutText(AnsiString& Line) const { Line.append(bytes, byteCount); }
};
// One memo per thread, so threads never share it and need no lock.
thread_local StampMemo t_stampMemo;

// "dd.mm.yy hh:nn:ss-zzz", ":" the settings' time separator.
template <class Line>
void AppendTimeStamp(Line& L, TDateTime TimeStamp) {
  StampMemo& memo = t_stampMemo;
  const char16_t sep = FormatSettings().TimeSeparator;
  // A hit needs the same stamp and the same separator; changing the settings' separator forces a
  // new text.
  if (TimeStamp.Val == memo.stamp && sep == memo.separator) {
    memo.PutText(L);
    return;
  }
  const double day = DateOf(TimeStamp).Val;
  // The calendar date is decoded only when the day changes, which happens once a day for a steady
  // writer.
  if (day != memo.day) {
    DecodeDate(TimeStamp, memo.year, memo.month, memo.dayOfMonth);
    memo.day = day;
  }
  const uint16_t y = memo.year, m = memo.month, d = memo.dayOfMonth;
  uint16_t h, n, s, ms;
  DecodeTime(TimeStamp, h, n, s, ms);
  char16_t* out = memo.text;
  PutTwo(out, d);
  *out++ = u'.';
  PutTwo(out, m);
  *out++ = u'.';
  PutTwo(out, y % 100);
  *out++ = u' ';
  PutTwo(out, h);
  *out++ = sep;
  PutTwo(out, n);
  *out++ = sep;
  PutTwo(out, s);
  *out++ = u'-';
  *out++ = static_cast<char16_t>(u'0' + ms / 100);
  PutTwo(out, ms % 100);
  // The bytes: every unit but the separator is ASCII, and the separator,
  // one unit between digits, goes through the codec alone (a few bytes,
  // nothing allocated).
  size_t count = 0;
  for (const char16_t u : memo.text) {
    if (u < 0x80) {
      memo.bytes[count++] = static_cast<char>(u);
      continue;
    }
    // A non-ASCII separator is converted on its own and its bytes are copied in place.
    AnsiString unit;
    Put(unit, std::u16string_view(&u, 1));
    std::memcpy(memo.bytes + count, unit.data(), unit.size());
    count += unit.size();
  }
  memo.byteCount = count;
  // The memo is marked valid only after both text and bytes are complete.
  memo.stamp = TimeStamp.Val;
  memo.separator = sep;
  memo.PutText(L);
}

template <class Line>
void AppendAddress(Line& L, std::u16string_view Address, bool Shorten) {
  // A long address is cut to 12 units plus "...", which keeps the 15-column width. Without Shorten
  // a long address is kept whole and widens the line.
  if (Shorten && Address.size() > 15) {
    Put(L, Address.substr(0, 12));
    PutAscii(L, '.', 3);
    return;
  }
  Put(L, Address);
  if (Address.size() < 15) PutAscii(L, ' ', 15 - Address.size());
}

template <class Line>
void AppendKind(Line& L, std::u16string_view Typ) {
  // The kind is cut to 10 units and padded with dots, e.g. "error" becomes "error.....".
  Typ = Typ.substr(0, 10);
  Put(L, Typ);
  PutAscii(L, '.', 10 - Typ.size());
}

// Whether one of the four 16-bit units of Word is below 14 (CR is 13):
// a borrow into a lane's top bit that the unit itself did not have.
bool HasUnitBelowFourteen(uint64_t Word) {
  constexpr uint64_t kLanes = 0x0001000100010001u;
  // A flag only sends the caller to its unit-by-unit check, which decides exactly, so a word
  // flagged because of a borrow costs a scan and nothing more.
  return ((Word - kLanes * 14) & ~Word & (kLanes * 0x8000)) != 0;
}

// The index of the first CR or LF at or after From, or the text's size.
// Eight units at a time (four without SSE2) are passed over when none is a
// control character.
size_t NextLineEnd(std::u16string_view Msg, size_t From) {
  size_t i = From;
#if defined(__SSE2__)
  // The saturating subtraction maps every unit from 0 to 13 to zero. Tab (9) is flagged, 'A' (65)
  // becomes 52 and is not. The loop breaks at the first block holding any such unit and leaves it
  // to the exact scan.
  const __m128i thirteen = _mm_set1_epi16(13);
  for (; i + 8 <= Msg.size(); i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Msg.data() + i));
    // A unit of 13 or less saturates to 0.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, thirteen), _mm_setzero_si128())) != 0) break;
  }
#endif
  while (i < Msg.size()) {
    if (i + 4 <= Msg.size()) {
      uint64_t word;
      // memcpy reads four units without needing any alignment of the text.
      std::memcpy(&word, Msg.data() + i, sizeof word);
      if (!HasUnitBelowFourteen(word)) {
        i += 4;
        continue;
      }
    }
    // Units below 14 other than CR and LF, such as tab, pass here and the outer loop goes on.
    for (const size_t end = std::min(i + 4, Msg.size()); i < end; ++i)
      if (Msg[i] == u'\n' || Msg[i] == u'\r') return i;
  }
  return Msg.size();
}

// CR LF, then LF, each to one blank; a lone CR stays. The text between
// line ends goes over in one piece.
template <class Line>
void AppendMessage(Line& L, std::u16string_view Msg) {
  size_t from = 0;
  // Worked through: "a\r\nb\nc\rd" gives "a b c\rd". The CR LF and the LF each become one blank,
  // and the lone CR before "d" is kept.
  for (size_t i = NextLineEnd(Msg, 0); i < Msg.size(); i = NextLineEnd(Msg, i + 1)) {
    const bool crLf = Msg[i] == u'\r' && i + 1 < Msg.size() && Msg[i + 1] == u'\n';
    // A lone CR leaves from unchanged, so it goes out later inside the next piece.
    if (Msg[i] == u'\r' && !crLf) continue;
    Put(L, Msg.substr(from, i - from));
    PutAscii(L, ' ');
    // Steps over the LF of a CR LF pair so that it is not taken as a second line end.
    if (crLf) ++i;
    from = i + 1;
  }
  Put(L, Msg.substr(from));
}

template <class Line>
void AppendLogLine(Line& L, std::u16string_view Typ, std::u16string_view Msg, TDateTime TimeStamp,
                   std::u16string_view Address, bool ShortenIPV6Address) {
  // 21 for the stamp, a blank, at least 15 for the address, a blank, 10 for the kind, ": " and the
  // message. In the 8-bit line multi-byte characters can exceed this, which only costs a further
  // allocation.
  L.reserve(L.size() + 21 + 1 + std::max<size_t>(Address.size(), 15) + 1 + 10 + 2 + Msg.size());
  AppendTimeStamp(L, TimeStamp);
  PutAscii(L, ' ');
  AppendAddress(L, Address, ShortenIPV6Address);
  PutAscii(L, ' ');
  AppendKind(L, Typ);
  PutAscii(L, ':');
  PutAscii(L, ' ');
  AppendMessage(L, Msg);
}

// Pos/Copy/Delete of the line readers, 1-based as the line's rules are.
size_t Pos(const UnicodeString& S, char16_t C) {
  // Returns the 1-based index of the first occurrence, or 0 when the character is absent.
  const size_t at = S.find(C);
  return at == UnicodeString::npos ? 0 : at + 1;
}
UnicodeString CopyBefore(const UnicodeString& S, size_t P) {
  // The text before the 1-based position P; with P 0, as after a failed Pos, it is empty.
  return P == 0 ? UnicodeString() : S.substr(0, P - 1);
}
// Deleting more than the length just empties the text.
void DeleteFront(UnicodeString& S, size_t Count) { S.erase(0, std::min(Count, S.size())); }

// One time field: empty reads 0, anything else not a number raises.
uint16_t TimeField(const UnicodeString& Time, size_t From, size_t Length) {
  // A field starting past the end reads 0, e.g. "14:07:09" without milliseconds gives ms 0; substr
  // also clips a short last field.
  const UnicodeString field = From < Time.size() ? Time.substr(From, Length) : UnicodeString();
  if (field.empty()) return 0;
  const int64_t value = TkxConversion::StrToInt(field, -1);
  // A value outside 0..65535 raises, and that includes the -1 given to StrToInt.
  if (value < 0 || value > 0xFFFF)
    throw EConvertError(u"'" + field + u"' is not a valid time field");
  return static_cast<uint16_t>(value);
}

// Maps kinds to the levels that ParseLogFile compares with its LogLevel. With LogLevel 3, debug
// (4) and trace (5) lines are skipped, while every kind not listed has 3 and passes.
int32_t FileLevel(TkxLogInfoType Kind) {
  switch (Kind) {
    case kxLog_Error:
    case kxLog_Critical: return 1;
    case kxLog_Warning: return 2;
    case kxLog_Debug: return 4;
    case kxLog_Trace: return 5;
    default: return 3;
  }
}

}  // namespace

void TkxConsoleTools::AppendLogTextW(UnicodeString& Line, std::u16string_view Typ,
                                     std::u16string_view Msg, TDateTime TimeStamp,
                                     std::u16string_view Address, bool ShortenIPV6Address) {
  // Both line builders use one template, so the UTF-16 and 8-bit lines have the same layout.
  AppendLogLine(Line, Typ, Msg, TimeStamp, Address, ShortenIPV6Address);
}

void TkxConsoleTools::AppendLogText(AnsiString& Line, std::u16string_view Typ,
                                    std::u16string_view Msg, TDateTime TimeStamp,
                                    std::u16string_view Address, bool ShortenIPV6Address) {
  AppendLogLine(Line, Typ, Msg, TimeStamp, Address, ShortenIPV6Address);
}

UnicodeString TkxConsoleTools::CreateLogTextW(const UnicodeString& Typ, const UnicodeString& Msg,
                                              TDateTime TimeStamp, const UnicodeString& Address,
                                              bool ShortenIPV6Address) {
  UnicodeString line;
  AppendLogTextW(line, Typ, Msg, TimeStamp, Address, ShortenIPV6Address);
  return line;
}

AnsiString TkxConsoleTools::CreateLogText(const UnicodeString& Typ, const UnicodeString& Msg,
                                          TDateTime TimeStamp, const UnicodeString& Address,
                                          bool ShortenIPV6Address) {
  AnsiString line;
  AppendLogText(line, Typ, Msg, TimeStamp, Address, ShortenIPV6Address);
  return line;
}

AnsiString TkxConsoleTools::CreateLogText(TkxLogInfoType Typ, const UnicodeString& Msg,
                                          TDateTime TimeStamp, const UnicodeString& Address,
                                          bool ShortenIPV6Address) {
  return CreateLogText(GetLogTypeText(Typ), Msg, TimeStamp, Address, ShortenIPV6Address);
}

UnicodeString TkxConsoleTools::CreateLogTextW(TkxLogInfoType Typ, const UnicodeString& Msg,
                                              TDateTime TimeStamp, const UnicodeString& Address,
                                              bool ShortenIPV6Address) {
  return CreateLogTextW(GetLogTypeText(Typ), Msg, TimeStamp, Address, ShortenIPV6Address);
}

UnicodeString TkxConsoleTools::GetLogTypeText(TkxLogInfoType Typ) {
  return TkxTypes::GetLogTypeText(Typ);
}

TkxLogInfoType TkxConsoleTools::GetLogTypeFromText(const UnicodeString& Typ) {
  return TkxTypes::GetLogTypeFromText(Typ);
}

TkxLogInfoType TkxConsoleTools::SelectLogType(bool Selection, TkxLogInfoType LogTypeTrue,
                                              TkxLogInfoType LogTypeFalse) {
  return Selection ? LogTypeTrue : LogTypeFalse;
}

TkxLogRecord TkxConsoleTools::BuildLogRecord(TkxLogInfoType LogInfoType,
                                             const UnicodeString& LogType,
                                             const UnicodeString& Text, TDateTime TimeStamp,
                                             const UnicodeString& Address, const TIdType& DocId,
                                             const TIdType& StackId, const UnicodeString& User,
                                             const UnicodeString& Application,
                                             std::shared_ptr<const TkxMetaData> MetaData) {
  TkxLogRecord record;
  // A zero stamp stands for "now", so a record cannot carry the zero date itself.
  record.TimeStamp = TimeStamp.Val == 0.0 ? GetNow() : TimeStamp;
  record.Address = Address;
  record.LogInfoType = LogInfoType;
  record.LogType = LogType;
  record.Text = Text;
  record.DocId = DocId;
  record.StackId = StackId;
  record.User = User;
  record.Application = Application;
  record.MetaData = std::move(MetaData);
  return record;
}

void TkxQueuedLogEntries::Add(TkxLogInfoType LogInfoType, std::u16string_view LogType,
                              std::u16string_view Text, TDateTime TimeStamp,
                              std::u16string_view Address) {
  // The three texts go back to back into the shared Units buffer, in the order LogType, Text,
  // Address. Each entry keeps only their lengths, as 32-bit counts.
  Entry& e = Entries.emplace_back();
  e.TimeStamp = TimeStamp;
  e.LogInfoType = LogInfoType;
  e.LogTypeSize = static_cast<uint32_t>(LogType.size());
  e.TextSize = static_cast<uint32_t>(Text.size());
  e.AddressSize = static_cast<uint32_t>(Address.size());
  Units.reserve(Units.size() + LogType.size() + Text.size() + Address.size());
  Units.append(LogType).append(Text).append(Address);
}

void TkxConsoleTools::TakeQueuedLogRecords(TkxLogRecords& List) {
  TkxQueuedLogEntries taken;
  TakeQueuedLogEntries(taken);
  List.reserve(List.size() + taken.Entries.size());
  // Queued entries carry no document, stack, application or metadata, so those fields stay default
  // and the user is SYSTEM.
  taken.ForEach([&](const TkxQueuedLogEntries::Entry& e, std::u16string_view LogType,
                    std::u16string_view Text, std::u16string_view Address) {
    TkxLogRecord& r = List.emplace_back();
    r.TimeStamp = e.TimeStamp;
    r.LogInfoType = e.LogInfoType;
    r.LogType = LogType;
    r.Text = Text;
    r.Address = Address;
    r.User = u"SYSTEM";
  });
}

void TkxConsoleTools::TakeQueuedLogEntries(TkxQueuedLogEntries& Entries, uint64_t* Lost) {
  // Cleared before the swap, so the queue takes over an empty container while the caller gets all
  // queued entries.
  Entries.Clear();
  std::lock_guard<std::mutex> lock(LogLock);
  std::swap(Entries, LogQueue);
  // The lost count is read and reset under the same lock as the swap, so it belongs to exactly the
  // entries handed over.
  if (Lost) *Lost = lostEntries_.exchange(0, std::memory_order_relaxed);
  QueueTaken();
}

uint64_t TkxConsoleTools::GetQueuedLogCount() const {
  // A relaxed load: the count can lag behind a concurrent Add.
  return queuedCount_.load(std::memory_order_relaxed);
}

UnicodeString TkxConsoleTools::LogFileNameOf(const UnicodeString& LogFile, TDateTime Now, int32_t Number) {
  // For example, "app" on 5 March 2024 with number 2 gives "app-20240305-2.txt"; number 0 or less
  // gives "app-20240305.txt".
  UnicodeString name = LogFile + u"-" + FormatDateTime(u"yyyymmdd", Now);
  if (Number > 0) name += u"-" + IntToStr(Number);
  return name + u".txt";
}

int32_t TkxConsoleTools::NextLogFileNumberOf(const UnicodeString& LogFile, TDateTime Now) {
  // Probes numbers from 0 upward until a name is missing.
  int32_t n = 0;
  while (TkxFiles::FileExists(LogFileNameOf(LogFile, Now, n))) ++n;
  // Returns the highest existing number: with files 0, 1 and 2, n ends at 3 and the result is 2.
  // No file, or only file 0, gives 0.
  return n - 1 > 0 ? n - 1 : 0;
}

UnicodeString TkxConsoleTools::GetLogFileName() {
  return LogFileNameOf(LogFile.Get(), GetNow(), LogFileNumber.load());
}

int32_t TkxConsoleTools::FindNextLogFileNumber() { return NextLogFileNumberOf(LogFile.Get(), GetNow()); }

TkxLogRecord TkxConsoleTools::ParseLogLineW(const UnicodeString& Line) {
  UnicodeString s = Line;
  UnicodeString date, time, address, kind;
  // Two layouts are read. In the bracket form the address stands in "<...>" and the year has four
  // digits; the plain form is the one AppendLogLine writes. A '<' beyond position 29 leaves the
  // line in the plain form.
  const size_t bracket = Pos(s, u'<');
  const bool bracketForm = bracket >= 1 && bracket <= 29;
  if (bracketForm) {
    date = CopyBefore(s, Pos(s, u' '));
    DeleteFront(s, Pos(s, u' '));
    time = CopyBefore(s, Pos(s, u' '));
    DeleteFront(s, Pos(s, u'<'));
    address = CopyBefore(s, Pos(s, u'>'));
    DeleteFront(s, Pos(s, u'>') + 1);
    // In the bracket form the kind ends at its first '.' and the message starts after the first
    // ':'.
    kind = CopyBefore(s, Pos(s, u'.'));
    DeleteFront(s, Pos(s, u':') + 1);
  } else {
    for (UnicodeString* field : {&date, &time, &address}) {
      *field = CopyBefore(s, Pos(s, u' '));
      DeleteFront(s, Pos(s, u' '));
    }
    kind = CopyBefore(s, Pos(s, u':'));
    DeleteFront(s, Pos(s, u':') + 1);
    std::erase(kind, u'.');
    kind = UnicodeString(TrimBlanks(kind));
  }
  const TDateTime day = TkxDateTime::StrToDateExt(
      date, std::vector<UnicodeString>{bracketForm ? u"dd.mm.yyyy" : u"dd.mm.yy"}, TDateTime(0));
  // The time is read by position, so "14:07:09-045" gives 14, 7, 9 and 45 whatever the separator
  // units are.
  const TDateTime clock = EncodeTime(TimeField(time, 0, 2), TimeField(time, 3, 2),
                                     TimeField(time, 6, 2), TimeField(time, 9, 3));
  TkxLogRecord record;
  // The day value plus the time fraction make the stamp.
  record.TimeStamp = TDateTime(day.Val + clock.Val);
  record.Address = address;
  record.LogInfoType = GetLogTypeFromText(kind);
  record.LogType = LowerText(kind);
  record.Text = UnicodeString(TrimBlanks(s));
  return record;
}

TkxLogRecord TkxConsoleTools::ParseLogLine(const AnsiString& Line) {
  // The system's 8-bit code page is UTF-8, so the kind, the address and the
  // message all decode by the one codec.
  return ParseLogLineW(ToUtf16(Line));
}

bool TkxConsoleTools::ParseLogFile(const UnicodeString& LogFile, TStringList& LogList,
                                   int32_t MaxRecords, int32_t LogLevel) {
  if (!TkxFiles::FileExists(LogFile)) return false;
  std::string content;
  {
    // Opened without denying other readers or writers, so a log that is being written can still be
    // read.
    FileStream file(LogFile, fmOpenRead | fmShareDenyNone);
    content.resize(static_cast<size_t>(file.Size()));
    // Trimmed to the bytes actually read, which may be fewer than the reported size.
    content.resize(static_cast<size_t>(file.Read(content.data(), static_cast<int64_t>(content.size()))));
  }
  int32_t count = 0;
  size_t start = 0;
  // Splits at LF and drops one CR before it, so "a\r\nb" gives the lines "a" and "b"; a last line
  // without LF is still read.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    if (end > start && content[end - 1] == '\r') --end;
    const TkxLogRecord record = ParseLogLine(content.substr(start, end - start));
    start = next;
    // Lines filtered out by level do not count toward MaxRecords.
    if (FileLevel(record.LogInfoType) > LogLevel) continue;
    LogList.Add(record.Text);
    // Only the message text is listed; a MaxRecords of 0 or less sets no limit.
    if (++count >= MaxRecords && MaxRecords > 0) break;
  }
  return true;
}
