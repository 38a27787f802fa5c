// Export files, imports and packages of the configuration store, on SQLite,
// PostgreSQL and MariaDB. Files are checked by other readers: xmllint and
// Python's xml.etree, zlib, base64 and zipfile, md5sum, the engines' clients.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "environment/kxVanto_Identity.h"
#include "environment/kxVanto_Paths.h"
#include "platform/file/FaultInjection.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/XmlLintForTesting.h"
#include "system/kxBase64.h"
#include "text/kxStrings_PlaceHolders.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/ConfigStoreFixture.h"
#include "tests/support/IconvForTesting.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using namespace kx::testing;
namespace fs = std::filesystem;

// Prints an export file's tree as Python's xml.etree reads it: one line per
// element, its tag, its attributes in order ("PackageDate", "PackageId",
// "Hash" left out) and its text.
constexpr char kDumpScript[] = R"(
import sys, xml.etree.ElementTree as ET
skip = {'PackageDate', 'PackageId', 'Hash'}
def dump(e, depth):
    attrs = ' '.join(k + '=' + v for k, v in e.attrib.items() if k not in skip)
    print('  ' * depth + e.tag + ' ' + attrs + ' [' + (e.text or '') + ']')
    for c in e: dump(c, depth + 1)
dump(ET.parse(sys.argv[1]).getroot(), 0)
)";

