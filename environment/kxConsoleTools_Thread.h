// environment/kxConsoleTools_Thread.h — the log thread of a log writer
// (internal to the writer and its tests).
//
// Every 100 ms, and once more when asked to stop, the thread takes the
// writer's whole queue and writes each entry, oldest first, to the day's log
// file, to syslog, as an SNMP trap and to the console. A failing output
// costs a report on standard output, never the thread: SIGPIPE and SIGXFSZ
// are blocked for it, and no exception leaves a flush.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "environment/kxConsoleTools.h"
#include "platform/net/SnmpTrap.h"
#include "platform/syslog/SysLogClient.h"

class TkxConsoleTools::TkxLogThread {
 public:
  explicit TkxLogThread(TkxConsoleTools& Owner);
  ~TkxLogThread();
  TkxLogThread(const TkxLogThread&) = delete;
  TkxLogThread& operator=(const TkxLogThread&) = delete;

  void Start();
  // Asks the thread to end and waits up to Wait for its last flush; true
  // when it ended (it is then joined) or was never started. Idempotent.
  bool Stop(std::chrono::milliseconds Wait = std::chrono::milliseconds::max());

  // Writes every queued entry.
  void FlushLogQueue();
  // Brings the next flush forward (a queue filling up); no effect when the
  // thread does not run.
  void Wake();
  // Whether the calling thread is a log thread, or is flushing a queue.
  static bool OnLogThread();

 private:
  // FlushLogQueue's steps.
  struct FlushSettings;
  class LogFileOutput;

  void Execute();
  void Report(const UnicodeString& Text);
  // Starts a new file at a change of date and when the file has grown past
  // its size (looked at once per 1,000 entries); answers the active file.
  UnicodeString RollOver(const UnicodeString& Folder);
  // An entry's text to syslog (Buffer: storage kept across the flush) and
  // as an SNMP trap; a failure is reported.
  void SendToSysLog(const FlushSettings& Settings, TkxLogInfoType Kind, std::u16string_view Text,
                    UnicodeString& Buffer);
  void SendSnmpTrap(const FlushSettings& Settings, TkxLogInfoType Kind, std::u16string_view Text);

  TkxConsoleTools& FOwner;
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

  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  bool terminated_ = false;
  bool woken_ = false;  // a flush is due before the 100 ms are up
  bool finished_ = false;
  std::thread thread_;
};
