/*
 * Google Test checks for the system-info functions, run on Linux. Each test either drives a pure
 * classifier from a case table, or writes the registry value, file, environment variable or locale
 * a public function reads and then checks the answer. Tests that change shared state remove or
 * restore it at the end, through fixtures or explicit calls. Executable images come from the
 * versioninfo testing helpers. The windres test is skipped when the MinGW tools are missing.
 */
#include "system/kxToolsEvo2_SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file/FileReader.h"
#include "platform/os/LastError.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/versioninfo/TestImages.h"
#include "tests/support/RegistryData.h"

namespace {

namespace images = kx::platform::versioninfo::testing;
namespace registry = kx::platform::registry;
using namespace TkxTools;

constexpr char16_t kCurrentVersion[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kThemeManager[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager";

using kx::testing::Sz;

// A failed write is recorded but does not stop the test, and the path is returned either way.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = images::TempFolder() + "/" + name;
  EXPECT_TRUE(images::WriteFile(path, bytes));
  return path;
}

// ---- Platform ---------------------------------------------------------------------

TEST(OSPlatform, ClassifiedByTheBuildLabText) {
  struct Case {
    std::u16string text;
    TkxOSPlatform want;
  };
  // Covers both dotted and bare names, mixed case and the order of the four tests.
  const Case cases[] = {
      {u"19041.1.amd64fre.vb_release.191206-1406", kxOSP_Win64},
      {u"7601.24214.x86fre.win7sp1_ldr.180801-1700", kxOSP_Win32},
      {u"9600.AMD64FRE.winblue", kxOSP_Win64},  // compared in lower case
      {u"amd64.x86", kxOSP_Win32},              // ".x86" is tested before "amd64"
      {u"x86.amd64", kxOSP_Win64},
      {u"x86_64", kxOSP_Win32},  // why the machine name of uname is never asked
      {u"arm64fre", kxOSP_Unknown},
      {u"", kxOSP_Unknown},
  };
  // The text is streamed so that a failure names its case.
  for (const Case& c : cases)
    EXPECT_EQ(detail::OSPlatformFromBuildLab(c.text), c.want) << ToUtf8(c.text);
}

TEST(OSPlatform, OfTheApplication) {
  struct Case {
    TkxOSPlatform os;
    TkxCPUPlatform program;
    TkxOSPlatform want;
    const char16_t* system32;
  };
  // The last column checks System32FolderName on the same pairs; only Win64 with x86 gives
  // Sysnative.
  const Case cases[] = {
      {kxOSP_Win32, kxCPU_x86, kxOSP_Win32, u"System32"},
      {kxOSP_Win32, kxCPU_x64, kxOSP_Unknown, u"System32"},
      {kxOSP_Win32, kxCPU_Unknown, kxOSP_Unknown, u"System32"},
      {kxOSP_Win64, kxCPU_x86, kxOSP_Win32, u"Sysnative"},
      {kxOSP_Win64, kxCPU_x64, kxOSP_Win64, u"System32"},
      {kxOSP_Win64, kxCPU_Unknown, kxOSP_Unknown, u"System32"},
      {kxOSP_Unknown, kxCPU_x64, kxOSP_Unknown, u"System32"},
      {kxOSP_Linux64, kxCPU_x64, kxOSP_Unknown, u"System32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::OSPlatformFromApplication(c.os, c.program), c.want)
        << int(c.os) << int(c.program);
    EXPECT_EQ(detail::System32FolderName(c.os, c.program), c.system32);
  }
}

TEST(OSPlatform, FromTheRegistryStore) {
  // Linux has no BuildLabEx: unknown, whatever the machine is.
  registry::DeleteValue(HKEY_LOCAL_MACHINE, kCurrentVersion, u"BuildLabEx");
  EXPECT_EQ(GetOSPlatform(), kxOSP_Unknown);
  EXPECT_EQ(GetOSPlatformFromApplicationEnvironment(), kxOSP_Unknown);
  // With an unknown OS the folder name is "System32".
  EXPECT_EQ(GetNativeWindowsSystem32Folder(), u"/System32/");

  ASSERT_TRUE(registry::SetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, u"BuildLabEx", REG_SZ,
                                 Sz(u"19041.1.amd64fre.vb_release")));
  EXPECT_EQ(GetOSPlatform(), kxOSP_Win64);
  // The test program itself is an x86-64 program.
  EXPECT_EQ(GetOSPlatformFromApplicationEnvironment(), kxOSP_Win64);
  // An x64 program on Win64 gets System32, not Sysnative.
  EXPECT_EQ(GetNativeWindowsSystem32Folder(), u"/System32/");

  // A value that is no string counts as the empty text.
  ASSERT_TRUE(registry::SetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, u"BuildLabEx", REG_BINARY,
                                 Sz(u"amd64")));
  EXPECT_EQ(GetOSPlatform(), kxOSP_Unknown);
  registry::DeleteValue(HKEY_LOCAL_MACHINE, kCurrentVersion, u"BuildLabEx");
}

TEST(WindowsVersion, ClassifiedByTheVersionRecord) {
  struct Case {
    uint32_t major, minor;
    uint8_t productType;
    bool r2;
    TkxWindowsVersion want;
  };
  // Includes 5.2 as a workstation, which is unknown. A ProductType of 2 reaches the server table
  // like 3, and the R2 flag matters only for 5.2.
  const Case cases[] = {
      {5, 0, 1, false, kxWV_Win2000},    {5, 1, 1, false, kxWV_WinXP},
      {6, 0, 1, false, kxWV_WinVista},   {6, 1, 1, false, kxWV_Win7},
      {6, 2, 1, false, kxWV_Win8},       {6, 3, 1, false, kxWV_Win8_1},
      {10, 0, 1, false, kxWV_Win10},     {5, 2, 1, false, kxWV_Unknown},
      {4, 0, 1, false, kxWV_Unknown},    {11, 0, 1, false, kxWV_Unknown},
      {5, 2, 3, false, kxWV_WinServer2003}, {5, 2, 3, true, kxWV_WinServer2003R2},
      {6, 0, 3, false, kxWV_WinServer2008}, {6, 1, 2, false, kxWV_WinServer2008R2},
      {6, 2, 3, false, kxWV_WinServer2012}, {6, 3, 3, false, kxWV_WinServer2012R2},
      {10, 0, 3, false, kxWV_WinServer2016}, {5, 0, 3, false, kxWV_Unknown},
      {5, 1, 2, true, kxWV_Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::WindowsVersionFrom(c.major, c.minor, c.productType, c.r2), c.want)
        << c.major << "." << c.minor << " type " << int(c.productType);
  // GetWindowsVersion returns unknown without looking at the system.
  EXPECT_EQ(GetWindowsVersion(), kxWV_Unknown);  // Linux has no version record
}

// ---- Executables ------------------------------------------------------------------

TEST(Executables, ProcessorOfTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    TkxCPUPlatform want;
  };
  // PE ARM64 and ELF ARM count as x64, because only 0x014C and ELF machine 3 count as 32-bit.
  const Case cases[] = {
      {"pe-x64", images::MakePeImage({}), kxCPU_x64},
      {"pe-x86", images::MakePeImage({.Pe32Plus = false, .Machine = 0x014C}), kxCPU_x86},
      {"pe-arm64", images::MakePeImage({.Machine = 0xAA64}), kxCPU_x64},
      {"elf-x64", images::MakeElfImage({}), kxCPU_x64},
      {"elf-i386", images::MakeElfImage({.Elf64 = false, .Machine = 3}), kxCPU_x86},
      // byte 5 says big-endian: 00 03 is 3
      {"elf-be-3", images::MakeElfImage({.Elf64 = false, .BigEndian = true, .Machine = 3}),
       kxCPU_x86},
      {"elf-arm", images::MakeElfImage({.Elf64 = false, .Machine = 40}), kxCPU_x64},
  };
  for (const Case& c : cases) {
    // Each image is written to a file named after its case.
    const std::u16string file = ToUtf16(WriteTemp(c.name, c.bytes));
    EXPECT_EQ(GetExecutableCPUPlatform(file), c.want) << c.name;
    EXPECT_EQ(IsExecutablex64(file), c.want == kxCPU_x64) << c.name;
  }
  // The test binary's own file is read through /proc/self/exe.
  EXPECT_EQ(GetExecutableCPUPlatform(u"/proc/self/exe"), kxCPU_x64);
}

TEST(Executables, WhatIsNoExecutableRaises) {
  // A PE offset of 0 is rejected before the second read.
  std::string zeroOffset = images::MakePeImage({});
  images::Put32(zeroOffset, 60, 0);
  std::string noSignature = images::MakePeImage({});
  // Spoils the "PE" signature, so MakePeImage places its PE header at 0x40.
  noSignature[0x40] = 'X';
  std::string headerAtTheEnd = images::MakePeImage({});
  // The header is pointed 100 bytes before the end, too close for the 264-byte read.
  images::Put32(headerAtTheEnd, 60, static_cast<uint32_t>(headerAtTheEnd.size() - 100));
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string className;
  };
  // Format errors raise the plain Exception; short reads raise EReadError.
  const Case cases[] = {
      {"text", std::string(100, 'a'), u"Exception"},
      {"zero-offset", zeroOffset, u"Exception"},
      {"no-signature", noSignature, u"Exception"},
      {"short", "MZ too short", u"EReadError"},
      {"header-at-end", headerAtTheEnd, u"EReadError"},  // fewer than 264 bytes there
  };
  for (const Case& c : cases) {
    const std::u16string file = ToUtf16(WriteTemp(c.name, c.bytes));
    try {
      IsExecutablex64(file);
      ADD_FAILURE() << c.name << " raised nothing";
    } catch (const Exception& e) {
      // ClassName tells the plain Exception apart from its subclass EReadError, which a catch of
      // Exception also receives.
      EXPECT_EQ(e.ClassName(), c.className) << c.name;
      if (c.className == u"Exception") {
        EXPECT_EQ(e.Message, u"Invalid executable");
      }
    }
    // The same files give unknown once GetExecutableCPUPlatform swallows the exception.
    EXPECT_EQ(GetExecutableCPUPlatform(file), kxCPU_Unknown) << c.name;
  }
  // A missing file fails at open, not at read.
  EXPECT_THROW(IsExecutablex64(ToUtf16(images::TempFolder() + "/missing.exe")), EFOpenError);
  EXPECT_EQ(GetExecutableCPUPlatform(ToUtf16(images::TempFolder() + "/missing.exe")),
            kxCPU_Unknown);
}

