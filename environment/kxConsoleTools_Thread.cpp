// The log thread and its outputs; the list of live writers for the last
// flush at a normal end of the process and for a fork.
#include "environment/kxConsoleTools_Thread.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "platform/Console.h"
#include "platform/file/FileResult.h"
#include "platform/file/Path.h"
#include "platform/net/SnmpTrap.h"
#include "platform/os/Fork.h"
#include "platform/os/Modules.h"
#include "platform/os/ThreadSignals.h"
#include "platform/syslog/SysLogClient.h"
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

// The writers whose threads a normal end of the process stops, and whose
// locks a fork holds. The set is made with the first writer and freed with
// the last, so it outlives any static writer and an unloaded library leaves
// nothing of it behind.
std::mutex g_writersLock;
std::set<TkxConsoleTools*>* g_writers = nullptr;

// How long a shutdown waits for a log thread's last flush; 0: the default.
constexpr std::chrono::milliseconds kShutdownWait{5000};
std::atomic<int64_t> g_shutdownWaitMs{0};

// Whether the object that holds this code was pinned (or is the main
// program), and whether its own finalisation has begun: under dlclose the
// loader runs this before the object's exit handlers and static
// destructors, at exit after them.
std::atomic<bool> g_codePinned{false};
std::atomic<bool> g_finalising{false};
__attribute__((destructor)) void ObjectFinalising() { g_finalising.store(true, std::memory_order_release); }

// Set in a thread's count of entries not handed over once it was let go.
constexpr uint64_t kLetGo = uint64_t{1} << 63;

std::atomic<void (*)()> g_fileWriteHook{nullptr};

std::chrono::milliseconds ShutdownWait() {
  const int64_t ms = g_shutdownWaitMs.load(std::memory_order_relaxed);
  return ms > 0 ? std::chrono::milliseconds(ms) : kShutdownWait;
}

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

void Report(const UnicodeString& Text) { kx::platform::console::WriteText(ToUtf8(Text) + "\r\n", -1); }

