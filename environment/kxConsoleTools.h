// environment/kxConsoleTools.h — TkxConsoleTools: the start parameters of a
// product service, its console and named mutexes.
//
// Start parameters are command-line arguments "--name=value". The prefix is
// the caller's ("--" everywhere in the product) and must match as written;
// the name matches without regard to case (UpperText); the value is
// everything after the first separator. An argument without the separator
// never matches.
//   "--INSTANCEID=3" is found as u"instanceid" with "--"; "-instanceid=3" is not
//   "--x=a=b" gives "a=b"
// Arguments come from the process's command line (platform/os/CommandLine.h)
// through ParamStrW, which drops every double quote.
//
// The console operations act on a terminal only (platform/Console.h); with
// standard input or output redirected they answer false. The mutexes are the
// named mutexes of platform/NamedMutex.h: shared by the processes of one
// user, owned per process (not per thread), and what RegisterMutex creates or
// a successful WaitForMutex owns stays so for the life of the process.
//
// The log writer: Log queues an entry under LogLock; the writer's log thread
// takes the whole queue every 100 ms and writes each entry, in order, to the
// day's log file, to syslog, as an SNMP trap and to the console (see
// kxConsoleTools_Thread.cpp). Log may be called from any thread, and the
// settings below may change while it runs: scalars are atomics, texts are
// locked texts, and the thread takes a copy of them at every flush.
//
// The queue is bounded: it holds about 4 MiB of entries (each record with
// its texts counted), so memory stays flat however fast the callers log. A
// queue a quarter full calls the log thread before its 100 ms are up. A full
// one makes Log wait for the thread to take it, but only while the thread
// moves (it takes the queue, or writes an entry to its outputs): so nothing
// is dropped while the outputs keep up. Once the thread has not moved for a
// second (an output that hangs: a network mount, a disk that does not
// answer), Log returns at once without queueing; the entry is kept in IntLog
// and counted as lost. When the thread moves again it takes the queue and
// writes, after the entries it took, the line "EXCEPTION: N log entries lost
// while the log output did not move" to the log file (an error entry) and to
// standard output. Log never waits on a log thread itself (an output's
// failure that it logs), nor while the writer's thread is not running
// (before it starts, after it ended): then the queue takes the entry
// whatever its size. The log file is opened without waiting: anything but a
// regular file in its place (a FIFO, a device) fails as a file that cannot
// be appended to, "could not append file for write operation (N)"; a folder
// as a file that cannot be made, "rewrite file exception (N)".
//
// A child of a fork (a host that forks helpers while its threads log) can
// log and exit at once: it finds the writer's locks free, drops the entries
// it inherited from its parent's queue (the parent writes those), and its
// first entry starts a log thread of its own, which writes its entries as
// in any process. Until then no thread is waited for at its exit.
//
// The log line:
//   "dd.mm.yy hh:nn:ss-zzz" (":" the format settings' time separator), " ",
//   the address padded to 15 ("12 characters..." when shortened and longer
//   than 15), " ", the kind cut or dotted to 10, ": ", the message with CR LF
//   and then LF each turned into one blank.
//   CreateLogTextW(u"info", u"up", t, u"10.0.0.1", false)
//     == u"15.01.24 08:05:09-007 10.0.0.1        info......: up"
// Log files are UTF-8 without a byte-order mark, lines ending CR LF, read
// back by ParseLogFile. Widths count UTF-16 units. A file whose last line
// lacks its line end (torn by a full disk or a crash, in this process or an
// earlier one) gets it before the next line is appended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <string_view>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/NameLookup.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/LockedText.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"
#include "system/kxTypes_Enums.h"
#include "system/kxTypes_Records.h"

// One log entry.
struct TkxLogRecord {
  TDateTime TimeStamp;
  UnicodeString Address;
  TkxLogInfoType LogInfoType = kxLog_Unknown;
  UnicodeString LogType;  // the kind as written into the line
  UnicodeString Text;
  TIdType DocId, StackId;
  UnicodeString User, Application;
  std::shared_ptr<const TkxMetaData> MetaData;  // shared, not copied

  // Moved, never copied, when the queue grows.
  TkxLogRecord() = default;
  TkxLogRecord(const TkxLogRecord&) = default;
  TkxLogRecord(TkxLogRecord&&) noexcept = default;
  TkxLogRecord& operator=(const TkxLogRecord&) = default;
  TkxLogRecord& operator=(TkxLogRecord&&) noexcept = default;
};
using TkxLogRecords = std::vector<TkxLogRecord>;

