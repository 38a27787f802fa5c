// The log thread and its outputs; the list of live writers for the last
// flush at a normal end of the process.
#include "environment/kxConsoleTools_Thread.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "platform/Console.h"
#include "platform/file/FileResult.h"
#include "platform/file/Path.h"
#include "platform/os/ThreadSignals.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Stream.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Paths.h"

namespace {

constexpr int64_t kRollOverSize = 104857600;  // 100 MiB
constexpr size_t kWriteBatch = 64 * 1024;
// The texts' storage that a flush keeps for the next entries whatever it
// needed itself (units).
constexpr size_t kKeptUnits = 64 * 1024;

// Above 0 while the calling thread runs a log thread or a flush.
thread_local int t_onLogThread = 0;

struct OnLogThreadScope {
  OnLogThreadScope() { ++t_onLogThread; }
  ~OnLogThreadScope() { --t_onLogThread; }
  OnLogThreadScope(const OnLogThreadScope&) = delete;
  OnLogThreadScope& operator=(const OnLogThreadScope&) = delete;
};

// The writers whose threads a normal end of the process stops. The set is
// made with the first writer and freed with the last, so it outlives any
// static writer and an unloaded library leaves nothing of it behind.
std::mutex g_writersLock;
std::set<TkxConsoleTools::TkxLogThread*>* g_writers = nullptr;

int ConsoleAttribute(TkxLogInfoType Kind) {
  switch (Kind) {
    case kxLog_Info: return 3;
    case kxLog_Error: return 12;
    case kxLog_Warning: return 14;
    case kxLog_Success: return 10;
    case kxLog_Debug: return 7;
    case kxLog_Trace: return 8;
    case kxLog_Critical: return 4;
    default: return 15;
  }
}

// The leading letters and digits of the upper-cased technical name, at most 32.
std::string SysLogTag(const UnicodeString& ServerTechName) {
  std::string tag;
  for (char16_t c : UpperText(ServerTechName)) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) break;
    if (tag.size() == 32) break;
    tag += static_cast<char>(c);
  }
  return tag;
}

// The bytes that the file's last line lacks to end in CR LF: none for an
// empty file or one whose last byte is a line feed, the line feed after a
// carriage return, else both; both too when the file cannot be read, since
// an empty line costs less than a glued one.
std::string_view MissingLineEnd(const UnicodeString& File) {
  try {
    FileStream in(File, fmOpenRead | fmShareDenyNone, true);
    if (in.Size() == 0) return {};
    char last = 0;
    in.Seek(-1, soEnd);
    if (in.Read(&last, 1) == 1 && last == '\n') return {};
    return last == '\r' ? "\n" : "\r\n";
  } catch (const Exception&) {
    return "\r\n";
  }
}

}  // namespace

int32_t TkxConsoleTools::LogTypeToSysLogSeverity(TkxLogInfoType Kind) {
  switch (Kind) {
    case kxLog_Critical: return 2;
    case kxLog_Error: return 3;
    case kxLog_Warning: return 4;
    case kxLog_Note: return 5;
    case kxLog_Debug: return 7;
    default: return 6;
  }
}

TkxConsoleTools::TkxLogThread::TkxLogThread(TkxConsoleTools& Owner) : FOwner(Owner) {}

TkxConsoleTools::TkxLogThread::~TkxLogThread() { Stop(); }

void TkxConsoleTools::TkxLogThread::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::thread([this] { Execute(); });
    started_ = true;
  }
  FOwner.SetQueueDrained(true);
}

void TkxConsoleTools::TkxLogThread::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || finished_) return;
  woken_ = true;
  wake_.notify_all();
}

bool TkxConsoleTools::TkxLogThread::OnLogThread() { return t_onLogThread > 0; }