UnicodeString LostEntriesText(uint64_t Lost) {
  return u"EXCEPTION: " + IntToStr(static_cast<int64_t>(Lost)) +
         u" log entries lost while the log output did not move";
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

// ---- The thread's shared signals and its own state --------------------------------------

// Within 256 bytes so aligned, never across two pages: a fork writes to it
// once in each process (see the writer's alignment).
struct alignas(256) TkxConsoleTools::TkxLogThread::Shared {
  explicit Shared(TkxConsoleTools& Owner) : owner(&Owner) {}

  // Guards what follows, and every use of the writer by the thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;  // empty once joined or let go
  TkxConsoleTools* owner;  // null once the thread was let go
  bool started = false;
  bool terminated = false;
  bool woken = false;  // a flush is due before the 100 ms are up
  bool finished = false;
  // The entries the flush under way took and has not handed to its outputs
  // yet, with the lost entries it has not reported yet; with kLetGo once the
  // thread was let go, when it hands over nothing more and leaves at its
  // next entry.
  std::atomic<uint64_t> unhanded{0};
  // The thread adds to it for every entry: a cache line of its own.
  alignas(64) std::atomic<uint64_t> moves{0};
};

class TkxConsoleTools::TkxLogThread::Worker {
 public:
  explicit Worker(std::shared_ptr<Shared> S) : shared_(std::move(S)) {}

  void Execute();
  void FlushLogQueue();

 private:
  struct FlushSettings;
  class LogFileOutput;

  // Runs F with the writer under the shared lock; false, and nothing run,
  // once the thread was let go. F only reads and writes the writer's fields
  // (no output, no clock).
  template <class F>
  bool WithOwner(F&& f) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->owner == nullptr) return false;
    f(*shared_->owner);
    return true;
  }
  bool Leaving() const { return (shared_->unhanded.load(std::memory_order_relaxed) & kLetGo) != 0; }
  void Moved() {
    // Only this thread adds (a lost count would not matter), so without a
    // locked instruction.
    std::atomic<uint64_t>& moves = shared_->moves;
    moves.store(moves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Entries go to an output: from here on they count as written (or are
  // reported by this thread). False, and nothing handed over, once the
  // thread was let go: the writer counted them lost.
  bool HandOver(uint64_t Entries) {
    std::atomic<uint64_t>& unhanded = shared_->unhanded;
    uint64_t now = unhanded.load(std::memory_order_relaxed);
    do {
      if ((now & kLetGo) != 0) return false;
    } while (!unhanded.compare_exchange_weak(now, now - Entries, std::memory_order_relaxed));
    return true;
  }
  // Starts a new file at a change of date and when the file has grown past
  // its size (looked at once per 1,000 entries); answers the active file.
  UnicodeString RollOver(FlushSettings& Settings, const UnicodeString& Folder);
  // An entry's text to syslog (Buffer: storage kept across the flush) and
  // as an SNMP trap; a failure is reported.
  void SendToSysLog(const FlushSettings& Settings, TkxLogInfoType Kind, std::u16string_view Text,
                    UnicodeString& Buffer);
  void SendSnmpTrap(const FlushSettings& Settings, TkxLogInfoType Kind, std::u16string_view Text);

  std::shared_ptr<Shared> shared_;
  uint64_t FLogCount = 0;
  // The log folder and the file's size are looked at by the first flush
  // that starts at or past this count: once 1,000 entries have passed a
  // multiple of 1,000 since the last look.
  uint64_t nextLook_ = 0;
  // The file this thread last wrote to whole, so known to end in a line end;
  // emptied by a failed write (the file may end in a torn line). A write to
  // any other file starts a new line when the file does not end in one.
  UnicodeString writtenFile_;
  TkxQueuedLogEntries spare_;  // storage handed back to the queue at the next flush
  kx::platform::syslog::SysLogClient FSysLogClient;
  kx::platform::net::SnmpTrapSender FSnmpClient;
};

// ---- The thread -----------------------------------------------------------------------

TkxConsoleTools::TkxLogThread::TkxLogThread(TkxConsoleTools& Owner)
    : FOwner(Owner), shared_(std::make_shared<Shared>(Owner)) {
  static_assert(sizeof(Shared) == 256, "the thread's shared part grew past its block");
}

TkxConsoleTools::TkxLogThread::~TkxLogThread() { Stop(); }

void TkxConsoleTools::TkxLogThread::Start() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->started || shared_->terminated) return;
    shared_->thread = std::thread([worker = std::make_unique<Worker>(shared_)] { worker->Execute(); });
    shared_->started = true;
  }
  FOwner.SetQueueDrained(true);
}

void TkxConsoleTools::TkxLogThread::Wake() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!shared_->started || shared_->finished) return;
  shared_->woken = true;
  shared_->wake.notify_all();
}

bool TkxConsoleTools::TkxLogThread::OnLogThread() { return t_onLogThread > 0; }

uint64_t TkxConsoleTools::TkxLogThread::Moves() const {
  return shared_->moves.load(std::memory_order_relaxed);
}

bool TkxConsoleTools::TkxLogThread::Stop(std::chrono::steady_clock::time_point Deadline) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.terminated = true;
  if (!s.started) return true;  // nothing runs that could finish
  s.wake.notify_all();
  if (Deadline == std::chrono::steady_clock::time_point::max())
    s.wake.wait(lock, [&s] { return s.finished; });
  else if (!s.wake.wait_until(lock, Deadline, [&s] { return s.finished; }))
    return false;
  lock.unlock();
  if (s.thread.joinable()) s.thread.join();
  return true;
}

