/*
 * Implements both random-access sources. MemorySource copies out of a borrowed view. FileReader
 * opens the file once in its constructor, keeping the descriptor and size or the open error, and
 * serves each ReadAt with a pread loop. Every failure path sets the thread's last OS error.
 */
#include "platform/file/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/FileDescriptor.h"
#include "platform/file/Path.h"
#include "platform/os/LastError.h"

namespace kx::platform {

bool MemorySource::ReadAt(uint64_t Offset, void* Buffer, size_t Count) const {
  // Written as Count > size - Offset so that Offset + Count cannot overflow; with 10 bytes, Offset
  // 8 and Count 3 fails because 3 > 2.
  if (Offset > bytes_.size() || Count > bytes_.size() - Offset) return false;
  // A zero Count copies nothing, so an empty view's data pointer is never handed to memcpy.
  if (Count > 0) std::memcpy(Buffer, bytes_.data() + Offset, Count);
  return true;
}

FileReader::FileReader(const UnicodeString& FileName) {
  auto fail = [this](int error) {
    openError_ = error;
    SetLastOSError(error);
  };
  std::string name;
  // A name with no system form fails as a missing file (ENOENT).
  if (!ToSystemPath(FileName, name)) {
    fail(ENOENT);
    return;
  }
  const int fd = OpenRetrying(name.c_str(), O_RDONLY);
  if (fd < 0) {
    fail(errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    fail(errno);
    ::close(fd);
    return;
  }
  // Opening a folder O_RDONLY succeeds, so folders are refused here with EISDIR and their
  // descriptor is closed.
  if (S_ISDIR(st.st_mode)) {
    fail(EISDIR);
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::ReadAt(uint64_t Offset, void* Buffer, size_t Count) const {
  if (fd_ < 0) {
    SetLastOSError(EBADF);
    return false;
  }
  auto* out = static_cast<char*>(Buffer);
  while (Count > 0) {
    const ssize_t n = ::pread(fd_, out, Count, static_cast<off_t>(Offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    // A zero return sets no errno, so EIO is stored to give the short read a reason.
    if (n == 0) {  // the file ends before Count bytes
      SetLastOSError(EIO);
      return false;
    }
    out += n;
    Offset += static_cast<uint64_t>(n);
    Count -= static_cast<size_t>(n);
  }
  return true;
}

bool FileReader::ReadAll(std::string& Bytes) const {
  if (fd_ < 0) {
    SetLastOSError(EBADF);
    return false;
  }
  // Sized by the size taken at open: if the file has shrunk since, ReadAt hits its end and fails
  // with EIO.
  Bytes.assign(size_, '\0');
  return ReadAt(0, Bytes.data(), Bytes.size());
}

}  // namespace kx::platform