// Checks the header reading against images linked by a real linker, with pefile's dump of the
// machine field as hex text.
TEST(Executables, WindresImagesAgreeWithPefile) {
  for (const bool x64 : {true, false}) {
    const std::string file =
        images::MakeWindresImage(x64 ? "cpu64" : "cpu32", images::kVersionScript, x64);
    // GTEST_SKIP ends the whole test, so the 32-bit pass does not run either.
    if (file.empty()) GTEST_SKIP() << "MinGW windres and ld are needed";
    const auto dump = images::PefileDump(file);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(IsExecutablex64(ToUtf16(file)), dump.at("machine") != "014C") << dump.at("machine");
    EXPECT_EQ(IsExecutablex64(ToUtf16(file)), x64);
  }
}

// ---- Language -----------------------------------------------------------------

class Language : public ::testing::Test {
 protected:
  // Clears the locale override so later tests see the real locale.
  void TearDown() override { SetUserLocaleForTesting(std::nullopt); }
};

TEST_F(Language, CodesOfTheUsersLocale) {
  struct Case {
    const char* locale;
    std::u16string lcid, abbreviation, shortCode;  // shortCode with the default "xy"
  };
  // "C" maps to en_US and "de" to the likely territory. "eo" has no locale id, so its abbreviation
  // comes from the ISO 639-3 fallback.
  const Case cases[] = {
      {"de_DE", u"0407", u"DEU", u"DE"},
      {"en_US", u"0409", u"ENU", u"EN"},
      {"C", u"0409", u"ENU", u"EN"},  // C and POSIX count as en_US
      {"de", u"0407", u"DEU", u"DE"},  // no territory: the likely one
      {"fr_CH", u"100C", u"FRS", u"FR"},
      {"eo", u"", u"EPO", u"EO"},  // no locale id: ICU's ISO 639-2 code
      // Nothing known: the empty abbreviation meets the first row without an
      // ISO 639-2/B code, as the walk is defined.
      {"xx_YY", u"", u"", u"AF"},
  };
  for (const Case& c : cases) {
    SetUserLocaleForTesting(std::string(c.locale));
    EXPECT_EQ(GetWindowsLanguage(1), c.lcid) << c.locale;
    EXPECT_EQ(GetWindowsLanguage(3), c.abbreviation) << c.locale;
    // Type 2 is neither 1 nor 3, so it gives the empty text.
    EXPECT_EQ(GetWindowsLanguage(2), u"") << c.locale;
    // For xx_YY both codes are empty. The empty abbreviation matches the first row without a 2B
    // code, which gives "AF" instead of the default "XY".
    EXPECT_EQ(GetShortWindowsLanguage(u"xy"), c.shortCode) << c.locale;
  }
}

