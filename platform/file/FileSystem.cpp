/*
 * Implements the file layer's folder search, existence tests, free names, and file creation,
 * locking, copying and moving over POSIX calls. Names arrive as UTF-16 and reach the system
 * through ToSystemPath; most calls report failure as false with the last OS error set (Fail copies
 * errno there), and file creation and copying return a FileResult. A copy is staged beside its
 * target by StageCopy and then published by StagedFile, over the target, without replacing it, or
 * at the first free name FreeFileName finds. Wildcard listings are filtered by attribute bits and
 * sorted without regard to case.
 */
#include "platform/file/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/file/FaultInjection.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/Mask.h"
#include "platform/file/Path.h"
#include "platform/file/StagedFile.h"
#include "platform/os/LastError.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace kx::platform {
namespace {

// Only these bits can exclude an entry; faReadOnly and faArchive never do.
constexpr uint32_t kFilteredBits = faHidden | faSysFile | faDirectory;

bool Fail() {
  SetLastOSError(errno);
  return false;
}

// An entry passes when each of its filtered bits is named in the filter: faHidden|faArchive fails
// filter 0 but passes filter faHidden.
bool PassesFilter(uint32_t attributes, uint32_t filter) {
  return (attributes & kFilteredBits & ~filter) == 0;
}

FileTime ToFileTime(const struct statx_timestamp& t) {
  return {t.tv_sec, t.tv_nsec};
}

// Fills Entry from the entry Name in the folder DirFd (AT_FDCWD: Name is a
// whole path), following links; a link whose target is gone describes the
// link itself as a system entry.
bool Describe(int dirFd, const char* name, FileEntry& entry) {
  struct statx sx {};
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) {
    // ENOENT or ELOOP after following links means a dangling or looping link, or no entry at all;
    // the second statx describes the link itself (ending as faSysFile), and for a missing entry
    // fails too.
    if (errno != ENOENT && errno != ELOOP) return Fail();
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, mask, &sx) != 0)
      return Fail();
  }
  uint32_t attributes = 0;
  if (S_ISDIR(sx.stx_mode))
    attributes |= faDirectory;
  else if (S_ISREG(sx.stx_mode))
    attributes |= faArchive;
  else
    attributes |= faSysFile;
  // Read-only reflects only the owner's write bit, whoever the caller is.
  if ((sx.stx_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  // Hidden comes from entry.Name, so callers set Name before calling Describe.
  if (entry.Name.starts_with(u'.')) attributes |= faHidden;
  entry.Attributes = attributes;
  entry.Size = S_ISREG(sx.stx_mode) ? static_cast<int64_t>(sx.stx_size) : 0;
  entry.LastAccessTime = ToFileTime(sx.stx_atime);
  entry.LastWriteTime = ToFileTime(sx.stx_mtime);
  // Birth time only when the file system reports it, else the modification time stands in.
  entry.CreationTime = (sx.stx_mask & STATX_BTIME) != 0 ? ToFileTime(sx.stx_btime) : entry.LastWriteTime;
  return true;
}

void SortEntries(std::vector<FileEntry>& entries) {
  if (entries.size() < 2) return;
  std::vector<std::pair<std::u32string, size_t>> keys;
  keys.reserve(entries.size());
  // Each key is the name in upper-case code points, so the order ignores case; the index ties each
  // key to its entry.
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(UpperCodePoints(entries[i].Name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Names differing only in case are ordered by their UTF-16 units, so "A.txt" precedes "a.txt"
    // and the order is the same on every run.
    return entries[a.second].Name < entries[b.second].Name;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The folder Name (a system name) opened for reading its entries; null,
// with the last OS error set, when it cannot be.
std::unique_ptr<DIR, DirCloser> OpenFolder(const std::string& Name) {
  const int dirFd = OpenRetrying(Name.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) {
    Fail();
    return nullptr;
  }
  // On success the DIR owns the descriptor and closedir closes it; on failure it is closed here.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd));
  if (!dir) {
    Fail();
    ::close(dirFd);
  }
  return dir;
}

// Stages a copy of Source (a regular file) beside Target: its bytes, its
// permission bits and its times, ready to be published. Null with the last
// OS error set when that fails; nothing is left behind then.
std::unique_ptr<StagedFile> StageCopy(std::u16string_view Source, const std::string& target,
                                      struct stat& source) {
  std::string from;
  if (!ToSystemPath(Source, from)) return nullptr;
  const int in = OpenRegularForReading(from.c_str());
  if (in < 0) {
    Fail();
    return nullptr;
  }
  // The staged file is created with the source's permission bits; if fstat fails, staged stays
  // null and the fstat errno becomes the reason.
  auto staged = ::fstat(in, &source) == 0 ? std::make_unique<StagedFile>(target, source.st_mode & 07777)
                                          : nullptr;
  bool ok = staged && staged->Fd() >= 0;
  if (ok) {
    staged->SetMode(source.st_mode & 07777);
    staged->SyncDataOnly();
    // Access time first, modification time second, the order futimens expects.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ok = staged->CopyFrom(in) && ::futimens(staged->Fd(), times) == 0;
  }
  // errno is saved before close so that close cannot replace the reason of the step that failed.
  const int error = errno;
  ::close(in);
  if (ok) return staged;
  SetLastOSError(error);
  return nullptr;
}

// Publishes Staged without replacing under the free name of Target, taking
// the next free name while another writer takes the one found.
bool PublishAtFreeName(StagedFile& staged, const UnicodeString& Target, UnicodeString& Published) {
  UnicodeString last;
  for (;;) {
    // The first call gives Target itself when it is free, later ones Target with "-N" before its
    // extension.
    UnicodeString name = FreeFileName(Target);
    std::string system;
    // Getting the name just found taken again means the search cannot move on; EEXIST ends the
    // loop instead of retrying forever.
    if (name == last || !ToSystemPath(name, system)) {
      if (name == last) SetLastOSError(EEXIST);
      return false;
    }
    const StagedFile::PublishResult published = staged.Publish(system, false);
    if (published) {
      Published = std::move(name);
      return true;
    }
    // Only a taken name sends the loop on; any other failure is reported through errno as Publish
    // left it.
    if (published.Result != StagedFile::PublishResult::NameTaken) return Fail();
    last = std::move(name);
  }
}

}  // namespace

// ---- Directory search ---------------------------------------------------------

std::vector<FileEntry> FindEntries(std::u16string_view SearchPath, uint32_t Filter) {
  std::vector<FileEntry> entries;
  std::string whole;
  if (!ToSystemPath(SearchPath, whole)) return entries;
  const UnicodeString mask = ExtractFileName(SearchPath);
  // A search path ending in a separator, ".", or ".." has no name to match, and reports ENOENT.
  if (mask.empty() || mask == u"." || mask == u"..") {
    SetLastOSError(ENOENT);
    return entries;
  }

  // Without wildcards the path names one entry: it is described by its whole path, without listing
  // the folder, and the given name becomes the entry's name.
  if (!HasWildcards(mask)) {
    FileEntry entry;
    entry.Name = mask;
    if (Describe(AT_FDCWD, whole.c_str(), entry) && PassesFilter(entry.Attributes, Filter))
      entries.push_back(std::move(entry));
    return entries;
  }

  const UnicodeString folder = ExtractFilePath(SearchPath);
  // No folder part means the current folder.
  std::string folderName = ".";
  if (!folder.empty() && !ToSystemPath(folder, folderName)) return entries;
  const std::unique_ptr<DIR, DirCloser> dir = OpenFolder(folderName);
  if (!dir) return entries;
  for (;;) {
    // readdir signals both its end and its errors with null and changes errno only on error, so
    // errno is cleared to tell them apart.
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) Fail();
      break;
    }
    const std::string_view raw(d->d_name);
    if (raw == "." || raw == "..") continue;
    FileEntry entry;
    entry.Name = ToUtf16(raw);
    if (!MatchesMask(entry.Name, mask)) continue;
    // Sort out what the name and the entry type already tell before asking
    // for the rest.
    uint32_t known = entry.Name.starts_with(u'.') ? uint32_t{faHidden} : 0u;
    // The entry type drops folders and special files before statx; links and unknown types are
    // left to Describe, since what they point to decides.
    switch (d->d_type) {
      case DT_DIR: known |= faDirectory; break;
      case DT_REG: case DT_LNK: case DT_UNKNOWN: break;
      default: known |= faSysFile; break;
    }
    if (!PassesFilter(known, Filter)) continue;
    // Entries that cannot be described, such as ones removed since readdir, are skipped; the last
    // OS error keeps the reason.
    if (!Describe(::dirfd(dir.get()), d->d_name, entry)) continue;
    if (PassesFilter(entry.Attributes, Filter)) entries.push_back(std::move(entry));
  }
  // Only wildcard listings are sorted; a single named entry needs no order.
  SortEntries(entries);
  return entries;
}

bool FindFirstEntry(std::u16string_view SearchPath, uint32_t Filter, FileEntry& Entry) {
  // The whole listing is built and sorted, so the first entry is the first in that order, not in
  // the folder's.
  std::vector<FileEntry> entries = FindEntries(SearchPath, Filter);
  if (entries.empty()) return false;
  Entry = std::move(entries.front());
  return true;
}

// ---- Existence and folders ------------------------------------------------------

bool EntryExists(std::u16string_view Path) {
  std::string name;
  struct stat st {};
  if (!ToSystemPath(Path, name)) return false;
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(name.c_str(), &st) == 0 || Fail();
}

bool RegularFileExists(std::u16string_view Path) {
  std::string name;
  struct stat st {};
  if (!ToSystemPath(Path, name)) return false;
  if (::stat(name.c_str(), &st) != 0) return Fail();
  if (S_ISREG(st.st_mode)) return true;
  // stat follows links; an entry that is neither a regular file nor a folder reports EINVAL.
  SetLastOSError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return false;
}

bool DirectoryExists(std::u16string_view Path) {
  std::string name;
  struct stat st {};
  if (!ToSystemPath(Path, name)) return false;
  if (::stat(name.c_str(), &st) != 0) return Fail();
  if (S_ISDIR(st.st_mode)) return true;
  SetLastOSError(ENOTDIR);
  return false;
}

bool FolderIsEmpty(std::u16string_view Path) {
  std::string name;
  if (!ToSystemPath(Path, name)) return false;
  const std::unique_ptr<DIR, DirCloser> dir = OpenFolder(name);
  if (!dir) return false;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    // Reaching the end with errno still 0 after seeing only "." and ".." means empty; a read error
    // also gives false, told apart by the last OS error.
    if (d == nullptr) return errno == 0 || Fail();
    const std::string_view entry(d->d_name);
    if (entry != "." && entry != "..") return false;
  }
}

