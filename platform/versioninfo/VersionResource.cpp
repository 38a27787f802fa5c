/*
 * Reads or rewrites the version block of an executable on disk. ReadVersionBlock locates the block
 * and reads only its bytes. RewriteVersionBlock loads the whole file and lets a callback edit the
 * block in place. It copies the block back at the same offset, refreshes a nonzero PE checksum,
 * and atomically replaces the file that the path resolves to.
 */
#include "platform/versioninfo/VersionResource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/file/AtomicReplace.h"
#include "platform/file/FileReader.h"
#include "platform/file/Path.h"
#include "platform/os/LastError.h"
#include "platform/versioninfo/ExecutableFile.h"

namespace kx::platform::versioninfo {

// Returns nullopt when the file cannot be opened, no block is found, or the read fails.
std::optional<std::string> ReadVersionBlock(const UnicodeString& FileName) {
  const FileReader file(FileName);
  if (!file.IsOpen()) return std::nullopt;
  const std::optional<BlockLocation> where = LocateVersionBlock(file);
  if (!where) return std::nullopt;
  std::string block(where->Size, '\0');
  if (!file.ReadAt(where->Offset, block.data(), block.size())) return std::nullopt;
  return block;
}

bool RewriteVersionBlock(const UnicodeString& FileName,
                         const std::function<bool(std::string& Block)>& Change) {
  std::string bytes;
  {
    const FileReader file(FileName);
    // The reader lives only in this scope, so it is closed before the file is replaced.
    if (!file.IsOpen() || !file.ReadAll(bytes)) return false;
  }
  const MemorySource image(bytes);
  const std::optional<BlockLocation> where = LocateVersionBlock(image);
  if (!where) return false;
  std::string block = bytes.substr(where->Offset, where->Size);
  // The callback must keep the block's size; returning false or resizing it aborts before anything
  // is written.
  if (!Change(block) || block.size() != where->Size) return false;
  const std::optional<uint64_t> checkSumAt = PeCheckSumOffset(image);
  std::copy(block.begin(), block.end(), bytes.begin() + static_cast<ptrdiff_t>(where->Offset));

  if (const std::optional<uint64_t> at = checkSumAt) {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data() + *at);
    // A checksum of zero is left as zero; only a set one is recomputed over the edited bytes.
    if (p[0] | p[1] | p[2] | p[3]) {
      const uint32_t sum = ComputePeCheckSum(bytes, *at);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(sum >> (8 * i));
    }
  }

  // Replace the file a link points to, not the link.
  std::string name;
  if (!ToSystemPath(FileName, name)) return false;
  // realpath resolves links to the real file; when it fails, FailWithErrno reports the cause.
  std::unique_ptr<char, decltype(&std::free)> target(::realpath(name.c_str(), nullptr),
                                                     &std::free);
  if (!target) return FailWithErrno();
  const FileResult replaced = ReplaceFileAtomically(target.get(), bytes, 0644);
  if (!replaced) SetLastOSError(replaced.Error);
  return static_cast<bool>(replaced);
}

}  // namespace kx::platform::versioninfo
