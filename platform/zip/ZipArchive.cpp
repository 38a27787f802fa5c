/*
 * Wraps libzip to open, read, extract and update a zip archive. Failures are recorded as text in
 * error_ rather than raised: each method returns false through Fail. Open picks libzip's flags
 * from whether the file exists and is empty. Add queues owned copies of member data that only Save
 * writes out, through zip_close, and Close discards whatever is unsaved. Extract streams a member
 * to a Stream in 64 KiB reads. ExtractBeneath first walks the member's folders level by level with
 * openat below a base folder, then creates the file exclusively, locks it and removes it again on
 * failure.
 */
#include "platform/zip/ZipArchive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file/ErrorText.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/os/LastError.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform {

namespace {

// End of central directory of an archive without members and comment.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

std::string SystemText(int error) { return ToUtf8(OSErrorMessage(error)); }

// Lets unique_ptr close a member opened by zip_fopen_index on every way out of Extract.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A stream that writes to a descriptor it does not own.
class DescriptorStream : public Stream {
 public:
  explicit DescriptorStream(int Fd) : fd_(Fd) {}
  int64_t Read(void*, int64_t) override { return 0; }
  // Each write goes through WriteAll on the descriptor, and a failure raises EOSError carrying
  // errno and its text.
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (!WriteAll(fd_, std::string_view(static_cast<const char*>(Buffer), static_cast<size_t>(Count))))
      throw EOSError(OSErrorMessage(errno), errno);
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}

 private:
  int fd_;
};

// Owns at most one descriptor, -1 meaning none, and closes it on destruction or Reset. Release
// hands it back unclosed, which is how OpenBeneath returns its last folder.
class Descriptor {
 public:
  explicit Descriptor(int Fd = -1) : fd_(Fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int Fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = Fd;
  }

 private:
  int fd_;
};

// The levels of a relative name, in system form; false for an empty name,
// an absolute one or one with a "." or ".." level.
bool Levels(const UnicodeString& Name, std::vector<std::string>& Out) {
  // Example: a/b//c gives a, b and c, because the empty level between the two delimiters is
  // skipped. /a fails as absolute because its first level is empty, and a/../b fails at .. .
  size_t start = 0;
  while (start < Name.size()) {
    size_t end = start;
    while (end < Name.size() && !IsPathDelimiter(Name[end])) ++end;
    if (end > start) {
      std::string level;
      if (!ToSystemPath(std::u16string_view(Name).substr(start, end - start), level) ||
          level == "." || level == "..")
        return false;
      Out.push_back(std::move(level));
    } else if (start == 0) {
      return false;  // absolute
    }
    start = end + 1;
  }
  return !Out.empty();
}

}  // namespace

ZipArchive::~ZipArchive() { Close(); }

// The folder that holds the last level of Name (WithLeaf: the file's name,
// returned in Leaf) or Name's own last folder, opened level by level below
// Folder without following links and made where missing; -1 on failure.
int ZipArchive::OpenBeneath(const UnicodeString& Folder, const UnicodeString& Name, bool WithLeaf,
                            std::string& Leaf) {
  std::string base;
  std::vector<std::string> levels;
  if (!ToSystemPath(Folder, base) || !Levels(Name, levels)) {
    Fail("invalid member path");
    return -1;
  }
  // Levels left at least one level, so back() has an element. A one-level name leaves no folders
  // to walk, and the base folder itself is returned.
  if (WithLeaf) {
    Leaf = levels.back();
    levels.pop_back();
  }
  // The base folder is opened without O_NOFOLLOW, so only the levels below Folder are held to
  // contain no links.
  Descriptor dir(OpenRetrying(base.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.Get() < 0) {
    Fail(SystemText(errno));
    return -1;
  }
  for (const std::string& level : levels) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Opening relative to the folder just opened keeps each step beneath it. With O_NOFOLLOW a
    // link fails with ELOOP, and with O_DIRECTORY a plain file fails with ENOTDIR.
    int next = ::openat(dir.Get(), level.c_str(), flags);
    if (next < 0 && errno == ENOENT) {
      // A missing level is made, then opened. EEXIST is accepted because the level may appear
      // between the two calls, and the second openat still checks what stands there.
      if (::mkdirat(dir.Get(), level.c_str(), 0777) != 0 && errno != EEXIST) {
        Fail(SystemText(errno));
        return -1;
      }
      next = ::openat(dir.Get(), level.c_str(), flags);
    }
    if (next < 0) {
      const int error = errno;
      Fail(error == ELOOP || error == ENOTDIR
               ? "the member's path meets a link or a file: " + ToUtf8(Name)
               : SystemText(error));
      return -1;
    }
    dir.Reset(next);
  }
  // The caller owns the returned descriptor and must close it.
  return dir.Release();
}