// The entries that Log queues, kept compactly: one header per entry and the
// texts of all entries one after another in one buffer, so that queueing an
// entry is one append to each and the log thread reads them in order. The
// other fields of such an entry are those of every Log entry (User
// "SYSTEM", no document ids, no application, no meta data).
struct TkxQueuedLogEntries {
  struct Entry {
    TDateTime TimeStamp;
    TkxLogInfoType LogInfoType = kxLog_Unknown;
    // The sizes of LogType, Text and Address, stored in that order.
    uint32_t LogTypeSize = 0, TextSize = 0, AddressSize = 0;
  };
  std::vector<Entry> Entries;
  UnicodeString Units;

  // The bytes the entries count towards the queue's bound: each record and
  // its texts.
  size_t Bytes() const { return sizeof(Entry) * Entries.size() + sizeof(char16_t) * Units.size(); }
  void Add(TkxLogInfoType LogInfoType, std::u16string_view LogType, std::u16string_view Text,
           TDateTime TimeStamp, std::u16string_view Address);
  void Clear() {
    Entries.clear();
    Units.clear();
  }
  // F(entry, LogType, Text, Address) for each entry, oldest first.
  template <class F>
  void ForEach(F&& f) const {
    std::u16string_view units = Units;
    for (const Entry& e : Entries) {
      const std::u16string_view logType = units.substr(0, e.LogTypeSize);
      const std::u16string_view text = units.substr(e.LogTypeSize, e.TextSize);
      const std::u16string_view address = units.substr(e.LogTypeSize + e.TextSize, e.AddressSize);
      units.remove_prefix(e.LogTypeSize + e.TextSize + e.AddressSize);
      f(e, logType, text, address);
    }
  }
};

using kx::platform::net::kLoopbackHostName;

// A writer takes a page of its own: a fork holds its locks across it and the
// child resets its queue, and every page written on either side after a fork
// costs a copy of it.
class alignas(4096) TkxConsoleTools : public TObject {
 public:
  // The writer with its defaults; its log thread is running when the
  // constructor returns. GMTDateTime: GetNow answers UTC instead of local
  // time.
  explicit TkxConsoleTools(bool GMTDateTime = false);
  // Stops the log thread after it wrote every entry queued until then, but
  // waits for it no longer than a shutdown of the process does (5 s). A
  // thread still held by an output then is let go: it never touches the
  // writer again and leaves without writing more. A write under way then
  // counts as written: it goes on once the output answers (and should it
  // fail, the thread reports its entries lost). The entries the thread had
  // not handed to its outputs and those still queued are counted, and
  // "EXCEPTION: N log entries lost while the log output did not move" goes
  // to standard output: every entry is written or reported lost, once. In a
  // child of a fork whose writer has not logged, it returns at once.
  ~TkxConsoleTools() override;
  TkxConsoleTools(const TkxConsoleTools&) = delete;
  TkxConsoleTools& operator=(const TkxConsoleTools&) = delete;

  // ---- Log records and lines ---------------------------------------------------------

  static AnsiString CreateLogText(const UnicodeString& Typ, const UnicodeString& Msg,
                                  TDateTime TimeStamp, const UnicodeString& Address,
                                  bool ShortenIPV6Address);
  static UnicodeString CreateLogTextW(const UnicodeString& Typ, const UnicodeString& Msg,
                                      TDateTime TimeStamp, const UnicodeString& Address,
                                      bool ShortenIPV6Address);
  static AnsiString CreateLogText(TkxLogInfoType Typ, const UnicodeString& Msg,
                                  TDateTime TimeStamp, const UnicodeString& Address,
                                  bool ShortenIPV6Address);
  static UnicodeString CreateLogTextW(TkxLogInfoType Typ, const UnicodeString& Msg,
                                      TDateTime TimeStamp, const UnicodeString& Address,
                                      bool ShortenIPV6Address);
  static UnicodeString GetLogTypeText(TkxLogInfoType Typ);
  static TkxLogInfoType GetLogTypeFromText(const UnicodeString& Typ);
  static TkxLogInfoType SelectLogType(bool Selection, TkxLogInfoType LogTypeTrue,
                                      TkxLogInfoType LogTypeFalse);