uint64_t TkxConsoleTools::TkxLogThread::LetGo(bool Detach) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.started) return 0;
  s.started = false;
  uint64_t unhanded = 0;
  const bool running = !s.finished;
  if (running) {
    // The thread keeps the shared part alive for itself.
    s.owner = nullptr;
    unhanded = s.unhanded.fetch_or(kLetGo, std::memory_order_relaxed) & ~kLetGo;
  }
  lock.unlock();
  if (running && Detach)
    s.thread.detach();
  else
    s.thread.join();
  return unhanded;
}

void TkxConsoleTools::TkxLogThread::FlushLogQueue() {
  if (!manual_) manual_ = std::make_unique<Worker>(shared_);
  manual_->FlushLogQueue();
}

void TkxConsoleTools::TkxLogThread::LockForFork() { shared_->mutex.lock(); }

void TkxConsoleTools::TkxLogThread::UnlockAfterFork() { shared_->mutex.unlock(); }

bool TkxConsoleTools::TkxLogThread::ResetAfterFork() {
  Shared& s = *shared_;
  // The parent's thread is not in this process: its handle and the waits
  // on the signal are forgotten, not destroyed (destroying the handle of a
  // running thread ends the process, the signal would wait for the waits).
  // What the thread owned stays where it is, unused.
  new (&s.thread) std::thread();
  new (&s.wake) std::condition_variable();
  s.started = false;
  s.woken = false;
  s.finished = false;
  s.unhanded = 0;
  return !s.terminated;
}

bool TkxConsoleTools::TkxLogThread::KeepCodeMapped() {
  if (g_codePinned.load(std::memory_order_acquire)) return true;
  // A pin made inside the object's own finalisation does not hold.
  if (g_finalising.load(std::memory_order_acquire)) return false;
  if (!kx::platform::PinSharedObjectOf(reinterpret_cast<const void*>(&TkxLogThread::KeepCodeMapped))) return false;
  g_codePinned.store(true, std::memory_order_release);
  return true;
}

void TkxConsoleTools::TkxLogThread::Worker::Execute() {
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
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.terminated) {
    s.woken = false;
    lock.unlock();
    flush();
    lock.lock();
    s.wake.wait_for(lock, std::chrono::milliseconds(100), [&s] { return s.terminated || s.woken; });
  }
  lock.unlock();
  flush();
  lock.lock();
  // Entries logged from here on stay queued: nobody waits for this thread.
  if (s.owner != nullptr) s.owner->SetQueueDrained(false);
  s.finished = true;
  s.wake.notify_all();
}

// ---- The flush -------------------------------------------------------------------------

// The writer's settings as one flush uses them, taken at its start.
struct TkxConsoleTools::TkxLogThread::Worker::FlushSettings {
  explicit FlushSettings(TkxConsoleTools& Owner)
      : ToFile(Owner.LogToFile),
        LogFile(Owner.LogFile.Get()),
        SysLogActive(Owner.SysLogActive),
        SysLogLevel(Owner.SysLogLevel),
        SysLogServer(Owner.SysLogServer.Get()),
        SysLogPort(Owner.SysLogPort),
        SysLogFacility(Owner.SysLogFacility),
        SysLogTimeOut(Owner.SysLogTimeOut),
        SnmpActive(Owner.SNMPActive),
        SnmpServer(Owner.SNMPServer.Get()),
        SnmpPort(Owner.SNMPPort),
        AsService(Owner.AsService),
        ServerName(Owner.ServerName.Get()),
        ServerTechName(Owner.ServerTechName.Get()),
        StartDate(Owner.StartDate),
        UseGMTDateTime(Owner.UseGMTDateTime),
        LogFileNumber(Owner.LogFileNumber),
        LogFileDate(Owner.LogFileDate) {}

  TDateTime GetNow() const { return NowIn(UseGMTDateTime); }