std::string ReadFile(const std::string& Path) {
  std::error_code missing;
  std::string bytes(fs::file_size(Path, missing), '\0');
  if (missing) return {};
  std::ifstream in(Path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string RunPeer(const std::vector<std::string>& Argv, std::string_view Input = {}) {
  const BoundedResult r = RunBounded(Argv, kChildTimeoutMs, Input);
  if (r.ExitCode != 0) ADD_FAILURE() << Argv[0] << (r.TimedOut ? " timed out: " : " failed: ") << r.Output;
  return r.Output;
}

// Text as UTF-16 little-endian bytes, as a UTF-16 file holds it.
std::string ToUtf16Bytes(const std::string& Ascii) {
  std::string bytes;
  for (const char c : Ascii) bytes += std::string{c, '\0'};
  return bytes;
}

std::string Dump(const std::string& File) { return RunPeer({"python3", "-c", kDumpScript, File}); }

// Leftovers of unpacked archives in the temporary folder.
int ImportFolders() {
  int n = 0;
  for (const auto& e : fs::directory_iterator(std::getenv("TMPDIR")))
    if (e.path().filename().string().starts_with("z9import-")) ++n;
  return n;
}

class ConfigExportTest : public ConfigStoreFixture {
 protected:
  void SetUp() override {
    ConfigStoreFixture::SetUp();
    dir_ = fs::path(std::getenv("TMPDIR")) / ("export_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    kx::platform::ClearFileFaultsForTesting();
    TkxVanto::SetProductTkxVersionForTesting(nullptr);
    fs::remove_all(dir_);
    ConfigStoreFixture::TearDown();
  }
  UnicodeString File(const std::string& Name) const { return ToUtf16((dir_ / Name).string()); }

  bool PlainExport(TkxConfigManager& S, const UnicodeString& Key, const UnicodeString& F,
                   TkxExportFormatVersion V = kxEFV_V1_5, TCharEncodeType E = kxCE_UTF8,
                   const TStringList* Valid = nullptr) {
    return S.Export(Key, F, true, false, {}, {}, {}, false, E, nullptr, Valid, kxPDT_PlainText, false, {}, false,
                    {}, V);
  }
  bool PackageExport(TkxConfigManager& S, const UnicodeString& Key, const UnicodeString& F,
                     const UnicodeString& Release, bool Overwrite, TkxExportFormatVersion V = kxEFV_V1_5) {
    return S.Export(Key, F, true, true, u"Pack", u"1.2.3", u"about\nit", Overwrite, kxCE_UTF8, nullptr, nullptr,
                    kxPDT_MarkDown, false, {}, false, Release, V);
  }
  bool PlainImport(TkxConfigManager& S, const UnicodeString& F, bool Overwrite = false,
                   const UnicodeString& RootKey = {}) {
    UnicodeString info;
    return S.Import(RootKey, F, info, nullptr, Overwrite, false, false, false, false);
  }
  UnicodeString Value(TkxConfigManager& S, const UnicodeString& Key, const UnicodeString& Name) {
    return VarToStr(S.GetConfigValue(Key, Name, Variant::Null(), false));
  }

  fs::path dir_;
};

TEST_P(ConfigExportTest, WritesTheTreeWithItsRules) {
  auto s = NewStore();
  const AnsiString bin = TkxBase64::StrToBase64(std::string(3000, 'z') + "end", false);
  s->SetConfigValue(u"/t", u"A", Int(5));
  s->SetConfigValue(u"/t", u"Bin", Text(ToUtf16(bin)), TDataTypeStr("BINARY"));
  s->SetConfigValue(u"/t", u"Empty", Text(u""), TDataTypeStr("BINARY"));
  s->SetConfigValue(u"/t", u"Def", Text(u"stored"));
  s->SetConfigValue(u"/t", u"Skip", Int(1));
  s->SetConfigValue(u"/t/x%2Fy", u"V", Text(u"a<b"));
  s->SetConfigValue(u"/t/ex/below", u"V", Int(1));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Exclusions", u"/T/EX/", Text(u""));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Exclusions", u"/t/skip", Text(u""));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Defaults", u"/T/def", Int(9));

  std::vector<std::string> visited;
  const UnicodeString file = File("sub/out.zip");
  ASSERT_TRUE(s->Export(u"t", file, true, false, {}, {}, {}, false, kxCE_UTF8,
                        [&](const std::u16string& Node) { visited.push_back(ToUtf8(Node)); }, nullptr,
                        kxPDT_PlainText, false, {}, false, {}, kxEFV_Unknown))
      << ToUtf8(s->Message.Get());
  EXPECT_EQ(s->Message.Get(), u"");
  EXPECT_EQ(visited, (std::vector<std::string>{"/t", "/t/x%2Fy"}));
  const std::string xml = (dir_ / "sub/out.xml").string();
  ASSERT_TRUE(fs::exists(xml));
  EXPECT_FALSE(fs::exists(dir_ / "sub/out.zip"));
  EXPECT_EQ(kx::platform::XmlLintComplaint(ReadFile(xml)), "");
  const std::string dump = Dump(xml);
  const std::string want_start =
      "z9Document FormatVersion=1.5 Type=Default []\n"
      "  Content RootNode=/t []\n"
      "    Property Name=A DataType=INT [5]\n"
      "    Property Name=Bin DataType=BINARY Compressed=true [";
  EXPECT_EQ(dump.substr(0, want_start.size()), want_start) << dump;
  const std::string want_end =
      "]\n"
      "    Property Name=Def DataType=INT [9]\n"
      "    Property Name=Empty DataType=BINARY []\n"
      "    Node Name=x%2Fy []\n"
      "      Property Name=V DataType=UCS2STR [a<b]\n";
  EXPECT_EQ(dump.substr(dump.size() - std::min(dump.size(), want_end.size())), want_end) << dump;

  // Python's base64 and zlib read the compressed binary: a 4-byte length, then the bytes.
  const std::string check = RunPeer({"python3", "-c",
                                 "import sys, base64, zlib, xml.etree.ElementTree as ET\n"
                                 "p = [e for e in ET.parse(sys.argv[1]).iter('Property') if e.get('Name') == 'Bin'][0]\n"
                                 "raw = zlib.decompress(base64.b64decode(p.text))\n"
                                 "data = raw[4:]\n"
                                 "print(int.from_bytes(raw[:4], 'little') == len(data), base64.b64encode(data).decode())\n",
                                 xml});
  EXPECT_EQ(check, "True " + bin + "\n");

  // A node that is not there: a "Content" with its key only, and with sub-nodes the node is made.
  ASSERT_TRUE(PlainExport(*s, u"/none", File("none.xml")));
  EXPECT_EQ(Dump((dir_ / "none.xml").string()),
            "z9Document FormatVersion=1.5 Type=Default []\n  Content RootNode=/none []\n");
  EXPECT_TRUE(s->NodeExists(u"/none", false));

  // A list of valid names: "Complete" = "false" everywhere.
  TStringList valid;
  valid.Add(u"a");
  ASSERT_TRUE(PlainExport(*s, u"/t", File("valid.xml"), kxEFV_V1_4, kxCE_UTF8, &valid));
  const std::string limited = Dump((dir_ / "valid.xml").string());
  EXPECT_NE(limited.find("Content RootNode=/t Complete=false []\n    Property Name=A DataType=INT [5]\n"
                         "    Node Name=x%2Fy Complete=false []\n"),
            std::string::npos)
      << limited;
}

TEST_P(ConfigExportTest, ScriptNodesLoseRuntimeValuesAndCanBeLocked) {
  auto s = NewStore();
  for (const char16_t* name : {u"ScriptBackup", u"LockDate", u"LockUser", u"Markers", u"Redirect"})
    s->SetConfigValue(u"/vanto/Scripts/s1", name, Text(u"x"));
  s->SetConfigValue(u"/vanto/Scripts/s1", u"Script", Text(u"print 1"));
  s->SetConfigValue(u"/vanto/Scripts/s2", u"Script", Text(u"print 2"));
  s->SetConfigValue(u"/vanto/Scripts/s2", u"Secured", Variant::FromBoolean(true));
  ASSERT_TRUE(s->Export(u"/vanto/Scripts", File("s.xml"), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr,
                        nullptr, kxPDT_PlainText, true, "secret", false, {}, kxEFV_V1_5));
  const std::string dump = Dump((dir_ / "s.xml").string());
  for (const char* gone : {"ScriptBackup", "LockDate", "LockUser", "Markers", "Redirect", "print 1"})
    EXPECT_EQ(dump.find(gone), std::string::npos) << gone << "\n" << dump;
  EXPECT_NE(dump.find("Property Name=Script DataType=STRING ["), std::string::npos) << dump;
  EXPECT_NE(dump.find("Property Name=Secured DataType=BOOLEAN [True]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("print 2"), std::string::npos) << dump;  // secured already: as it is
  // The tree keeps its own values.
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/s1", u"Script"), u"print 1");
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/s1", u"Redirect"), u"x");
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/s1", u"Secured"), u"");
}

struct RoundTrip {
  const char* name;
  TkxExportFormatVersion version;
  TCharEncodeType encoding;
};

TEST_P(ConfigExportTest, ExportImportExportGivesTheSameTree) {
  const RoundTrip trips[] = {
      {"1.5 UTF-8", kxEFV_V1_5, kxCE_UTF8},
      {"1.5 UTF-16", kxEFV_V1_5, kxCE_UTF16},
      {"1.3 UTF-8", kxEFV_V1_3, kxCE_UTF8},
      {"1.2 UTF-8", kxEFV_V1_2, kxCE_UTF8},
      {"1.2 UTF-16", kxEFV_V1_2, kxCE_UTF16},
  };
  auto s = NewStore();
  s->BackupChanges = false;
  const AnsiString bin = TkxBase64::StrToBase64("\x01\x02 binary", false);
  for (const auto& t : trips) {
    SCOPED_TRACE(t.name);
    s->SetConfigValue(u"/r", u"N\u00E4me \u0441", Text(u"\u00FC \u20AC\r\nline"));
    s->SetConfigValue(u"/r", u"When", Variant::FromDate(EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)));
    s->SetConfigValue(u"/r", u"Bin", Text(ToUtf16(bin)), TDataTypeStr("BINARY"));
    s->SetConfigValue(u"/r", u"Flag", Variant::FromBoolean(true));
    s->SetConfigValue(u"/r/Gr\u00FC\u00DFe%2FA", u"I", Int(-3));
    s->SetConfigValue(u"/r/empty/leaf", u"F", Variant::FromDouble(1.5));

    const std::string tag = std::to_string(t.version) + "_" + std::to_string(t.encoding);
    ASSERT_TRUE(PlainExport(*s, u"/r", File("a" + tag + ".zip"), t.version, t.encoding));
    const std::string a = (dir_ / ("a" + tag + ".xml")).string();
    EXPECT_EQ(kx::platform::XmlLintComplaint(ReadFile(a)), "");
    if (t.encoding == kxCE_UTF16) { EXPECT_EQ(ReadFile(a).substr(0, 2), "\xFF\xFE"); }
    ASSERT_TRUE(s->DeleteConfigTree(u"/r"));
    ASSERT_TRUE(PlainImport(*s, ToUtf16(a))) << ToUtf8(s->Message.Get());
    EXPECT_EQ(Value(*s, u"/r", u"Bin"), ToUtf16(bin));
    EXPECT_EQ(Value(*s, u"/r", u"N\u00E4me \u0441"), u"\u00FC \u20AC\r\nline");
    ASSERT_TRUE(PlainExport(*s, u"/r", File("b" + tag + ".xml"), t.version, t.encoding));
    EXPECT_EQ(Dump(a), Dump((dir_ / ("b" + tag + ".xml")).string()));
    ASSERT_TRUE(s->DeleteConfigTree(u"/r"));
  }
}

// The backup files that DeleteConfigTree has written (those of an earlier
// run too).
std::vector<fs::path> Backups() {
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(ToUtf8(TkxVanto::GetBackupPath())))
    if (e.path().filename().string().starts_with("z9backup_")) backups.push_back(e.path());
  return backups;
}

void RemoveBackups() {
  for (const fs::path& b : Backups()) fs::remove(b);
}

TEST_P(ConfigExportTest, BackupOfADeletionRestoresTheSubtree) {
  RemoveBackups();
  auto s = NewStore();
  s->SetConfigValue(u"/k/a", u"v", Int(1));
  s->SetConfigValue(u"/k/a/b", u"w", Text(u"x"));
  const auto before = Rows(s->GetParentTreeId(u"/k/a", false, false));
  ASSERT_TRUE(s->DeleteConfigTree(u"/k/a")) << ToUtf8(s->Message.Get());
  EXPECT_FALSE(s->NodeExists(u"/k/a", false));
  const std::vector<fs::path> backups = Backups();
  ASSERT_EQ(backups.size(), 1u);
  ASSERT_TRUE(PlainImport(*s, ToUtf16(backups[0].string()))) << ToUtf8(s->Message.Get());
  EXPECT_EQ(Rows(s->GetParentTreeId(u"/k/a", false, false)), before);
  EXPECT_EQ(Value(*s, u"/k/a/b", u"w"), u"x");
  fs::remove(backups[0]);
}

// Every file that Export writes imports back exactly, whatever its binaries'
// sizes and however well they compress, the backup that a delete writes
// through it first among them (UTF-8, format 1.5): a binary is compressed
// only while the file's compressed values stay within what its import may
// inflate (100 times the file's size in its encoding, at least 16 MiB);
// beyond, it is the one Base64 line of its bytes. A file within that is
// written as it always was. Each row goes one way: through the backup of a
// delete, or through Export in its encoding.
TEST_P(ConfigExportTest, EveryExportImportsBack) {
  constexpr size_t MiB = size_t{1} << 20;
  struct Setting {
    const char16_t* name;
    const char* type;
    UnicodeString text;  // a binary's as the store keeps it: one Base64 line
  };
  using Settings = std::vector<Setting>;
  auto binary = [](const std::string& Bytes) {
    return Setting{u"Bin", "BINARY", ToUtf16(TkxBase64::StrToBase64(Bytes, false))};
  };
  auto zeros = [&](size_t Size) { return binary(std::string(Size, '\0')); };
  // A white bitmap of 3480 x 1999 pixels, 24 bits each: 20,880,000 bytes.
  auto image = [&] {
    std::string b = "BM" + std::string(52, '\0') + std::string(20880000 - 54, '\xFF');
    const uint32_t fields[] = {20880000, 0, 54, 40, 3480, 1999};
    for (size_t i = 0; i < std::size(fields); ++i)
      for (int k = 0; k < 4; ++k) b[2 + 4 * i + k] = static_cast<char>(fields[i] >> (8 * k));
    return binary(b);
  };
  auto noise = [&] {
    std::mt19937 random(11);
    std::string n(10000000, '\0');
    for (char& c : n) c = static_cast<char>(random());
    return binary(n);
  };
  const UnicodeString longText(200000, u'x');
  // Each row's settings are made when it runs: the large ones are never
  // held together.
  const struct {
    const char* what;
    std::function<Settings()> settings;
    bool backup;  // else a plain export
    TCharEncodeType encoding;
    bool compressed;  // the binary in the file written
  } rows[] = {
      {"15 MiB of zeros", [&] { return Settings{zeros(15 * MiB)}; }, true, kxCE_UTF8, true},
      {"24 MiB of zeros", [&] { return Settings{zeros(24 * MiB)}; }, true, kxCE_UTF8, false},
      {"64 MiB of zeros", [&] { return Settings{zeros(64 * MiB)}; }, true, kxCE_UTF8, false},
      {"a white 24-bit image", [&] { return Settings{image()}; }, false, kxCE_UTF8, false},
      {"10 MB of random bytes", [&] { return Settings{noise()}; }, false, kxCE_UTF8, true},
      {"text settings beside 24 MiB of zeros",
       [&] {
         return Settings{{u"A", "UCS2STR", longText}, {u"Count", "INT", u"7"}, zeros(24 * MiB),
                         {u"Note", "UCS2STR", u"after the binary"}};
       },
       true, kxCE_UTF8, false},
      // Twice the bytes for the text written before: room for the binary.
      {"the same in UTF-16", [&] { return Settings{{u"A", "UCS2STR", longText}, zeros(24 * MiB)}; }, false,
       kxCE_UTF16, true},
  };
  RemoveBackups();
  auto s = NewStore();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Settings settings = row.settings();
    for (const Setting& v : settings)
      ASSERT_TRUE(s->SetConfigValue(u"/back/n", v.name, Text(v.text), TDataTypeStr(v.type)))
          << ToUtf8(s->Message.Get());
    UnicodeString file = File("back.xml");
    if (row.backup) {
      s->BackupChanges = true;
      ASSERT_TRUE(s->DeleteConfigTree(u"/back")) << ToUtf8(s->Message.Get());
      const std::vector<fs::path> backups = Backups();
      ASSERT_EQ(backups.size(), 1u);
      file = ToUtf16(backups[0].string());
    } else {
      ASSERT_TRUE(PlainExport(*s, u"/back", file, kxEFV_V1_5, row.encoding)) << ToUtf8(s->Message.Get());
      s->BackupChanges = false;
      ASSERT_TRUE(s->DeleteConfigTree(u"/back"));
    }
    const std::string written = ReadFile(ToUtf8(file));
    const std::string compressed = row.encoding == kxCE_UTF16 ? ToUtf16Bytes("Compressed") : "Compressed";
    EXPECT_EQ(written.find(compressed) != std::string::npos, row.compressed);
    if (row.compressed && row.encoding == kxCE_UTF8) {
      // As Export always wrote it.
      const std::string bytes = TkxBase64::Base64ToStr(ToUtf8(settings.back().text));
      EXPECT_NE(written.find("Compressed=\"true\">" +
                             TkxBase64::StrToBase64(TkxStrings::CompressString(bytes), false) + "</Property>"),
                std::string::npos);
    }
    ASSERT_TRUE(PlainImport(*s, file)) << ToUtf8(s->Message.Get());
    for (const Setting& v : settings) EXPECT_TRUE(Value(*s, u"/back/n", v.name) == v.text) << ToUtf8(v.name);
    if (row.backup) fs::remove(ToUtf8(file));
    s->BackupChanges = false;
    ASSERT_TRUE(s->DeleteConfigTree(u"/back"));
  }
}

// Each export into a package file judges its binaries with what the file
// holds already: three contents of 10 MiB of zeros each, together beyond
// 16 MiB, import back. So does a file whose compressed binary (18 MiB of
// zeros after 200 KB of text) stood within its budget until an append wrote
// the file again smaller: in UTF-8 after UTF-16, or without the CRs of its
// text's line ends, which reading the file drops.
TEST_P(ConfigExportTest, PackagesAppendedToImportBack) {
  const UnicodeString zeros = ToUtf16(TkxBase64::StrToBase64(std::string(10 << 20, '\0'), false));
  auto s = NewStore();
  s->BackupChanges = false;
  const UnicodeString file = File("appended.xml");
  for (const char16_t* key : {u"/app/one", u"/app/two", u"/app/three"}) {
    ASSERT_TRUE(s->SetConfigValue(key, u"Bin", Text(zeros), TDataTypeStr("BINARY")));
    ASSERT_TRUE(PackageExport(*s, key, file, u"", false)) << ToUtf8(s->Message.Get());
  }
  ASSERT_TRUE(s->DeleteConfigTree(u"/app"));
  ASSERT_TRUE(PlainImport(*s, file)) << ToUtf8(s->Message.Get());
  for (const char16_t* key : {u"/app/one", u"/app/two", u"/app/three"})
    EXPECT_TRUE(Value(*s, key, u"Bin") == zeros) << ToUtf8(key);

  const UnicodeString zeros18 = ToUtf16(TkxBase64::StrToBase64(std::string(18 << 20, '\0'), false));
  UnicodeString lines;
  for (int i = 0; i < 100000; ++i) lines += u"\r\n";
  const struct {
    const char* what;
    UnicodeString text;
    TCharEncodeType first;  // the encoding of the file's first export; UTF-8 after
  } shrinking[] = {{"UTF-8 after UTF-16", UnicodeString(100000, u'x'), kxCE_UTF16}, {"line ends", lines, kxCE_UTF8}};
  for (const auto& c : shrinking) {
    SCOPED_TRACE(c.what);
    fs::remove(ToUtf8(file));
    ASSERT_TRUE(s->SetConfigValue(u"/shrink/one", u"A", Text(c.text)));
    ASSERT_TRUE(s->SetConfigValue(u"/shrink/one", u"Bin", Text(zeros18), TDataTypeStr("BINARY")));
    ASSERT_TRUE(s->SetConfigValue(u"/shrink/two", u"I", Int(1)));
    ASSERT_TRUE(s->Export(u"/shrink/one", file, true, true, u"Pack", u"1", {}, false, c.first, nullptr, nullptr,
                          kxPDT_MarkDown, false, {}, false, {}, kxEFV_V1_5));
    const std::string compressed = c.first == kxCE_UTF16 ? ToUtf16Bytes("Compressed") : "Compressed";
    ASSERT_NE(ReadFile(ToUtf8(file)).find(compressed), std::string::npos);
    ASSERT_TRUE(PackageExport(*s, u"/shrink/two", file, u"", false)) << ToUtf8(s->Message.Get());
    ASSERT_TRUE(s->DeleteConfigTree(u"/shrink"));
    ASSERT_TRUE(PlainImport(*s, file)) << ToUtf8(s->Message.Get());
    EXPECT_TRUE(Value(*s, u"/shrink/one", u"Bin") == zeros18);
    EXPECT_TRUE(Value(*s, u"/shrink/one", u"A") == c.text);
    EXPECT_EQ(Value(*s, u"/shrink/two", u"I"), u"1");
    ASSERT_TRUE(s->DeleteConfigTree(u"/shrink"));
  }
}

// Texts with CR LF line ends come back exactly from every file the store
// writes, however their line ends fall on the blocks in which the import
// reads the file: through Export in UTF-16 and UTF-8, a package whose last
// append was UTF-16, and the backup of a delete. Long texts (about 100,000
// characters) and ordinary ones (300 to 2,000), with characters beyond
// ASCII and beyond the BMP.
TEST_P(ConfigExportTest, TextsWithLineEndsImportBackExactly) {
  std::mt19937 random(74);
  const std::u16string letters[] = {u"a", u"b", u"c", u"d", u"e", u" ", u"\u00E4", u"\u20AC", u"\U0001F600"};
  auto text = [&](size_t Size) {
    UnicodeString t;
    while (t.size() < Size) {
      for (size_t n = random() % 40; n > 0; --n) t += letters[random() % std::size(letters)];
      t += u"\r\n";
    }
    return t;
  };
  struct Setting {
    UnicodeString key, name, text;
  };
  std::vector<Setting> settings;
  for (int i = 0; i < 20; ++i)
    settings.push_back({i % 2 ? u"/lines/a" : u"/lines/b", u"Long" + IntToStr(i), text(100000)});
  for (int i = 0; i < 200; ++i)
    settings.push_back({i % 2 ? u"/lines/a/n" : u"/lines/b/n", u"Short" + IntToStr(i), text(300 + random() % 1700)});

  auto s = NewStore();
  RemoveBackups();
  const UnicodeString file = File("lines.xml");
  const struct {
    const char* what;
    std::function<UnicodeString()> write;  // the file to import
  } rows[] = {
      {"Export in UTF-16",
       [&] { return PlainExport(*s, u"/lines", file, kxEFV_V1_5, kxCE_UTF16) ? file : UnicodeString(); }},
      {"Export in UTF-8", [&] { return PlainExport(*s, u"/lines", file) ? file : UnicodeString(); }},
      {"a package appended to in UTF-16",
       [&] {
         fs::remove(ToUtf8(file));
         const bool written =
             s->Export(u"/lines/a", file, true, true, u"Pack", u"1", {}, false, kxCE_UTF8, nullptr, nullptr,
                       kxPDT_MarkDown, false, {}, false, {}, kxEFV_V1_5) &&
             s->Export(u"/lines/b", file, true, true, u"Pack", u"1", {}, false, kxCE_UTF16, nullptr, nullptr,
                       kxPDT_MarkDown, false, {}, false, {}, kxEFV_V1_5);
         return written ? file : UnicodeString();
       }},
      {"the backup of a delete",
       [&] {
         s->BackupChanges = true;
         const bool deleted = s->DeleteConfigTree(u"/lines");
         s->BackupChanges = false;
         const std::vector<fs::path> backups = Backups();
         return deleted && backups.size() == 1 ? ToUtf16(backups[0].string()) : UnicodeString();
       }},
  };
  s->BackupChanges = false;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const Setting& v : settings) ASSERT_TRUE(s->SetConfigValue(v.key, v.name, Text(v.text)));
    const UnicodeString written = row.write();
    ASSERT_FALSE(written.empty()) << ToUtf8(s->Message.Get());
    ASSERT_TRUE(s->DeleteConfigTree(u"/lines") || !s->NodeExists(u"/lines", false));
    ASSERT_TRUE(PlainImport(*s, written)) << ToUtf8(s->Message.Get());
    std::vector<std::string> changed;
    for (const Setting& v : settings)
      if (Value(*s, v.key, v.name) != v.text) changed.push_back(ToUtf8(v.key + u" " + v.name));
    EXPECT_TRUE(changed.empty()) << changed.size() << " of " << settings.size() << " texts changed, "
                                 << (changed.empty() ? "" : changed.front());
    fs::remove(ToUtf8(written));
    ASSERT_TRUE(s->DeleteConfigTree(u"/lines"));
  }
}

