/*
 * Implements the byte streams declared in Stream.h. The abstract Stream's helpers are built only
 * on its virtual Read, Write and Seek. The two memory streams share one reader and one seeker over
 * a byte range and an int64 position, and FileStream works over a POSIX descriptor. FileStream's
 * constructor checks the mode, opens the file, optionally insists on a regular file, takes a lock
 * for the share mode without waiting and only then empties a created file. File failures leave
 * errno as the last OS error before raising, and LoadFile turns those exceptions back into an
 * error number.
 */
#include "platform/rtl/Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/file/ErrorText.h"
#include "platform/file/FaultInjection.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/Path.h"
#include "platform/os/LastError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargeBuffer.h"

namespace {

[[noreturn]] void RaiseBadPosition() { throw EStreamError("Invalid stream position"); }

// The reading and seeking of both streams over bytes in memory.
int64_t ReadFromMemory(const void* Bytes, int64_t Size, int64_t& Position, void* Buffer, int64_t Count) {
  // Count 0 or less, and any position at or past the end (a seek may leave it there), read
  // nothing; otherwise the count is clipped to what remains, so Size 6 at position 4 with Count 4
  // copies 2 bytes.
  if (Count <= 0 || Position >= Size) return 0;
  const int64_t n = std::min(Count, Size - Position);
  std::memcpy(Buffer, static_cast<const char*>(Bytes) + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

int64_t SeekInMemory(int64_t Size, int64_t& Position, int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? Position : Size);
  // The first test rejects a positive Offset whose sum would overflow int64 before the sum is
  // formed; a negative sum is a position before the start and raises without moving Position. For
  // example, Size 6, position 10 and Offset -11 from soCurrent give -1.
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0)
    RaiseBadPosition();
  Position = base + Offset;
  return Position;
}

// Raises E with Context and the system's text for Error, which it keeps as
// the exception's code and the last OS error.
template <class E>
[[noreturn]] void RaiseFailure(const char* Context, int Error) {
  // Set before throwing, so a caller that catches the exception still finds Error as the last OS
  // error.
  kx::platform::SetLastOSError(Error);
  throw E(Context + ToUtf8(kx::platform::OSErrorMessage(Error)), Error);
}

}  // namespace

// --- Stream -----------------------------------------------------------------

int64_t Stream::Size() {
  // Takes three seeks: it remembers the position, seeks to the end for its offset, then returns,
  // so callers see no movement. Subclasses that know their size override it.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void Stream::ReadBuffer(void* Buffer, int64_t Count) {
  // Count 0 succeeds without calling Read; a negative Count or a short read raises, which is where
  // a stream that ends early becomes EReadError.
  if (Count < 0 || (Count > 0 && Read(Buffer, Count) != Count)) throw EReadError("Stream read error");
}

void Stream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0 || (Count > 0 && Write(Buffer, Count) != Count))
    throw EWriteError("Stream write error");
}

int64_t Stream::CopyFrom(Stream& Source, int64_t Count) {
  if (Count <= 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr int64_t kBuffer = 256 * 1024;
  // The buffer is never larger than the copy, so copying 2 bytes allocates 2; an empty Source
  // gives an empty buffer and the loop never runs.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kBuffer)));
  for (int64_t left = Count; left > 0;) {
    // Full 256 KiB chunks, then the rest: 600000 bytes move as 262144, 262144 and 75712. If Source
    // runs out, ReadBuffer raises after the earlier chunks were already written here.
    const int64_t n = std::min(left, kBuffer);
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

// --- MemoryStream -----------------------------------------------------------

int64_t MemoryStream::Read(void* Buffer, int64_t Count) {
  return ReadFromMemory(bytes_.data(), Size(), position_, Buffer, Count);
}

int64_t MemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (Count > std::numeric_limits<int64_t>::max() - position_) throw EWriteError("Stream write error");
  const int64_t end = position_ + Count;
  // Growing through resize zero-fills any gap before the position: writing 1 byte at position 7
  // into 5 bytes leaves bytes 5 and 6 zero.
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  std::memcpy(bytes_.data() + position_, Buffer, static_cast<size_t>(Count));
  position_ = end;
  return Count;
}

int64_t MemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return SeekInMemory(Size(), position_, Offset, Origin);
}

void MemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) RaiseBadPosition();
  bytes_.resize(static_cast<size_t>(NewSize));
  position_ = std::min(position_, NewSize);
}