  const bool ToFile;
  const UnicodeString LogFile;
  const bool SysLogActive;
  const int32_t SysLogLevel;
  const UnicodeString SysLogServer;
  const int32_t SysLogPort;
  const int32_t SysLogFacility;
  const uint32_t SysLogTimeOut;
  const bool SnmpActive;
  const UnicodeString SnmpServer;
  const int32_t SnmpPort;
  const bool AsService;
  const UnicodeString ServerName;
  const UnicodeString ServerTechName;
  const TDateTime StartDate;
  const bool UseGMTDateTime;
  // The writer's current file, which the flush moves on and gives back.
  int32_t LogFileNumber;
  double LogFileDate;
};

// The day's log file during one flush: opened at the start (made when
// missing), the entries' lines written in batches, closed at the end. A
// failure is reported for each entry it costs.
class TkxConsoleTools::TkxLogThread::Worker::LogFileOutput {
 public:
  LogFileOutput(Worker& Thread, const UnicodeString& Active, const UnicodeString& Folder)
      : thread_(Thread), active_(Active) {
    batch_.reserve(kWriteBatch + 1024);
    Open(Folder);
  }

  // Entries: how many entries the line stands for (the line of the lost
  // ones stands for them all).
  void Add(const TkxQueuedLogEntries::Entry& Entry, std::u16string_view LogType, std::u16string_view Text,
           std::u16string_view Address, uint64_t Entries = 1) {
    if (!file_) {
      if (thread_.HandOver(Entries)) Report(u"EXCEPTION: writing logfile exception (" + openError_ + u")");
      return;
    }
    AppendLogText(batch_, LogType, Text, Entry.TimeStamp, Address, true);
    batch_ += "\r\n";
    ++batchLines_;
    batchEntries_ += Entries;
    if (batch_.size() >= kWriteBatch) WriteBatch();
  }

  void Close() {
    if (!file_) {
      Report(u"EXCEPTION: closefile exception (ioresult " + IntToStr(openCode_) + u")");
      return;
    }
    WriteBatch();
    if (const kx::platform::FileResult closed = file_->Close(); !closed)
      Report(u"EXCEPTION: closefile exception (ioresult " + IntToStr(closed.Error) + u")");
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
      // Made only when no file is there: a link whose target is gone is
      // followed, a folder fails to be made; anything else in the name's
      // place is a file that is not appended to.
      const kx::platform::FileResult opened{e.ErrorCode};
      if (!opened.NotFound() && !opened.IsFolder()) {
        openCode_ = e.ErrorCode;
        Report(u"could not append file for write operation (" + IntToStr(openCode_) + u")");
      } else {
        try {
          file_.emplace(active_, mode | fmOpenCreate, regularFileOnly);
        } catch (const EStreamError& e) {
          openCode_ = e.ErrorCode;
          openError_ = e.Message;
          Report(u"rewrite file exception (" + IntToStr(openCode_) + u")");
        }
      }
    }
    if (!file_ && openError_.empty()) openError_ = u"the log file is not open";
  }

  void WriteBatch() {
    if (batchLines_ == 0) return;
    if (thread_.HandOver(batchEntries_)) Write();
    batch_.clear();
    batchLines_ = 0;
    batchEntries_ = 0;
  }

  // Writes the batch, which was handed over whole before: a thread let go
  // while the write waits for the file system does not count it lost, and
  // reports it lost itself when the write then fails.
  void Write() {
    try {
      // The file may end in a torn line: one left by another process (a
      // full disk, a crash) when this thread has not written to it yet, or
      // by this thread's own failed write.
      if (active_ != thread_.writtenFile_) {
        const std::string_view missing = MissingLineEnd(active_);
        if (!missing.empty()) file_->Write(missing.data(), static_cast<int64_t>(missing.size()));
        thread_.writtenFile_ = active_;
      }
      if (void (*hook)() = g_fileWriteHook.load(std::memory_order_relaxed)) hook();
      file_->Write(batch_.data(), static_cast<int64_t>(batch_.size()));
    } catch (const Exception& e) {
      thread_.writtenFile_.clear();
      if (!thread_.Leaving()) {
        for (size_t i = 0; i < batchLines_; ++i)
          Report(u"EXCEPTION: writing logfile exception (" + e.Message + u")");
      } else if (batchEntries_ > 0) {
        Report(LostEntriesText(batchEntries_));
      }
    }
  }

  Worker& thread_;
  const UnicodeString& active_;
  std::optional<FileStream> file_;
  UnicodeString openError_;
  int32_t openCode_ = 0;
  std::string batch_;
  size_t batchLines_ = 0;
  uint64_t batchEntries_ = 0;
};