bool ZipArchive::CreateFoldersBeneath(const UnicodeString& Folder, const UnicodeString& Name) {
  std::string leaf;
  // WithLeaf false walks every level of Name as a folder, the last one included. The error text is
  // already set when this fails.
  const int dir = OpenBeneath(Folder, Name, false, leaf);
  if (dir < 0) return false;
  ::close(dir);
  return true;
}

bool ZipArchive::ExtractBeneath(int64_t Index, const UnicodeString& Folder,
                                const UnicodeString& Name) {
  if (zip_ == nullptr) return Fail("no archive is open");
  std::string leaf;
  Descriptor dir(OpenBeneath(Folder, Name, true, leaf));
  if (dir.Get() < 0) return false;
  // O_CREAT with O_EXCL and O_NOFOLLOW refuses any entry already at the leaf, a link included, so
  // only a file this call creates is written.
  const int fd = ::openat(dir.Get(), leaf.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    return Fail(error == EEXIST ? "the member's file exists already: " + ToUtf8(Name)
                                : SystemText(error));
  }
  // The new file is locked exclusively before writing. If locking fails, the errno text is
  // recorded and nothing is extracted.
  bool ok = TryLock(fd, LOCK_EX);
  if (ok) {
    DescriptorStream target(fd);
    ok = Extract(Index, target);
  } else {
    Fail(SystemText(errno));
  }
  // A close failure replaces the error text only when extraction had succeeded, so an earlier text
  // is kept.
  if (!CloseWritten(fd) && ok) ok = Fail(SystemText(errno));
  // On any failure the file this call created is unlinked through the same folder descriptor, so
  // no partial member is left under that name.
  if (!ok) ::unlinkat(dir.Get(), leaf.c_str(), 0);
  return ok;
}

// Records Text as the last error and returns false, so callers can write return Fail(...).
bool ZipArchive::Fail(std::string Text) {
  error_ = std::move(Text);
  return false;
}

bool ZipArchive::FailWithArchiveError(const char* What) {
  return Fail(std::string(What) + ": " + zip_error_strerror(zip_get_error(zip_)));
}

bool ZipArchive::Open(std::u16string_view Path, bool ForUpdate) {
  // Any archive already open is discarded unsaved first.
  Close();
  error_.clear();
  if (!ToSystemPath(Path, path_)) return Fail("no such archive: " + ToUtf8(Path));

  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  // A missing file is accepted only for update, where libzip creates it. Every other stat failure
  // is passed to SetLastOSError and fails.
  if (!exists && (errno != ENOENT || !ForUpdate)) {
    SetLastOSError(errno);
    return Fail(SystemText(errno) + ": " + path_);
  }
  const bool zeroBytes = exists && S_ISREG(st.st_mode) && st.st_size == 0;

  // libzip takes a 0-byte file for no archive unless told to start afresh;
  // nothing is written before Save, so reading it that way changes nothing.
  int flags = ZIP_RDONLY;
  // Example: a missing file opened for update gets ZIP_CREATE. An existing 0-byte regular file
  // gets ZIP_CREATE | ZIP_TRUNCATE even when opened for reading. Any other file opened for reading
  // gets ZIP_RDONLY.
  if (zeroBytes)
    flags = ZIP_CREATE | ZIP_TRUNCATE;
  else if (ForUpdate)
    flags = ZIP_CREATE;
  int code = 0;
  zip_ = zip_open(path_.c_str(), flags, &code);
  if (zip_ == nullptr) {
    // zip_open reports only a code, so an error object is built around it to get the text and is
    // released afterwards.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = std::string(zip_error_strerror(&error)) + ": " + path_;
    zip_error_fini(&error);
    return Fail(std::move(text));
  }
  readOnly_ = !ForUpdate;
  // Marks an archive with nothing on disk yet, so that Save writes a file even if no member was
  // added.
  writeEmpty_ = !exists || zeroBytes;
  return true;
}

bool ZipArchive::OpenForUpdate(std::u16string_view Path) { return Open(Path, true); }
bool ZipArchive::OpenForReading(std::u16string_view Path) { return Open(Path, false); }

void ZipArchive::Close() {
  // zip_discard frees the archive and writes none of the pending changes.
  if (zip_ != nullptr) zip_discard(zip_);
  zip_ = nullptr;
}

bool ZipArchive::SetComment(std::string_view Comment) {
  if (zip_ == nullptr || readOnly_) return Fail("no archive is open for update");
  // The archive comment has a 16-bit length, hence the UINT16_MAX limit. An empty comment is
  // passed as null with length 0.
  if (Comment.size() > UINT16_MAX) return Fail("comment too long");
  if (zip_set_archive_comment(zip_, Comment.empty() ? nullptr : Comment.data(),
                              static_cast<zip_uint16_t>(Comment.size())) != 0)
    return FailWithArchiveError("cannot set the comment");
  return true;
}