bool CreateDirectory(std::u16string_view Path) {
  std::string name;
  if (!ToSystemPath(Path, name)) return false;
  // mkdir applies the umask to 0777.
  return ::mkdir(name.c_str(), 0777) == 0 || Fail();
}

int64_t FreeDiskSpace(std::u16string_view Path) {
  std::string name;
  if (!ToSystemPath(Path, name)) return -1;
  // Walks up to the nearest existing ancestor: "/mnt/data/new/" becomes "/mnt/data/new", then
  // "/mnt/data"; "/x" becomes "/", a relative "x" becomes ".", and a missing "." ends the walk.
  for (;;) {
    struct statvfs fs {};
    if (::statvfs(name.c_str(), &fs) == 0)
      return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    if (errno != ENOENT && errno != ENOTDIR) break;
    // Up one level: drop trailing separators, then the last component.
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
      if (name == ".") break;
      name = ".";
    } else {
      name.resize(slash == 0 ? 1 : slash);
    }
  }
  SetLastOSError(errno);
  return -1;
}

// ---- Free names -------------------------------------------------------------------

UnicodeString FreeFileName(const UnicodeString& Destination, uint32_t MaxRetry,
                           const UnicodeString& Separator, bool AlwaysAddId, bool WithLeadingZero,
                           const std::function<bool(const UnicodeString&)>& Taken) {
  const UnicodeString extension = ExtractFileExt(Destination);
  // The stem is Destination less its extension, so "a.txt" gives "a" and ".txt".
  const UnicodeString stem = Destination.substr(0, Destination.size() - extension.size());
  UnicodeString candidate;
  for (uint64_t n = 1;; ++n) {
    if (n == 1 && !AlwaysAddId) {
      candidate = Destination;
    } else {
      UnicodeString number = ToUtf16(std::to_string(n));
      // Padded to six digits: 7 becomes "000007"; seven or more digits stay as they are.
      if (WithLeadingZero && number.size() < 6) number.insert(0, 6 - number.size(), u'0');
      candidate = stem + Separator + number + extension;
    }
    // The candidate for n equal to MaxRetry is not tested here but by the timestamp loop below,
    // which tests it first and, while it is taken, tries stem, Separator, the current time and
    // extension.
    if (n >= MaxRetry) break;
    if (!Taken(candidate)) return candidate;
  }
  while (Taken(candidate))
    candidate = stem + Separator + FormatDateTime(u"yyyymmddhhnnsszzz", Now()) + extension;
  return candidate;
}