bool TkxConsoleTools::TkxLogThread::Stop(std::chrono::milliseconds Wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  terminated_ = true;
  if (!started_) return true;  // nothing runs that could finish
  wake_.notify_all();
  if (Wait == std::chrono::milliseconds::max())
    wake_.wait(lock, [this] { return finished_; });
  else if (!wake_.wait_for(lock, Wait, [this] { return finished_; }))
    return false;
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void TkxConsoleTools::TkxLogThread::Execute() {
  const OnLogThreadScope onLogThread;
  // A closed standard output or a file-size limit gives an error, not a
  // signal that ends the process.
  kx::platform::BlockWriteSignalsOnThisThread();
  auto flush = [this] {
    try {
      FlushLogQueue();
    } catch (const std::exception& e) {
      try {
        Report(u"EXCEPTION: flush exception (" + ToUtf16(e.what()) + u")");
      } catch (...) {
      }
    } catch (...) {
    }
  };
  std::unique_lock<std::mutex> lock(mutex_);
  while (!terminated_) {
    woken_ = false;
    lock.unlock();
    flush();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return terminated_ || woken_; });
  }
  lock.unlock();
  flush();
  // Entries logged from here on stay queued: nobody waits for this thread.
  FOwner.SetQueueDrained(false);
  lock.lock();
  finished_ = true;
  wake_.notify_all();
}

void TkxConsoleTools::TkxLogThread::Report(const UnicodeString& Text) {
  kx::platform::console::WriteText(ToUtf8(Text) + "\r\n", -1);
}

// ---- The flush -------------------------------------------------------------------------

// The writer's settings as one flush uses them, taken once at its start.
struct TkxConsoleTools::TkxLogThread::FlushSettings {
  explicit FlushSettings(TkxConsoleTools& Owner)
      : ToFile(Owner.LogToFile),
        LogFile(Owner.LogFile.Get()),
        SysLogActive(Owner.SysLogActive),
        SysLogLevel(Owner.SysLogLevel),
        SnmpActive(Owner.SNMPActive),
        AsService(Owner.AsService),
        ServerName(Owner.ServerName.Get()),
        ServerTechName(Owner.ServerTechName.Get()) {}

  const bool ToFile;
  const UnicodeString LogFile;
  const bool SysLogActive;
  const int32_t SysLogLevel;
  const bool SnmpActive;
  const bool AsService;
  const UnicodeString ServerName;
  const UnicodeString ServerTechName;
};

// The day's log file during one flush: opened at the start (made when
// missing), the entries' lines written in batches, closed at the end. A
// failure is reported for each entry it costs.
class TkxConsoleTools::TkxLogThread::LogFileOutput {
 public:
  LogFileOutput(TkxLogThread& Thread, const UnicodeString& Active, const UnicodeString& Folder)
      : thread_(Thread), active_(Active) {
    batch_.reserve(kWriteBatch + 1024);
    Open(Folder);
  }

  void Add(const TkxQueuedLogEntries::Entry& Entry, std::u16string_view LogType, std::u16string_view Text,
           std::u16string_view Address) {
    if (!file_) {
      thread_.Report(u"EXCEPTION: writing logfile exception (" + openError_ + u")");
      return;
    }
    AppendLogText(batch_, LogType, Text, Entry.TimeStamp, Address, true);
    batch_ += "\r\n";
    ++batchEntries_;
    if (batch_.size() >= kWriteBatch) WriteBatch();
  }

  void Close() {
    if (!file_) {
      thread_.Report(u"EXCEPTION: closefile exception (ioresult " + IntToStr(openCode_) + u")");
      return;
    }
    WriteBatch();
    if (const kx::platform::FileResult closed = file_->Close(); !closed)
      thread_.Report(u"EXCEPTION: closefile exception (ioresult " + IntToStr(closed.Error) + u")");
    file_.reset();
  }

 private:
  // Appends to the file; a missing one is made (with its folder).
  void Open(const UnicodeString& Folder) {
    // Opened without waiting: a FIFO or a device in the file's place fails
    // as a file that cannot be appended to.
    constexpr uint16_t mode = fmOpenWrite | fmShareDenyNone | fmAppend;
    constexpr bool regularFileOnly = true;
    try {
      file_.emplace(active_, mode, regularFileOnly);
    } catch (const EStreamError& e) {
      TkxFiles::CreatePath(Folder, true);
      // Made only when nothing is there: a link whose target is gone is
      // followed, anything else in the name's place is not appended to.
      if (!kx::platform::FileResult{e.ErrorCode}.NotFound()) {
        openCode_ = e.ErrorCode;
        thread_.Report(u"could not append file for write operation (" + IntToStr(openCode_) + u")");
      } else {
        try {
          file_.emplace(active_, mode | fmOpenCreate, regularFileOnly);
        } catch (const EStreamError& e) {
          openCode_ = e.ErrorCode;
          openError_ = e.Message;
          thread_.Report(u"rewrite file exception (" + IntToStr(openCode_) + u")");
        }
      }
    }
    if (!file_ && openError_.empty()) openError_ = u"the log file is not open";
  }

