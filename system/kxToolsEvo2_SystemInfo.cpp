/*
 * Answers Windows-style system questions through a platform layer that runs on Linux. It covers
 * the OS and program bitness, the user's language, folder paths, drive kinds, memory, sessions and
 * XML-safe text. Each public function gathers raw facts from the registry store, the locale, the
 * environment or a file header, then hands them to the pure classifiers in detail, which the tests
 * also call directly. GetOSPlatformFromApplicationEnvironment and GetNativeWindowsSystem32Folder
 * combine two inputs: the registry's BuildLabEx text and the CPU read from the header of the
 * running program's own file.
 */
#include "system/kxToolsEvo2_SystemInfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/ErrorText.h"
#include "platform/file/FileReader.h"
#include "platform/file/Path.h"
#include "platform/os/Folders.h"
#include "platform/os/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Trim.h"
#include "platform/rtl/Variant.h"
#include "system/kxConstants.h"
#include "system/kxRegistry.h"
#include "text/kxStrings.h"

namespace TkxTools {
namespace {

namespace platform = kx::platform;

// The host program's file: the executable of the process.
constexpr char16_t kHostProgram[] = u"/proc/self/exe";

// A string value (REG_SZ or REG_EXPAND_SZ) up to its first zero unit;
// nullopt when the value is missing or of another type.
std::optional<UnicodeString> RegistryString(HKEY Root, const UnicodeString& Key,
                                            const UnicodeString& Name) {
  // The data is read as little-endian UTF-16 pairs, so the bytes 'a',0,'b',0,0,0 give "ab". A
  // missing value or a value of any other type gives nullopt, which callers treat as the empty
  // text or as false.
  const auto value = platform::registry::QueryValue(Root, Key, Name);
  if (!value || (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ)) return std::nullopt;
  UnicodeString text;
  // The i + 1 bound drops an odd trailing byte instead of reading past the buffer.
  for (size_t i = 0; i + 1 < value->Data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(value->Data[i]) |
                                                (static_cast<uint8_t>(value->Data[i + 1]) << 8));
    // Stops at the terminator, so anything stored after it is ignored.
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Reads two bytes low byte first: 4C 01 gives 0x014C.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

[[noreturn]] void RaiseInvalidExecutable() { throw Exception(u"Invalid executable"); }

// Any failed read becomes EReadError. The tests expect this for a file shorter than the header and
// for a PE offset too close to the end.
void ReadOrRaise(const platform::FileReader& File, uint64_t Offset, void* Buffer, size_t Count) {
  if (!File.ReadAt(Offset, Buffer, Count)) throw EReadError(u"Stream read error");
}

// IsYesWord compares whole words only, after ASCII upper-casing, so "yes" matches but " 1" does
// not.
constexpr std::array<std::u16string_view, 20> kYesWords = {
    u"JA",  u"YES", u"OK",      u"1",   u"X",  u"TRUE", u"WAHR", u"RICHTIG", u"KORREKT", u"RIGHT",
    u"YAP", u"OUI", u"CORRECT", u"JAU", u"YO", u"JO",   u"YEP",  u"YEPP",    u"YAPP",    u"YUP"};

// PrepareXMLStringW, made once for each value of its flag so that the loop
// tests nothing it need not. Nearly every unit lies in the first range and
// needs no replacement: one comparison and a copy. Every other unit goes the
// long way through the full tables.
template <bool Notation>
UnicodeString PrepareXml(const UnicodeString& Data) {
  using kxConstants::XmlCharRanges;
  using kxConstants::XmlNotationReplacements;
  // For the units below 128: the replacement's index, -1 for a unit that is
  // copied as it is, -2 for one that needs the full tables.
  static const std::array<int8_t, 128> kAscii = [] {
    // Value-initialised, then every unit below 128 is marked as either copied as it is or sent to
    // the full tables.
    std::array<int8_t, 128> index{};
    for (char16_t u = 0; u < 128; ++u)
      index[u] = u >= XmlCharRanges[0].First && u <= XmlCharRanges[0].Last ? -1 : -2;
    // Each replacement's Char is used directly as an index into this 128-entry table. It
    // overwrites the -1 of an otherwise allowed unit such as '<', which takes it off the fast
    // path.
    if (Notation)
      for (size_t k = 0; k < XmlNotationReplacements.size(); ++k)
        index[XmlNotationReplacements[k].Char] = static_cast<int8_t>(k);
    return index;
  }();
  // This is the most units one replacement can write, at least 1. The buffer keeps this much slack
  // at all times.
  static const size_t kLongest = [] {
    size_t longest = 1;
    for (const auto& r : XmlNotationReplacements) longest = std::max(longest, r.Replacement.size());
    return longest;
  }();
  const char32_t first = XmlCharRanges[0].First;
  const char32_t last = XmlCharRanges[0].Last;
  const char16_t* in = Data.data();
  const size_t n = Data.size();

  UnicodeString out;
  // Without replacements every character keeps its length; with them the
  // buffer doubles whenever the room left might not take a replacement.
  out.resize(Notation ? n + n / 8 + kLongest : n);
  char16_t* q = out.data();
  size_t w = 0;
  // While w stays at or below limit, at least kLongest units remain free for the next write.
  size_t limit = out.size() - (Notation ? kLongest : 0);
  for (size_t i = 0; i < n; ++i) {
    // The check comes before the write. Resizing can move the buffer, so q has to be taken again.
    if (Notation && w > limit) {
      out.resize(2 * out.size());
      q = out.data();
      limit = out.size() - kLongest;
    }
    const char16_t unit = in[i];
    const bool inFirstRange = unit >= first && unit <= last;
    // With replacements, an ASCII unit is decided only by kAscii. Any other unit, and every unit
    // without replacements, only needs to fall in the first range to be copied.
    if (Notation ? (unit < 128 ? kAscii[unit] == -1 : inFirstRange) : inFirstRange) {
      q[w++] = unit;
      continue;
    }
    // Writes the replacement text in place of the single unit.
    if (Notation && unit < 128 && kAscii[unit] >= 0) {
      for (char16_t r : XmlNotationReplacements[kAscii[unit]].Replacement) q[w++] = r;
      continue;
    }
    // The slow path covers units outside the first range. It joins a valid surrogate pair into one
    // code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    char32_t c = unit;
    const bool pair = IsHighSurrogate(unit) && i + 1 < n && IsLowSurrogate(in[i + 1]);
    if (pair) c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (in[i + 1] - 0xDC00);
    // A lone surrogate (U+D800-U+DFFF as a character) lies in no range.
    bool allowed = false;
    // Tests every range, not only the first, because code points beyond it can still be allowed.
    for (const auto& range : XmlCharRanges)
      allowed = allowed || (c >= range.First && c <= range.Last);
    if (!allowed) {
      // One blank replaces a unit that is not allowed. For a pair that is not allowed, i is not
      // advanced, so its low half comes next as a lone surrogate.
      q[w++] = u' ';
    } else if (pair) {
      q[w++] = unit;
      // Copies the low half as well and skips it in the input.
      q[w++] = in[++i];
    } else {
      q[w++] = unit;
    }
  }
  // Cuts off the unused slack.
  out.resize(w);
  return out;
}

}  // namespace

// ---- Platform and executables ------------------------------------------------

TkxOSPlatform GetOSPlatform() {
  // A missing BuildLabEx, or one that is not a string, becomes the empty text, which classifies as
  // unknown.
  const std::optional<UnicodeString> buildLab = RegistryString(
      HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"BuildLabEx");
  return detail::OSPlatformFromBuildLab(buildLab.value_or(u""));
}

TkxOSPlatform GetOSPlatformFromApplicationEnvironment() {
  // Reads the header of the running program, then lets the classifier reconcile it with the OS.
  return detail::OSPlatformFromApplication(GetOSPlatform(), GetExecutableCPUPlatform(kHostProgram));
}

bool IsExecutablex64(const UnicodeString& ModuleFileName) {
  // The file is opened once and read at fixed offsets. An open failure raises EFOpenError,
  // carrying the OS error text and code.
  const platform::FileReader file(ModuleFileName);
  if (!file.IsOpen())
    throw EFOpenError(u"Cannot open file \"" + ModuleFileName + u"\". " +
                          platform::OSErrorMessage(file.OpenResult().Error),
                      file.OpenResult().Error);
  // The first 64 bytes hold both the ELF header fields used here and the MZ header's PE offset at
  // bytes 60 to 63.
  std::array<uint8_t, 64> head{};
  ReadOrRaise(file, 0, head.data(), head.size());
  // For ELF, byte 5 gives the byte order (2 is big-endian) and bytes 18 and 19 hold the machine.
  // Every machine other than 3 counts as 64-bit, so ARM does too.
  if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    const uint16_t machine =
        head[5] == 2 ? static_cast<uint16_t>(head[18] << 8 | head[19]) : Le16(&head[18]);
    return machine != 3;  // EM_386
  }
  if (head[0] != 'M' || head[1] != 'Z') RaiseInvalidExecutable();
  // Joins two little-endian halves into the 32-bit PE offset.
  const uint32_t peOffset =
      static_cast<uint32_t>(Le16(&head[60])) | static_cast<uint32_t>(Le16(&head[62])) << 16;
  if (peOffset == 0) RaiseInvalidExecutable();
  std::array<uint8_t, 264> pe{};
  // The PE header is read at that offset. A file ending before 264 bytes are available there
  // raises EReadError.
  ReadOrRaise(file, peOffset, pe.data(), pe.size());
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) RaiseInvalidExecutable();
  // The machine follows the "PE\0\0" signature. Only 0x014C counts as 32-bit, so 0xAA64 reports
  // 64-bit.
  return Le16(&pe[4]) != 0x014C;
}

