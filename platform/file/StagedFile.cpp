#include "platform/file/StagedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/file/ErrorText.h"
#include "platform/file/FaultInjection.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/Path.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform {
namespace {

// Background syncs start once this much was written and run whenever this
// much more is waiting: few enough device flushes for small files (none
// below the mark) and slow disks, early enough to hide most of a large
// file's flush behind its writing.
constexpr uint64_t kFlushStep = 8u << 20;

std::atomic<unsigned long> g_stagedCounter{0};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::atomic<bool> g_stageNamed{false};

// The start time of process Pid (clock ticks after boot, from /proc), or 0
// when it cannot be read.
unsigned long long StartTimeOf(pid_t Pid) {
  std::string stat;
  if (!ReadFileToEnd("/proc/" + std::to_string(Pid) + "/stat", stat)) return 0;
  // The command name in parentheses may hold anything; the fields after it
  // are plain. The start time is the 22nd field, the 20th after the name.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  size_t at = close + 1;
  for (int field = 0; field < 19 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

// The owner part of this process's staged names: "<pid>-<start>-<space>",
// where space tells this machine's boot and process-id space apart from
// others that may write into the same (network) folder. Only "<pid>" when
// /proc cannot tell the rest: then no staged file is ever taken for stale.
struct Owner {
  pid_t pid = 0;
  unsigned long long start = 0;
  std::string space;
  std::string tag;
};

std::string SpaceTag() {
  std::string boot;
  ReadFileToEnd("/proc/sys/kernel/random/boot_id", boot);
  struct stat ns {};
  if (boot.empty() || ::stat("/proc/self/ns/pid", &ns) != 0) return "";
  boot += "/" + std::to_string(ns.st_ino);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : boot) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return hex;
}

// What ThisProcess keeps: plain data, constant-initialised and never
// destroyed, so files can be staged while the process exits and nothing is
// left behind in memory when the library is unloaded.
struct OwnerCache {
  pid_t pid;
  unsigned long long start;
  char space[9];
};
std::mutex g_ownerLock;
OwnerCache g_owner{};

Owner ThisProcess() {
  // Per process id: a child made by fork computes its own.
  const std::lock_guard<std::mutex> guard(g_ownerLock);
  const pid_t pid = ::getpid();
  if (g_owner.pid != pid) {
    g_owner.pid = pid;
    g_owner.start = StartTimeOf(pid);
    std::snprintf(g_owner.space, sizeof g_owner.space, "%s", SpaceTag().c_str());
  }
  Owner owner{pid, g_owner.start, g_owner.space, std::to_string(pid)};
  if (owner.start != 0 && !owner.space.empty())
    owner.tag += "-" + std::to_string(owner.start) + "-" + owner.space;
  return owner;
}

// True when Folder was looked through by this process less than a minute
// ago; else notes that it is now. A small table of folder hashes: a folder
// that shares a slot with another is looked through again early or late,
// which costs a listing or delays a removal, nothing more.
bool LookedThroughLately(const std::string& folder, pid_t self) {
  struct Slot {
    uint64_t hash;
    int64_t when;  // steady clock, seconds
  };
  static std::mutex lock;
  static Slot slots[64];
  static pid_t owner = 0;
  const uint64_t hash = std::hash<std::string>{}(folder);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const std::lock_guard<std::mutex> guard(lock);
  if (owner != self) {
    // A child made by fork looks for itself.
    for (Slot& slot : slots) slot = Slot{};
    owner = self;
  }
  Slot& slot = slots[hash % 64];
  if (slot.hash == hash && slot.when != 0 && now - slot.when < 60) return true;
  slot = Slot{hash, now == 0 ? 1 : now};
  return false;
}

// True unless the process named by an owner part "<pid>-<start>-<space>" of
// this machine and process-id space is known to have ended: no such process,
// or one that started at another time (its id was reused).
bool OwnerMayLive(const std::string& tag, const Owner& self) {
  const size_t dash1 = tag.find('-');
  const size_t dash2 = dash1 == std::string::npos ? dash1 : tag.find('-', dash1 + 1);
  if (dash2 == std::string::npos || tag.compare(dash2 + 1, std::string::npos, self.space) != 0)
    return true;
  char* end = nullptr;
  const long pid = std::strtol(tag.c_str(), &end, 10);
  const unsigned long long start = std::strtoull(tag.c_str() + dash1 + 1, nullptr, 10);
  if (end != tag.c_str() + dash1 || pid <= 0 || pid > INT_MAX || start == 0) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const unsigned long long now = StartTimeOf(static_cast<pid_t>(pid));
  return now == 0 || now == start;
}

// Removes the staged files in Folder whose writing process has ended.
void RemoveStaleStagedFiles(const std::string& folder) {
  const Owner self = ThisProcess();
  if (self.space.empty() || self.start == 0) return;
  // At most once a minute per folder and process: a save into a folder
  // with many files does not read it each time.
  if (LookedThroughLately(folder, self.pid)) return;
  const int dir = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return;
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    ::close(dir);
    return;
  }
  const int saved = errno;
  while (const dirent* entry = ::readdir(listing)) {
    // "." + name + ".tmp." + owner + "." + n
    const std::string name = entry->d_name;
    if (name.size() < 8 || name[0] != '.') continue;
    const size_t counter = name.rfind('.');
    const size_t marker = name.rfind(".tmp.", counter);
    if (marker == std::string::npos || marker == 0 || counter <= marker + 5 ||
        name.find_first_not_of("0123456789", counter + 1) != std::string::npos || counter + 1 == name.size())
      continue;
    if (OwnerMayLive(name.substr(marker + 5, counter - marker - 5), self)) continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dir, name.c_str(), 0);
  }
  ::closedir(listing);
  errno = saved;
}