UnicodeString FreeFileName(const UnicodeString& Path) {
  // With these defaults "a.txt" is tried as "a.txt", then "a-2.txt", "a-3.txt" and so on; a name
  // is taken when any entry of it exists, dangling links included.
  return FreeFileName(Path, 99999999, u"-", false, false,
                      [](const UnicodeString& candidate) { return EntryExists(candidate); });
}

// ---- Files ----------------------------------------------------------------------

FileResult CreateNewFile(std::u16string_view Path) {
  std::string name;
  // A name with no system form is reported as a missing file.
  if (!ToSystemPath(Path, name)) return {ENOENT};
  // O_EXCL with O_CREAT fails with EEXIST when any entry of the name exists, a dangling link
  // included; mode 0666 less the umask.
  const int fd = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    Fail();
    return FileResult::FromErrno();
  }
  ::close(fd);
  return {};
}

uintptr_t LockFile(std::u16string_view Path) {
  std::string name;
  if (!ToSystemPath(Path, name)) return kInvalidLock;
  // The file must exist and be writable; the descriptor itself is the lock handle, and
  // UnlockFile's close releases the lock.
  const int fd = OpenRetrying(name.c_str(), O_WRONLY);
  if (fd < 0) {
    Fail();
    return kInvalidLock;
  }
  if (!TryLock(fd, LOCK_EX)) {
    Fail();
    ::close(fd);
    return kInvalidLock;
  }
  return static_cast<uintptr_t>(fd);
}

