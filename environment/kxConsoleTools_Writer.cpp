// The log writer: Log, counters, levels, the in-memory logs and the console
// settings.
#include <algorithm>

#include "environment/kxConsoleTools.h"
#include "environment/kxConsoleTools_Thread.h"
#include "environment/kxVanto_Identity.h"
#include "environment/kxVanto_Paths.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Clock.h"
#include "system/kxDateTime.h"
#include "system/kxFiles_Paths.h"

TkxConsoleTools::TkxConsoleTools(bool GMTDateTime)
    : UseGMTDateTime(GMTDateTime), LogFileDate(Date().Val), ServerName(TkxVanto::GetProgramName()) {
  StartDate = GetNow();
  CheckDate = Date().Val;
  const UnicodeString program = TkxFiles::ExtractPureFileName(ParamStrW(0));
  LogFile = TkxVanto::GetLogPath() + program;
  MutexName = program;
  LogFileNumber = FindNextLogFileNumber();
  ActiveLogFile = GetLogFileName();
  ServerTechName = TkxVanto::GetProgramTechName();
  try {
    ConnectionString = TkxVanto::GetConnectionString(false);
  } catch (const Exception&) {
    // No installation: the document log has no database to write to.
  }
  LogThread = std::make_unique<TkxLogThread>(*this);
  // Known to a fork before the thread runs.
  RegisterLogThread();
  LogThread->Start();
}

TkxConsoleTools::~TkxConsoleTools() {
  UnregisterLogThread();
  StopLogThread();
}

TDateTime TkxConsoleTools::GetNow() const { return NowIn(UseGMTDateTime); }

TDateTime TkxConsoleTools::NowIn(bool GMTDateTime) { return GMTDateTime ? TkxDateTime::GMTNow() : Now(); }

namespace {

constexpr size_t kQueueBytes = size_t{4} << 20;
// A log thread that has not moved for this long no longer holds callers.
constexpr std::chrono::milliseconds kLogThreadStall{1000};

// The kind text a thread logged last, lower-cased, and its kind: a service
// logs the same few kinds over and over. Plain arrays, so that nothing is
// left to destroy when a thread ends.
struct KindMemo {
  static constexpr size_t kUnits = 16;
  size_t size = kUnits + 1;  // nothing kept
  char16_t given[kUnits];
  size_t loweredSize = 0;
  char16_t lowered[kUnits];
  TkxLogInfoType kind = kxLog_Unknown;
};
thread_local KindMemo t_kindMemo;

// Typ in lower case and the kind it names.
void LowerKind(const UnicodeString& Typ, UnicodeString& Lowered, TkxLogInfoType& Kind) {
  KindMemo& memo = t_kindMemo;
  if (Typ.size() == memo.size && std::equal(Typ.begin(), Typ.end(), memo.given)) {
    Lowered.assign(memo.lowered, memo.loweredSize);
    Kind = memo.kind;
    return;
  }
  Lowered = LowerText(Typ);
  Kind = TkxConsoleTools::GetLogTypeFromText(Lowered);
  if (Typ.size() > KindMemo::kUnits || Lowered.size() > KindMemo::kUnits) return;
  memo.size = Typ.size();
  std::copy(Typ.begin(), Typ.end(), memo.given);
  memo.loweredSize = Lowered.size();
  std::copy(Lowered.begin(), Lowered.end(), memo.lowered);
  memo.kind = Kind;
}

size_t QueueLimit(const std::atomic<size_t>& Setting) {
  const size_t bytes = Setting.load(std::memory_order_relaxed);
  return bytes != 0 ? bytes : kQueueBytes;
}

// Appends Line to an in-memory log of at most Max lines; the line dropped
// from the front lends its storage to the new one.
void KeepLine(std::deque<UnicodeString>& Lines, const UnicodeString& Line, size_t Max) {
  if (Max == 0) {
    Lines.clear();
    return;
  }
  if (Lines.size() < Max) {
    Lines.push_back(Line);
    return;
  }
  UnicodeString reused = std::move(Lines.front());
  Lines.pop_front();
  reused.assign(Line);
  Lines.push_back(std::move(reused));
  while (Lines.size() > Max) Lines.pop_front();
}

}  // namespace

UnicodeString TkxConsoleTools::Log(TkxLogInfoType Typ, const UnicodeString& Msg,
                                   const UnicodeString& Address, TDateTime TimeStamp,
                                   TkxLogOriginType Origin) {
  return Log(GetLogTypeText(Typ), Msg, Address, TimeStamp, Origin);
}

