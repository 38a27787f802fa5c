/*
 * Reads version information from a file's version block without loading the file and turns it into
 * texts. ReadFileInfo fills the ten-text record, QueryVersionString looks one string up in a
 * parsed block, and ReadFixedFileVersion decodes the fixed version numbers straight from the raw
 * bytes. The module helpers apply these to TkxTools::GetModuleFileName, reading the file anew on
 * each call, and fall back to "Unknown" texts when reading fails.
 */
#include "config/kxVCLTools.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "platform/versioninfo/VersionResource.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxVersionTools.h"

namespace kxVCLTools {
namespace {

namespace vi = kx::platform::versioninfo;

constexpr char16_t kUnknown[] = u"Unknown";

UnicodeString Trimmed(std::u16string_view Text) { return UnicodeString(TrimBlanks(Text)); }

// Assembles four bytes little-endian, lowest first: bytes 01 02 03 04 give 0x04030201. The caller
// must make sure that At + 4 lies within Block.
uint32_t Read32(const std::string& Block, size_t At) {
  const auto* p = reinterpret_cast<const unsigned char*>(Block.data() + At);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

UnicodeString QueryVersionString(const vi::VersionBlock& Block, const UnicodeString& Key) {
  // "\StringFileInfo\<table>\<name>"
  std::u16string_view rest(Key);
  // The leading backslash is optional. For "\StringFileInfo\040904B0\CompanyName" the rest is
  // split at its first backslash (position 14) into the prefix, then at the next one into table
  // "040904B0" and name "CompanyName". The name keeps any further backslashes.
  if (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
  const size_t first = rest.find(u'\\');
  if (first == std::u16string_view::npos || !SameTextAscii(rest.substr(0, first), u"StringFileInfo"))
    return {};
  rest.remove_prefix(first + 1);
  const size_t second = rest.find(u'\\');
  if (second == std::u16string_view::npos) return {};
  const std::u16string_view table = rest.substr(0, second), name = rest.substr(second + 1);
  // Only the first table whose key matches is searched: a missing entry there answers empty
  // without trying any later table.
  for (const vi::StringTable& candidate : Block.Tables) {
    if (!SameTextAscii(candidate.Key, table)) continue;
    const vi::StringEntry* entry = vi::FindEntry(candidate, name);
    return entry != nullptr ? Trimmed(entry->Text) : UnicodeString();
  }
  return {};
}

bool ReadFileInfo(const UnicodeString& FileName, TFileInfo& Info) {
  try {
    const std::optional<std::string> bytes = vi::ReadVersionBlock(FileName);
    // A missing or empty block is the only case that overwrites Info with "Unknown". Every failure
    // answers false, and an exception from reading or parsing is swallowed by the catch below.
    if (!bytes || bytes->empty()) {
      TkxVersionTools::detail::SetUnknownFileInfo(Info);
      return false;
    }
    // Unlike TkxTools::GetFileInfo, a block that does not parse leaves Info
    // as it was.
    const std::optional<vi::VersionBlock> block = vi::ParseVersionBlock(*bytes);
    return block && TkxVersionTools::detail::ReadFileInfoTexts(*block, Info);
  } catch (...) {
    return false;
  }
}

bool ReadFixedFileVersion(const UnicodeString& FileName, uint16_t& Major, uint16_t& Minor,
                          uint16_t& Release, uint16_t& Build) {
  Major = Minor = Release = Build = 0;
  try {
    const std::optional<std::string> block = vi::ReadVersionBlock(FileName);
    // The block must reach past the least significant part's four bytes before both parts are
    // read; otherwise all four outputs keep the 0 set above.
    if (!block || block->size() < vi::kFileVersionLSOffset + 4) return false;
    const uint32_t ms = Read32(*block, vi::kFileVersionMSOffset);
    const uint32_t ls = Read32(*block, vi::kFileVersionLSOffset);
    Major = uint16_t(ms >> 16);
    Minor = uint16_t(ms & 0xFFFF);
    Release = uint16_t(ls >> 16);
    Build = uint16_t(ls & 0xFFFF);
    return true;
  } catch (...) {
    return false;
  }
}

UnicodeString GetFileVersionText(const UnicodeString& FileName) {
  uint16_t major, minor, release, build;
  if (!ReadFixedFileVersion(FileName, major, minor, release, build)) return kUnknown;
  return IntToStr(int32_t(major)) + u"." + IntToStr(int32_t(minor)) + u"." + IntToStr(int32_t(release)) +
         u"." + IntToStr(int32_t(build));
}

UnicodeString GetModuleDescription() {
  TFileInfo info;
  return ReadFileInfo(TkxTools::GetModuleFileName(), info) ? info.FileDescription : UnicodeString(kUnknown);
}

UnicodeString GetModuleCopyright() {
  TFileInfo info;
  return ReadFileInfo(TkxTools::GetModuleFileName(), info) ? info.LegalCopyright : UnicodeString(kUnknown);
}

UnicodeString GetModuleVersionText() {
  TFileInfo info;
  const UnicodeString module = TkxTools::GetModuleFileName();
  // The file is read twice, here and in GetFileVersionText. A file whose texts read but whose
  // fixed part does not still gives "Unknown (rel. " + ProductVersion + ")".
  if (!ReadFileInfo(module, info)) return u"Unknown build";
  return GetFileVersionText(module) + u" (rel. " + info.ProductVersion + u")";
}

UnicodeString PlaceholderOr(const UnicodeString& Text) {
  // A trimmed text shorter than five characters never matches, so "####" comes back unchanged,
  // blanks included.
  return TrimBlanks(Text).substr(0, 5) == u"#####" ? UnicodeString(u"#####") : Text;
}

}  // namespace kxVCLTools