bool UnlockFile(uintptr_t Handle) {
  // Handles above INT32_MAX cannot be descriptors returned by LockFile and are refused with EBADF
  // before close.
  if (Handle == kInvalidLock || Handle > static_cast<uintptr_t>(INT32_MAX)) {
    SetLastOSError(EBADF);
    return false;
  }
  return ::close(static_cast<int>(Handle)) == 0 || Fail();
}

bool FileOwnerName(std::u16string_view Path, std::string& Name) {
  std::string name;
  struct stat st {};
  if (!ToSystemPath(Path, name)) return false;
  if (::stat(name.c_str(), &st) != 0) return Fail();
  // Starts at the size sysconf suggests, or 4096 when it gives none, and doubles on ERANGE up to 1
  // MiB.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 4096, '\0');
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) {
      // getpwuid_r returning 0 with no entry means no user has that uid, reported as ENOENT.
      SetLastOSError(rc != 0 ? rc : ENOENT);
      return false;
    }
    Name = found->pw_name;
    return true;
  }
}

bool SetFileAttributes(std::u16string_view Path, uint32_t Attributes) {
  std::string name;
  struct stat st {};
  if (!ToSystemPath(Path, name)) return false;
  if (::stat(name.c_str(), &st) != 0) return Fail();
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears every write bit, clearing it adds only the owner's: 0664 becomes
  // 0444, and 0444 becomes 0644.
  mode = (Attributes & faReadOnly) != 0 ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  return ::chmod(name.c_str(), mode) == 0 || Fail();
}