void MemoryStream::Clear() {
  bytes_.clear();
  // clear keeps the capacity; shrink_to_fit asks the vector to release it as well.
  bytes_.shrink_to_fit();
  position_ = 0;
}

// --- ReadOnlyMemoryStream ---------------------------------------------------

int64_t ReadOnlyMemoryStream::Read(void* Buffer, int64_t Count) {
  return ReadFromMemory(bytes_.data(), Size(), position_, Buffer, Count);
}

int64_t ReadOnlyMemoryStream::Write(const void*, int64_t) {
  throw EStreamError("the stream is read-only");
}

int64_t ReadOnlyMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return SeekInMemory(Size(), position_, Offset, Origin);
}

void ReadOnlyMemoryStream::SetSize(int64_t) { throw EStreamError("the stream is read-only"); }

// --- FileStream -------------------------------------------------------------

FileStream::FileStream(const UnicodeString& FileName, uint16_t Mode, bool RegularFileOnly)
    : fileName_(FileName) {
  // Only a Mode with every bit of 0xFF00 set creates; its access bits are then ignored and the
  // file is opened for reading and writing.
  const bool create = (Mode & fmCreate) == fmCreate;
  const uint16_t access = create ? fmOpenReadWrite : (Mode & 0x0003);
  const uint16_t share = Mode & 0x00F0;
  // Raises for Error, which it keeps as the last OS error; the reason is
  // the system's text for it unless given.
  auto fail = [&](int error, const char* reason = nullptr) {
    kx::platform::SetLastOSError(error);
    const std::string message = (create ? "Cannot create file \"" : "Cannot open file \"") +
                                ToUtf8(FileName) + "\". " +
                                (reason ? std::string(reason) : ToUtf8(kx::platform::OSErrorMessage(error)));
    if (create) throw EFCreateError(message, error);
    throw EFOpenError(message, error);
  };
  const uint16_t extra = create ? 0 : (Mode & 0xFF00);
  // Checked before anything is opened. Access 3, share bits above 0x40, unknown high bits and
  // append without write access are refused with EINVAL; for example, 0x0101 (write, append)
  // passes and 0x0100 (read, append) fails.
  if (access > fmOpenReadWrite || share > fmShareDenyNone ||
      (extra & ~(fmAppend | fmOpenCreate)) != 0 || ((extra & fmAppend) && access == fmOpenRead)) {
    fail(EINVAL, "Invalid file mode");
  }
  std::string name;
  if (!kx::platform::ToSystemPath(FileName, name)) fail(ENOENT);

  int flags = O_CLOEXEC | (access == fmOpenRead ? O_RDONLY : (access == fmOpenWrite ? O_WRONLY : O_RDWR));
  if (create || (extra & fmOpenCreate)) flags |= O_CREAT;  // fmCreate empties below, once the lock is ours
  if (extra & fmAppend) flags |= O_APPEND;
  // Opened without waiting, checked, then switched back to blocking.
  if (RegularFileOnly) flags |= O_NONBLOCK | O_NOCTTY;
  fd_ = kx::platform::OpenRetrying(name.c_str(), flags, 0666);
  if (fd_ < 0) fail(errno);
  if (RegularFileOnly) {
    struct stat info {};
    int error = 0;
    // The checks run on the open descriptor, so they judge what was actually opened after links
    // were followed. A folder reports EISDIR, anything else that is not regular reports EINVAL
    // with its own text, and only a regular file gets O_NONBLOCK cleared.
    if (::fstat(fd_, &info) != 0)
      error = errno;
    else if (!S_ISREG(info.st_mode))
      error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
      error = errno;
    // Closed and reset before raising, because the destructor of an object whose constructor
    // throws never runs.
    if (error != 0) {
      ::close(fd_);
      fd_ = -1;
      fail(error, error == EINVAL ? "Not a regular file" : nullptr);
    }
  }

  // DenyNone takes no lock and DenyWrite with read-only access takes a shared lock. Every other
  // combination, including compat, exclusive, deny-read, fmCreate and DenyWrite with write access,
  // takes an exclusive lock.
  int lock = LOCK_EX;
  if (share == fmShareDenyNone)
    lock = 0;
  else if (share == fmShareDenyWrite && access == fmOpenRead)
    lock = LOCK_SH;
  int error = 0;
  if (lock != 0 && !kx::platform::TryLock(fd_, lock)) error = errno;
  // Truncation comes only after the lock is held, so a refused fmCreate leaves the holder's file
  // intact.
  if (error == 0 && create && ::ftruncate(fd_, 0) != 0) error = errno;
  if (error != 0) {
    ::close(fd_);
    fd_ = -1;
    fail(error, error == EWOULDBLOCK ? "The file is in use by another process." : nullptr);
  }
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

kx::platform::FileResult FileStream::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Reset before closing, so a second Close answers no error and later reads and writes fail on
  // descriptor -1, even when this close reports a failure.
  fd_ = -1;
  if (kx::platform::CloseWritten(fd)) return {};
  const int error = errno;
  kx::platform::SetLastOSError(error);
  return {error};
}