TkxCPUPlatform GetExecutableCPUPlatform(const UnicodeString& ModuleFileName) {
  // Every failure of IsExecutablex64, including open, read and format errors, becomes
  // kxCPU_Unknown.
  try {
    return IsExecutablex64(ModuleFileName) ? kxCPU_x64 : kxCPU_x86;
  } catch (...) {
    return kxCPU_Unknown;
  }
}

// Always unknown. WindowsVersionFrom is not used here.
TkxWindowsVersion GetWindowsVersion() { return kxWV_Unknown; }

UnicodeString GetNativeWindowsSystem32Folder() {
  // The Windows folder with a delimiter, then "System32" or "Sysnative", then a delimiter again.
  const UnicodeString windows = platform::IncludeTrailingDelimiter(ToUtf16(platform::WindowsDirectory()));
  const UnicodeString name =
      detail::System32FolderName(GetOSPlatform(), GetExecutableCPUPlatform(kHostProgram));
  return platform::IncludeTrailingDelimiter(windows + name);
}

// ---- Language ----------------------------------------------------------------

UnicodeString GetWindowsLanguage(uint32_t LocaleType) {
  // A zero id leaves lcidText empty, and that empty text is returned for LocaleType 1.
  const uint32_t lcid = platform::UserLocaleLCID();
  UnicodeString lcidText;
  if (lcid != 0) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    // Produces upper-case hex with at least four digits. For 0x407 the digits '7', '0', '4' come
    // out, then one padding '0', giving "0407". For 0x100C the result is "100C".
    for (uint32_t v = lcid; v != 0 || lcidText.size() < 4; v >>= 4)
      lcidText.insert(lcidText.begin(), kHex[v & 0xF]);
  }
  // Only the types 1 and 3 give text; every other value gives the empty text.
  switch (LocaleType) {
    case 1: return lcidText;
    case 3:
      // The first table row with this locale id and a non-empty abbreviation wins. Otherwise the
      // fallback is the locale's ISO 639-3 code, trimmed and upper-cased.
      if (!lcidText.empty())
        for (const auto& row : kxConstants::LanguageTable)
          if (row.LCID == lcidText && !row.WinAbbreviation.empty())
            return UnicodeString(row.WinAbbreviation);
      return UnicodeString(TrimBlanks(UpperText(ToUtf16(platform::UserLocaleISO3Language()))));
    default: return u"";
  }
}