  // A record of these values; a TimeStamp of exactly 0 becomes GetNow.
  TkxLogRecord BuildLogRecord(TkxLogInfoType LogInfoType, const UnicodeString& LogType,
                              const UnicodeString& Text, TDateTime TimeStamp,
                              const UnicodeString& Address, const TIdType& DocId,
                              const TIdType& StackId, const UnicodeString& User,
                              const UnicodeString& Application,
                              std::shared_ptr<const TkxMetaData> MetaData);
  // Appends the queued records, oldest first, to List and empties the queue,
  // in one step under LogLock.
  void TakeQueuedLogRecords(TkxLogRecords& List);
  uint64_t GetQueuedLogCount() const;

  // LogFile + "-yyyymmdd" (GetNow's date) + "-" + LogFileNumber when above 0
  // + ".txt".
  UnicodeString GetLogFileName();
  // The number of today's last file in an unbroken series from the
  // unnumbered one; 0 when there is none or only the unnumbered one.
  int32_t FindNextLogFileNumber();

  // A line back into a record. The bracket form ("<" at positions 1 to 29,
  // date "dd.mm.yyyy", address between "<" and ">") or the padded form of
  // CreateLogText (date "dd.mm.yy"). An empty time field reads 0; a time
  // field that is not a number raises EConvertError. LogType is the kind in
  // lower case, Text the message trimmed; other fields are left empty.
  TkxLogRecord ParseLogLine(const AnsiString& Line);
  TkxLogRecord ParseLogLineW(const UnicodeString& Line);
  // Adds to LogList the message of every line of LogFile whose level is at
  // most LogLevel (error and critical 1, warning 2, debug 4, trace 5, every
  // other kind 3), at most MaxRecords when that is above 0. False when the
  // file does not exist; a line that does not parse raises, after the file
  // was closed.
  bool ParseLogFile(const UnicodeString& LogFile, TStringList& LogList, int32_t MaxRecords,
                    int32_t LogLevel);

  // ---- The writer ----------------------------------------------------------------------

  // Counts the entry (errors, warnings, critical, also when filtered), and
  // when IsLogTypeEnabled(LogLevel, kind) queues it and keeps its line in
  // IntLog (and IntErrorLog for errors and critical entries). An error whose
  // message holds "ACCESS VIOLATION" (or its German or Italian words) becomes
  // "critical". The line written, or "" when filtered. Origin is not used.
  UnicodeString Log(const UnicodeString& Typ, const UnicodeString& Msg,
                    const UnicodeString& Address, TDateTime TimeStamp, TkxLogOriginType Origin);
  UnicodeString Log(TkxLogInfoType Typ, const UnicodeString& Msg, const UnicodeString& Address,
                    TDateTime TimeStamp, TkxLogOriginType Origin);
  // Level 5 or more: every kind; 0 or less: none; else the kind's level
  // (error and critical 1; warning and note 2; debug, blob, meta, subject
  // and unknown 4; trace 5; every other kind 3) is at most Level.
  static bool IsLogTypeEnabled(int32_t Level, TkxLogInfoType Kind);

  // Counters; each first calls CheckErrWarnReset.
  uint32_t SysErrors();
  uint32_t SysWarnings();
  uint32_t SysCriticals();
  uint32_t SysErrorsToday();
  uint32_t SysWarningsToday();
  uint32_t SysCriticalsToday();
  // When today's local date is not CheckDate: the day counters become 0,
  // CheckDate today, and the answer true.
  bool CheckErrWarnReset();
  // Whole seconds since StartDate, at least 1.
  uint32_t GetServiceUpTime();
  // UTC (through the settable clock) with UseGMTDateTime, else local time.
  TDateTime GetNow() const;

  bool ClearIntLog();
  // Copies of the in-memory logs, taken under LogLock.
  std::vector<UnicodeString> GetIntLog() const;
  std::vector<UnicodeString> GetIntErrorLog() const;

  // ---- The document log -----------------------------------------------------------------