  void WriteBatch() {
    if (batchEntries_ == 0) return;
    try {
      // The file may end in a torn line: one left by another process (a
      // full disk, a crash) when this thread has not written to it yet, or
      // by this thread's own failed write.
      if (active_ != thread_.writtenFile_) {
        const std::string_view missing = MissingLineEnd(active_);
        if (!missing.empty()) file_->Write(missing.data(), static_cast<int64_t>(missing.size()));
        thread_.writtenFile_ = active_;
      }
      file_->Write(batch_.data(), static_cast<int64_t>(batch_.size()));
    } catch (const Exception& e) {
      thread_.writtenFile_.clear();
      for (size_t i = 0; i < batchEntries_; ++i)
        thread_.Report(u"EXCEPTION: writing logfile exception (" + e.Message + u")");
    }
    batch_.clear();
    batchEntries_ = 0;
  }

  TkxLogThread& thread_;
  const UnicodeString& active_;
  std::optional<FileStream> file_;
  UnicodeString openError_;
  int32_t openCode_ = 0;
  std::string batch_;
  size_t batchEntries_ = 0;
};

UnicodeString TkxConsoleTools::TkxLogThread::RollOver(const UnicodeString& Folder) {
  TkxConsoleTools& owner = FOwner;
  if (FLogCount == 0) owner.LogFileNumber = owner.FindNextLogFileNumber();
  const TDateTime today = Date();
  const bool dayChanged = today.Val != owner.LogFileDate.load();
  // A flush rarely starts at an exact multiple of 1,000 under load: the
  // look is due once the count has passed one since the last look.
  const bool look = FLogCount >= nextLook_;
  if (look) nextLook_ = (FLogCount / 1000 + 1) * 1000;
  if (look || dayChanged) TkxFiles::CreatePath(Folder, true);
  if (dayChanged) {
    owner.LogFileDate = today.Val;
    owner.LogFileNumber = 0;
  }
  UnicodeString active = owner.GetLogFileName();
  if (look && TkxFiles::GetSizeOfFile(active) >= kRollOverSize) {
    owner.LogFileNumber.fetch_add(1);
    owner.LogFileDate = today.Val;
    active = owner.GetLogFileName();
  }
  owner.ActiveLogFile = active;
  return active;
}

void TkxConsoleTools::TkxLogThread::SendToSysLog(const FlushSettings& Settings, TkxLogInfoType Kind,
                                                 std::u16string_view Text, UnicodeString& Buffer) {
  try {
    if (!FSysLogClient.Active()) {
      FSysLogClient.Host = ToUtf8(FOwner.SysLogServer.Get());
      FSysLogClient.Port = FOwner.SysLogPort;
      FSysLogClient.ReceiveTimeout = FOwner.SysLogTimeOut;
      FSysLogClient.SetActive(true);
    }
    Buffer.assign(Text);
    FSysLogClient.SendMessage(SysLogTag(Settings.ServerTechName), Buffer, FOwner.SysLogFacility,
                              LogTypeToSysLogSeverity(Kind));
  } catch (const std::exception& e) {
    FSysLogClient.SetActive(false);
    Report(u"EXCEPTION: could not contact syslog server (" + ToUtf16(e.what()) + u")");
  }
}

void TkxConsoleTools::TkxLogThread::SendSnmpTrap(const FlushSettings& Settings, TkxLogInfoType Kind,
                                                 std::u16string_view Text) {
  TkxConsoleTools& owner = FOwner;
  try {
    kx::platform::net::SnmpTrap trap;
    trap.UpTime = static_cast<uint32_t>(
        std::max(0.0, std::round((owner.GetNow().Val - owner.StartDate.Val) * 8640000.0)));
    const double upSeconds = std::nearbyint((owner.GetNow().Val - owner.StartDate.Val) * 86400.0);
    trap.Values = {ToUtf8(Settings.ServerName), ToUtf8(Settings.ServerTechName),
                   ToUtf8(FormatDateTime(u"yyyy-mm-dd hh\":\"nn\":\"ss", owner.StartDate)),
                   ToUtf8(IntToStr(static_cast<int64_t>(upSeconds))),
                   ToUtf8(GetLogTypeText(Kind)), ToUtf8(Text)};
    FSnmpClient.Send(ToUtf8(owner.SNMPServer.Get()), owner.SNMPPort, trap, owner.SysLogTimeOut);
  } catch (const std::exception& e) {
    Report(u"EXCEPTION: could not contact snmp server (" + ToUtf16(e.what()) + u")");
  }
}