UnicodeString GetShortWindowsLanguage(const UnicodeString& Default) {
  // The abbreviation is tried before the locale id inside ShortLanguageFrom. Default is used only
  // when no table row matches.
  return detail::ShortLanguageFrom(Default, GetWindowsLanguage(3), GetWindowsLanguage(1));
}

bool IsWindowsThemeActive() {
  // Only a string value can count as active; a DWORD 1 gives false.
  const std::optional<UnicodeString> value = RegistryString(
      HKEY_CURRENT_USER, u"\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager",
      u"ThemeActive");
  return value && detail::IsYesWord(*value);
}

// ---- Folders -----------------------------------------------------------------

UnicodeString GetSpecialFolderPath(int32_t CSIDL) {
  // The platform path is trimmed and gets a trailing delimiter.
  return platform::IncludeTrailingDelimiter(
      UnicodeString(TrimBlanks(ToUtf16(platform::SpecialFolderPath(CSIDL)))));
}

UnicodeString GetAppDataPath() { return GetSpecialFolderPath(28); }

UnicodeString GetProgramFilesPath() {
  const Variant value =
      TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                            u"ProgramFilesDir", Variant::FromUString(u""), false);
  // The registry value falls back to the empty string, then is trimmed and given a delimiter. The
  // tests show a missing or all-blank value giving the empty text.
  return platform::IncludeTrailingDelimiter(UnicodeString(TrimBlanks(VarToStr(value))));
}

