/*
 * Reads and rewrites a file's version information, and parses, formats, validates and compares
 * four-part version numbers. One table ties each text entry name to a TkxFileInfo member, so
 * reading, blanking and writing the texts all loop over the same list. The writers pass a callback
 * to vi::RewriteVersionBlock that parses the block once and edits it in place. The readers take
 * only the fixed record. The string helpers all go through ReadParts, and differ only in the tail
 * they append and the value they give an unreadable part.
 */
#include "system/kxVersionTools.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Trim.h"
#include "platform/versioninfo/VersionBlock.h"
#include "platform/versioninfo/VersionResource.h"
#include "text/kxConversion.h"
#include "text/kxStrings.h"

namespace TkxVersionTools {

namespace detail {
// Each entry pairs a string-table name with a pointer to the member that holds its text, applied
// as Info.*field.Field. An entry added here changes the reader, the blanker and the ten-field
// writer together, and the array size must follow.
const std::array<FileInfoField, 10> FileInfoFields = {{
    {u"CompanyName", &TkxFileInfo::CompanyName},
    {u"FileDescription", &TkxFileInfo::FileDescription},
    {u"FileVersion", &TkxFileInfo::FileVersion},
    {u"InternalName", &TkxFileInfo::InternalName},
    {u"LegalCopyright", &TkxFileInfo::LegalCopyright},
    {u"LegalTrademarks", &TkxFileInfo::LegalTrademarks},
    {u"OriginalFilename", &TkxFileInfo::OriginalFilename},
    {u"ProductName", &TkxFileInfo::ProductName},
    {u"ProductVersion", &TkxFileInfo::ProductVersion},
    {u"Comment", &TkxFileInfo::Comment},
}};

void SetUnknownFileInfo(TkxFileInfo& Info) {
  for (const auto& field : FileInfoFields) Info.*field.Field = u"Unknown";
}

bool ReadFileInfoTexts(const kx::platform::versioninfo::VersionBlock& Block, TkxFileInfo& Info) {
  // Past this check every field is overwritten, with "" where an entry is missing, so no text from
  // an earlier read survives in Info.
  if (Block.Translations.empty()) return false;
  // Only the first listed translation is read, while ChangeTexts writes every translation. A null
  // table leaves all ten fields empty.
  const kx::platform::versioninfo::StringTable* table = Block.FindTable(Block.Translations.front());
  for (const auto& field : FileInfoFields) {
    const kx::platform::versioninfo::StringEntry* entry =
        table ? kx::platform::versioninfo::FindEntry(*table, field.Name) : nullptr;
    Info.*field.Field = entry ? UnicodeString(TrimBlanks(entry->Text)) : u"";
  }
  return true;
}
}  // namespace detail

namespace {

namespace vi = kx::platform::versioninfo;

using TextChanges = std::vector<std::pair<std::u16string_view, UnicodeString>>;

bool ChangeTexts(const UnicodeString& FileName, const TextChanges& Changes) {
  // Returning false from the lambda leaves the file as it is. The block is parsed once, before any
  // edit, and the entries found in that parse locate the texts that ReplaceText overwrites in
  // place.
  return vi::RewriteVersionBlock(FileName, [&](std::string& block) {
    const std::optional<vi::VersionBlock> parsed = vi::ParseVersionBlock(block);
    if (!parsed) return false;
    // 0x00010001 packs 1 into the high and 1 into the low 16 bits, so the two words give the file
    // version 1.1.1.1.
    if (parsed->HasFixedInfo) vi::SetFileVersion(block, 0x00010001, 0x00010001);
    for (const vi::Translation& t : parsed->Translations) {
      const vi::StringTable* table = parsed->FindTable(t);
      if (table == nullptr) continue;
      // When two changes share one name, both are written and the later one is what stays.
      for (const auto& [name, value] : Changes)
        if (const vi::StringEntry* entry = vi::FindEntry(*table, name))
          vi::ReplaceText(block, *entry, value);
    }
    return true;
  });
}

// The first four parts of Text + Tail split at ".", each read by StrToInt.
std::array<int64_t, 4> ReadParts(const UnicodeString& Text, const UnicodeString& Tail,
                                 int32_t ErrorVal) {
  TStringList parts;
  // Tail supplies the parts the text lacks. GetVersionFromStr("1.2") splits "1.2....", giving "1",
  // "2" and empty parts. IsValidVersionString("1.2") splits "1.2.0.0.0.", giving "1", "2", "0",
  // "0". Parts past the fourth are never read.
  TkxStrings::SplitStringW(Text + Tail, u".", parts);
  std::array<int64_t, 4> out{};
  for (int32_t i = 0; i < 4; ++i)
    out[i] = i < parts.GetCount() ? TkxConversion::StrToInt(parts[i], ErrorVal) : 0;
  return out;
}

bool IsZero(const TkxVersion& v) {
  return v.Major == 0 && v.Minor == 0 && v.Revision == 0 && v.Build == 0;
}

}  // namespace

bool ChangeFileVersionInformation(const UnicodeString& FileName, const UnicodeString& Attribute,
                                  const UnicodeString& AttrValue) {
  return ChangeTexts(FileName, {{Attribute, AttrValue}});
}

bool ChangeFileVersionInformation(const UnicodeString& FileName, const TkxFileInfo& FileInfo) {
  TextChanges changes;
  for (const auto& field : detail::FileInfoFields)
    changes.emplace_back(field.Name, FileInfo.*field.Field);
  return ChangeTexts(FileName, changes);
}

bool ChangeInternalFileVersion(const UnicodeString& FileName, uint16_t Major, uint16_t Minor,
                               uint16_t Revision, uint16_t Build) {
  const uint32_t ms = static_cast<uint32_t>(Major) << 16 | Minor;
  const uint32_t ls = static_cast<uint32_t>(Revision) << 16 | Build;
  return vi::RewriteVersionBlock(FileName, [&](std::string& block) {
    const std::optional<vi::VersionBlock> parsed = vi::ParseVersionBlock(block);
    if (!parsed || !parsed->HasFixedInfo) return false;
    vi::SetFileVersion(block, ms, ls);
    vi::SetProductVersion(block, ms, ls);
    return true;
  });
}

bool GetInternalFileVersion(const UnicodeString& FileName, uint16_t& Major, uint16_t& Minor,
                            uint16_t& Revision, uint16_t& Build) {
  Major = Minor = Revision = Build = 0;
  const std::optional<std::string> block = vi::ReadVersionBlock(FileName);
  if (!block) return false;
  const std::optional<vi::VersionBlock> parsed = vi::ParseVersionBlock(*block);
  if (!parsed || !parsed->HasFixedInfo) return false;
  // The high half of the MS word is Major and the low half Minor, and Revision and Build come from
  // the LS word the same way. For example, MS 0x00020005 reads as 2.5.
  Major = static_cast<uint16_t>(parsed->Fixed.FileVersionMS >> 16);
  Minor = static_cast<uint16_t>(parsed->Fixed.FileVersionMS & 0xFFFF);
  Revision = static_cast<uint16_t>(parsed->Fixed.FileVersionLS >> 16);
  Build = static_cast<uint16_t>(parsed->Fixed.FileVersionLS & 0xFFFF);
  return true;
}

AnsiString GetInternalFileVersionStr(const UnicodeString& FileName) {
  uint16_t major, minor, revision, build;
  if (!GetInternalFileVersion(FileName, major, minor, revision, build)) return "Unknown";
  using TkxConversion::IntToStr;
  return IntToStr(major) + "." + IntToStr(minor) + "." + IntToStr(revision) + "." + IntToStr(build);
}

uint16_t GetBuild(const UnicodeString& FileName) {
  uint16_t major, minor, revision, build;
  // The result is ignored because a failed read has already zeroed build, so the answer is then 0.
  GetInternalFileVersion(FileName, major, minor, revision, build);
  return build;
}

TkxVersion GetVersionFromStr(const UnicodeString& Version) {
  const std::array<int64_t, 4> p = ReadParts(Version, u"....", 0);
  // Each int64 part is cut to 32 bits, so a part of -1 becomes 4294967295.
  return {static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(p[2]),
          static_cast<uint32_t>(p[3])};
}

UnicodeString GetVersionStr(const TkxVersion& Version) {
  using TkxConversion::IntToStr;
  return ToUtf16(IntToStr(Version.Major) + "." + IntToStr(Version.Minor) + "." +
                 IntToStr(Version.Revision) + "." + IntToStr(Version.Build));
}

bool IsValidVersionString(const UnicodeString& Version) {
  // An ErrorVal of -1 makes an unreadable part negative, so it fails the same test as a written
  // negative number.
  for (int64_t part : ReadParts(Version, u".0.0.0.", -1))
    if (part < 0) return false;
  return true;
}

bool IsValidVersion(const TkxVersion& Version) {
  constexpr uint32_t kInvalid = 99999;
  const bool allInvalid = Version.Major == kInvalid && Version.Minor == kInvalid &&
                          Version.Revision == kInvalid && Version.Build == kInvalid;
  // Only the value with all four parts at 99999 is refused; 99999 in just some parts passes.
  return !IsZero(Version) && !allInvalid;
}

bool IsValidVersion(const UnicodeString& Version) {
  return IsValidVersion(GetVersionFromStr(Version));
}

TkxVersionComparison CompareVersions(const TkxVersion& TestVersion,
                                     const TkxVersion& ReferenceVersion) {
  // An all-zero side answers kxVC_Unknown before any part is compared.
  if (IsZero(TestVersion) || IsZero(ReferenceVersion)) return kxVC_Unknown;
  const std::array<uint32_t, 4> a = {TestVersion.Major, TestVersion.Minor, TestVersion.Revision,
                                     TestVersion.Build};
  const std::array<uint32_t, 4> b = {ReferenceVersion.Major, ReferenceVersion.Minor,
                                     ReferenceVersion.Revision, ReferenceVersion.Build};
  if (a == b) return kxVC_Identical;
  return a < b ? kxVC_Older : kxVC_Newer;
}

TkxVersionComparison CompareVersions(const UnicodeString& TestVersion,
                                     const UnicodeString& ReferenceVersion) {
  return CompareVersions(GetVersionFromStr(TestVersion), GetVersionFromStr(ReferenceVersion));
}

TkxVersion InitVersion() { return {}; }

}  // namespace TkxVersionTools