  // Reads DocLogCreate, DocMetaCreate, DocLogRetention and DocLogLevel of
  // "/vanto/Software/Basics/Common" (creating them when missing), but only
  // while no row was written with WriteDocLogDatabase on, or with
  // WriteDocMetaDatabase on. A store that is not registered or not
  // connected changes nothing.
  void LoadDocLogSettings();
  // A row of "kx_log" (with WriteDocLogDatabase; its "META_" columns from
  // MetaData's ExtField and VarValue) and, with WriteDocMetaDatabase, the
  // document's rows of "kx_meta" (deleted first for modify and delete, one
  // row per field for create and modify). The first row and every 1000th
  // delete rows older than DocLogRetention days (never with 0). True when
  // the "kx_log" row was written; false on any error.
  bool DocLog(const UnicodeString& LogTypeStr, const UnicodeString& Msg, const TIdType& DocId,
              const TIdType& StackId, const UnicodeString& Address, const UnicodeString& User,
              const UnicodeString& Application, const TkxMetaData& MetaData,
              TkxLogInfoType LogType);
  // The text form when IsLogTypeEnabled(DocLogLevel, LogType), else true and
  // nothing written. A failure to reach the store reaches the caller.
  bool DocLog(TkxLogInfoType LogType, const UnicodeString& Msg, const TIdType& DocId,
              const TIdType& StackId, const UnicodeString& Address, const UnicodeString& User,
              const UnicodeString& Application, const TkxMetaData& MetaData);
  // The "META_" columns of "kx_log" as the last DocLog found them.
  std::vector<UnicodeString> GetDocLogMetaFields() const;

  // Call-backs for other components: a "status" entry (kind unknown), and an
  // entry of the given kind, both with the loopback host name.
  void WStringStatusCallbackProc(const UnicodeString& CurNode);
  void WStringLogCallbackProc(const UnicodeString& Typ, const UnicodeString& Msg);
  // Writes the console settings of the host program into the current user's
  // hive (kept for the program's console; nothing on Linux reads them).
  bool RegisterConsoleSettings();

  // ---- Command line (class-level) ---------------------------------------------

  // Index 0: the full path of the host program's file. Index n: argument n
  // of the command line without its double quotes; a negative Index counts
  // as Index + 1, so -1 gives argument 0, the program as it was started. An
  // argument that does not exist gives "".
  static UnicodeString ParamStrW(int32_t Index);
  // The number of arguments after the program.
  static int32_t ParamCount();

  // Values is emptied (a null Values is replaced by a new list that the
  // caller owns), then receives the value of every matching argument, in
  // order. Always true.
  static bool GetStartParams(const UnicodeString& Name, TStringList*& Values,
                             const AnsiString& Prefix);
  // The value of the first matching argument as UTF-16 text (258); Default
  // when none matches.
  static Variant GetStartParam(const UnicodeString& Name, const Variant& Default,
                               const AnsiString& Prefix);
  // GetStartParam, the value read by TkxTypes::StrToVarExt as ResultType (1:
  // the type of Default).
  static Variant GetStartParamEx(const UnicodeString& Name, const Variant& Default,
                                 const AnsiString& Prefix, uint16_t ResultType);

  // Each element as '"' + Prefix + element + '"', joined by blanks.
  //   BuildParamString({u"a=1", u"b=2"}, "--") == u"\"--a=1\" \"--b=2\""
  static UnicodeString BuildParamString(const std::vector<UnicodeString>& Params,
                                        const AnsiString& Prefix);
  // Exactly one argument, and it is "/?", "-?" or "--?".
  static bool GetHelpStartParamState();
  // ParamStrW(0) ... ParamStrW(ParamCount) joined by blanks.
  static UnicodeString GetOwnCommandLine();

  // ---- Start parameters with defaults (instance) -----------------------------------

  // The first argument whose part before ParamValueSeparator matches
  // ParamPrefix + Name gives the rest, read by TkxTypes::StrToVarExt as the
  // type of Default. When none matches and DefaultStartParamIni names an
  // existing INI file with the key Name in its section "Parameters", that
  // value is read: as a whole number (an integer result) for a Default of
  // the integer kinds 2, 3, 17, 18, 19 and 20, as a Boolean for a Boolean
  // Default, else as text (Default's text when the key is missing). An error
  // goes to Message (emptied first) and the value found so far, or Default,
  // is answered.
  Variant GetStartParameter(const UnicodeString& Name, const Variant& Default,
                            const AnsiString& ParamPrefix, const AnsiString& ParamValueSeparator);
  // GetStartParams, any error swallowed. Always true.
  bool GetStartParameters(const UnicodeString& Name, TStringList*& Values,
                          const AnsiString& Prefix);

  // ---- Console -----------------------------------------------------------------------

