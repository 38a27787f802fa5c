// environment/kxConsoleTools_Thread.h — the log thread of a log writer
// (internal to the writer and its tests).
//
// Every 100 ms, and once more when asked to stop, the thread takes the
// writer's whole queue and writes each entry, oldest first, to the day's log
// file, to syslog, as an SNMP trap and to the console. A failing output
// costs a report on standard output, never the thread: SIGPIPE and SIGXFSZ
// are blocked for it, and no exception leaves a flush.
//
// The running thread owns what it writes with (the entries it took, its
// file, its clients) and shares only its signals and its handle with this
// object. It reads and writes the writer's fields only in short steps under
// that shared lock, never while an output holds it, so that a writer can let
// a stalled thread go: from then on the thread touches neither the writer
// nor this object, and leaves at its next entry.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "environment/kxConsoleTools.h"

class TkxConsoleTools::TkxLogThread {
 public:
  explicit TkxLogThread(TkxConsoleTools& Owner);
  ~TkxLogThread();
  TkxLogThread(const TkxLogThread&) = delete;
  TkxLogThread& operator=(const TkxLogThread&) = delete;

  // Starts the thread; nothing when it runs or was asked to end.
  void Start();
  // Asks the thread to end and waits until Deadline for its last flush;
  // true when it ended (it is then joined) or was never started. Idempotent.
  bool Stop(std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max());
  // Lets a thread that Stop did not see end go (see above); answers the
  // count of entries it took and had not handed to its outputs, with the
  // lost entries it had not yet reported. What it handed over counts as
  // written: a write under way when it is let go is not counted, and when
  // that write fails the thread reports those entries lost itself. Detach:
  // the thread runs on alone (its code must stay mapped); otherwise LetGo
  // waits until it has left, which it does once its output answers. 0 for
  // a thread that has ended or was never started.
  uint64_t LetGo(bool Detach);
  // Whether the code of the log threads stays mapped while a thread let go
  // may still run it: true in the main program, and for a shared object
  // once pinned (platform/os/Modules.h), which this does the first time it
  // is asked from outside that object's own finalisation. Asked only once
  // an output stalled: a writer letting its thread go, a Log call that
  // dropped entries. Never asked on a log thread.
  static bool KeepCodeMapped();

  // Writes every queued entry on the calling thread.
  void FlushLogQueue();
  // Brings the next flush forward (a queue filling up); no effect when the
  // thread does not run.
  void Wake();
  // Whether the calling thread is a log thread, or is flushing a queue.
  static bool OnLogThread();
  // How often the thread moved: took the queue or wrote an entry.
  uint64_t Moves() const;

  // Around a fork: the lock the writer's fields are read under, held by
  // the forking thread and given back after; in the child, ResetAfterFork
  // (before the lock is given back) forgets the thread, which is not there,
  // and answers whether one is to be started again (one ran or was to run).
  void LockForFork();
  void UnlockAfterFork();
  bool ResetAfterFork();

 private:
  struct Shared;  // the signals, the moves and the writer, shared with the thread
  class Worker;   // the thread's own state and the flush

  TkxConsoleTools& FOwner;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Worker> manual_;  // FlushLogQueue's, made on first use
};