void TkxConsoleTools::TkxLogThread::FlushLogQueue() {
  const OnLogThreadScope onLogThread;
  TkxConsoleTools& owner = FOwner;
  owner.LogThreadMoved();
  if (owner.GetQueuedLogCount() == 0 && owner.lostEntries_.load(std::memory_order_relaxed) == 0) return;
  // The queue and this buffer trade their storage at every flush, so a
  // busy writer allocates nothing per entry. Storage far larger than the
  // flush needed (the end of a burst, a very long text) is given back.
  TkxQueuedLogEntries taken = std::move(spare_);
  uint64_t lost = 0;
  owner.TakeQueuedLogEntries(taken, &lost);
  struct KeepStorage {
    TkxQueuedLogEntries& taken;
    TkxQueuedLogEntries& spare;
    ~KeepStorage() {
      const size_t count = taken.Entries.size(), units = taken.Units.size();
      taken.Clear();
      if (taken.Entries.capacity() > std::max<size_t>(1024, 4 * count))
        std::vector<TkxQueuedLogEntries::Entry>().swap(taken.Entries);
      if (taken.Units.capacity() > std::max<size_t>(kKeptUnits, 4 * units)) UnicodeString().swap(taken.Units);
      spare = std::move(taken);
    }
  } keep{taken, spare_};
  if (taken.Entries.empty() && lost == 0) return;

  const FlushSettings settings(owner);
  const UnicodeString folder = kx::platform::ExtractFilePath(settings.LogFile);
  const UnicodeString active = RollOver(folder);
  std::optional<LogFileOutput> file;
  if (settings.ToFile) file.emplace(*this, active, folder);

  UnicodeString line;  // one buffer for every console line of the flush
  UnicodeString syslogText;
  taken.ForEach([&](const TkxQueuedLogEntries::Entry& entry, std::u16string_view logType,
                    std::u16string_view text, std::u16string_view address) {
    ++FLogCount;
    if (file) file->Add(entry, logType, text, address);
    const TkxLogInfoType kind = entry.LogInfoType;
    if (settings.SysLogActive && kind != kxLog_Trace && IsLogTypeEnabled(settings.SysLogLevel, kind))
      SendToSysLog(settings, kind, text, syslogText);
    if (settings.SnmpActive && (kind == kxLog_Error || kind == kxLog_Warning || kind == kxLog_Critical))
      SendSnmpTrap(settings, kind, text);
    if (!settings.AsService) {
      line.clear();
      AppendLogTextW(line, logType, text, entry.TimeStamp, address, true);
      UnicodeString shown = line.size() > 149 ? line.substr(0, 146) + u"..." : line;
      kx::platform::console::WriteText(ToUtf8(shown) + "\r\n", ConsoleAttribute(kind));
    }
    owner.LogThreadMoved();
  });
  // The entries that callers dropped while this thread did not move came
  // after those it took.
  if (lost > 0) {
    const UnicodeString text =
        u"EXCEPTION: " + IntToStr(static_cast<int64_t>(lost)) + u" log entries lost while the log output did not move";
    if (file) file->Add({owner.GetNow(), kxLog_Error}, u"error", text, u"");
    Report(text);
  }
  if (file) file->Close();
  owner.LogThreadMoved();
}

// ---- Live writers -----------------------------------------------------------------------

void TkxConsoleTools::RegisterLogThread() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(&TkxConsoleTools::FinalizeLogWriters); });
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) g_writers = new std::set<TkxLogThread*>();
  g_writers->insert(LogThread.get());
}

void TkxConsoleTools::UnregisterLogThread() {
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) return;
  g_writers->erase(LogThread.get());
  if (g_writers->empty()) {
    delete g_writers;
    g_writers = nullptr;
  }
}

void TkxConsoleTools::FinalizeLogWriters() {
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) return;
  for (TkxLogThread* thread : *g_writers) thread->Stop(std::chrono::seconds(5));
}
