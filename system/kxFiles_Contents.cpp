/*
 * Wraps platform file calls into helpers that return a status: whole-file reads and writes,
 * appending one file to another, sizes and free space, comparison by MD5 digest, locks and owner
 * lookup. Most helpers catch failures and return false, 0 or -1. MergeFiles and the checked
 * CompareFile let exceptions through. SaveStringToFile writes first and digests the file
 * afterwards, so a failed check still leaves the new bytes on disk.
 */
#include "system/kxFiles_Contents.h"

#include <memory>

#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Trim.h"
#include "system/kxFiles_Paths.h"
#include "system/kxMD5.h"
#include "system/kxToolsEvo2_Identity.h"
#include "text/kxStrings.h"

namespace TkxFiles {
namespace {

constexpr uint16_t kReadDenyWrite = fmOpenRead | fmShareDenyWrite;  // 0x0020

// MaxSize -1 reads the whole file.
bool Load(const UnicodeString& fileName, AnsiString& data, uint16_t mode, int64_t maxSize) {
  try {
    return static_cast<bool>(kx::platform::LoadFile(fileName, mode, maxSize, data));
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- Load and save -----------------------------------------------------------

bool LoadFileToString(const UnicodeString& FileName, AnsiString& Data) {
  return Load(FileName, Data, kReadDenyWrite, -1);
}

bool LoadFileToString(const UnicodeString& FileName, AnsiString& Data, uint16_t AccessMode) {
  return Load(FileName, Data, AccessMode, -1);
}

bool LoadFileToString(const UnicodeString& FileName, AnsiString& Data, int32_t MaxSize) {
  // A negative MaxSize returns false before any read and leaves Data as it was. A MaxSize of 0
  // reads nothing and succeeds.
  return MaxSize >= 0 && Load(FileName, Data, kReadDenyWrite, MaxSize);
}

bool SaveStringToFile(const UnicodeString& FileName, const AnsiString& Data, bool Append,
                      bool MD5Check, const AnsiString& MD5) {
  try {
    {
      // An existing entry is decided by any entry of the name: a hidden file
      // must be appended to, not created anew and emptied.
      const bool append = Append && kx::platform::EntryExists(FileName);
      // fmCreate makes a new file or empties an existing one, so without Append the old content is
      // gone even if the later MD5 check fails.
      FileStream file(FileName, append ? uint16_t{fmOpenReadWrite} : uint16_t{fmCreate});
      // Seeking to the end keeps the old bytes, so the write extends the file.
      if (append) file.Seek(0, soEnd);
      const auto size = static_cast<int64_t>(Data.size());
      // An empty Data writes nothing, but the file has already been created or opened, so saving
      // "" still leaves an empty file.
      if (size > 0 && file.Write(Data.data(), size) != size)
        throw EWriteError("stream write exception - data size mismatch");
    }
    // The inner block has closed the stream, so the digest reads the finished file. The MD5
    // strings are compared exactly, so a digest in another letter case fails.
    if (MD5Check && TkxMD5::GetMD5FromFile(FileName, kReadDenyWrite) != MD5)
      throw Exception("MD5 check failed");
    return true;
  } catch (...) {
    return false;
  }
}

bool MergeFiles(const UnicodeString& FirstFileName, const UnicodeString& SecondFileName) {
  // Both names must exist. The second file is opened for writing and is never created. Opening
  // errors are not caught and reach the caller.
  if (!FileExists(FirstFileName) || !FileExists(SecondFileName)) return false;
  FileStream first(FirstFileName, fmOpenRead);
  FileStream second(SecondFileName, fmOpenReadWrite);
  second.Seek(0, soEnd);
  // Appends all of First to the end of Second and leaves First unchanged.
  second.CopyFrom(first, 0);
  return true;
}

bool CreateBlankFile(const UnicodeString& Filename) {
  return static_cast<bool>(kx::platform::CreateNewFile(Filename));
}

// ---- Sizes and free space ----------------------------------------------------

int64_t GetSizeOfFile(const UnicodeString& Name) {
  kx::platform::FileEntry entry;
  // An empty name, or no match of any entry kind, gives 0, the same result as an empty file.
  if (Name.empty() || !kx::platform::FindFirstEntry(Name, kx::platform::kAnyEntry, entry)) return 0;
  return entry.Size;
}

int64_t GetFileSize(const UnicodeString& SzFile) {
  kx::platform::FileEntry entry;
  // kPlainFiles skips entries that the any-entry search finds, so a hidden file reads as 0 here.
  // GetFileSizeEx tells a missing file (-1) apart from an empty one.
  return kx::platform::FindFirstEntry(SzFile, kx::platform::kPlainFiles, entry) ? entry.Size : 0;
}

int64_t GetFileSizeEx(const UnicodeString& SzFile) {
  kx::platform::FileEntry entry;
  return kx::platform::FindFirstEntry(SzFile, kx::platform::kAnyEntry, entry) ? entry.Size : -1;
}

int64_t GetFreeDiskSpace(const UnicodeString& Path, bool InMB) {
  const int64_t bytes = kx::platform::FreeDiskSpace(TrimBlanks(Path));
  // The condition groups as (bytes != -1 && InMB), so a failure stays -1 in either unit. For
  // example, 3221225472 bytes asked in MB gives 3072.
  return bytes != -1 && InMB ? bytes / 1048576 : bytes;
}

// ---- Comparison --------------------------------------------------------------

bool CompareFile(const UnicodeString& FileOne, const UnicodeString& FileTwo) {
  // Both files are digested with no share restriction, so files held open by others can still be
  // compared. Only the digests are compared, not the names.
  return TkxMD5::GetMD5FromFile(FileOne, fmOpenRead | fmShareDenyNone) ==
         TkxMD5::GetMD5FromFile(FileTwo, fmOpenRead | fmShareDenyNone);
}

bool CompareFile(const UnicodeString& FileOne, const UnicodeString& FileTwo,
                 bool CheckFileExistsOne, bool CheckFileExistsTwo, bool /*CompareFileName*/) {
  if (CheckFileExistsOne && !FileExists(FileOne)) throw Exception("File 1 not exists");
  if (CheckFileExistsTwo && !FileExists(FileTwo)) throw Exception("File 2 not exists");
  // Different file names give false before either file is read. The tests show that letter case is
  // ignored here.
  if (!TkxStrings::EqualsW(kx::platform::ExtractFileName(FileOne), kx::platform::ExtractFileName(FileTwo),
                           false, true))
    return false;
  return CompareFile(FileOne, FileTwo);
}

// ---- Locks and owners --------------------------------------------------------

uintptr_t CreateFileLock(const UnicodeString& FileName) { return kx::platform::LockFile(FileName); }

bool ReleaseFileLock(uintptr_t Handle) { return kx::platform::UnlockFile(Handle); }

bool FileIsInUse(const UnicodeString& FileName) {
  kx::platform::FileEntry entry;
  if (!kx::platform::FindFirstEntry(FileName, kx::platform::kPlainFiles, entry)) return false;
  // A read-only entry counts as in use without any attempt to open it.
  if ((entry.Attributes & kx::platform::faReadOnly) != 0) return true;
  try {
    // Opening for write with exclusive sharing fails while anyone else holds the file. The probe
    // closes again at the end of its scope.
    FileStream probe(FileName, fmOpenReadWrite | fmShareExclusive);
    return false;
  } catch (const Exception&) {
    return true;
  }
}

// On failure Domain and Username keep their old values. On success Domain is the local computer
// name, not something read from the file.
bool GetFileOwner(const UnicodeString& FileName, UnicodeString& Domain, UnicodeString& Username) {
  std::string account;
  if (!kx::platform::FileOwnerName(FileName, account)) return false;
  Domain = TkxTools::GetComputerName();
  Username = ToUtf16(account);
  return true;
}

}  // namespace TkxFiles
