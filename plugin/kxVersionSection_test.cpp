// The library's own version block: made by kxverinfo from the build's
// settings, carried in the section ".kxversioninfo" of libkxexport.so, and
// read by the same readers as a PE file's version resource.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/versioninfo/TestImages.h"
#include "platform/versioninfo/VersionBlock.h"
#include "platform/versioninfo/VersionResource.h"
#include "system/kxToolsEvo2_SystemInfo.h"
#include "system/kxToolsEvo2_Version.h"
#include "system/kxVersionTools.h"

namespace {

namespace vi = kx::platform::versioninfo;
namespace images = kx::platform::versioninfo::testing;

// Reads a settings file of key=value lines into a map: the value is everything after the first
// '=', so it may itself hold '='. Lines without '=' are skipped, a key seen twice keeps its last
// value, and text after the last newline is not read.
std::map<std::string, std::string> ReadSettings(const std::string& path) {
  std::map<std::string, std::string> settings;
  const std::string text = images::ReadFile(path);
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos;
       start = nl + 1, nl = text.find('\n', start)) {
    const std::string line = text.substr(start, nl - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

// kxverinfo's block for a settings file; "" when the tool fails.
std::string ToolBlock(const std::string& settings) {
  // The old output is removed first, so a block left by an earlier run cannot pass for the output
  // of a failing tool.
  const std::string out = images::TempFolder() + "/block.bin";
  ::unlink(out.c_str());
  bool ok = false;
  // Every path is put in single quotes for the shell, and 2>&1 folds the tool's errors into the
  // captured output.
  images::RunCommand(
      std::string("'") + KX_VERINFO_TOOL + "' '" + settings + "' '" + out + "' --raw 2>&1", ok);
  return ok ? images::ReadFile(out) : "";
}

std::string Text(const vi::VersionBlock& block, std::u16string_view key) {
  const vi::StringTable* table = block.FindTable({0x0409, 0x04B0});
  const vi::StringEntry* entry = table ? vi::FindEntry(*table, key) : nullptr;
  return entry ? ToUtf8(entry->Text) : "<missing>";
}

// Copies the built library under a new name, so the tests that strip or patch it never touch
// KX_PLUGIN_PATH itself. A failed write only marks the test as failed; the path is returned
// anyway.
std::string Copy(const std::string& name) {
  const std::string to = images::TempFolder() + "/" + name;
  EXPECT_TRUE(images::WriteFile(to, images::ReadFile(KX_PLUGIN_PATH)));
  return to;
}

TEST(VersionSection, TheLibraryCarriesTheBlockOfItsSettings) {
  const std::string dumped = images::TempFolder() + "/section.bin";
  bool ok = false;
  // --dump-section needs an output file as well, so objcopy writes a throwaway copy next to the
  // dumped section.
  images::RunCommand("objcopy --dump-section .kxversioninfo='" + dumped +
                         "' '" KX_PLUGIN_PATH "' '" + images::TempFolder() +
                         "/objcopy-out.so' 2>&1",
                     ok);
  ASSERT_TRUE(ok) << "objcopy finds no section .kxversioninfo";
  const std::string block = images::ReadFile(dumped);
  EXPECT_EQ(vi::ReadVersionBlock(u"" KX_PLUGIN_PATH), block);
  // Running the tool again on the same settings gives the very same bytes, so the section is fully
  // determined by its settings.
  EXPECT_EQ(ToolBlock(KX_VERINFO_USED_SETTINGS), block);

  const auto settings = ReadSettings(KX_VERINFO_USED_SETTINGS);
  const auto parsed = vi::ParseVersionBlock(block);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Translations, (std::vector<vi::Translation>{{0x0409, 0x04B0}}));
  // settings.at throws std::out_of_range for a key the settings file lacks, which fails the test
  // instead of comparing with an empty text.
  for (const char* name :
       {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comment"})
    EXPECT_EQ(Text(*parsed, ToUtf16(name)), settings.at(name)) << name;
  EXPECT_NE(settings.at("FileDescription"), "");
  EXPECT_NE(settings.at("LegalCopyright"), "");
  const std::string path = KX_PLUGIN_PATH;
  // rfind gives npos for a path without '/', and npos + 1 wraps to 0, so the whole path is then
  // compared.
  EXPECT_EQ(settings.at("OriginalFilename"), path.substr(path.rfind('/') + 1));

  EXPECT_EQ(TkxVersionTools::GetInternalFileVersionStr(u"" KX_PLUGIN_PATH),
            settings.at("FileVersion"));
  EXPECT_EQ(TkxTools::GetExecutableCPUPlatform(u"" KX_PLUGIN_PATH), kxCPU_x64);
  TkxFileInfo info;
  ASSERT_TRUE(TkxTools::GetFileInfo(u"" KX_PLUGIN_PATH, info));
  EXPECT_EQ(ToUtf8(info.ProductVersion), settings.at("ProductVersion"));
}

TEST(VersionSection, ReleaseAndDevelopmentForms) {
  const auto release = ReadSettings(KX_VERINFO_RELEASE_SETTINGS);
  const auto development = ReadSettings(KX_VERINFO_DEVELOPMENT_SETTINGS);
  EXPECT_EQ(development.at("ProductVersion"), "9999.9999.9999.9999");
  EXPECT_EQ(release.at("FileVersion"), development.at("FileVersion"));

  const auto dev = vi::ParseVersionBlock(ToolBlock(KX_VERINFO_DEVELOPMENT_SETTINGS));
  ASSERT_TRUE(dev);
  EXPECT_EQ(Text(*dev, u"ProductVersion"), "9999.9999.9999.9999");
  // 9999 is 0x270F, and the most significant word packs Major << 16 | Minor, so 9999.9999 gives
  // 0x270F270F. The least significant word is packed the same way.
  EXPECT_EQ(dev->Fixed.ProductVersionMS, 0x270F270Fu);
  EXPECT_EQ(dev->Fixed.ProductVersionLS, 0x270F270Fu);

  const auto rel = vi::ParseVersionBlock(ToolBlock(KX_VERINFO_RELEASE_SETTINGS));
  ASSERT_TRUE(rel);
  EXPECT_EQ(Text(*rel, u"ProductVersion"), release.at("ProductVersion"));
  const TkxVersion product =
      TkxVersionTools::GetVersionFromStr(ToUtf16(release.at("ProductVersion")));
  // The low word holds Revision before Build, the same order as the last two numbers of the text.
  EXPECT_EQ(rel->Fixed.ProductVersionMS, product.Major << 16 | product.Minor);
  EXPECT_EQ(rel->Fixed.ProductVersionLS, product.Revision << 16 | product.Build);
  const TkxVersion file = TkxVersionTools::GetVersionFromStr(ToUtf16(release.at("FileVersion")));
  EXPECT_EQ(rel->Fixed.FileVersionMS, file.Major << 16 | file.Minor);
  EXPECT_EQ(dev->Fixed.FileVersionLS, rel->Fixed.FileVersionLS);
}

TEST(VersionSection, ToolRefusesBadSettings) {
  struct Case {
    const char* name;
    std::string key, value;
  };
  // Only "as built" has an empty key: it leaves the settings as they are and must succeed. Every
  // other case must make the tool fail. "number too large" breaks the 16-bit half of a packed
  // word, whose most is 65535. "Comments" is not the known key "Comment".
  const Case cases[] = {
      {"as built", "", ""},
      {"blank description", "FileDescription", " "},
      {"blank copyright", "LegalCopyright", ""},
      {"three numbers", "FileVersion", "1.2.3"},
      {"number too large", "FileVersion", "1.2.3.65536"},
      {"unknown setting", "Comments", "x"},
  };
  for (const Case& c : cases) {
    auto settings = ReadSettings(KX_VERINFO_RELEASE_SETTINGS);
    if (!c.key.empty()) settings[c.key] = c.value;
    std::string text;
    // The map writes the keys back in sorted order, not in the file's order, so the "as built"
    // case also shows that the tool takes the keys in any order.
    for (const auto& [key, value] : settings) text += key + "=" + value + "\n";
    const std::string path = images::TempFolder() + "/settings.txt";
    ASSERT_TRUE(images::WriteFile(path, text));
    EXPECT_EQ(ToolBlock(path).empty(), !c.key.empty()) << c.name;
  }
}

TEST(VersionSection, SurvivesStrip) {
  const std::string copy = Copy("stripped.so");
  bool ok = false;
  const std::string out = images::RunCommand("strip --strip-all '" + copy + "' 2>&1", ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(vi::ReadVersionBlock(ToUtf16(copy)), vi::ReadVersionBlock(u"" KX_PLUGIN_PATH));
  // Without this check, two missing blocks (nullopt on both sides) would also pass the comparison
  // above.
  EXPECT_NE(vi::ReadVersionBlock(ToUtf16(copy)), std::nullopt);
}

TEST(VersionSection, AChangedCopyStillLoads) {
  const std::string copy = Copy("changed.so");
  ASSERT_TRUE(TkxVersionTools::ChangeInternalFileVersion(ToUtf16(copy), 7, 6, 5, 4));
  ASSERT_TRUE(TkxVersionTools::ChangeFileVersionInformation(ToUtf16(copy), u"Comment", u"patched"));
  // ChangeFileVersionInformation sets the file version to 1.1.1.1 as well.
  EXPECT_EQ(TkxVersionTools::GetInternalFileVersionStr(ToUtf16(copy)), "1.1.1.1");
  ASSERT_TRUE(TkxVersionTools::ChangeInternalFileVersion(ToUtf16(copy), 7, 6, 5, 4));
  EXPECT_EQ(TkxVersionTools::GetInternalFileVersionStr(ToUtf16(copy)), "7.6.5.4");
  TkxFileInfo info;
  ASSERT_TRUE(TkxTools::GetFileInfo(ToUtf16(copy), info));
  EXPECT_EQ(info.Comment, u"patched");

  // Loaded in a child, so that its constructors run apart from this process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Exit code 2 means dlopen failed and 3 means kxBuildTest is missing or did not answer 0.
    // _exit skips the atexit handlers and test teardown that the forked child shares with the
    // parent.
    if (handle == nullptr) ::_exit(2);
    auto buildTest = reinterpret_cast<int32_t (*)(int32_t)>(::dlsym(handle, "kxBuildTest"));
    ::_exit(buildTest != nullptr && buildTest(100) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is false when the child was killed by a signal, for example by a crash in the
  // library's constructors while loading.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// This test program links the block itself, so its module has the library's
// version texts.
TEST(VersionSection, ProgramTextsOfTheModule) {
  const auto settings = ReadSettings(KX_VERINFO_USED_SETTINGS);
  EXPECT_EQ(ToUtf8(TkxTools::GetProgramVersion()),
            settings.at("ProductVersion") + " (build " + settings.at("FileVersion") + ")");
  EXPECT_EQ(ToUtf8(TkxTools::GetProgramCopyright()), settings.at("LegalCopyright"));
  EXPECT_EQ(ToUtf8(TkxTools::GetProgramCopyrightString()), settings.at("LegalCopyright"));
  EXPECT_EQ(ToUtf8(TkxTools::GetProgramProductString()), settings.at("ProductName"));
  EXPECT_EQ(ToUtf8(TkxTools::GetProgramDescription()), settings.at("FileDescription"));
}

}  // namespace