// ---- Errors, drives, memory, sessions -----------------------------------------

UnicodeString GetLastErrorMessage() {
  return UnicodeString(TrimBlanks(platform::LastOSErrorMessage()));
}

AnsiString GetDriveTypeStr(const AnsiString& Drive) {
  std::string path;
  // A drive that cannot be converted to a system path gives "Unknown", and a failed query gives
  // "Error".
  if (!platform::ToSystemPath(ToUtf16(Drive), path)) return "Unknown";
  const std::optional<platform::DriveKind> kind = platform::DriveKindOf(path);
  if (!kind) return "Error";
  switch (*kind) {
    case platform::DriveKind::Removable: return "Removable";
    case platform::DriveKind::Fixed: return "Fixed";
    case platform::DriveKind::Network: return "Network";
    case platform::DriveKind::CdRom: return "CD-ROM";
    case platform::DriveKind::RamDisk: return "RAM Disk";
    // A path that is no mount point falls through to "Unknown".
    case platform::DriveKind::NoMountPoint: break;
  }
  return "Unknown";
}

UnicodeString GetVolumeLabel(char16_t /*DriveChar*/) { return u""; }

int32_t GetMemoryUsage() {
  // A missing value gives 0.
  return static_cast<int32_t>(static_cast<uint32_t>(platform::ResidentMemoryOfSelf().value_or(0)));
}

uint32_t GetProcessMemoryUsage(uint32_t ProcessId) {
  // A process that cannot be read, such as pid 0, gives 0.
  return static_cast<uint32_t>(platform::ResidentMemoryOfProcess(ProcessId).value_or(0));
}

int32_t GetNumberOfProcessors() { return platform::OnlineProcessorCount(); }

bool IsRDPSession() { return platform::IsRemoteSession(); }
bool IsRemoteSession() { return platform::IsRemoteSession(); }

// ---- XML ---------------------------------------------------------------------

UnicodeString PrepareXMLStringW(const UnicodeString& Data, bool ApplyNotationReplacements) {
  // Chooses the instantiation once, so the loop inside never tests the flag at run time.
  return ApplyNotationReplacements ? PrepareXml<true>(Data) : PrepareXml<false>(Data);
}

// ---- Pure classifiers -----------------------------------------------------------