UnicodeString TkxConsoleTools::Log(const UnicodeString& Typ, const UnicodeString& Msg,
                                   const UnicodeString& Address, TDateTime TimeStamp,
                                   TkxLogOriginType /*Origin*/) {
  Message.Clear();
  LogCount.fetch_add(1, std::memory_order_relaxed);
  UnicodeString typ;
  TkxLogInfoType kind = kxLog_Unknown;
  LowerKind(Typ, typ, kind);
  const TDateTime t = TimeStamp.Val == 0.0 ? GetNow() : TimeStamp;
  CheckErrWarnReset();
  if (kind == kxLog_Error) {
    const UnicodeString upper = UpperText(Msg);
    for (const char16_t* words : {u"ACCESS VIOLATION", u"ZUGRIFFSVERLETZUNG", u"VIOLAZIONE DI ACCESSO"})
      if (upper.find(words) != UnicodeString::npos) {
        kind = kxLog_Critical;
        typ = u"critical";
        break;
      }
  }
  constexpr auto relaxed = std::memory_order_relaxed;
  if (kind == kxLog_Error) {
    isysErrors.fetch_add(1, relaxed);
    isysErrorsToday.fetch_add(1, relaxed);
  } else if (kind == kxLog_Warning) {
    isysWarnings.fetch_add(1, relaxed);
    isysWarningsToday.fetch_add(1, relaxed);
  } else if (kind == kxLog_Critical) {
    isysCriticals.fetch_add(1, relaxed);
    isysCriticalsToday.fetch_add(1, relaxed);
  }
  if (!IsLogTypeEnabled(LogLevel.load(relaxed), kind)) return UnicodeString();
  UnicodeString result = CreateLogTextW(typ, Msg, t, Address, false);
  const size_t maxIntLog = static_cast<size_t>(std::max(0, MaxIntLog.load(relaxed)));
  const bool toErrorLog = kind == kxLog_Error || kind == kxLog_Critical;
  // The queued record gets the argument stamp; 0 becomes a GetNow of its own.
  const TDateTime queuedStamp = TimeStamp.Val == 0.0 ? GetNow() : TimeStamp;
  const size_t limit = QueueLimit(queueLimit_);
  if (startInChild_.load(relaxed) && startInChild_.exchange(false)) LogThread->Start();
  bool callThread = false;
  bool queued = true;
  {
    std::unique_lock<std::mutex> lock(LogLock);
    // A full queue waits for the log thread to take it, unless that thread
    // does not run or is the caller, and only while it moves: an entry that
    // finds it stalled is counted instead of queued.
    if (LogQueue.Bytes() >= limit && queueDrained_ && !TkxLogThread::OnLogThread()) {
      if (!flushCalled_) {
        flushCalled_ = true;
        lock.unlock();
        LogThread->Wake();
        lock.lock();
      }
      queued = WaitForQueueSpace(lock, limit);
    }
    if (queued)
      LogQueue.Add(kind, typ, Msg, queuedStamp, Address);
    else
      lostEntries_.fetch_add(1, relaxed);
    queuedCount_.store(LogQueue.Entries.size(), relaxed);
    // The thread is called once a quarter is queued: under a steady load
    // it then takes the queue again as soon as it wrote the last one, long
    // before the queue is full, so callers seldom wait for it to wake up.
    if (!flushCalled_ && queueDrained_ && LogQueue.Bytes() >= limit / 4) callThread = flushCalled_ = true;
    KeepLine(IntLog, result, maxIntLog);
    if (toErrorLog) KeepLine(IntErrorLog, result, maxIntLog);
  }
  if (callThread) LogThread->Wake();
  // The output stalled: a thread let go later may run the log's code after
  // its module was unloaded, unless the module stays.
  if (!queued) TkxLogThread::KeepCodeMapped();
  return result;
}

bool TkxConsoleTools::WaitForQueueSpace(std::unique_lock<std::mutex>& Lock, size_t Limit) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    if (LogQueue.Bytes() < Limit || !queueDrained_) return true;
    const Clock::time_point now = Clock::now();
    const uint64_t moves = LogThread->Moves();
    if (moves != seenMoves_) {
      seenMoves_ = moves;
      seenMovesAt_ = now;
    }
    const Clock::time_point stalled = seenMovesAt_ + kLogThreadStall;
    if (now >= stalled) return false;
    // Looks ten times a second whether the thread moved.
    queueSpace_.wait_until(Lock, std::min(stalled, now + kLogThreadStall / 10));
  }
}

void TkxConsoleTools::QueueTaken() {
  queuedCount_.store(0, std::memory_order_relaxed);
  flushCalled_ = false;
  queueSpace_.notify_all();
}

void TkxConsoleTools::SetQueueDrained(bool Drained) {
  std::lock_guard<std::mutex> lock(LogLock);
  if (Drained) seenMovesAt_ = std::chrono::steady_clock::now();  // a thread that starts has not stalled
  queueDrained_ = Drained;
  queueSpace_.notify_all();
}