bool ZipArchive::Add(const UnicodeString& Name, std::string_view Data) {
  if (zip_ == nullptr || readOnly_) return Fail("no archive is open for update");
  if (Name.empty()) return Fail("a member needs a name");
  const std::string name = ToUtf8(Name);

  // The source owns a malloc'ed copy (freep = 1): libzip reads it only when
  // the archive is written, long after the caller's buffer may be gone.
  void* copy = nullptr;
  if (!Data.empty()) {
    copy = std::malloc(Data.size());
    if (copy == nullptr) return Fail("out of memory for a member of " + std::to_string(Data.size()) + " bytes");
    std::memcpy(copy, Data.data(), Data.size());
  }
  // The buffer is freed by libzip only when there is a copy. Empty data passes a null buffer of
  // length 0, with nothing to free.
  zip_source_t* source = zip_source_buffer(zip_, copy, Data.size(), copy != nullptr ? 1 : 0);
  if (source == nullptr) {
    std::free(copy);
    return FailWithArchiveError("cannot hold the member");
  }
  // ZIP_FL_OVERWRITE replaces a member of the same name instead of failing, and the name is marked
  // as UTF-8.
  if (zip_file_add(zip_, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);  // frees the copy too
    return FailWithArchiveError(("cannot add " + name).c_str());
  }
  return true;
}

bool ZipArchive::Save() {
  if (zip_ == nullptr || readOnly_) return Fail("no archive is open for update");
  // libzip writes no file for an archive without members. So a fresh archive that is still empty
  // is closed and written directly as the bytes of kEmptyArchive.
  if (writeEmpty_ && zip_get_num_entries(zip_, 0) == 0) {
    Close();
    try {
      FileStream file(ToUtf16(path_), fmCreate);
      file.WriteBuffer(kEmptyArchive, sizeof kEmptyArchive);
    } catch (const Exception& e) {
      return Fail(ToUtf8(e.Message));
    }
    return true;
  }
  // zip_close writes all queued changes and frees the archive when it succeeds, which is why zip_
  // is only cleared afterwards.
  if (zip_close(zip_) != 0) {
    FailWithArchiveError("cannot write the archive");
    Close();  // zip_discard: the archive file stays as it was
    return false;
  }
  zip_ = nullptr;
  return true;
}

int64_t ZipArchive::Count() {
  if (zip_ == nullptr) return 0;
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  // A failed count reads as 0, so Name, Size and Extract then refuse every index.
  return n < 0 ? 0 : n;
}

bool ZipArchive::Name(int64_t Index, UnicodeString& Name) {
  if (zip_ == nullptr) return Fail("no archive is open");
  if (Index < 0 || Index >= Count()) return Fail("no member " + std::to_string(Index));
  // ZIP_FL_ENC_GUESS has libzip convert a name not flagged as UTF-8 by guessing its encoding, so
  // the result can go through ToUtf16.
  const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(Index), ZIP_FL_ENC_GUESS);
  if (name == nullptr) return FailWithArchiveError("cannot read a member name");
  Name = ToUtf16(name);
  return true;
}

bool ZipArchive::Size(int64_t Index, uint64_t& Size) {
  if (zip_ == nullptr) return Fail("no archive is open");
  if (Index < 0 || Index >= Count()) return Fail("no member " + std::to_string(Index));
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size is used only when libzip marks it valid.
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(Index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
    return FailWithArchiveError("cannot read a member's size");
  Size = stat.size;
  return true;
}

bool ZipArchive::Extract(int64_t Index, Stream& Target) {
  if (zip_ == nullptr) return Fail("no archive is open");
  if (Index < 0 || Index >= Count()) return Fail("no member " + std::to_string(Index));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, static_cast<zip_uint64_t>(Index), 0));
  if (!file) return FailWithArchiveError("cannot open the member");
  std::vector<char> buffer(1 << 16);
  try {
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      // Bytes already written stay in Target when a read fails partway.
      if (n < 0) return Fail(std::string("cannot read the member: ") + zip_file_strerror(file.get()));
      if (n == 0) break;
      // A write failure in Target raises, and the handler below turns its message into the error
      // text.
      Target.WriteBuffer(buffer.data(), n);
    }
  } catch (const Exception& e) {
    return Fail(ToUtf8(e.Message));
  }
  return true;
}

bool ZipArchive::ExtractToFile(int64_t Index, const UnicodeString& Path) {
  if (zip_ == nullptr) return Fail("no archive is open");
  // Whether Path existed decides the cleanup. A file this call created is removed when extraction
  // fails, while a file that was there before is left as it is.
  const bool existed = EntryExists(Path);
  bool ok;
  try {
    FileStream file(Path, fmCreate);
    ok = Extract(Index, file);
  } catch (const Exception& e) {
    return Fail(ToUtf8(e.Message));
  }
  // A failure to create the file returns from the handler above, so this removal follows only a
  // failed Extract.
  if (!ok && !existed) {
    std::string name;
    if (ToSystemPath(Path, name)) ::unlink(name.c_str());
  }
  return ok;
}

}  // namespace kx::platform