TEST_P(ConfigExportTest, PackagesGrowAndAreDescribed) {
  auto s = NewStore();
  s->SetConfigValue(u"/p/one", u"\u00C4", Text(u"\u00FC"));
  s->SetConfigValue(u"/p/two", u"B", Int(2));
  const UnicodeString file = File("pkg.xml");
  ASSERT_TRUE(PackageExport(*s, u"/p/one", file, u"5.1", true, kxEFV_V1_2));
  const std::string first = ReadFile(ToUtf8(file));
  // A second export in another version goes in as the file's own version.
  ASSERT_TRUE(PackageExport(*s, u"/p/two", file, u"9.9", false, kxEFV_V1_5));
  const std::string dump = Dump(ToUtf8(file));
  EXPECT_EQ(dump,
            "z9Document FormatVersion=1.2 Type=Package PackageName=Pack PackageVersion=1.2.3 ReleaseRequired=5.1 []\n"
            "  Info Contains=MarkDown [about\nit]\n"
            "  Content RootNode=/p/one [" "]\n"
            "    Property Name=\xC3\x83\xE2\x80\x9E DataType=UCS2STR [\xC3\x83\xC2\xBC]\n"
            "  Content RootNode=/p/two []\n"
            "    Property Name=B DataType=INT [2]\n");
  EXPECT_EQ(kx::platform::XmlLintComplaint(ReadFile(ToUtf8(file))), "");

  // md5sum of the UTF-8 concatenation gives the hash.
  const std::string attrs = RunPeer({"python3", "-c",
                                 "import sys, xml.etree.ElementTree as ET\n"
                                 "r = ET.parse(sys.argv[1]).getroot()\n"
                                 "sys.stdout.write(r.get('PackageName') + r.get('PackageVersion') + "
                                 "r.get('PackageId') + r.get('PackageDate') + '|' + r.get('Hash'))\n",
                                 ToUtf8(file)});
  const std::string hashed = attrs.substr(0, attrs.find('|'));
  EXPECT_EQ(attrs.substr(attrs.find('|') + 1), AsciiUpper(RunPeer({"md5sum"}, hashed).substr(0, 32)));

  s->Message = u"left";
  const Tz9PackageInformation details = s->GetPackageDetails(file, true);
  EXPECT_EQ(s->Message.Get(), u"");
  EXPECT_TRUE(details.IsPackage);
  EXPECT_EQ(details.FormatVersion, kxEFV_V1_2);
  EXPECT_EQ(details.Description, u"about\r\nit");
  ASSERT_EQ(details.NodeList.size(), 2u);
  EXPECT_EQ(details.NodeList[0].NodeName, u"p/one/");
  EXPECT_EQ(details.NodeList[0].Properties, std::vector<UnicodeString>{u"\u00C4"});
  EXPECT_TRUE(details.NodeList[1].RootNode);
  const Tz9PackageInformation info = s->GetPackageInformation(file);
  EXPECT_EQ(s->Message.Get(), u"");  // the hash matched
  EXPECT_EQ(info.FileName, file);
  EXPECT_TRUE(info.NodeList.empty());

  bool isPackage = false;
  UnicodeString infoText, type, name, version, id;
  TkxPackageNodes nodes;
  EXPECT_TRUE(s->GetPackageDetails(file, isPackage, infoText, type, name, version, id, nodes));
  EXPECT_EQ(type, u"MarkDown");
  EXPECT_EQ(version, u"1.2.3.0");
  EXPECT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(s->GetPackageDetails(File("missing.xml"), isPackage, infoText, type, name, version, id, nodes));
  EXPECT_FALSE(isPackage);
  EXPECT_TRUE(nodes.empty());

  // A failed save leaves the package as it was.
  kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Sync, 1, ENOSPC);
  EXPECT_FALSE(PackageExport(*s, u"/p/two", file, u"", false));
  kx::platform::ClearFileFaultsForTesting();
  EXPECT_EQ(Dump(ToUtf8(file)), dump);
  // Overwrite: a new file.
  ASSERT_TRUE(PackageExport(*s, u"/p/two", file, u"", true));
  EXPECT_NE(ReadFile(ToUtf8(file)), first);
  EXPECT_EQ(s->GetPackageDetails(file, false).NodeList.size(), 1u);

  // Not an export file: left alone.
  const UnicodeString foreign = File("foreign.xml");
  std::ofstream(ToUtf8(foreign)) << "<other/>";
  EXPECT_FALSE(PackageExport(*s, u"/p/two", foreign, u"", false));
  EXPECT_EQ(s->Message.Get(), u"Unknown XML filetype!");
  EXPECT_EQ(ReadFile(ToUtf8(foreign)), "<other/>");
  (void)s->GetPackageInformation(foreign);
  EXPECT_EQ(s->Message.Get(), u"Unknown XML filetype!");
}