int64_t FileStream::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // Each call asks for at most 1 GiB and larger requests loop; n == 0 below ends the loop early
    // at end of file.
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, int64_t{1} << 30));
    const ssize_t n = ::read(fd_, out + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFailure<EReadError>("Stream read error: ", errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t FileStream::Write(const void* Buffer, int64_t Count) {
  const auto* in = static_cast<const char*>(Buffer);
  // Checked once per call with a positive Count, before any byte is written, so a test-injected
  // write fault raises like a real write error.
  if (Count > 0 && kx::platform::detail::FileCallFails(kx::platform::FileCall::Write))
    RaiseFailure<EWriteError>("Stream write error: ", errno);
  int64_t done = 0;
  while (done < Count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, int64_t{1} << 30));
    const ssize_t n = ::write(fd_, in + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFailure<EWriteError>("Stream write error: ", errno);
    }
    done += n;
  }
  return done;
}

int64_t FileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t position = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  if (position < 0) {
    const int error = errno;
    kx::platform::SetLastOSError(error);
    throw EStreamError("Invalid stream position", error);
  }
  return position;
}

void FileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) RaiseBadPosition();
  // The position is taken before truncating because ftruncate leaves the offset alone; it is moved
  // back only when it lies past the new end.
  const int64_t position = Position();
  if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
    RaiseFailure<EWriteError>("Stream write error: ", errno);
  if (position > NewSize) Seek(NewSize, soBeginning);
}

int64_t FileStream::Size() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) RaiseFailure<EStreamError>("Stream error: ", errno);
  return info.st_size;
}

namespace kx::platform {

// One size query, one allocation, one read.
FileResult LoadFile(const UnicodeString& FileName, uint16_t Mode, int64_t MaxSize, std::string& Data) {
  try {
    FileStream file(FileName, Mode);
    const int64_t size = file.Size();
    // A negative MaxSize means no cap: a 10-byte file gives 4 with MaxSize 4, 10 with -1 and 0
    // with 0.
    const int64_t n = MaxSize >= 0 && size > MaxSize ? MaxSize : size;
    if (n > std::numeric_limits<int32_t>::max()) return {EFBIG};
    ReserveLarge(Data, static_cast<size_t>(n));
    Data.resize(static_cast<size_t>(n));
    // A read shorter than n, as from a file that shrank after Size, fails with EIO.
    if (file.Read(Data.data(), n) != n) return {EIO};
    return {};
  } catch (const EStreamError& e) {
    // Open and read failures arrive as stream exceptions; one without an error code is reported as
    // EIO.
    return {e.ErrorCode != 0 ? e.ErrorCode : EIO};
  } catch (const std::bad_alloc&) {
    return {ENOMEM};
  }
}

}  // namespace kx::platform
