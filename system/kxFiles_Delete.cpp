/*
 * Deletes files and folders: single deletes with retries, deletion by mask and age, folder
 * removal, moving to the trash, and wiping. WipeFile runs Overwrite over an InPlaceFile, renames
 * the file to GUID names in its own folder, cuts it to zero length and deletes it.
 * SecureDeleteFiles applies WipeFile by mask down a folder tree. A process-wide observer, set
 * through SetWipeObserverForTesting, sees each written pass.
 */
#include "system/kxFiles_Delete.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/file/FileSystem.h"
#include "platform/file/InPlaceFile.h"
#include "platform/file/Path.h"
#include "platform/file/Remove.h"
#include "platform/file/Trash.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "system/kxFiles_Listing.h"
#include "system/kxFiles_Times.h"
#include "system/kxToolsEvo2_Identity.h"
#include "text/kxStrings_PlaceHolders.h"

namespace TkxFiles {
namespace {

constexpr int kDeleteTries = 10;
// Ten tries with nine pauses of 100 ms hold the caller for about 0.9 s when a file resists.
constexpr auto kDeletePause = std::chrono::milliseconds(100);
constexpr int64_t kWipeBlock = 65536;

// A file of this name is still there. Hidden files count: Linux cannot take
// the hidden attribute away before deleting, so a hidden file that resists
// must not read as deleted.
bool FileLeft(const UnicodeString& Filename) {
  kx::platform::FileEntry entry;
  return kx::platform::FindFirstEntry(Filename, kx::platform::kPlainAndHiddenFiles, entry);
}

uint8_t PassPattern(int32_t pass, std::minstd_rand& random) {
  // Passes 1 to 6 alternate 0x00 (odd) and 0xFF (even), and pass 7 writes 0xF6. Each later pass
  // fills the block with one random letter from A to Z.
  if (pass <= 6) return pass % 2 == 1 ? 0x00 : 0xFF;
  if (pass == 7) return 0xF6;
  return static_cast<uint8_t>('A' + std::uniform_int_distribution<int>(0, 25)(random));
}

std::function<void(const detail::WipePass&)>& WipeObserver() {
  // A function-local static shared by every wipe in the process. It stays empty unless a test sets
  // it.
  static std::function<void(const detail::WipePass&)> observer;
  return observer;
}

// Step 2 of WipeFile: overwrites every block RewrittenTimes times, each pass
// synced to the device before the next.
bool Overwrite(kx::platform::InPlaceFile& file, int32_t RewrittenTimes) {
  std::minstd_rand random(std::random_device{}());
  std::vector<uint8_t> block(kWipeBlock);
  for (int64_t position = 0;; ) {
    // The read only measures how many bytes remain at position, since the content is overwritten
    // anyway. A count of 0 ends the wipe successfully, and a negative count fails it.
    const int64_t n = file.ReadAt(position, block.data(), kWipeBlock);
    if (n <= 0) return n == 0;
    // Zero or negative pass counts default to seven passes.
    if (RewrittenTimes < 1) RewrittenTimes = 7;
    // Each block gets all its passes before the next block starts. For example, a 100000-byte file
    // is two blocks of 65536 and 34464 bytes, each written seven times by default.
    for (int32_t pass = 1; pass <= RewrittenTimes; ++pass) {
      const uint8_t pattern = PassPattern(pass, random);
      std::fill_n(block.begin(), n, pattern);
      // A short write or a failed sync ends the wipe with false, and later blocks stay untouched.
      if (file.WriteAt(position, block.data(), n) < n || !file.SyncData()) return false;
      if (WipeObserver()) WipeObserver()({position, n, pass, pattern});
    }
    position += n;
  }
}

}  // namespace

bool ForceDeleteFile(const UnicodeString& Filename) {
  for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
    // Attributes are reset on every try, in case they block the delete.
    kx::platform::SetFileAttributes(Filename, kx::platform::faArchive);
    // No pause after the last try: nothing would look again.
    if (!kx::platform::DeleteFile(Filename) && attempt < kDeleteTries)
      std::this_thread::sleep_for(kDeletePause);
    // Success is judged by whether the name is still found, not by what the delete call returned.
    if (!FileLeft(Filename)) return true;
  }
  return !FileLeft(Filename);
}