// An export that replaces a file (a plain export, a package with
// OverwritePackage) and fails on the way, or is killed, leaves the old file.
TEST_P(ConfigExportTest, AFailedOrKilledExportLeavesTheOldFile) {
  auto s = NewStore();
  s->SetConfigValue(u"/old", u"A", Int(1));
  s->SetConfigValue(u"/new/sub", u"B", Int(2));
  const UnicodeString file = File("kept.xml");
  using kx::platform::FileCall;
  const struct {
    const char* name;
    FileCall call;
    int error;
  } faults[] = {
      {"write", FileCall::Write, ENOSPC},
      {"sync", FileCall::Sync, EIO},
      {"rename", FileCall::Rename, ENOSPC},
  };
  for (bool asPackage : {false, true}) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(f.name) + (asPackage ? " package" : " plain"));
      ASSERT_TRUE(PlainExport(*s, u"/old", file));
      const std::string old = ReadFile(ToUtf8(file));
      kx::platform::InjectFileFaultForTesting(f.call, 1, f.error);
      EXPECT_FALSE(asPackage ? PackageExport(*s, u"/new", file, u"", true) : PlainExport(*s, u"/new", file));
      kx::platform::ClearFileFaultsForTesting();
      EXPECT_NE(s->Message.Get(), u"");
      EXPECT_EQ(ReadFile(ToUtf8(file)), old);
    }
  }

  // Killed while it writes: the old file stands, complete.
  ASSERT_TRUE(PlainExport(*s, u"/old", file));
  const std::string old = ReadFile(ToUtf8(file));
  EXPECT_EXIT(
      {
        auto child = NewStore();
        child->Export(u"/new", file, true, false, {}, {}, {}, false, kxCE_UTF8,
                      [](const std::u16string& Node) {
                        if (Node == u"/new/sub") ::kill(::getpid(), SIGKILL);
                      },
                      nullptr, kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(ReadFile(ToUtf8(file)), old);

  // A folder in the file's place is not replaced.
  fs::create_directories(dir_ / "folder.xml");
  EXPECT_FALSE(PlainExport(*s, u"/new", File("folder.xml")));
  EXPECT_EQ(s->Message.Get(), u"file " + File("folder.xml") + u" is in use");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.xml"));
}

TEST_P(ConfigExportTest, ImportRules) {
  auto s = NewStore();
  s->SetConfigValue(u"/src", u"Old", Int(1));
  s->SetConfigValue(u"/src", u"New", Int(2));
  s->SetConfigValue(u"/src", u"Description", Text(u"helps"));
  s->SetConfigValue(u"/vanto/Scripts/x", u"Redirect", Text(u"r"));
  s->SetConfigValue(u"/vanto/Scripts/x", u"Script", Text(u"s"));
  ASSERT_TRUE(PlainExport(*s, u"/src", File("plain.xml")));
  ASSERT_TRUE(PackageExport(*s, u"/vanto/Scripts", File("pkg.xml"), u"", true));

  s->BackupChanges = false;
  s->DeleteConfigTree(u"/vanto/Scripts");
  s->SetConfigValue(u"/dst", u"Old", Int(10));
  s->SetConfigValue(u"/vanto/Scripts/x", u"IncludeA", Text(u"i"));
  s->TrackChanges = false;
  s->Username = u"someone";

  // Plain export below RootKey; values there are kept without Overwrite.
  std::vector<std::string> calls;
  UnicodeString info;
  auto record = [&](const std::u16string& Text) { calls.push_back(ToUtf8(Text)); };
  ASSERT_TRUE(s->Import(u"/dst", File("plain.xml"), info, record, false, false, false, false, false))
      << ToUtf8(s->Message.Get());
  EXPECT_EQ(calls, (std::vector<std::string>{"/dst/Description", "/dst/New"}));
  EXPECT_EQ(Value(*s, u"/dst", u"Old"), u"10");
  EXPECT_EQ(Value(*s, u"/dst", u"New"), u"2");
  EXPECT_EQ(Value(*s, u"/vanto/Classes/Help/Context/Customer", u"/dst/"), u"helps");
  EXPECT_TRUE(s->TrackChanges == false && s->Username == u"someone");
  // With Overwrite every value; nodes only to the call-back.
  calls.clear();
  ASSERT_TRUE(s->Import(u"/dst", File("plain.xml"), info, record, true, false, true, false, false));
  EXPECT_EQ(calls, (std::vector<std::string>{"/dst"}));
  EXPECT_EQ(Value(*s, u"/dst", u"Old"), u"1");

  // A package goes to its own place, even with RootKey; books it.
  ASSERT_TRUE(s->Import(u"/dst", File("pkg.xml"), info, nullptr, false, true, false, false, false))
      << ToUtf8(s->Message.Get());
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/x", u"Script"), u"s");
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/x", u"Redirect"), u"");
  EXPECT_EQ(Value(*s, u"/vanto/Scripts/x", u"IncludeA"), u"");  // "Include..." cleared for a package
  EXPECT_FALSE(s->NodeExists(u"/dst/x", false));
  const UnicodeString books = u"/vanto/Classes/Packages/Details/Pack/1.2.3.0";
  EXPECT_EQ(Value(*s, books, u"PackageName"), u"Pack");
  EXPECT_EQ(Value(*s, books, u"PackageVersion"), u"1.2.3.0");
  EXPECT_EQ(Value(*s, books, u"RootNode"), u"/vanto/Scripts");
  EXPECT_EQ(ToUtf8(Value(*s, books, u"PackageId")).size(), 32u);
  EXPECT_EQ(Client("SELECT DATATYPE FROM " + ToUtf8(table_) + " WHERE KEYNAME = 'ImportDate'"), "DATE\n");
  EXPECT_EQ(TkxBase64::Base64ToStr(ToUtf8(Value(*s, books, u"PackageData"))), ReadFile(ToUtf8(File("pkg.xml"))));
  EXPECT_EQ(Value(*s, u"/vanto/Classes/Packages/Summary", u"Pack"), u"1.2.3.0");

  // A missing file: false, Message as it was.
  s->Message = u"kept";
  EXPECT_FALSE(PlainImport(*s, File("missing.xml")));
  EXPECT_EQ(s->Message.Get(), u"kept");
}

// A sub-tree is read in a few statements, unless a node in it is one that
// keys would not reach as itself; then it is read node by node. Both ways
// give the same bytes and the same call-backs, whatever the order the rows
// were stored in. Here an empty-named node inside an excluded sub-tree,
// which adds nothing to the file, sends the second export node by node.
TEST_P(ConfigExportTest, ExportsTheSameBytesWhicheverWayTheTreeIsRead) {
  auto s = NewStore();
  const AnsiString bin = TkxBase64::StrToBase64("\x01\x02 binary", false);
  // Names stored out of their order, in both cases, ids in no order.
  for (const char16_t* node : {u"/t/z", u"/t/Y", u"/t/x", u"/t/x%2Fy", u"/t/B/deep/er", u"/t/a"}) {
    s->SetConfigValue(node, u"b", Int(2));
    s->SetConfigValue(node, u"A", Text(u"one\ntwo"));
    s->SetConfigValue(node, u"c", Variant::FromDate(EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)));
  }
  s->SetConfigValue(u"/t/Y", u"Bin", Text(ToUtf16(bin)), TDataTypeStr("BINARY"));
  s->SetConfigValue(u"/t/Y", u"Skip", Int(1));
  s->SetConfigValue(u"/t/ex/below", u"V", Int(1));
  s->SetConfigValue(u"/vanto/Scripts/s1", u"Script", Text(u"print 1"));
  s->SetConfigValue(u"/vanto/Scripts/s1", u"LockUser", Text(u"x"));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Exclusions", u"/T/EX/", Text(u""));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Exclusions", u"/t/Y/Skip", Text(u""));
  s->SetConfigValue(u"/vanto/Classes/Behaviour/Export/Defaults", u"/T/Z/B", Int(9));
  TStringList valid;
  valid.Add(u"a");
  const struct {
    const char* name;
    UnicodeString key;
    TkxExportFormatVersion version;
    TCharEncodeType encoding;
    const TStringList* valid;
    bool changeInfos;
  } cases[] = {
      {"1.5", u"/t", kxEFV_V1_5, kxCE_UTF8, nullptr, true},
      {"1.2 UTF-16", u"/t", kxEFV_V1_2, kxCE_UTF16, nullptr, false},
      {"1.3 valid names", u"/t", kxEFV_V1_3, kxCE_UTF8, &valid, false},
      {"scripts", u"/vanto/Scripts", kxEFV_V1_5, kxCE_UTF8, nullptr, false},
      {"deep start", u"/t/B", kxEFV_V1_5, kxCE_UTF8, nullptr, false},
  };
  auto exportAll = [&](const std::string& Way, std::vector<std::string>& Visited) {
    for (const auto& c : cases) {
      auto store = NewStore();
      ASSERT_TRUE(store->Export(c.key, File(Way + c.name + ".xml"), true, false, {}, {}, {}, false, c.encoding,
                                [&](const std::u16string& Node) { Visited.push_back(ToUtf8(Node)); }, c.valid,
                                kxPDT_PlainText, true, "pw", c.changeInfos, {}, c.version))
          << ToUtf8(store->Message.Get());
      // Node by node lists every node's sub-nodes, which puts them in the
      // key-id cache; the statements of the few-queries way do not.
      TIdType id;
      if (c.key == u"/t") { EXPECT_EQ(store->GetCacheKeyId(u"t/z/", id, false), Way == "node-by-node") << c.name; }
    }
  };
  std::vector<std::string> fewQueries, nodeByNode;
  exportAll("few-queries", fewQueries);
  const TIdType ex = s->GetParentTreeId(u"/t/ex", false, false);
  db::Command(*peer_, u"INSERT INTO " + table_ + u" (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES "
                                                 u"('NONAME', :P, '', 'TREE', '')")
      .SetParam(u"P", Text(ToUtf16(ex.View())))
      .Execute();
  exportAll("node-by-node", nodeByNode);
  EXPECT_EQ(fewQueries, nodeByNode);
  EXPECT_GT(fewQueries.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string few = ReadFile(ToUtf8(File(std::string("few-queries") + c.name + ".xml")));
    EXPECT_EQ(few, ReadFile(ToUtf8(File(std::string("node-by-node") + c.name + ".xml"))));
    EXPECT_GT(few.size(), 300u);
  }
}