FileResult CopyFile(std::u16string_view Source, std::u16string_view Target, bool FailIfExists) {
  // Every failure below has left its error as the last OS error.
  const auto failed = [] { return FileResult{LastOSError()}; };
  std::string to;
  if (!ToSystemPath(Target, to)) return failed();
  struct stat existing {};
  // lstat, so a link at the target's name counts as existing.
  const bool exists = ::lstat(to.c_str(), &existing) == 0;
  if (exists && FailIfExists) {
    SetLastOSError(EEXIST);
    return failed();
  }
  struct stat source {};
  // Staging comes first so that the source's device and inode are known for the check below.
  std::unique_ptr<StagedFile> staged = StageCopy(Source, to, source);
  if (!staged) return failed();
  // A copy onto the source itself would replace it by itself: refused.
  struct stat target {};
  // stat follows links, so a target that is a link to the source is refused as well.
  if (exists && ::stat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
      target.st_ino == source.st_ino) {
    SetLastOSError(EINVAL);
    return failed();
  }
  // With FailIfExists the copy is published without replacing, so a target created since the lstat
  // above still makes it fail.
  const StagedFile::PublishResult published = staged->Publish(to, !FailIfExists);
  if (!published) SetLastOSError(published.Error);
  return {published.Error};
}

bool CopyFileToFreeName(std::u16string_view Source, const UnicodeString& Target,
                        UnicodeString& Published) {
  std::string to;
  if (!ToSystemPath(Target, to)) return false;
  struct stat source {};
  std::unique_ptr<StagedFile> staged = StageCopy(Source, to, source);
  return staged && PublishAtFreeName(*staged, Target, Published);
}

bool WriteFileToFreeName(std::string_view Bytes, const UnicodeString& Target,
                         UnicodeString& Published) {
  std::unique_ptr<StagedFile> staged;
  try {
    // StagedFile construction throws Exception on failure; errno gives the reason when set, EIO
    // otherwise.
    staged = std::make_unique<StagedFile>(Target);  // 0666 less the umask
  } catch (const Exception&) {
    SetLastOSError(errno != 0 ? errno : EIO);
    return false;
  }
  staged->SyncDataOnly();
  if (!staged->Write(Bytes)) return Fail();
  return PublishAtFreeName(*staged, Target, Published);
}

bool MoveFile(std::u16string_view Source, std::u16string_view Target) {
  std::string from, to;
  if (!ToSystemPath(Source, from) || !ToSystemPath(Target, to)) return false;
  // First tries a rename that does not replace; EINVAL is taken as a file system that cannot do
  // that.
  if (RenameFile(from.c_str(), to.c_str(), true)) return true;
  if (errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: test, then rename.
    struct stat st {};
    // Falls back to checking the target with lstat, then a plain rename.
    if (::lstat(to.c_str(), &st) == 0) {
      SetLastOSError(EEXIST);
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 || Fail();
  }
  // Only EXDEV, a target on another file system, leads on to copying, and only regular files are
  // moved that way.
  if (errno != EXDEV) return Fail();
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Fail();
  if (!S_ISREG(st.st_mode)) {
    SetLastOSError(EXDEV);
    return false;
  }
  // The copy refuses an existing target; when the source cannot then be removed, the copy is
  // removed and the unlink error reported.
  if (!CopyFile(Source, Target, true)) return false;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    SetLastOSError(error);
    return false;
  }
  return true;
}

}  // namespace kx::platform
