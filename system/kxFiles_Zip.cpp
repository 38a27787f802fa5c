/*
 * Puts files into zip archives and takes them out again through ZipArchive. Both adders turn their
 * input into (file, member name) pairs for AddMembers. AddMembers opens the archive for update,
 * clears its comment, adds the pairs in order and saves only after the last, so a failure before
 * that saves nothing. GetFileFromZip extracts member 0 alone. GetFilesFromZip checks each stored
 * name with ZipEntryStaysInside, maps its separators, picks a free name below the target and
 * extracts there. Each public function turns any exception into false.
 */
#include "system/kxFiles_Zip.h"

#include <utility>
#include <vector>

#include "platform/file/FileSystem.h"
#include "platform/file/Path.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/zip/ZipArchive.h"
#include "system/kxFiles_Contents.h"
#include "system/kxFiles_Paths.h"
#include "text/kxStrings.h"

namespace TkxFiles {

namespace {

using kx::platform::IsPathDelimiter;
using kx::platform::ZipArchive;

// True for a name ending in a separator, such as "d/" or "d\"; an empty name is no folder entry.
bool IsFolderEntry(const UnicodeString& name) { return !name.empty() && IsPathDelimiter(name.back()); }

// Adds (file, member name) pairs in order and saves once; Data, when given,
// is the content instead of the file's.
bool AddMembers(const std::vector<std::pair<UnicodeString, UnicodeString>>& members,
                const UnicodeString& zipFile, const AnsiString* data) {
  ZipArchive zip;
  if (!zip.OpenForUpdate(zipFile) || !zip.SetComment("")) return false;
  for (const auto& [file, name] : members) {
    AnsiString loaded;
    // With Data given no file is read, so a missing file still yields a member.
    if (data == nullptr && !LoadFileToString(file, loaded)) return false;
    if (!zip.Add(name, data != nullptr ? *data : loaded)) return false;
  }
  return zip.Save();
}

}  // namespace

bool AddFileToZip(const AnsiString& InFile, const AnsiString& ZipFile, const AnsiString& Data) {
  try {
    const UnicodeString inFile = ToUtf16(InFile);
    // Blank Data fails only when the file is missing too. With the file present, "   " is not
    // empty at the next call and becomes the content.
    if (!FileExists(inFile) && TkxStrings::IsEmptyA(Data, true)) return false;
    const UnicodeString name = kx::platform::ExtractFileName(inFile);
    return AddMembers({{inFile, name}}, ToUtf16(ZipFile), Data.empty() ? nullptr : &Data);
  } catch (...) {
    return false;
  }
}

bool AddFilesToZip(const TStrings& InFiles, const UnicodeString& ZipFile) {
  try {
    std::vector<std::pair<UnicodeString, UnicodeString>> members;
    for (int32_t i = 0; i < InFiles.Count(); ++i) {
      const UnicodeString file = InFiles[i];
      members.emplace_back(file, kx::platform::ExtractFileName(file));
    }
    return AddMembers(members, ZipFile, nullptr);
  } catch (...) {
    return false;
  }
}

bool GetFileFromZip(const UnicodeString& Outfile, const UnicodeString& ZipFile) {
  try {
    ZipArchive zip;
    UnicodeString name;
    // The name of member 0 is read only to refuse a folder entry; later members are never looked
    // at.
    if (!zip.OpenForReading(ZipFile) || zip.Count() == 0 || !zip.Name(0, name) || IsFolderEntry(name))
      return false;
    CreatePath(Outfile, true);
    return zip.ExtractToFile(0, Outfile);
  } catch (...) {
    return false;
  }
}

bool ZipEntryStaysInside(const UnicodeString& name) {
  if (name.empty() || IsPathDelimiter(name.front())) return false;
  const char16_t first = AsciiLowerChar(name[0]);
  // The first unit is lower-cased, so "C:\x" and "c:x" both end here.
  if (name.size() >= 2 && name[1] == u':' && first >= u'a' && first <= u'z') return false;
  size_t start = 0;
  // Runs up to start == size so the last level is checked too: "a/.." splits into "a" and "..".
  // Only a level equal to ".." fails; "a..b" passes.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsPathDelimiter(name[end])) ++end;
    if (name.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool GetFilesFromZip(const UnicodeString& ZipFile, const UnicodeString& TargetPath,
                     TStringList& ContentFiles) {
  try {
    ContentFiles.Clear();
    const UnicodeString target = CheckPathExt(TargetPath);
    CreatePath(target, true);
    const char16_t delimiter = kx::platform::PathDelimiterFor(target);

    ZipArchive zip;
    if (!zip.OpenForReading(ZipFile)) return false;
    const int64_t count = zip.Count();
    for (int64_t i = 0; i < count; ++i) {
      UnicodeString name;
      // The first refused or unreadable name ends the call; files extracted before it stay on disk
      // and in ContentFiles.
      if (!zip.Name(i, name) || !ZipEntryStaysInside(name)) return false;
      for (char16_t& c : name)
        if (IsPathDelimiter(c)) c = delimiter;
      // Below the target no level is followed when it is a link: a member
      // whose path meets one is refused, so nothing lands outside.
      if (IsFolderEntry(name)) {
        if (!zip.CreateFoldersBeneath(target, name)) return false;
        continue;
      }
      // Gives target + name, or the next free one when that is taken: with "t/x.txt" present,
      // "t/x-2.txt".
      const UnicodeString file = kx::platform::FreeFileName(target + name);
      // The free-name search skips hidden files and folders; the member is
      // written only under a name that does not exist.
      if (file.compare(0, target.size(), target) != 0 ||
          !zip.ExtractBeneath(i, target, file.substr(target.size())))
        return false;
      ContentFiles.Add(file);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace TkxFiles