int32_t DeleteFile32(const UnicodeString& Source, uint32_t AgeInMin, bool Subfolder,
                     bool RetainExecutables) {
  const auto walk = detail::WalkMaskedSource(Source, Subfolder);
  int32_t deleted = 0;
  for (const auto& folder : walk.Folders) {
    for (const auto& entry : kx::platform::FindEntries(folder + walk.Mask, kx::platform::kPlainFiles)) {
      if (entry.Attributes & kx::platform::faDirectory) continue;
      const UnicodeString path = folder + entry.Name;
      // AgeInMin 0 deletes regardless of age. Otherwise only files at least that many minutes old
      // are deleted.
      if (AgeInMin > 0 && GetFileAgeInMinutes(path) < static_cast<int64_t>(AgeInMin)) continue;
      if (RetainExecutables) {
        // Extensions are lower-cased, so ".EXE" is kept as well.
        const UnicodeString extension = LowerText(kx::platform::ExtractFileExt(entry.Name));
        if (extension == u".dll" || extension == u".exe" || extension == u".com" ||
            extension == u".sys")
          continue;
      }
      if (ForceDeleteFile(path)) ++deleted;
    }
  }
  return deleted;
}

bool DeletePath(const UnicodeString& Path, bool Recursive) {
  // Works on the folder part of Path, and an empty folder part returns false.
  const UnicodeString root = kx::platform::ExtractFilePath(Path);
  if (root.empty()) return false;
  bool ok = true;
  if (Recursive) {
    TStringList below;
    below.SetCaseSensitive(true);
    GetPathList(root, below, false, true);
    // Subfolders are removed in reverse list order. A failure clears ok, but removal goes on.
    for (int32_t i = below.Count() - 1; i >= 0; --i)
      ok = kx::platform::RemoveDirectory(below.Get(i)) && ok;
  }
  return kx::platform::RemoveDirectory(root) && ok;
}

bool MoveFileToRecycleBin(const UnicodeString& SFileName) {
  return kx::platform::MoveToTrash(SFileName);
}

bool WipeFile(const UnicodeString& SzFilename, int32_t RewrittenTimes, int32_t RenameTimes) {
  bool ok;
  {
    // Never through a link: the file it points to lies outside the folder.
    kx::platform::InPlaceFile file(SzFilename);
    // A file that cannot be opened fails at once, before any rename or delete.
    if (!file.IsOpen()) return false;
    ok = Overwrite(file, RewrittenTimes);
    // Close runs even after a failed overwrite, and both results count.
    ok = file.Close() && ok;
  }
  // Renamed within its own folder, so the wiped file never wanders into
  // the working folder of the process.
  const UnicodeString folder = kx::platform::ExtractFilePath(SzFilename);
  UnicodeString current = SzFilename;
  try {
    // Renames stop at the first failure, and current then names wherever the file now is.
    for (int32_t i = 0; i < RenameTimes && ok; ++i) {
      const UnicodeString next = folder + ToUtf16(TkxStrings::CreateGuidStr());
      ok = kx::platform::MoveFile(current, next);
      if (ok) current = next;
    }
  } catch (const Exception&) {
    ok = false;
  }
  {
    kx::platform::InPlaceFile cut(current);
    // The file is truncated under its last name. If that fails, the function returns false and the
    // file stays.
    if (!cut.IsOpen() || !cut.Truncate(0) || !cut.Close()) return false;
  }
  // The file is deleted even after earlier failures, but the result still reports them.
  return kx::platform::DeleteFile(current) && ok;
}

void SecureDeleteFiles(const UnicodeString& APath, const UnicodeString& AFindMask, bool AWithSub,
                       int32_t RewrittenTimes, int32_t RenameTimes) {
  // An empty path or mask does nothing.
  if (APath.empty() || AFindMask.empty()) return;
  const UnicodeString folder = kx::platform::IncludeTrailingDelimiter(APath);
  for (const auto& entry : kx::platform::FindEntries(folder + AFindMask, kx::platform::kAnyEntry))
    WipeFile(folder + entry.Name, RewrittenTimes, RenameTimes);
  if (!AWithSub) return;
  // Every subfolder is found through "*.*", independent of AFindMask. Subfolders that are symbolic
  // links are not descended into.
  for (const auto& entry : kx::platform::FindEntries(folder + u"*.*", kx::platform::kAnyEntry))
    if ((entry.Attributes & kx::platform::faDirectory) &&
        !kx::platform::IsSymbolicLink(folder + entry.Name))
      SecureDeleteFiles(folder + entry.Name, AFindMask, true, RewrittenTimes, RenameTimes);
}

bool DirectoryIsEmpty(const UnicodeString& Path) {
  return kx::platform::DirectoryExists(Path) && kx::platform::FolderIsEmpty(Path);
}

bool DeleteDirectoryIsEmpty(const UnicodeString& Path) {
  return DirectoryIsEmpty(Path) && kx::platform::RemoveDirectory(Path);
}

namespace detail {

void SetWipeObserverForTesting(std::function<void(const WipePass&)> Observer) {
  // Setting an empty function stops the observing.
  WipeObserver() = std::move(Observer);
}

}  // namespace detail

}  // namespace TkxFiles
