/*
 * Copies and moves files one at a time or by mask through folder trees. It offers modes for an
 * existing destination, a one-way sync that mirrors deletions, and copies that rebuild the source
 * path under a new root. Tree work takes the root, mask and folder list from
 * detail::WalkMaskedSource, maps each folder under the destination with Rebased, creates it, then
 * handles the matching plain files one by one. Existence modes decide by MD5 digest (Same) or by
 * name (EqualFileNames) and pick free names with FreeFileName. Most functions turn failures into
 * false, 0 or an empty string.
 */
#include "system/kxFiles_Copy.h"

#include <functional>
#include <vector>

#include "platform/file/ErrorText.h"
#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/file/Remove.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Trim.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Delete.h"
#include "system/kxFiles_Listing.h"
#include "system/kxFiles_Paths.h"
#include "system/kxFiles_Times.h"

namespace TkxFiles {
namespace {

// Destination exists and holds the bytes of Source (by digest).
bool Same(const UnicodeString& Source, const UnicodeString& Destination) {
  // Checking existence first keeps CompareFile from digesting a missing destination, which would
  // raise.
  return FileExists(Destination) && CompareFile(Source, Destination);
}

// Compares only the last path parts, upper-cased, so "a/Report.TXT" and "b/report.txt" count as
// equal.
bool EqualFileNames(const UnicodeString& One, const UnicodeString& Two) {
  return UpperText(kx::platform::ExtractFileName(One)) ==
         UpperText(kx::platform::ExtractFileName(Two));
}

// Rebuilds the path of Source below DestinationStartPath; see the header.
UnicodeString KeepingPathTarget(const UnicodeString& Source, const UnicodeString& DestinationStartPath) {
  // Skips to the first delimiter so the leading name is dropped: "src/data/a.txt" keeps
  // "/data/a.txt". A Source with no delimiter, or one starting with a delimiter, is kept whole.
  size_t first = 0;
  while (first < Source.size() && !kx::platform::IsPathDelimiter(Source[first])) ++first;
  const UnicodeString rest = first < Source.size() ? Source.substr(first) : Source;
  const UnicodeString joined = DestinationStartPath + UnicodeString(TrimBlanks(rest));
  UnicodeString target;
  target.reserve(joined.size());
  // Collapses runs of delimiters into one from the third character on, so the first two characters
  // may stay doubled. For example, "/backup/" + "/data/a.txt" becomes "/backup/data/a.txt". From i
  // = 2 on, target already holds at least two characters, so back() always has one to look at.
  for (size_t i = 0; i < joined.size(); ++i) {
    const char16_t c = joined[i];
    if (i >= 2 && kx::platform::IsPathDelimiter(c) &&
        kx::platform::IsPathDelimiter(target.back()))
      continue;
    target.push_back(c);
  }
  return target;
}

// Targets longer than this take the long route in CopyKeepingPath.
constexpr size_t kMaxKeepingPathLength = 254;

// The frame of both keeping-path copies: Short copies to a target of at most
// 254 characters, its errors passing through; Long copies to a longer one,
// unless that raises, under a catch-all.
bool CopyKeepingPath(const UnicodeString& Source, const UnicodeString& DestinationStartPath,
                     bool ErrorWhenPathToLong,
                     const std::function<bool(const UnicodeString&)>& Short,
                     const std::function<bool(const UnicodeString&)>& Long) {
  const UnicodeString target = KeepingPathTarget(Source, DestinationStartPath);
  if (target.size() <= kMaxKeepingPathLength) {
    // The target's folders are created before the copy. Exceptions on this short route reach the
    // caller.
    CreatePath(target, true);
    return Short(target);
  }
  // With the flag set, an over-long target is reported as an exception. Otherwise the long copy
  // runs, and any exception there becomes false.
  if (ErrorWhenPathToLong) throw Exception(u"destination path to long");
  try {
    CreatePath(target, true);
    return Long(target);
  } catch (...) {
    return false;
  }
}

// The names of the files matching Mask in Folder under Filter.
std::vector<UnicodeString> MatchingFiles(const UnicodeString& Folder, const UnicodeString& Mask,
                                         uint32_t Filter) {
  std::vector<UnicodeString> names;
  // Folder is joined to Mask directly, and entries with the directory flag are left out.
  for (const auto& entry : kx::platform::FindEntries(Folder + Mask, Filter))
    if ((entry.Attributes & kx::platform::faDirectory) == 0) names.push_back(entry.Name);
  return names;
}

// Folder (below From) moved below To.
UnicodeString Rebased(const UnicodeString& Folder, const UnicodeString& From, const UnicodeString& To) {
  // Expects Folder to start with From. For example, Folder "/src/a/b/", From "/src/" and To
  // "/dst/" give "/dst/a/b/".
  return To + Folder.substr(From.size());
}

}  // namespace

bool CopyFile32(const UnicodeString& Source, const UnicodeString& Destination) {
  // The two-name form refuses to replace an existing destination.
  return CopyFile32(Source, Destination, kCopyFileFailIfExists);
}

bool CopyFile32(const UnicodeString& Source, const UnicodeString& Destination, uint32_t CopyFlags) {
  // Only the kCopyFileFailIfExists bit is read, so passing 0 lets the copy overwrite.
  const bool failIfExists = (CopyFlags & kCopyFileFailIfExists) != 0;
  return static_cast<bool>(kx::platform::CopyFile(Source, Destination, failIfExists));
}

bool CopyFile32(const UnicodeString& Source, const UnicodeString& Destination,
                TkxEXISTS_MODE ExistMode) {
  try {
    // An Exception from the digest or the copy, or a mode outside the four cases, ends in false.
    switch (ExistMode) {
      case IF_SAME_DO_NOTHING:
        return Same(Source, Destination);
      case OVERWRITE:
        return CopyFile32(Source, Destination, uint32_t{0});
      case UNIQE_FILENAME:
        // Copies to a free name derived from Destination and leaves an existing file in place.
        return CopyFileWithUniqueFileName(Source, Destination);
      case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
        // The unique-name copy runs only when Destination is missing or differs in content.
        return Same(Source, Destination) || CopyFileWithUniqueFileName(Source, Destination);
    }
  } catch (const Exception&) {
  }
  return false;
}

// Counts files copied with overwrite. A failed copy is skipped without stopping the walk.
// Destination's folder part is the new root.
int32_t CopyFile32(const UnicodeString& Source, const UnicodeString& Destination, bool SubFolders) {
  const auto walk = detail::WalkMaskedSource(Source, SubFolders);
  const UnicodeString destinationRoot = kx::platform::ExtractFilePath(Destination);
  int32_t copied = 0;
  for (const auto& folder : walk.Folders) {
    const UnicodeString target = Rebased(folder, walk.Root, destinationRoot);
    CreatePath(target, true);
    for (const auto& name : MatchingFiles(folder, walk.Mask, kx::platform::kPlainFiles))
      if (CopyFile32(folder + name, target + name, uint32_t{0})) ++copied;
  }
  return copied;
}

int32_t SyncCopyFile32(const UnicodeString& Source, const UnicodeString& Destination,
                       bool SubFolders, bool OverWrite, bool RaiseExceptions,
                       TStrings* ExclusionPaths) {
  const UnicodeString destinationRoot = CheckPathExt(Destination);
  auto walk = detail::WalkMaskedSource(Source, SubFolders);
  // Without an existing source root or a destination root, nothing is copied and nothing is
  // deleted.
  if (walk.Root.empty() || !kx::platform::DirectoryExists(walk.Root) || destinationRoot.empty())
    return 0;
  if (ExclusionPaths != nullptr) {
    // The caller's list is upper-cased in place, so the call changes it.
    for (int32_t i = 0; i < ExclusionPaths->Count(); ++i)
      ExclusionPaths->Put(i, UpperText(ExclusionPaths->Get(i)));
    // Only folders whose full upper-cased path equals an entry are dropped. Their subfolders stay
    // unless they are listed too.
    std::erase_if(walk.Folders, [&](const UnicodeString& folder) {
      const UnicodeString upper = UpperText(folder);
      for (int32_t i = 0; i < ExclusionPaths->Count(); ++i)
        if (ExclusionPaths->Get(i) == upper) return true;
      return false;
    });
  }

  int32_t copied = 0;
  for (const auto& folder : walk.Folders) {
    const UnicodeString target = Rebased(folder, walk.Root, destinationRoot);
    CreatePath(target, true);
    for (const auto& name : MatchingFiles(folder, walk.Mask, kx::platform::kPlainFiles)) {
      const UnicodeString from = folder + name;
      const UnicodeString to = target + name;
      // Without OverWrite, an existing destination with the same timestamp is taken as current.
      // Any differing time, older or newer, copies again.
      if (!OverWrite && FileExists(to) && GetFileDateTime(from) == GetFileDateTime(to)) continue;
      if (const kx::platform::FileResult copy = kx::platform::CopyFile(from, to, false)) {
        ++copied;
      } else if (RaiseExceptions) {
        throw Exception(u"copy file " + from + u" to " + to + u" failed (" +
                        kx::platform::OSErrorMessage(copy.Error) + u")");
      }
    }
  }

  // The second pass walks the destination with the source mask and removes what the source no
  // longer has.
  const auto mirror = detail::WalkMaskedSource(destinationRoot + walk.Mask, SubFolders);
  // Folders are visited in reverse walk order. Each folder whose source counterpart is gone is
  // removed non-recursively after its files.
  for (auto folder = mirror.Folders.rbegin(); folder != mirror.Folders.rend(); ++folder) {
    const UnicodeString sourceFolder = Rebased(*folder, mirror.Root, walk.Root);
    for (const auto& name : MatchingFiles(*folder, walk.Mask, kx::platform::kPlainFiles))
      if (!FileExists(sourceFolder + name)) kx::platform::DeleteFile(*folder + name);
    if (!PathExists(sourceFolder)) DeletePath(*folder, false);
  }
  return copied;
}

bool CopyFileWithUniqueFileName(const UnicodeString& SourceFilepath,
                                const UnicodeString& DestinationPath) {
  // FreeFileName picks the name, then the fail-if-exists copy refuses to replace anything.
  return CopyFile32(SourceFilepath, kx::platform::FreeFileName(DestinationPath));
}

bool StreamCopyFile(const UnicodeString& Source, const UnicodeString& Destination,
                    TkxEXISTS_MODE ExistMode) {
  UnicodeString target = Destination;
  try {
    // Preparation errors, including a missing Source, give false. Errors from the stream copy
    // below are not caught.
    if (!FileExists(Source)) return false;
    // The three-flag CompareFile also requires equal names, so same means equal name and equal
    // content.
    const bool same = FileExists(Destination) &&
                      CompareFile(Source, Destination, true, true, true);
    // Copying a file over itself (by its own or another name) would first
    // delete or empty the source: there is nothing to do.
    const bool itself = kx::platform::IsSameFile(Source, Destination);
    switch (ExistMode) {
      case IF_SAME_DO_NOTHING:
        if (same || itself) return true;
        break;
      case OVERWRITE:
        if (itself) return true;
        // An identical destination is deleted before the copy. A differing one is replaced by the
        // fmCreate below.
        if (same) kx::platform::DeleteFile(Destination);
        break;
      case UNIQE_FILENAME:
        if (same) target = kx::platform::FreeFileName(Destination);
        break;
      case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
        // This mode decides by name alone: any equal file name sends the copy to a free name,
        // whatever the content.
        if (EqualFileNames(Source, Destination)) target = kx::platform::FreeFileName(Destination);
        break;
    }
    // Only a copy onto the source itself under its own name is skipped. A free name gets a real
    // copy.
    if (itself && target == Destination) return true;
  } catch (...) {
    return false;
  }
  FileStream in(Source, fmOpenRead);
  // fmCreate creates or empties the target before the bytes are streamed in.
  FileStream out(target, fmCreate);
  out.CopyFrom(in, 0);
  return true;
}

bool StreamCopyFileKeepingPath(const UnicodeString& Source,
                               const UnicodeString& DestinationStartPath,
                               bool ErrorWhenPathToLong, TkxEXISTS_MODE ExistMode) {
  const auto copy = [&](const UnicodeString& target) {
    return StreamCopyFile(Source, target, ExistMode);
  };
  // The same copy serves short and long targets, so the existence mode applies to both.
  return CopyKeepingPath(Source, DestinationStartPath, ErrorWhenPathToLong, copy, copy);
}

bool CopyFileKeepingPath32(const UnicodeString& Source, const UnicodeString& DestinationStartPath,
                           bool ErrorWhenPathToLong, TkxEXISTS_MODE ExistMode) {
  return CopyKeepingPath(
      Source, DestinationStartPath, ErrorWhenPathToLong,
      [&](const UnicodeString& target) { return CopyFile32(Source, target, ExistMode); },
      [&](const UnicodeString& target) { return CopyFile32(Source, target); });
}

bool MoveFile32(const UnicodeString& Source, const UnicodeString& Destination) {
  return kx::platform::MoveFile(Source, Destination);
}

bool MoveFileWithUniqueFileName(const UnicodeString& SourceFilepath,
                                const UnicodeString& DestinationPath) {
  return MoveFile32(SourceFilepath, kx::platform::FreeFileName(DestinationPath));
}

UnicodeString MoveAndGetFileWithUniqueFileName(const UnicodeString& SourceFilepath,
                                               const UnicodeString& DestinationPath) {
  const UnicodeString target = kx::platform::FreeFileName(DestinationPath);
  // An empty string signals that the move failed.
  return MoveFile32(SourceFilepath, target) ? target : UnicodeString();
}

int32_t MoveFile32(const UnicodeString& Source, const UnicodeString& Destination, bool SubFolders,
                   bool IgnoreFileAttributes, bool DeleteSourcePaths) {
  const auto walk = detail::WalkMaskedSource(Source, SubFolders);
  const UnicodeString destinationRoot = kx::platform::ExtractFilePath(Destination);
  // With IgnoreFileAttributes, hidden files are moved too. Otherwise the filter leaves them out.
  const uint32_t filter =
      IgnoreFileAttributes ? kx::platform::kPlainAndHiddenFiles : kx::platform::kPlainFiles;
  int32_t moved = 0;
  for (const auto& folder : walk.Folders) {
    const UnicodeString target = Rebased(folder, walk.Root, destinationRoot);
    CreatePath(target, true);
    for (const auto& name : MatchingFiles(folder, walk.Mask, filter)) {
      const UnicodeString from = folder + name;
      uint32_t attributes = 0;
      if (IgnoreFileAttributes) {
        kx::platform::FileEntry entry;
        if (kx::platform::FindFirstEntry(from, kx::platform::kAnyEntry, entry))
          attributes = entry.Attributes;
        // The old attributes are remembered, then reset to archive before the move, so flags on
        // the source do not block it.
        kx::platform::SetFileAttributes(from, kx::platform::faArchive);
      }
      const bool ok = MoveFile32(from, target + name);
      if (ok) ++moved;
      // A failed move leaves the source where it was (and the target may be
      // another file): the attributes go back on the source.
      if (IgnoreFileAttributes) kx::platform::SetFileAttributes(ok ? target + name : from, attributes);
    }
  }
  if (DeleteSourcePaths) {
    for (auto folder = walk.Folders.rbegin(); folder != walk.Folders.rend(); ++folder) {
      // Folders are taken in reverse walk order, and their flags are reset to plain directory
      // before each non-recursive removal.
      kx::platform::SetFileAttributes(*folder, kx::platform::faDirectory);
      DeletePath(*folder, false);
    }
  }
  return moved;
}

bool ForceMoveFile32(const UnicodeString& Source, const UnicodeString& Destination) {
  // Resets the attributes so flags on Source do not block the move, and moves to a free name
  // derived from Destination.
  kx::platform::SetFileAttributes(Source, kx::platform::faArchive);
  return MoveFile32(Source, kx::platform::FreeFileName(Destination));
}

UnicodeString ForceMoveFile32(const UnicodeString& Source, const UnicodeString& Destination,
                              TkxEXISTS_MODE ExistMode) {
  // Both times are read before the move and set on the target after it.
  const TDateTime created = GetCreationTimeOfFile(Source);
  const TDateTime written = GetFileChangeDate(Source);
  UnicodeString target;
  switch (ExistMode) {
    case IF_SAME_DO_NOTHING:
      // An identical destination means no move and an empty result. Otherwise the move goes to a
      // free name.
      if (Same(Source, Destination)) return {};
      target = kx::platform::FreeFileName(Destination);
      break;
    case OVERWRITE:
      target = Destination;
      break;
    case UNIQE_FILENAME:
      target = kx::platform::FreeFileName(Destination);
      break;
    case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
      if (Same(Source, Destination)) {
        // Removing a Source that is Destination itself would lose the file.
        if (!kx::platform::IsSameFile(Source, Destination)) ForceDeleteFile(Source);
        // Returns Destination as the file's place even though nothing was moved.
        return Destination;
      }
      target = kx::platform::FreeFileName(Destination);
      break;
    default:
      return {};
  }
  // A failed move returns an empty string and sets no times.
  if (!MoveFile32(Source, target)) return {};
  SetFileCreationDate(target, created);
  SetFileLastWriteDate(target, written);
  return target;
}

}  // namespace TkxFiles