UnicodeString TkxConsoleTools::TkxLogThread::Worker::RollOver(FlushSettings& Settings,
                                                              const UnicodeString& Folder) {
  if (FLogCount == 0) Settings.LogFileNumber = NextLogFileNumberOf(Settings.LogFile, Settings.GetNow());
  const TDateTime today = Date();
  const bool dayChanged = today.Val != Settings.LogFileDate;
  // A flush rarely starts at an exact multiple of 1,000 under load: the
  // look is due once the count has passed one since the last look.
  const bool look = FLogCount >= nextLook_;
  if (look) nextLook_ = (FLogCount / 1000 + 1) * 1000;
  if (look || dayChanged) TkxFiles::CreatePath(Folder, true);
  if (dayChanged) {
    Settings.LogFileDate = today.Val;
    Settings.LogFileNumber = 0;
  }
  UnicodeString active = LogFileNameOf(Settings.LogFile, Settings.GetNow(), Settings.LogFileNumber);
  if (look && TkxFiles::GetSizeOfFile(active) >= kRollOverSize) {
    ++Settings.LogFileNumber;
    Settings.LogFileDate = today.Val;
    active = LogFileNameOf(Settings.LogFile, Settings.GetNow(), Settings.LogFileNumber);
  }
  return active;
}

void TkxConsoleTools::TkxLogThread::Worker::SendToSysLog(const FlushSettings& Settings, TkxLogInfoType Kind,
                                                         std::u16string_view Text, UnicodeString& Buffer) {
  try {
    if (!FSysLogClient.Active()) {
      FSysLogClient.Host = ToUtf8(Settings.SysLogServer);
      FSysLogClient.Port = Settings.SysLogPort;
      FSysLogClient.ReceiveTimeout = Settings.SysLogTimeOut;
      FSysLogClient.SetActive(true);
    }
    Buffer.assign(Text);
    FSysLogClient.SendMessage(SysLogTag(Settings.ServerTechName), Buffer, Settings.SysLogFacility,
                              LogTypeToSysLogSeverity(Kind));
  } catch (const std::exception& e) {
    FSysLogClient.SetActive(false);
    Report(u"EXCEPTION: could not contact syslog server (" + ToUtf16(e.what()) + u")");
  }
}

void TkxConsoleTools::TkxLogThread::Worker::SendSnmpTrap(const FlushSettings& Settings, TkxLogInfoType Kind,
                                                         std::u16string_view Text) {
  try {
    kx::platform::net::SnmpTrap trap;
    trap.UpTime = static_cast<uint32_t>(
        std::max(0.0, std::round((Settings.GetNow().Val - Settings.StartDate.Val) * 8640000.0)));
    const double upSeconds = std::nearbyint((Settings.GetNow().Val - Settings.StartDate.Val) * 86400.0);
    trap.Values = {ToUtf8(Settings.ServerName), ToUtf8(Settings.ServerTechName),
                   ToUtf8(FormatDateTime(u"yyyy-mm-dd hh\":\"nn\":\"ss", Settings.StartDate)),
                   ToUtf8(IntToStr(static_cast<int64_t>(upSeconds))),
                   ToUtf8(GetLogTypeText(Kind)), ToUtf8(Text)};
    FSnmpClient.Send(ToUtf8(Settings.SnmpServer), Settings.SnmpPort, trap, Settings.SysLogTimeOut);
  } catch (const std::exception& e) {
    Report(u"EXCEPTION: could not contact snmp server (" + ToUtf16(e.what()) + u")");
  }
}