// A table made without the unique index of names can hold a node's value
// twice: the copies come in the order of their ids, whatever the order the
// rows were stored in or the database reads them, in a sub-tree read in few
// statements as in one read node by node (here for a node without a name).
TEST_P(ConfigExportTest, ValuesOfOneNameComeInTheOrderOfTheirIds) {
  auto s = NewStore();
  s->SetConfigValue(u"/d/e", u"a", Int(0));
  db::Command(*peer_, std::string(GetParam().Name) == "MariaDB" ? u"DROP INDEX " + table_ + u"_NAME ON " + table_
                                                                 : u"DROP INDEX " + table_ + u"_NAME")
      .Execute();
  auto insert = [&](const UnicodeString& Parent, const UnicodeString& Row) {
    db::Command(*peer_, u"INSERT INTO " + table_ + u" (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES (" + Row +
                            u")")
        .SetParam(u"P", Text(Parent))
        .Execute();
  };
  const UnicodeString e = ToUtf16(s->GetParentTreeId(u"/d/e", false, false).View());
  insert(e, u"'ZZ', :P, 'v', 'INT', '2'");
  insert(e, u"'AA', :P, 'v', 'INT', '1'");
  for (const char* way : {"few statements", "node by node"}) {
    SCOPED_TRACE(way);
    if (std::string(way) == "node by node")
      insert(ToUtf16(s->GetParentTreeId(u"/d", false, false).View()), u"'NONAME', :P, '', 'TREE', ''");
    ASSERT_TRUE(PlainExport(*s, u"/d", File("d.xml"))) << ToUtf8(s->Message.Get());
    const std::string dump = Dump(ToUtf8(File("d.xml")));
    EXPECT_NE(dump.find("Property Name=v DataType=INT [1]\n      Property Name=v DataType=INT [2]\n"),
              std::string::npos)
        << dump;
  }
}