  // Whether a key is waiting on the terminal; it is read and so consumed.
  static bool KeyPressed();
  // Sleeps 0.5 s at a time until KeyPressed, or, with WaitSeconds above 0,
  // until more than WaitSeconds seconds were counted. WaitSeconds 0 or less
  // waits for a key without limit. Always true.
  static bool WaitForKeypressed(int32_t WaitSeconds);
  // Clears the terminal and puts the cursor at the top-left corner.
  static bool ClsConsole();
  // The terminal's title: ServerName, with " (instance id " + InstanceId +
  // ")" when InstanceId is above 0.
  bool SetConsoleTitle();

  // ---- Mutexes (any error gives false) -------------------------------------------------

  // A mutex of that name exists.
  bool IsMutexActive(const UnicodeString& MutexName);
  // True when no such mutex exists. Otherwise waits up to Wait milliseconds
  // (below 0: without limit) to own it: true when owned (it stays owned) and
  // also on a time-out; false only when the wait itself fails.
  bool WaitForMutex(const UnicodeString& MutexName, int32_t Wait);
  // False when the mutex exists; else creates it owned by this process and
  // answers true. A second call in the same process answers false.
  bool RegisterMutex(const UnicodeString& MutexName);
  // False when no such mutex exists; else gives up this process's ownership
  // (if it has it) and answers true.
  bool CloseMutex(const UnicodeString& MutexName);

  // ---- Fields ---------------------------------------------------------------------------

  const UnicodeString Version = u"4.4.0";
  const bool UseGMTDateTime;
  LockedText Message;
  std::atomic<int32_t> LogLevel{4};
  // Every Log adds to LogCount: a cache line of its own, so that producers on
  // other cores do not also lose the settings they read.
  alignas(64) std::atomic<uint64_t> LogCount{0};
  alignas(64) std::atomic<uint64_t> DocLogCount{0};
  LockedText LogFile;
  std::atomic<bool> LogToFile{true};
  LockedText ActiveLogFile;          // written by the log thread
  std::atomic<int32_t> LogFileNumber{0};  // written by the log thread
  std::atomic<double> LogFileDate{0};     // local date; written by the log thread
  std::atomic<int32_t> MaxIntLog{500};
  std::atomic<bool> AsService{false};
  std::atomic<int32_t> InstanceId{0};
  LockedText InstanceToken;
  LockedText ServerName;
  LockedText ServerTechName;
  LockedText MutexName;
  UnicodeString ConnectionString;
  TDateTime StartDate;
  UnicodeString DefaultStartParamIni;
  std::atomic<bool> WriteDocLogDatabase{true};
  std::atomic<bool> WriteDocMetaDatabase{false};
  std::atomic<int32_t> DocLogRetention{30};
  std::atomic<int32_t> DocLogLevel{4};
  std::atomic<bool> SysLogActive{false};
  LockedText SysLogServer{UnicodeString(kLoopbackHostName)};
  std::atomic<int32_t> SysLogPort{514};
  std::atomic<int32_t> SysLogFacility{16};  // local use 0
  std::atomic<int32_t> SysLogLevel{2};
  std::atomic<uint32_t> SysLogTimeOut{2000};  // ms
  std::atomic<bool> SNMPActive{false};
  LockedText SNMPServer;
  std::atomic<int32_t> SNMPPort{0};

  // The log thread's syslog severity of a kind.
  static int32_t LogTypeToSysLogSeverity(TkxLogInfoType Kind);

  // Stops the log thread of every live writer after a last flush; the
  // "logging" entry of the load list and an atexit handler call it, so that
  // lines queued at a normal end of the process are written. The threads
  // flush side by side and are waited for 5 s in all, however many there
  // are; those still held by an output then are let go as by the destructor,
  // each writer reporting what it lost.
  static void FinalizeLogWriters();

  // The bytes of entries at which the queue counts as full (0: the default
  // of 4 MiB), for tests.
  void SetQueueLimitForTesting(size_t Bytes);
  // How long a shutdown waits for a log thread's last flush (0: the default
  // of 5 s), for tests.
  static void SetShutdownWaitForTesting(std::chrono::milliseconds Wait);
  // Runs Hook on the log thread right before each write of lines to a log
  // file, where a file system that does not answer would hold the thread
  // (nullptr: none), for tests.
  static void SetLogFileWriteHookForTesting(void (*Hook)());

  class TkxLogThread;  // kxConsoleTools_Thread.h