// A fresh temporary name for a file Name in Folder. A name that is valid must
// not fail for want of room for the suffix: the temporary name is cut to
// the longest a folder entry may have.
std::string TemporaryName(const std::string& folder, const std::string& name) {
  const std::string suffix = ".tmp." + ThisProcess().tag + "." + std::to_string(++g_stagedCounter);
  return (folder == "/" ? "/" : folder + "/") + "." + name.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
}

void SyncFolder(const std::string& folder) {
  // The rename is durable only once the folder is synced; a failure here
  // loses nothing a reader could see, so it is not reported.
  const int dir = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

// The helper thread: syncs the file's data whenever kFlushStep more bytes
// were written since the last sync began, until it is stopped.
struct StagedFile::Flusher {
  explicit Flusher(int Fd) : fd(Fd), thread([this] { Run(); }) {}

  void Written(uint64_t Total) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      written = Total;
    }
    wake.notify_one();
  }

  // Waits for the sync in progress, if any; answers the first failure's errno
  // or 0.
  int Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_one();
    thread.join();
    return error;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    uint64_t synced = 0;
    for (;;) {
      wake.wait(lock, [&] { return stop || written - synced >= kFlushStep; });
      if (stop) return;
      const uint64_t upTo = written;
      lock.unlock();
      const bool ok = SyncFile(fd, true);
      const int failure = ok ? 0 : errno;
      lock.lock();
      if (!ok) {
        error = failure;
        return;
      }
      synced = upTo;
    }
  }

  const int fd;
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t written = 0;
  bool stop = false;
  int error = 0;  // read after the join only
  std::thread thread;  // last: it starts once the members above exist
};

StagedFile::StagedFile(const UnicodeString& Path) {
  std::string target;
  const bool named = ToSystemPath(Path, target);
  if (named && Open(target, 0666)) return;
  const int error = named ? errno : ENOENT;
  throw EFCreateError(u"cannot create file " + Path + u": " + OSErrorMessage(error));
}

StagedFile::StagedFile(const std::string& SystemName, mode_t NewFileMode)
    : exactMode_(true), newMode_(NewFileMode & 07777) {
  Open(SystemName, 0600);
}

void StagedFile::StageNamedForTesting(bool On) { g_stageNamed.store(On); }