void TkxConsoleTools::TkxLogThread::Worker::FlushLogQueue() {
  const OnLogThreadScope onLogThread;
  Moved();
  // The queue and this buffer trade their storage at every flush, so a
  // busy writer allocates nothing per entry. Storage far larger than the
  // flush needed (the end of a burst, a very long text) is given back.
  TkxQueuedLogEntries taken;
  uint64_t lost = 0;
  bool took = false;
  std::optional<FlushSettings> settings;
  WithOwner([&](TkxConsoleTools& owner) {
    if (owner.GetQueuedLogCount() == 0 && owner.lostEntries_.load(std::memory_order_relaxed) == 0) return;
    taken = std::move(spare_);
    owner.TakeQueuedLogEntries(taken, &lost);
    took = true;
    shared_->unhanded.store(taken.Entries.size() + lost, std::memory_order_relaxed);
    settings.emplace(owner);
  });
  if (!took) return;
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

  const UnicodeString folder = kx::platform::ExtractFilePath(settings->LogFile);
  const UnicodeString active = RollOver(*settings, folder);
  const bool ownerKept = WithOwner([&](TkxConsoleTools& owner) {
    owner.LogFileNumber = settings->LogFileNumber;
    owner.LogFileDate = settings->LogFileDate;
    owner.ActiveLogFile = active;
  });
  if (!ownerKept) return;
  std::optional<LogFileOutput> file;
  if (settings->ToFile) file.emplace(*this, active, folder);

  UnicodeString line;  // one buffer for every console line of the flush
  UnicodeString syslogText;
  taken.ForEach([&](const TkxQueuedLogEntries::Entry& entry, std::u16string_view logType,
                    std::u16string_view text, std::u16string_view address) {
    // Without a file each entry is handed over by itself; the file's lines
    // go in batches.
    if (file ? Leaving() : !HandOver(1)) return;
    ++FLogCount;
    if (file) file->Add(entry, logType, text, address);
    const TkxLogInfoType kind = entry.LogInfoType;
    if (settings->SysLogActive && kind != kxLog_Trace && IsLogTypeEnabled(settings->SysLogLevel, kind))
      SendToSysLog(*settings, kind, text, syslogText);
    if (settings->SnmpActive && (kind == kxLog_Error || kind == kxLog_Warning || kind == kxLog_Critical))
      SendSnmpTrap(*settings, kind, text);
    if (!settings->AsService) {
      line.clear();
      AppendLogTextW(line, logType, text, entry.TimeStamp, address, true);
      UnicodeString shown = line.size() > 149 ? line.substr(0, 146) + u"..." : line;
      kx::platform::console::WriteText(ToUtf8(shown) + "\r\n", ConsoleAttribute(kind));
    }
    Moved();
  });
  // Let go: what was not handed over was counted by the writer; the file is
  // closed without it.
  if (Leaving()) return;
  // The entries that callers dropped while this thread did not move came
  // after those it took.
  if (lost > 0) {
    if (!HandOver(lost)) return;
    const UnicodeString text = LostEntriesText(lost);
    if (file) file->Add({settings->GetNow(), kxLog_Error}, u"error", text, u"", 0);  // reported already
    Report(text);
  }
  if (file) file->Close();
  Moved();
}

// ---- Live writers -----------------------------------------------------------------------

void TkxConsoleTools::RegisterLogThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(&TkxConsoleTools::FinalizeLogWriters);
    kx::platform::RunAroundFork(&TkxConsoleTools::PrepareForFork, &TkxConsoleTools::AfterForkInParent,
                                &TkxConsoleTools::AfterForkInChild);
  });
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) g_writers = new std::set<TkxConsoleTools*>();
  g_writers->insert(this);
}