 private:
  friend class TkxLogThread;
  void RegisterLogThread();
  void UnregisterLogThread();
  // Stops the log thread by Deadline (without one: as long as a shutdown
  // waits, from now); a thread that has not ended by then is let go, and the
  // entries it had not handed to its outputs and those still queued are
  // reported as lost. A thread let go runs on alone only while its code
  // stays mapped (TkxLogThread::KeepCodeMapped); otherwise it is waited for
  // until its output answers.
  void StopLogThread();
  void StopLogThread(std::chrono::steady_clock::time_point Deadline);

  // Around a fork: every writer's locks are held by the forking thread and
  // given back on both sides after it; in the child each writer forgets its
  // parent's queue, lost entries and thread (see the destructor).
  static void PrepareForFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
  template <class F>
  void ForEachForkLock(F&& f);
  void UnlockAfterFork();
  void ResetAfterFork();

  // GetNow of a writer with that setting.
  static TDateTime NowIn(bool GMTDateTime);
  // GetLogFileName and FindNextLogFileNumber for a LogFile and the day of Now.
  static UnicodeString LogFileNameOf(const UnicodeString& LogFile, TDateTime Now, int32_t Number);
  static int32_t NextLogFileNumberOf(const UnicodeString& LogFile, TDateTime Now);

  // The line of CreateLogTextW, and of CreateLogText, appended to Line (a
  // buffer that is reused).
  static void AppendLogTextW(UnicodeString& Line, std::u16string_view Typ, std::u16string_view Msg,
                             TDateTime TimeStamp, std::u16string_view Address,
                             bool ShortenIPV6Address);
  static void AppendLogText(AnsiString& Line, std::u16string_view Typ, std::u16string_view Msg,
                            TDateTime TimeStamp, std::u16string_view Address,
                            bool ShortenIPV6Address);
  // The log thread's side of TakeQueuedLogRecords: the queue and Entries
  // (empty, its storage kept for the next entries) trade places; Lost, when
  // given, takes the count of entries dropped since the last time.
  void TakeQueuedLogEntries(TkxQueuedLogEntries& Entries, uint64_t* Lost = nullptr);
  // Under LogLock (held by Lock) with the queue at Limit: waits until it
  // has room, or the writer's thread no longer empties it (true), or until
  // the log thread has been seen not to move for a second (false).
  bool WaitForQueueSpace(std::unique_lock<std::mutex>& Lock, size_t Limit);
  // Under LogLock: the queue was emptied; waiting callers go on.
  void QueueTaken();
  // The writer's log thread empties the queue from now on (true), or no
  // longer (false: callers stop waiting for it).
  void SetQueueDrained(bool Drained);

  mutable std::mutex LogLock;
  // The queued entries. Its storage and the log thread's trade places at
  // every flush, so a busy writer allocates nothing per entry.
  TkxQueuedLogEntries LogQueue;
  std::atomic<uint64_t> queuedCount_{0};
  // The bound of the queue, under LogLock (the bytes queued are
  // LogQueue.Bytes()): whether the log thread was called early for them,
  // whether a running log thread empties the queue (only then does a full
  // queue make Log wait).
  bool flushCalled_ = false;
  bool queueDrained_ = false;
  std::atomic<size_t> queueLimit_{0};  // 0: the default
  // Entries that found the queue full and the log thread stalled, since the
  // log thread last took the queue (changed under LogLock).
  std::atomic<uint64_t> lostEntries_{0};
  // Under LogLock: the count of the log thread's moves that a caller waiting
  // for room last saw change, and when it did.
  uint64_t seenMoves_ = 0;
  std::chrono::steady_clock::time_point seenMovesAt_{};
  std::condition_variable queueSpace_;  // with LogLock: the queue was taken
  std::deque<UnicodeString> IntLog, IntErrorLog;  // under LogLock
  // In a child of a fork: the writer's thread is started by the next entry.
  alignas(64) std::atomic<bool> startInChild_{false};
  std::mutex checkLock_;  // serialises the day change
  std::atomic<double> CheckDate{0};  // local date of the day counters
  std::atomic<uint32_t> isysErrors{0}, isysWarnings{0}, isysCriticals{0};
  std::atomic<uint32_t> isysErrorsToday{0}, isysWarningsToday{0}, isysCriticalsToday{0};
  mutable std::mutex docLogLock_;
  std::vector<UnicodeString> DocLogMetaFields;  // under docLogLock_
  std::unique_ptr<TkxLogThread> LogThread;
};