bool StagedFile::Open(const std::string& Target, mode_t CreateMode) {
  if (Target.empty() || Target.back() == '/') {
    errno = ENOENT;
    return false;
  }
  folder_ = FolderOf(Target);
  const size_t slash = Target.rfind('/');
  name_ = slash == std::string::npos ? Target : Target.substr(slash + 1);
  RemoveStaleStagedFiles(folder_);
  if (!g_stageNamed.load(std::memory_order_relaxed)) {
    // Unnamed where the file system has it; linked to a name through
    // /proc/self/fd, so only where /proc is there.
    fd_ = ::access("/proc/self/fd", X_OK) == 0
              ? OpenRetrying(folder_.c_str(), O_TMPFILE | O_WRONLY, CreateMode)
              : -1;
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = TemporaryName(folder_, name_);
    fd_ = OpenRetrying(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL, CreateMode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ >= 0) return true;
  temp_.clear();
  return false;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::StopFlusher() {
  if (!flusher_) return true;
  const int error = flusher_->Stop();
  flusher_.reset();
  if (error == 0) return true;
  errno = error;
  return false;
}

void StagedFile::Discard() {
  const int saved = errno;
  StopFlusher();
  if (fd_ >= 0) ::close(fd_);
  if (held_ >= 0) ::close(held_);
  fd_ = held_ = -1;
  unnamed_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

FileResult StagedFile::Write(std::string_view Bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return {EBADF};
  }
  if (!WriteAll(fd_, Bytes)) return FileResult::FromErrno();
  Written(Bytes.size());
  return {};
}

bool StagedFile::CopyFrom(int In) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Blocks of the flusher's step, so that the background syncs keep pace.
  bool kernelCopy = true;
  std::unique_ptr<char[]> buffer;
  constexpr size_t kBuffer = 256 * 1024;
  for (;;) {
    if (kernelCopy) {
      if (detail::FileCallFails(FileCall::Write)) return false;
      const ssize_t n = ::copy_file_range(In, nullptr, fd_, nullptr, kFlushStep, 0);
      if (n > 0) {
        Written(static_cast<uint64_t>(n));
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      kernelCopy = false;
      buffer.reset(new char[kBuffer]);
    }
    const ssize_t n = ::read(In, buffer.get(), kBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!Write(std::string_view(buffer.get(), static_cast<size_t>(n)))) return false;
  }
}

void StagedFile::SetMode(mode_t Mode) {
  newMode_ = Mode & 07777;
  forceMode_ = true;
}

void StagedFile::Written(uint64_t Count) {
  written_ += Count;
  synced_ = false;
  if (flusher_) {
    flusher_->Written(written_);
  } else if (written_ >= kFlushStep) {
    try {
      flusher_ = std::make_unique<Flusher>(fd_);
      flusher_->Written(written_);
    } catch (const std::system_error&) {
      // No thread to be had: Publish syncs everything itself.
    }
  }
}

StagedFile::PublishResult StagedFile::Publish(const UnicodeString& Path, bool Replace) {
  std::string target;
  if (!ToSystemPath(Path, target)) {
    Discard();
    errno = ENOENT;
    return {PublishResult::Failed, ENOENT};
  }
  return Publish(target, Replace);
}

StagedFile::PublishResult StagedFile::Publish(const std::string& SystemName, bool Replace) {
  auto fail = [this](bool discard) {
    const int error = errno;
    if (discard) Discard();
    return PublishResult{PublishResult::Failed, error};
  };
  if (temp_.empty() && !unnamed_) {
    errno = EBADF;
    return fail(false);
  }
  if (FolderOf(SystemName) != folder_) {
    errno = EXDEV;
    return fail(true);
  }
  if (!synced_) {
    if (!StopFlusher() || !SyncFile(fd_, dataOnly_)) return fail(true);
    synced_ = true;
  }
  struct stat st {};
  mode_t mode = newMode_;
  bool setMode = exactMode_ || forceMode_;
  if (!forceMode_ && Replace && ::stat(SystemName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    setMode = true;
  }
  const int open = fd_ >= 0 ? fd_ : held_;
  if (setMode && (open >= 0 ? ::fchmod(open, mode) : ::chmod(temp_.c_str(), mode)) != 0)
    return fail(true);
  // Closed before it is named, so that a failing close fails the publish;
  // an unnamed file is held open by a second descriptor until it is named.
  if (fd_ >= 0) {
    if (unnamed_ && (held_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)) < 0) return fail(true);
    const bool closed = CloseWritten(fd_);
    fd_ = -1;
    if (!closed) return fail(true);
  }
  if (unnamed_) return PublishUnnamed(SystemName, Replace);
  if (!RenameFile(temp_.c_str(), SystemName.c_str(), !Replace)) {
    if (errno == EEXIST && !Replace) return {PublishResult::NameTaken, EEXIST};
    return fail(true);
  }
  temp_.clear();
  SyncFolder(folder_);
  return {PublishResult::Published, 0};
}

bool StagedFile::Link(const std::string& Target) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", held_);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, Target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

StagedFile::PublishResult StagedFile::PublishUnnamed(const std::string& Target, bool Replace) {
  auto fail = [this] {
    const int error = errno;
    Discard();
    return PublishResult{PublishResult::Failed, error};
  };
  if (!Replace) {
    // The link is what publishes: the test seam counts it as the rename.
    if (detail::FileCallFails(FileCall::Rename, held_, nullptr, Target.c_str()) || !Link(Target)) {
      if (errno == EEXIST) return {PublishResult::NameTaken, EEXIST};
      return fail();
    }
  } else {
    // No link replaces a name: link to a temporary name, rename that over.
    std::string temp;
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      temp = TemporaryName(folder_, name_);
      linked = Link(temp);
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) return fail();
    if (!RenameFile(temp.c_str(), Target.c_str(), false)) {
      const int error = errno;
      ::unlink(temp.c_str());
      errno = error;
      return fail();
    }
  }
  ::close(held_);
  held_ = -1;
  unnamed_ = false;
  SyncFolder(folder_);
  return {PublishResult::Published, 0};
}

}  // namespace kx::platform