namespace detail {

TkxOSPlatform OSPlatformFromBuildLab(const UnicodeString& BuildLabEx) {
  // The dotted forms are tested first. "amd64.x86" has no ".amd64" but does have ".x86", so it
  // gives Win32, while "x86.amd64" gives Win64.
  const UnicodeString t = LowerText(BuildLabEx);
  auto has = [&](std::u16string_view s) { return t.find(s) != UnicodeString::npos; };
  if (has(u".amd64")) return kxOSP_Win64;
  if (has(u".x86")) return kxOSP_Win32;
  if (has(u"amd64")) return kxOSP_Win64;
  if (has(u"x86")) return kxOSP_Win32;
  return kxOSP_Unknown;
}

TkxOSPlatform OSPlatformFromApplication(TkxOSPlatform OS, TkxCPUPlatform Program) {
  // A 32-bit OS with a non-x86 program, or an unknown program on either OS, gives unknown.
  if (OS == kxOSP_Win32) return Program == kxCPU_x86 ? kxOSP_Win32 : kxOSP_Unknown;
  if (OS == kxOSP_Win64) {
    if (Program == kxCPU_x86) return kxOSP_Win32;
    if (Program == kxCPU_x64) return kxOSP_Win64;
  }
  return kxOSP_Unknown;
}

UnicodeString System32FolderName(TkxOSPlatform OS, TkxCPUPlatform Program) {
  // "Sysnative" is returned only for an x86 program on a 64-bit OS; every other pair gets
  // "System32".
  return OS == kxOSP_Win64 && Program == kxCPU_x86 ? u"Sysnative" : u"System32";
}

TkxWindowsVersion WindowsVersionFrom(uint32_t Major, uint32_t Minor, uint8_t ProductType,
                                     bool ServerR2) {
  // Encodes the version as one number: 6.1 becomes 601 and 10.0 becomes 1000.
  const uint32_t v = Major * 100 + Minor;
  if (Major > 100 || Minor > 99) return kxWV_Unknown;
  // ProductType 1 uses the first table; every other value uses the server table.
  if (ProductType == 1) {
    switch (v) {
      case 500: return kxWV_Win2000;
      case 501: return kxWV_WinXP;
      case 600: return kxWV_WinVista;
      case 601: return kxWV_Win7;
      case 602: return kxWV_Win8;
      case 603: return kxWV_Win8_1;
      case 1000: return kxWV_Win10;
      default: return kxWV_Unknown;
    }
  }
  switch (v) {
    // ServerR2 matters only for 5.2.
    case 502: return ServerR2 ? kxWV_WinServer2003R2 : kxWV_WinServer2003;
    case 600: return kxWV_WinServer2008;
    case 601: return kxWV_WinServer2008R2;
    case 602: return kxWV_WinServer2012;
    case 603: return kxWV_WinServer2012R2;
    case 1000: return kxWV_WinServer2016;
    default: return kxWV_Unknown;
  }
}

UnicodeString ShortLanguageFrom(const UnicodeString& Default, const UnicodeString& Abbreviation,
                                const UnicodeString& LCID) {
  // The first row with any match wins. Iso639_2B is compared even when it is empty, so an empty
  // Abbreviation matches the first row that has no 2B code.
  for (const auto& row : kxConstants::LanguageTable) {
    if (row.Iso639_2B == Abbreviation ||
        (!row.Iso639_2T.empty() && row.Iso639_2T == Abbreviation) ||
        (!row.WinAbbreviation.empty() && row.WinAbbreviation == Abbreviation) ||
        (!row.LCID.empty() && row.LCID == LCID))
      return UpperText(UnicodeString(row.Iso639_1));
  }
  return UpperText(Default);
}

bool IsYesWord(const UnicodeString& Text) {
  const UnicodeString upper = AsciiUpper(Text);
  for (std::u16string_view word : kYesWords)
    if (upper == word) return true;
  return false;
}

}  // namespace detail

}  // namespace TkxTools