void TkxConsoleTools::UnregisterLogThread() {
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) return;
  g_writers->erase(this);
  if (g_writers->empty()) {
    delete g_writers;
    g_writers = nullptr;
  }
}

void TkxConsoleTools::FinalizeLogWriters() {
  std::lock_guard<std::mutex> lock(g_writersLock);
  if (!g_writers) return;
  // One deadline for all: every thread is asked to end first, so that they
  // flush side by side.
  const auto now = std::chrono::steady_clock::now();
  for (TkxConsoleTools* writer : *g_writers) writer->LogThread->Stop(now);
  const auto deadline = now + ShutdownWait();
  for (TkxConsoleTools* writer : *g_writers) writer->StopLogThread(deadline);
}

void TkxConsoleTools::SetShutdownWaitForTesting(std::chrono::milliseconds Wait) {
  g_shutdownWaitMs.store(Wait.count(), std::memory_order_relaxed);
}

void TkxConsoleTools::SetLogFileWriteHookForTesting(void (*Hook)()) {
  g_fileWriteHook.store(Hook, std::memory_order_relaxed);
}

void TkxConsoleTools::StopLogThread() { StopLogThread(std::chrono::steady_clock::now() + ShutdownWait()); }

void TkxConsoleTools::StopLogThread(std::chrono::steady_clock::time_point Deadline) {
  if (LogThread->Stop(Deadline)) return;
  // Still held by its output: let go. It runs on alone only where its code
  // stays mapped; under the unloading of an object that was not pinned it is
  // waited for until its output answers.
  uint64_t lost = LogThread->LetGo(TkxLogThread::KeepCodeMapped());
  SetQueueDrained(false);
  {
    std::lock_guard<std::mutex> lock(LogLock);
    lost += LogQueue.Entries.size() + lostEntries_.exchange(0, std::memory_order_relaxed);
  }
  if (lost > 0) Report(LostEntriesText(lost));
}

// ---- Fork ------------------------------------------------------------------------------

// The writer's locks, in the order they are taken; the thread's shared lock
// comes first (the thread takes the others under it).
template <class F>
void TkxConsoleTools::ForEachForkLock(F&& f) {
  f(LogLock);
  f(checkLock_);
  f(docLogLock_);
  for (const LockedText* text : {&Message, &LogFile, &ActiveLogFile, &InstanceToken, &ServerName,
                                 &ServerTechName, &MutexName, &SysLogServer, &SNMPServer})
    f(*text);
}

void TkxConsoleTools::PrepareForFork() {
  g_writersLock.lock();
  if (!g_writers) return;
  for (TkxConsoleTools* writer : *g_writers) {
    writer->LogThread->LockForFork();
    writer->ForEachForkLock([](auto& lock) { lock.lock(); });
  }
}

void TkxConsoleTools::UnlockAfterFork() {
  ForEachForkLock([](auto& lock) { lock.unlock(); });
  LogThread->UnlockAfterFork();
}

void TkxConsoleTools::AfterForkInParent() {
  if (g_writers)
    for (TkxConsoleTools* writer : *g_writers) writer->UnlockAfterFork();
  g_writersLock.unlock();
}

void TkxConsoleTools::AfterForkInChild() {
  if (g_writers)
    for (TkxConsoleTools* writer : *g_writers) {
      writer->ResetAfterFork();
      writer->UnlockAfterFork();
    }
  g_writersLock.unlock();
}

void TkxConsoleTools::ResetAfterFork() {
  // The parent writes what it queued and reports what it lost.
  LogQueue.Clear();
  queuedCount_.store(0, std::memory_order_relaxed);
  lostEntries_.store(0, std::memory_order_relaxed);
  flushCalled_ = false;
  queueDrained_ = false;
  seenMoves_ = 0;
  // Waits of threads that are not in this process are forgotten.
  new (&queueSpace_) std::condition_variable();
  // This process's own thread starts with its first entry.
  startInChild_.store(LogThread->ResetAfterFork(), std::memory_order_relaxed);
}