void TkxConsoleTools::SetQueueLimitForTesting(size_t Bytes) { queueLimit_ = Bytes; }

bool TkxConsoleTools::IsLogTypeEnabled(int32_t Level, TkxLogInfoType Kind) {
  if (Level >= 5) return true;
  int32_t required = 3;
  switch (Kind) {
    case kxLog_Error:
    case kxLog_Critical: required = 1; break;
    case kxLog_Warning:
    case kxLog_Note: required = 2; break;
    case kxLog_Debug:
    case kxLog_Blob:
    case kxLog_Meta:
    case kxLog_Subject:
    case kxLog_Unknown: required = 4; break;
    case kxLog_Trace: required = 5; break;
    default: break;
  }
  return Level >= required;
}

bool TkxConsoleTools::CheckErrWarnReset() {
  const double today = Date().Val;
  if (CheckDate.load(std::memory_order_acquire) == today) return false;
  std::lock_guard<std::mutex> lock(checkLock_);
  if (CheckDate.load(std::memory_order_relaxed) == today) return false;
  isysErrorsToday = 0;
  isysWarningsToday = 0;
  isysCriticalsToday = 0;
  CheckDate.store(today, std::memory_order_release);
  return true;
}

uint32_t TkxConsoleTools::SysErrors() {
  CheckErrWarnReset();
  return isysErrors;
}
uint32_t TkxConsoleTools::SysWarnings() {
  CheckErrWarnReset();
  return isysWarnings;
}
uint32_t TkxConsoleTools::SysCriticals() {
  CheckErrWarnReset();
  return isysCriticals;
}
uint32_t TkxConsoleTools::SysErrorsToday() {
  CheckErrWarnReset();
  return isysErrorsToday;
}
uint32_t TkxConsoleTools::SysWarningsToday() {
  CheckErrWarnReset();
  return isysWarningsToday;
}
uint32_t TkxConsoleTools::SysCriticalsToday() {
  CheckErrWarnReset();
  return isysCriticalsToday;
}

uint32_t TkxConsoleTools::GetServiceUpTime() {
  const double seconds = (GetNow().Val - StartDate.Val) * 86400.0;
  return seconds < 1.0 ? 1u : static_cast<uint32_t>(seconds);
}

bool TkxConsoleTools::ClearIntLog() {
  std::lock_guard<std::mutex> lock(LogLock);
  IntLog.clear();
  IntErrorLog.clear();
  return true;
}

std::vector<UnicodeString> TkxConsoleTools::GetIntLog() const {
  std::lock_guard<std::mutex> lock(LogLock);
  return {IntLog.begin(), IntLog.end()};
}

std::vector<UnicodeString> TkxConsoleTools::GetIntErrorLog() const {
  std::lock_guard<std::mutex> lock(LogLock);
  return {IntErrorLog.begin(), IntErrorLog.end()};
}

void TkxConsoleTools::WStringStatusCallbackProc(const UnicodeString& CurNode) {
  Log(u"status", CurNode, kLoopbackHostName, TDateTime(0), kxLOT_System);
}

void TkxConsoleTools::WStringLogCallbackProc(const UnicodeString& Typ, const UnicodeString& Msg) {
  // Through the 8-bit code page (UTF-8, lossless) and back.
  Log(ToUtf16(ToUtf8(Typ)), Msg, kLoopbackHostName, TDateTime(0), kxLOT_System);
}

bool TkxConsoleTools::RegisterConsoleSettings() {
  using namespace kx::platform::registry;
  try {
    UnicodeString path = ParamStrW(0);
    std::replace(path.begin(), path.end(), u'\\', u'_');
    std::replace(path.begin(), path.end(), u'/', u'_');
    const UnicodeString key = u"Console\\" + path;
    auto dword = [](uint32_t v) {
      return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                         static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
    };
    const UnicodeString face = u"Consolas";
    const std::string faceBytes = Utf16LeBytes(face) + std::string(2, '\0');
    bool ok = SetValue(HKEY_CURRENT_USER, key, u"FaceName", REG_SZ, faceBytes);
    const std::pair<const char16_t*, uint32_t> values[] = {
        {u"CodePage", 65001},          {u"FontSize", 917510},
        {u"HistoryNoDup", 1},          {u"ScreenBufferSize", 65536150},
        {u"ScreenColors", 15},         {u"WindowSize", 2162838}};
    for (const auto& [name, value] : values)
      ok = SetValue(HKEY_CURRENT_USER, key, name, REG_DWORD, dword(value)) && ok;
    return ok;
  } catch (...) {
    return false;
  }
}