// What an import wrote before it failed stays written (committed: another
// connection reads it), and the store is free for others at once.
TEST_P(ConfigExportTest, AFailedImportKeepsWhatItWrote) {
  const struct {
    const char* what;
    std::string fourth;  // the fourth value's name
    bool throwAtFifth;   // else the database refuses the fourth's name
  } cases[] = {{"a call-back fails", "v4", true}, {"the database refuses a value", std::string(300, 'n'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.throwAtFifth && IsSqlite()) continue;  // SQLite takes names of any length
    const std::string file = ToUtf8(File("five.xml"));
    std::ofstream(file) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/f\">"
                           "<Property Name=\"v1\" DataType=\"INT\">1</Property>"
                           "<Property Name=\"v2\" DataType=\"INT\">2</Property>"
                           "<Node Name=\"sub\"><Property Name=\"v3\" DataType=\"INT\">3</Property>"
                           "<Property Name=\"" + c.fourth + "\" DataType=\"INT\">4</Property>"
                           "<Property Name=\"v5\" DataType=\"INT\">5</Property></Node>"
                           "</Content></z9Document>";
    auto s = NewStore();
    s->BackupChanges = false;
    s->DeleteConfigTree(u"/f");
    UnicodeString info;
    auto callBack = [&](const std::u16string& Item) {
      if (c.throwAtFifth && Item == u"/f/sub/v5") throw Exception(u"stopped");
    };
    EXPECT_FALSE(s->Import({}, ToUtf16(file), info, callBack, false, false, false, false, false));
    if (c.throwAtFifth) { EXPECT_EQ(s->Message.Get(), u"stopped"); }
    EXPECT_EQ(Count(u"KEYNAME IN ('v1', 'v2', 'v3')"), 3);
    EXPECT_EQ(Count(u"KEYNAME = 'v5'"), 0);
    db::Command(*peer_, u"INSERT INTO " + table_ + u" (ID, PARENTID, KEYNAME, DATATYPE) VALUES ('OTHER', '', "
                                                   u"'other', 'TREE')")
        .Execute();
    db::Command(*peer_, u"DELETE FROM " + table_ + u" WHERE ID = 'OTHER'").Execute();
    EXPECT_TRUE(s->SetConfigValue(u"/f", u"after", Int(6)));
  }
}

// Names of one node that the database takes for the same (case, on SQLite)
// meet as they do one by one: the first value stays, a second
// node of that name is the first. What a call-back writes meanwhile counts.
TEST_P(ConfigExportTest, ImportedNamesMeetAsTheDatabaseComparesThem) {
  auto s = NewStore();
  const std::string file = ToUtf8(File("names.xml"));
  std::ofstream(file) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/imp\"><Node Name=\"n\">"
                         "<Property Name=\"v\" DataType=\"INT\">1</Property>"
                         "<Property Name=\"V\" DataType=\"INT\">2</Property>"
                         "<Property Name=\"w\" DataType=\"INT\">1</Property>"
                         "<Node Name=\"s\"><Property Name=\"a\" DataType=\"INT\">3</Property>"
                         "<Property Name=\"A\" DataType=\"INT\">5</Property></Node>"
                         "<Node Name=\"S\"><Property Name=\"b\" DataType=\"INT\">4</Property></Node>"
                         "</Node></Content></z9Document>";
  UnicodeString info;
  auto callBack = [&](const std::u16string& Node) {
    if (Node == u"/imp/n") s->SetConfigValue(u"/imp/n", u"w", Int(7));
  };
  ASSERT_TRUE(s->Import({}, ToUtf16(file), info, callBack, false, false, true, false, false))
      << ToUtf8(s->Message.Get());
  auto rows = [&](const UnicodeString& Key) {
    std::vector<std::string> r = Rows(s->GetParentTreeId(Key, false, false));
    std::sort(r.begin(), r.end());
    return r;
  };
  const bool caseBlind = GetParam().ServerKey == nullptr;
  if (caseBlind) {
    EXPECT_EQ(rows(u"/imp/n"), (std::vector<std::string>{"s|TREE|", "v|INT|1", "w|INT|7"}));
    EXPECT_EQ(rows(u"/imp/n/s"), (std::vector<std::string>{"a|INT|3", "b|INT|4"}));
  } else {
    EXPECT_EQ(rows(u"/imp/n"), (std::vector<std::string>{"S|TREE|", "V|INT|2", "s|TREE|", "v|INT|1", "w|INT|7"}));
    EXPECT_EQ(rows(u"/imp/n/s"), (std::vector<std::string>{"A|INT|5", "a|INT|3"}));
    EXPECT_EQ(rows(u"/imp/n/S"), (std::vector<std::string>{"b|INT|4"}));
  }
}

// An import killed midway leaves whole rows only, no orphans, and can be
// run again.
TEST_P(ConfigExportTest, AKilledImportLeavesATableToImportAgain) {
  auto s = NewStore();
  for (int n = 0; n < 50; ++n) s->SetConfigValue(u"/k/n" + ToUtf16(std::to_string(n)), u"v", Int(n));
  ASSERT_TRUE(PlainExport(*s, u"/k", File("k.xml")));
  s->BackupChanges = false;
  ASSERT_TRUE(s->DeleteConfigTree(u"/k"));
  const int32_t before = Count();
  EXPECT_EXIT(
      {
        auto child = NewStore();
        UnicodeString info;
        child->Import({}, File("k.xml"), info,
                      [](const std::u16string& Item) {
                        if (Item == u"/k/n40/v") ::kill(::getpid(), SIGKILL);
                      },
                      false, false, false, false, false);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  auto again = NewStore();
  EXPECT_EQ(Orphans(), 0);
  EXPECT_EQ(Duplicates(), 0);
  ASSERT_TRUE(PlainImport(*again, File("k.xml"))) << ToUtf8(again->Message.Get());
  EXPECT_EQ(Count(), before + 101);
  EXPECT_EQ(Value(*again, u"/k/n49", u"v"), u"49");
}

TEST_P(ConfigExportTest, ChangeUsersTravelAndKeepTheirContent) {
  auto s = NewStore();
  s->TrackChanges = true;
  s->Username = u"alice";
  s->SetConfigValue(u"/u", u"Mine", Int(1));
  s->Username.clear();
  s->SetConfigValue(u"/u", u"Theirs", Int(2));
  ASSERT_TRUE(s->Export(u"/u", File("u.xml"), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                        kxPDT_PlainText, false, {}, true, {}, kxEFV_V1_5));
  const std::string dump = Dump(ToUtf8(File("u.xml")));
  EXPECT_NE(dump.find("Property Name=Mine DataType=INT User=alice Date="), std::string::npos) << dump;
  EXPECT_NE(dump.find("Property Name=Theirs DataType=INT [2]"), std::string::npos) << dump;

  // The file's user and date are written along, whatever the store's settings.
  s->TrackChanges = false;
  s->Username = u"bob";
  ASSERT_TRUE(PlainImport(*s, File("u.xml"), true, u"/copy"));
  EXPECT_EQ(Client("SELECT CHANGEUSER FROM " + ToUtf8(table_) + " WHERE KEYNAME = 'Mine' AND KEYVALUE = '1' "
                   "AND CHANGEDATE IS NOT NULL ORDER BY CHANGEUSER"),
            "alice\nalice\n");

  // Overwrite with KeepUserContent: what a user changed stays.
  s->Username = u"carol";
  s->TrackChanges = true;
  s->SetConfigValue(u"/u", u"Mine", Int(10));
  s->TrackChanges = false;
  s->SetConfigValue(u"/u", u"Theirs", Int(20));
  s->DeleteConfigValue(u"/u", u"Theirs", false);
  s->SetConfigValue(u"/u", u"Theirs", Int(20));
  UnicodeString info;
  ASSERT_TRUE(s->Import({}, File("u.xml"), info, nullptr, true, false, false, true, false));
  EXPECT_EQ(Value(*s, u"/u", u"Mine"), u"10");
  EXPECT_EQ(Value(*s, u"/u", u"Theirs"), u"2");
}

// Builds a zip with Python's zipfile: pairs of member name and source file
// ("" for a folder entry).
void MakeZip(const std::string& Zip, const std::vector<std::pair<std::string, std::string>>& Members) {
  std::vector<std::string> argv = {"python3", "-c",
                                   "import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                   "a = sys.argv[2:]\n"
                                   "for n, f in zip(a[::2], a[1::2]):\n"
                                   "    z.writestr(n, open(f, 'rb').read() if f else b'')\n"
                                   "z.close()\n",
                                   Zip};
  for (const auto& [name, file] : Members) {
    argv.push_back(name);
    argv.push_back(file);
  }
  RunPeer(argv);
}

// How deep a file nests is the sender's choice: one whose keys reach deeper
// than 256 levels is refused before anything of its content is written; one
// at the limit goes in whole.
TEST_P(ConfigExportTest, DeepFiles) {
  auto s = NewStore();
  s->BackupChanges = false;
  // "/deep" and Levels - 1 nested nodes, a value on each.
  auto write = [&](size_t Levels) {
    std::string xml = "<z9Document FormatVersion=\"1.5\" Type=\"Default\"><Content RootNode=\"/deep\">";
    for (size_t i = 1; i < Levels; ++i) xml += "<Node Name=\"n\"><Property Name=\"v\" DataType=\"INT\">1</Property>";
    for (size_t i = 1; i < Levels; ++i) xml += "</Node>";
    xml += "</Content></z9Document>";
    std::ofstream(ToUtf8(File("deep.xml")), std::ios::binary | std::ios::trunc) << xml;
    return File("deep.xml");
  };
  UnicodeString deepest = u"/deep";
  for (int i = 1; i < 256; ++i) deepest += u"/n";
  ASSERT_TRUE(PlainImport(*s, write(256))) << ToUtf8(s->Message.Get());
  EXPECT_EQ(Value(*s, deepest, u"v"), u"1");
  ASSERT_TRUE(s->DeleteConfigTree(u"/deep"));

  for (size_t levels : {257, 100000}) {
    SCOPED_TRACE(levels);
    const UnicodeString file = write(levels);
    EXPECT_FALSE(PlainImport(*s, file));
    EXPECT_EQ(s->Message.Get(), u"export file nested deeper than 256 levels");
    EXPECT_FALSE(s->NodeExists(u"/deep", false));
    s->GetPackageDetails(file, true);
    EXPECT_EQ(s->Message.Get(), u"export file nested deeper than 256 levels");
  }
}

TEST_P(ConfigExportTest, ZipArchives) {
  auto s = NewStore();
  s->SetConfigValue(u"/z1", u"A", Int(1));
  s->SetConfigValue(u"/z2", u"B", Int(2));
  ASSERT_TRUE(PlainExport(*s, u"/z1", File("one.xml")));
  ASSERT_TRUE(PackageExport(*s, u"/z2", File("two.xml"), u"", true));
  ASSERT_TRUE(s->Export(u"/z2", File("newer.xml"), true, true, u"Newer", u"2", {}, true, kxCE_UTF8, nullptr,
                        nullptr, kxPDT_MarkDown, false, {}, false, u"99.0", kxEFV_V1_5));
  s->BackupChanges = false;
  s->DeleteConfigTree(u"/z1");
  s->DeleteConfigTree(u"/z2");
  const std::string one = ToUtf8(File("one.xml")), two = ToUtf8(File("two.xml")),
                    newer = ToUtf8(File("newer.xml"));
  const TkxVersion product{5, 0, 0, 0};
  TkxVanto::SetProductTkxVersionForTesting(&product);

  // Two files and a folder entry, in archive order.
  const std::string good = (dir_ / "good.ZIP").string();
  MakeZip(good, {{"folder/", ""}, {"folder/one.xml", one}, {"two.xml", two}});
  ASSERT_TRUE(PlainImport(*s, ToUtf16(good))) << ToUtf8(s->Message.Get());
  EXPECT_EQ(Value(*s, u"/z1", u"A"), u"1");
  EXPECT_EQ(Value(*s, u"/z2", u"B"), u"2");
  EXPECT_EQ(ImportFolders(), 0);

  // The second file needs a newer release: the first stays imported.
  s->DeleteConfigTree(u"/z1");
  const std::string partial = (dir_ / "partial.zip").string();
  MakeZip(partial, {{"one.xml", one}, {"newer.xml", newer}});
  EXPECT_FALSE(PlainImport(*s, ToUtf16(partial)));
  EXPECT_EQ(s->Message.Get(), u"importing this package requires release 99.0.0.0 or higher!");
  EXPECT_EQ(Client("SELECT KEYVALUE FROM " + ToUtf8(table_) + " WHERE KEYNAME = 'A'"), "1\n");
  EXPECT_EQ(ImportFolders(), 0);
  UnicodeString info;
  EXPECT_TRUE(s->Import({}, ToUtf16(partial), info, nullptr, false, false, false, false, true));
  const TkxVersion development{0, 0, 0, 0};
  TkxVanto::SetProductTkxVersionForTesting(&development);
  EXPECT_TRUE(PlainImport(*s, ToUtf16(partial))) << ToUtf8(s->Message.Get());

  // Hostile names refuse the whole archive before anything is written.
  s->DeleteConfigTree(u"/z1");
  for (const char* hostile : {"../x.xml", "/abs.xml", "C:\\x.xml", "a/../../x.xml", "a\\..\\x.xml"}) {
    const std::string zip = (dir_ / "hostile.zip").string();
    fs::remove(zip);
    MakeZip(zip, {{"one.xml", one}, {hostile, one}});
    EXPECT_FALSE(PlainImport(*s, ToUtf16(zip))) << hostile;
    EXPECT_NE(s->Message.Get().find(ToUtf16(hostile)), UnicodeString::npos) << ToUtf8(s->Message.Get());
    EXPECT_FALSE(s->NodeExists(u"/z1", false)) << hostile;
    EXPECT_EQ(ImportFolders(), 0);
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.xml"));
  EXPECT_FALSE(fs::exists(dir_ / "x.xml"));

  // A member whose name another takes as its folder, or the reverse, is
  // refused by the archive and its name, not by the unpacked copy's folder.
  const std::string clash = (dir_ / "clash.zip").string();
  const struct {
    const char* first;
    const char* second;
    const char16_t* why;
  } clashes[] = {{"a", "a/b.xml", u"its folder \"a\" cannot be made"}, {"a/b.xml", "a", u"File exists"}};
  for (const auto& c : clashes) {
    SCOPED_TRACE(c.second);
    fs::remove(clash);
    MakeZip(clash, {{c.first, one}, {c.second, one}});
    EXPECT_FALSE(PlainImport(*s, ToUtf16(clash)));
    EXPECT_EQ(s->Message.Get(),
              u"cannot unpack \"" + ToUtf16(c.second) + u"\" from " + ToUtf16(clash) + u" (" + c.why + u")");
    EXPECT_FALSE(s->NodeExists(u"/z1", false));
    EXPECT_EQ(ImportFolders(), 0);
  }
}

// Builds a zip with Python's zipfile from pairs of member name and a Python
// expression for its bytes.
void MakeZipOf(const std::string& Zip, const std::vector<std::pair<std::string, std::string>>& Members) {
  std::string script = "import os, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, bytes] : Members) script += "z.writestr('" + name + "', " + bytes + ")\n";
  RunPeer({"python3", "-c", script + "z.close()\n", Zip});
}

// What does not depend on the engine runs on SQLite alone.
class ConfigImportLimitsTest : public ConfigExportTest {};

// An archive whose members inflate beyond what it may unpack to stops there,
// with a text saying so and naming the count of KX_INFLATE_LIMIT that lets
// it through (what its members declare, or more than the limit met when
// they say less than they hold), and leaves nothing behind. The fixed limit
// stays whatever the setting, and its text names none.
TEST_P(ConfigImportLimitsTest, UnpackingStopsAtItsLimits) {
  auto s = NewStore();
  kx::testing::ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  const std::string bomb = (dir_ / "bomb.zip").string();
  // 40 MB of zeros in about 40 KB: more than 100 times the archive.
  MakeZipOf(bomb, {{"a.xml", "b'<z9Document FormatVersion=\"1.5\"/>'"}, {"zeros.xml", "bytes(40 << 20)"}});
  EXPECT_LT(fs::file_size(bomb), 100u << 10);
  EXPECT_FALSE(PlainImport(*s, ToUtf16(bomb)));
  EXPECT_EQ(s->Message.Get(), u"unpacking " + ToUtf16(bomb) +
                                  u" stopped: its members hold more than 100 times the archive's size; to let it "
                                  u"through if you trust it, set KX_INFLATE_LIMIT to 41943073 (what its members "
                                  u"declare in all)");
  EXPECT_EQ(ImportFolders(), 0);
  // A byte short of that count; then the count itself, which unpacks it
  // (its second member is no export file).
  setting.Set("41943072");
  EXPECT_FALSE(PlainImport(*s, ToUtf16(bomb)));
  EXPECT_EQ(s->Message.Get(), u"unpacking " + ToUtf16(bomb) +
                                  u" stopped: its members hold more than 41943072 bytes; to let it through if you "
                                  u"trust it, set KX_INFLATE_LIMIT to 41943073 (what its members declare in all)");
  setting.Set("41943073");
  EXPECT_FALSE(PlainImport(*s, ToUtf16(bomb)));
  EXPECT_FALSE(s->Message.Get().starts_with(u"unpacking ")) << ToUtf8(s->Message.Get());
  EXPECT_EQ(ImportFolders(), 0);
  setting.Set(nullptr);

  // Members that say they hold less than they do.
  const std::string liar = (dir_ / "liar.zip").string();
  MakeZipOf(liar, {{"zeros.xml", "bytes(40 << 20)"}});
  RunPeer({"python3", "-c",
           "import struct, sys\n"
           "d = bytearray(open(sys.argv[1], 'rb').read())\n"
           "struct.pack_into('<I', d, d.find(b'PK\\x03\\x04') + 22, 1000)\n"
           "struct.pack_into('<I', d, d.find(b'PK\\x01\\x02') + 24, 1000)\n"
           "open(sys.argv[1], 'wb').write(d)\n",
           liar});
  EXPECT_FALSE(PlainImport(*s, ToUtf16(liar)));
  EXPECT_EQ(s->Message.Get(), u"unpacking " + ToUtf16(liar) +
                                  u" stopped: its members hold more than 100 times the archive's size; to let it "
                                  u"through if you trust it, set KX_INFLATE_LIMIT to more than 16777216");
  EXPECT_EQ(ImportFolders(), 0);
  setting.Set("50000000");
  EXPECT_FALSE(PlainImport(*s, ToUtf16(liar)));
  EXPECT_FALSE(s->Message.Get().starts_with(u"unpacking ")) << ToUtf8(s->Message.Get());
  EXPECT_EQ(ImportFolders(), 0);
  setting.Set(nullptr);

  // Members that do not compress, together beyond the limit (1 GiB; here
  // set to 1 MiB).
  kxConfigSeams::Seams seams;
  seams.UnpackLimit = 1 << 20;
  kxConfigSeams::SetSeamsForTesting(seams);
  const std::string large = (dir_ / "large.zip").string();
  MakeZipOf(large, {{"one.bin", "os.urandom(600 << 10)"}, {"two.bin", "os.urandom(600 << 10)"}});
  for (const char* trusted : {static_cast<const char*>(nullptr), "1000000000000"}) {
    setting.Set(trusted);
    EXPECT_FALSE(PlainImport(*s, ToUtf16(large)));
    EXPECT_EQ(s->Message.Get(),
              u"unpacking " + ToUtf16(large) + u" stopped: its members hold more than 1048576 bytes");
    EXPECT_EQ(ImportFolders(), 0);
  }
  // The setting at that limit exactly (here 20 MiB, above the archive's
  // own rule): a larger count lets no more through, so none is named.
  seams.UnpackLimit = 20 << 20;
  kxConfigSeams::SetSeamsForTesting(seams);
  setting.Set("20971520");
  EXPECT_FALSE(PlainImport(*s, ToUtf16(liar)));
  EXPECT_EQ(s->Message.Get(), u"unpacking " + ToUtf16(liar) + u" stopped: its members hold more than 20971520 bytes");
  EXPECT_EQ(ImportFolders(), 0);
  setting.Set(nullptr);
  kxConfigSeams::SetSeamsForTesting({});
}

// A text that XML cannot carry (a lone surrogate, which the store keeps)
// fails the export whole, and so the backup of a delete, which then deletes
// nothing; the text names the key and the value, or the node.
TEST_P(ConfigImportLimitsTest, AnExportNamesWhatXmlCannotCarry) {
  auto s = NewStore();
  ASSERT_TRUE(s->SetConfigValue(u"/lone/sub", u"Name", Text(u"a\xDD5C b")));
  const UnicodeString value = u"the value \"/lone/sub/Name\": character U+DD5C is not allowed in XML";
  EXPECT_FALSE(PlainExport(*s, u"/lone", File("lone.xml")));
  EXPECT_EQ(s->Message.Get(), u"cannot export " + value);
  EXPECT_FALSE(s->DeleteConfigTree(u"/lone"));
  EXPECT_EQ(s->Message.Get(), u"backup failed (cannot export " + value + u")!");
  EXPECT_TRUE(s->NodeExists(u"/lone/sub", false));

  ASSERT_TRUE(s->SetConfigValue(u"/lone2/n\xDD5C", u"v", Int(1)));
  EXPECT_FALSE(PlainExport(*s, u"/lone2", File("lone2.xml")));
  EXPECT_EQ(s->Message.Get(), u"cannot export the node \"/lone2/n\xDD5C\": character U+DD5C is not allowed in XML");
  // So does an export that starts at that node.
  EXPECT_FALSE(PlainExport(*s, u"/lone2/n\xDD5C", File("lone2.xml")));
  EXPECT_EQ(s->Message.Get(), u"cannot export the node \"/lone2/n\xDD5C\": character U+DD5C is not allowed in XML");
}

// Whatever a call-back or the memory throws, an operation of the store
// answers in its failure form; with RaiseExceptions the caller gets an
// Exception with that text.
TEST_P(ConfigExportTest, EveryErrorComesInTheFailureForm) {
  auto s = NewStore();
  s->SetConfigValue(u"/f", u"A", Int(1));
  ASSERT_TRUE(PlainExport(*s, u"/f", File("f.xml")));
  const struct {
    const char* what;
    std::function<void()> raise;
    std::u16string text;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, u"Out of memory"},
      {"a standard error", [] { throw std::runtime_error("call-back failed"); }, u"call-back failed"},
      {"anything", [] { throw 7; }, u"unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto callBack = [&](const std::u16string&) { c.raise(); };
    UnicodeString info;
    bool answer = true;
    EXPECT_NO_THROW(answer = s->Import({}, File("f.xml"), info, callBack, true, false, false, false, false));
    EXPECT_FALSE(answer);
    EXPECT_EQ(s->Message.Get(), c.text);
    EXPECT_NO_THROW(answer = s->Export(u"/f", File("g.xml"), true, false, {}, {}, {}, false, kxCE_UTF8, callBack,
                                       nullptr, kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5));
    EXPECT_FALSE(answer);
    EXPECT_EQ(s->Message.Get(), c.text);
    s->RaiseExceptions = true;
    try {
      s->Import({}, File("f.xml"), info, callBack, true, false, false, false, false);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.text);
    } catch (...) {
      ADD_FAILURE() << "not an Exception";
    }
    s->RaiseExceptions = false;
  }
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs this.
#if !defined(__SANITIZE_ADDRESS__)
// A compressed binary value of 256 MiB zeros (350 KB in the file) passes
// what the file's values may inflate to (100 times its size): the import is
// refused before it inflates anything, in little memory. A value within
// that (16 MiB) but larger than the memory left fails with "Out of memory"
// instead of ending the process (followed by the rows it could not keep
// when the database ran out first and rolled its transaction back).
TEST_P(ConfigImportLimitsTest, ImportOfAValueBeyondTheMemoryFails) {
  auto s = NewStore();
  const struct {
    const char* name;
    uint64_t size;  // of the value
    uint64_t headroom;
    std::u16string (*answer)(const UnicodeString& File, uint64_t FileSize);
  } cases[] = {
      {"large.xml", uint64_t{256} << 20, uint64_t{64} << 20,
       [](const UnicodeString& File, uint64_t FileSize) {
         return u"export file " + File + u" refused: the compressed value \"/large/v\" declares 268435456 bytes, "
                u"more than the " + ToUtf16(std::to_string(FileSize * 100)) +
                u" bytes that its compressed values may declare in all; to let it through if you trust it, set "
                u"KX_INFLATE_LIMIT to 268435456 (what its compressed values declare in all)";
       }},
      {"within.xml", uint64_t{16} << 20, uint64_t{8} << 20,
       [](const UnicodeString&, uint64_t) { return std::u16string(u"Out of memory"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UnicodeString file = File(c.name);
    RunPeer({"python3", "-c",
             "import base64, struct, sys, zlib\n"
             "n = int(sys.argv[2])\n"
             // Compressed a mebibyte at a time: the value is never whole in
             // Python's memory either.
             "z = zlib.compressobj(9)\n"
             "parts = [z.compress(struct.pack('<I', n))]\n"
             "zeros = bytes(1 << 20)\n"
             "parts += [z.compress(zeros) for _ in range(n >> 20)]\n"
             "packed = base64.b64encode(b''.join(parts) + z.flush()).decode()\n"
             "open(sys.argv[1], 'w').write('<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/large\">'\n"
             "  '<Property Name=\"v\" DataType=\"BINARY\" Compressed=\"true\">' + packed + '</Property>'\n"
             "  '</Content></z9Document>')\n",
             ToUtf8(file), std::to_string(c.size)});
    const std::u16string want = c.answer(file, fs::file_size(ToUtf8(file)));
    auto importWithLittleMemory = [&] {
      kx::testing::LimitAddressSpace(c.headroom);
      UnicodeString info;
      const bool imported = s->Import({}, file, info, nullptr, true, false, false, false, false);
      std::fprintf(stderr, "answer %d: %s\n", imported, ToUtf8(s->Message.Get()).c_str());
      const std::u16string text = s->Message.Get();
      const bool named = text == want || (want == u"Out of memory" && text.starts_with(want + u"; the last "));
      std::_Exit(!imported && named ? 0 : 1);
    };
    EXPECT_EXIT(importWithLittleMemory(), ::testing::ExitedWithCode(0), "");
  }
}
#endif

// Files in any encoding the readers take are described, import and are
// appended to as the same file in UTF-8: multi-byte code pages (Shift_JIS as
// Windows writes it, code page 932, with Windows paths), a stateful one, and
// UCS-4 without a byte-order mark in both orders. The append writes the file
// in UTF-8 and keeps every text. What is read does not depend on the engine.
class ConfigFileEncodingsTest : public ConfigExportTest {};

TEST_P(ConfigFileEncodingsTest, FilesInOtherEncodingsReadAsTheirUtf8Form) {
  const struct {
    const char* declared;  // nullptr: no declaration
    const char* iconv;     // the encoding iconv writes
    std::u16string name, text;  // a value's name and text in the encoding's script
  } encodings[] = {
      {"Shift_JIS", "CP932", u"\u8868", u"C:\\Temp\\\u8868~\u65E5\r\n\uFF71"},
      {"GBK", "GBK", u"\u4E2D", u"C:\\Temp\\\u4E2D\u6587\r\nx"},
      {"Big5", "BIG5", u"\u6E2C", u"\u6E2C\u8A66\r\n"},
      {"EUC-KR", "EUC-KR", u"\uD55C", u"\uD55C\uAE00"},
      {"ISO-2022-JP", "ISO-2022-JP", u"\u65E5", u"C:\\Temp\\\u65E5\u3042~"},
      {nullptr, "UCS-4LE", u"\u00E4", u"\U0001F600\r\n\u00E4"},
      {"UCS-4", "UCS-4BE", u"\u00E4", u"\U0001F600\r\n\u00E4"},
  };
  auto s = NewStore();
  s->BackupChanges = false;
  const UnicodeString utf8 = File("utf8.xml");
  const UnicodeString file = File("encoded.xml");
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.iconv);
    const UnicodeString node = u"/enc/one/" + e.name;
    ASSERT_TRUE(s->SetConfigValue(u"/enc/one", e.name, Text(e.text)));
    ASSERT_TRUE(s->SetConfigValue(node, u"B", Int(2)));
    ASSERT_TRUE(s->SetConfigValue(u"/enc/two", u"C", Text(e.text)));
    ASSERT_TRUE(PackageExport(*s, u"/enc/one", utf8, u"", true)) << ToUtf8(s->Message.Get());
    std::string xml = ReadFile(ToUtf8(utf8));
    const std::string declared = "encoding=\"UTF-8\"";
    ASSERT_NE(xml.find(declared), std::string::npos);
    if (e.declared != nullptr)
      xml.replace(xml.find(declared), declared.size(), "encoding=\"" + std::string(e.declared) + "\"");
    else
      xml.erase(0, xml.find("<z9Document"));  // "<" first tells UCS-4
    std::ofstream(ToUtf8(file), std::ios::binary | std::ios::trunc) << IconvFromUtf8(xml, e.iconv);

    const Tz9PackageInformation want = s->GetPackageDetails(utf8, true);
    const Tz9PackageInformation got = s->GetPackageDetails(file, true);
    EXPECT_TRUE(got.IsPackage);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Description, want.Description);
    EXPECT_EQ(got.NodeList.size(), want.NodeList.size());
    for (size_t i = 0; i < std::min(got.NodeList.size(), want.NodeList.size()); ++i) {
      EXPECT_EQ(got.NodeList[i].NodeName, want.NodeList[i].NodeName);
      EXPECT_EQ(got.NodeList[i].Properties, want.NodeList[i].Properties);
    }

    ASSERT_TRUE(s->DeleteConfigTree(u"/enc/one"));
    EXPECT_TRUE(PlainImport(*s, file)) << ToUtf8(s->Message.Get());
    EXPECT_EQ(Value(*s, u"/enc/one", e.name), e.text);
    EXPECT_EQ(Value(*s, node, u"B"), u"2");

    // Appended to, the file is written again in UTF-8.
    EXPECT_TRUE(PackageExport(*s, u"/enc/two", file, u"", false)) << ToUtf8(s->Message.Get());
    ASSERT_TRUE(s->DeleteConfigTree(u"/enc"));
    EXPECT_TRUE(PlainImport(*s, file)) << ToUtf8(s->Message.Get());
    EXPECT_EQ(Value(*s, u"/enc/one", e.name), e.text);
    EXPECT_EQ(Value(*s, node, u"B"), u"2");
    EXPECT_EQ(Value(*s, u"/enc/two", u"C"), e.text);
    s->DeleteConfigTree(u"/enc");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigExportTest, ::testing::ValuesIn(kEngines),
                         [](const auto& Info) { return std::string(Info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Engines, ConfigImportLimitsTest, ::testing::Values(kEngines[0]),
                         [](const auto& Info) { return std::string(Info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Engines, ConfigFileEncodingsTest, ::testing::Values(kEngines[0]),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