TEST(LanguageTableWalk, FirstMatchingRowWins) {
  struct Case {
    std::u16string def, abbreviation, lcid, want;
  };
  // The abbreviation alone or the locale id alone is enough. Comparisons are exact, and the
  // default is upper-cased when nothing matches.
  const Case cases[] = {
      {u"de", u"DEU", u"0407", u"DE"},
      {u"de", u"ENU", u"0409", u"EN"},
      {u"de", u"ENU", u"", u"EN"},      // by the abbreviation alone
      {u"de", u"QQQ", u"0407", u"DE"},  // by the locale id alone
      {u"de", u"QQQ", u"FFFF", u"DE"},  // nothing: the default, upper-cased
      {u"fr", u"deu", u"", u"FR"},      // exact comparisons
      {u"de", u"", u"", u"AF"},
      {u"", u"QQQ", u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::ShortLanguageFrom(c.def, c.abbreviation, c.lcid), c.want)
        << ToUtf8(c.abbreviation) << " " << ToUtf8(c.lcid);
}

// ---- Theme ------------------------------------------------------------------------

TEST(Theme, YesWords) {
  struct Case {
    std::u16string text;
    bool want;
  };
  // No trimming: " 1" and "1 " are rejected, and "T" is not a word.
  const Case cases[] = {
      {u"1", true},    {u"0", false},     {u"yes", true},   {u" 1", false},  // no trimming
      {u"1 ", false},  {u"Yepp", true},   {u"oui", true},   {u"wahr", true},
      {u"YUP", true},  {u"no", false},    {u"", false},     {u"T", false},
      {u"ja\u0131", false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::IsYesWord(c.text), c.want) << ToUtf8(c.text);
}

TEST(Theme, ReadFromTheUsersRegistry) {
  // With no value, IsWindowsThemeActive returns false.
  registry::DeleteValue(HKEY_CURRENT_USER, kThemeManager, u"ThemeActive");
  EXPECT_FALSE(IsWindowsThemeActive());
  for (const auto& [text, want] : {std::pair<std::u16string, bool>{u"1", true}, {u"0", false},
                                   {u"yes", true}, {u" 1", false}}) {
    ASSERT_TRUE(registry::SetValue(HKEY_CURRENT_USER, kThemeManager, u"ThemeActive", REG_SZ,
                                   Sz(text)));
    EXPECT_EQ(IsWindowsThemeActive(), want) << ToUtf8(text);
  }
  // A DWORD of 1 is not a string, so it is not read as yes.
  ASSERT_TRUE(registry::SetValue(HKEY_CURRENT_USER, kThemeManager, u"ThemeActive", REG_DWORD,
                                 std::string("\x01\x00\x00\x00", 4)));
  EXPECT_FALSE(IsWindowsThemeActive());  // not a string
  registry::DeleteValue(HKEY_CURRENT_USER, kThemeManager, u"ThemeActive");
}

// ---- Folders ------------------------------------------------------------------------

class Folders : public ::testing::Test {
 protected:
  // Points the home and XDG variables at a fresh folder tree and unsets the cache variable, after
  // saving their old values.
  void SetUp() override {
    root_ = images::TempFolder() + "/folders";
    home_ = root_ + "/home";
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(home_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      // nullopt records a variable that was unset, so TearDown unsets it again instead of setting
      // it to the empty text.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
  }
  // Restores every saved variable, whether it had a value or not.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::string root_, home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Folders, SpecialFolderPaths) {
  ::mkdir((root_ + "/config").c_str(), 0700);
  // A user-dirs file in the XDG config folder with an absolute entry, a $HOME entry and a relative
  // entry.
  ASSERT_TRUE(images::WriteFile(root_ + "/config/user-dirs.dirs",
                                "# written by xdg-user-dirs-update\n"
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                "XDG_VIDEOS_DIR=\"relative/videos\"\n"));
  struct Case {
    int32_t csidl;
    std::string want;  // "~" stands for the home folder, "@" for the test's root
  };
  // Ids without a mapping, such as 1, 99 and -1, give the empty text. Flag bits above the id are
  // masked off.
  const Case cases[] = {
      {0, "~/Schreibtisch/"},
      {16, "~/Schreibtisch/"},
      {5, "~/Documents/"},
      {12, "~/Documents/"},
      {13, "/srv/music/"},
      {14, "~/Videos/"},  // relative: ignored
      {39, "~/Pictures/"},
      {21, "~/Templates/"},
      {26, "@/config/"},
      {28, "@/data/"},
      {32, "~/.cache/"},
      {35, "/var/lib/"},
      {40, "~/"},
      {7, "@/config/autostart/"},
      {24, "/etc/xdg/autostart/"},
      {2, "@/data/applications/"},
      {22, "/usr/share/applications/"},
      {20, "@/data/fonts/"},
      {37, "/usr/bin/"},
      {42, "/opt/"},
      {44, "/usr/lib/"},
      {36, "/"},
      {0x0100 | 28, "@/data/"},  // flags masked
      {1, ""},
      {99, ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    std::string want = c.want;
    // Expands the home marker after the expected paths are built, because home_ is known only at
    // run time.
    if (!want.empty() && want[0] == '~') want = home_ + want.substr(1);
    if (!want.empty() && want[0] == '@') want = root_ + want.substr(1);
    EXPECT_EQ(ToUtf8(GetSpecialFolderPath(c.csidl)), want) << c.csidl;
  }
  // GetAppDataPath is the id 28 folder.
  EXPECT_EQ(GetAppDataPath(), GetSpecialFolderPath(28));
}

TEST_F(Folders, RelativeVariablesAreIgnoredAndCreateMakesTheFolder) {
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(ToUtf8(GetSpecialFolderPath(28)), home_ + "/.local/share/");
  ::setenv("XDG_DATA_HOME", (root_ + "/made/data").c_str(), 1);
  struct stat st {};
  EXPECT_NE(::stat((root_ + "/made/data").c_str(), &st), 0);
  // With the 0x8000 flag the folder is created: it is missing before the call and exists after it.
  EXPECT_EQ(ToUtf8(GetSpecialFolderPath(0x8000 | 28)), root_ + "/made/data/");
  ASSERT_EQ(::stat((root_ + "/made/data").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A file in the way: creating fails.
  ASSERT_TRUE(images::WriteFile(root_ + "/file", "x"));
  ::setenv("XDG_DATA_HOME", (root_ + "/file/data").c_str(), 1);
  // A plain file on the path makes creating fail, which gives the empty text.
  EXPECT_EQ(GetSpecialFolderPath(0x8000 | 28), u"");
}

TEST(ProgramFiles, FromTheRegistryWithASeparator) {
  constexpr char16_t kKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  registry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"ProgramFilesDir");
  // A missing value gives the empty text, with no delimiter added.
  EXPECT_EQ(GetProgramFilesPath(), u"");
  struct Case {
    std::u16string stored, want;
  };
  // Values are trimmed, and the delimiter added matches the path's kind. A trailing slash is not
  // doubled, and an all-blank value stays empty.
  const Case cases[] = {
      {u"C:\\Program Files", u"C:\\Program Files\\"},
      {u" /opt/programs ", u"/opt/programs/"},
      {u"/opt/", u"/opt/"},
      {u"  ", u""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(registry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"ProgramFilesDir", REG_SZ,
                                   Sz(c.stored)));
    EXPECT_EQ(GetProgramFilesPath(), c.want) << ToUtf8(c.stored);
  }
  registry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"ProgramFilesDir");
}

// ---- Errors, drives, memory, sessions -----------------------------------------------

TEST(LastError, TextOfTheThreadsLastOSError) {
  // The message is the system's text for the stored error.
  kx::platform::SetLastOSError(EACCES);
  EXPECT_EQ(GetLastErrorMessage(), u"Permission denied");
  // An error number with no known text gives the empty text.
  kx::platform::SetLastOSError(99999);
  EXPECT_EQ(GetLastErrorMessage(), u"");
  // A failing platform call stores its errno for this thread only.
  const kx::platform::FileReader missing(ToUtf16(images::TempFolder() + "/missing"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(GetLastErrorMessage(), u"No such file or directory");
  std::u16string other;
  // A fresh thread sees no error, so the stored error belongs to each thread.
  std::thread([&] { other = GetLastErrorMessage(); }).join();
  EXPECT_EQ(other, u"Success");
}

// The mount table as the test finds it: the first mount point of a type.
std::string MountPointOfType(const std::string& type) {
  // Each mountinfo line holds six fixed fields, optional fields up to "-", then the file-system
  // type.
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string id, parent, device, root, point, options, field, t;
    f >> id >> parent >> device >> root >> point >> options;
    while (f >> field && field != "-") {
    }
    // Skips mount points that contain escapes such as \040, because the text here is not
    // unescaped.
    if (f >> t && t == type && point.find('\\') == std::string::npos) return point;
  }
  return "";
}

TEST(Drives, TypeOfTheMountedFileSystem) {
  // A Windows drive name, the empty text and a folder that is no mount point all give "Unknown".
  EXPECT_EQ(GetDriveTypeStr("C:\\"), "Unknown");
  EXPECT_EQ(GetDriveTypeStr(""), "Unknown");
  EXPECT_EQ(GetDriveTypeStr(images::TempFolder()), "Unknown");  // no mount point
  // /proc gives "Fixed", with or without a trailing slash.
  EXPECT_EQ(GetDriveTypeStr("/proc"), "Fixed");
  EXPECT_EQ(GetDriveTypeStr("/proc/"), "Fixed");
  const std::string tmpfs = MountPointOfType("tmpfs");
  if (!tmpfs.empty()) {
    // A tmpfs mount, if the system has one, counts as a RAM disk.
    EXPECT_EQ(GetDriveTypeStr(tmpfs), "RAM Disk") << tmpfs;
  }
  EXPECT_EQ(GetVolumeLabel(u'C'), u"");

}

TEST(Memory, ResidentMemoryOfProcesses) {
  // Both readings must be positive for the running test process.
  const int32_t own = GetMemoryUsage();
  EXPECT_GT(own, 0);
  const uint32_t byPid = GetProcessMemoryUsage(static_cast<uint32_t>(::getpid()));
  EXPECT_GT(byPid, 0u);
  // The same counter read twice: close, not equal (the process moves on).
  EXPECT_LT(byPid > static_cast<uint32_t>(own) ? byPid - own : own - byPid, 64u << 20);
  // Pid 0 and a pid that does not exist both give 0.
  EXPECT_EQ(GetProcessMemoryUsage(0), 0u);
  EXPECT_EQ(GetProcessMemoryUsage(0x7FFFFFF0), 0u);
  EXPECT_GE(GetNumberOfProcessors(), 1);
}

TEST(Sessions, RemoteWithoutALoginSessionBySSHConnection) {
  char* session = nullptr;
  // Pid 0 asks about this process. Inside a login session the result does not depend on
  // SSH_CONNECTION alone, so the test is skipped.
  if (sd_pid_get_session(0, &session) >= 0) {
    std::free(session);
    GTEST_SKIP() << "the test runs inside a login session";
  }
  // Saves SSH_CONNECTION so it can be restored or unset at the end.
  const char* saved = std::getenv("SSH_CONNECTION");
  const std::string savedValue = saved ? saved : "";
  ::unsetenv("SSH_CONNECTION");
  EXPECT_FALSE(IsRemoteSession());
  EXPECT_FALSE(IsRDPSession());
  ::setenv("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22", 1);
  // Outside a login session, SSH_CONNECTION alone makes the session count as remote, and
  // IsRDPSession agrees.
  EXPECT_TRUE(IsRemoteSession());
  EXPECT_TRUE(IsRDPSession());
  if (saved)
    ::setenv("SSH_CONNECTION", savedValue.c_str(), 1);
  else
    ::unsetenv("SSH_CONNECTION");
}

// ---- XML ---------------------------------------------------------------------

TEST(PrepareXMLStringW, CharactersOutsideXmlBecomeBlanks) {
  struct Case {
    std::u16string data;
    bool notation;
    std::u16string want;
  };
  // Covers lone and broken surrogates, noncharacters, control units, the ASCII replacements with
  // "&" replaced exactly once, and the empty text.
  const Case cases[] = {
      {u"a\fb\xDC00" u"c", false, u"a b c"},  // form feed, lone low surrogate
      {u"\U0001F600", false, u"\U0001F600"},   // a valid pair stays
      {u"x\xFFFEy\xFFFF", false, u"x y "},
      {u"\t\n\r \uE000\uFFFD\uD7FF", false, u"\t\n\r \uE000\uFFFD\uD7FF"},
      {u"\xD83D", false, u" "},             // a high surrogate at the end
      {u"\xD83Dx\xDE00", false, u" x "},    // a pair broken apart
      {u"\xDE00\xD83D", false, u"  "},      // in the wrong order
      {std::u16string(1, u'\0') + u"\x1F\x7F", false, u"  \x7F"},
      {u"\xDCFF", false, u" "},  // a raw byte carried by the codec is no character
      {u"<a & \"b\">", true, u"&lt;a &amp; &quot;b&quot;&gt;"},
      {u"it's", true, u"it&apos;s"},
      {u"&amp;", true, u"&amp;amp;"},  // "&" first, once
      {u"<a & \"b\">", false, u"<a & \"b\">"},
      {u"\f<", true, u" &lt;"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    const std::u16string before = c.data;
    EXPECT_EQ(PrepareXMLStringW(c.data, c.notation), c.want) << ToUtf8(c.data);
    // The input string is left unchanged.
    EXPECT_EQ(c.data, before);
  }
}

}  // namespace
