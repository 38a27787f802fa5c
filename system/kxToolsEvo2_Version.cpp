/*
 * Reads a file's version resource and exposes its texts and version numbers. GetFileInfo reads the
 * raw version block, parses it and fills a TkxFileInfo through the TkxVersionTools helpers. The
 * program getters apply this to the module's own file and fall back to "Unknown" when the block
 * cannot be read. CompareVersions orders dotted version texts by turning each one into a
 * fixed-width digit key.
 */
#include "system/kxToolsEvo2_Version.h"

#include <optional>
#include <string>

#include "platform/versioninfo/VersionBlock.h"
#include "platform/versioninfo/VersionResource.h"
#include "system/kxToolsEvo2_Identity.h"
#include "system/kxVersionTools.h"
#include "text/kxStrings.h"

namespace TkxTools {
namespace {

namespace vi = kx::platform::versioninfo;

// GetFileInfo of the module, or nullopt.
std::optional<TkxFileInfo> ModuleFileInfo() {
  TkxFileInfo info;
  if (!GetFileInfo(GetModuleFileName(), info)) return std::nullopt;
  return info;
}

// Field points to a member of TkxFileInfo, so one helper serves each of the module's text getters.
UnicodeString ModuleText(UnicodeString TkxFileInfo::*Field) {
  const std::optional<TkxFileInfo> info = ModuleFileInfo();
  return info ? (*info).*Field : UnicodeString(u"Unknown");
}

// "1.2" -> "00000000010000000002"
UnicodeString VersionKey(const UnicodeString& Version) {
  UnicodeString text;
  for (char16_t c : Version) {
    if (c == u' ') continue;
    text.push_back(c == u',' ? u'.' : c);
  }
  // The trailing dot lets the loop emit the last part too: "1, 2" becomes "1.2.", giving
  // "0000000001" and then "0000000002".
  text.push_back(u'.');
  UnicodeString key;
  size_t start = 0;
  for (size_t dot = text.find(u'.'); dot != UnicodeString::npos;
       start = dot + 1, dot = text.find(u'.', start)) {
    const size_t length = dot - start;
    // Padding each part to ten digits makes text comparison follow numeric order. A part longer
    // than ten digits is appended as it is.
    if (length < 10) key.append(10 - length, u'0');
    key.append(text, start, length);
  }
  return key;
}

}  // namespace

bool GetFileInfo(const UnicodeString& FileName, TkxFileInfo& FileInfo) {
  const std::optional<std::string> block = vi::ReadVersionBlock(FileName);
  const std::optional<vi::VersionBlock> parsed =
      block ? vi::ParseVersionBlock(*block) : std::nullopt;
  if (!parsed) {
    // FileInfo still gets its unknown texts on this path, so callers see defined fields even when
    // false is returned.
    TkxVersionTools::detail::SetUnknownFileInfo(FileInfo);
    return false;
  }
  return TkxVersionTools::detail::ReadFileInfoTexts(*parsed, FileInfo);
}

UnicodeString GetProgramVersion() { return GetProgramVersion(GetModuleFileName()); }

UnicodeString GetProgramVersion(const UnicodeString& FileName) {
  TkxFileInfo info;
  if (!GetFileInfo(FileName, info)) return u"Unknown";
  return info.ProductVersion + u" (build " +
         ToUtf16(TkxVersionTools::GetInternalFileVersionStr(FileName)) + u")";
}

bool GetProgramVersion(const UnicodeString& FileName, uint16_t& Major, uint16_t& Minor,
                       uint16_t& Revision, uint16_t& Build) {
  return TkxVersionTools::GetInternalFileVersion(FileName, Major, Minor, Revision, Build);
}

UnicodeString GetFileBuild(const UnicodeString& FileName) {
  return ToUtf16(TkxVersionTools::GetInternalFileVersionStr(FileName));
}

UnicodeString GetProgramCopyright() { return ModuleText(&TkxFileInfo::LegalCopyright); }
UnicodeString GetProgramCopyrightString() { return ModuleText(&TkxFileInfo::LegalCopyright); }
UnicodeString GetProgramProductString() { return ModuleText(&TkxFileInfo::ProductName); }
UnicodeString GetProgramDescription() { return ModuleText(&TkxFileInfo::FileDescription); }

int32_t CompareVersions(const UnicodeString& Ver1, const UnicodeString& Ver2) {
  const UnicodeString a = VersionKey(Ver1);
  const UnicodeString b = VersionKey(Ver2);
  if (a == b) return 0;
  // A lower Ver1 gives 2, not -1. A key that is a prefix of the other counts as lower, so "1.2" is
  // lower than "1.2.0".
  return a > b ? 1 : 2;
}

}  // namespace TkxTools
