// Imports of the configuration store under pressure: large values and large
// files in a process whose memory runs short, and failures that end the
// transaction of the rows written last. On SQLite, PostgreSQL and MariaDB
// where a case says.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "environment/kxVanto_Paths.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "system/kxBase64.h"
#include "system/kxFiles_Zip.h"
#include "text/kxStrings_PlaceHolders.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/ConfigStoreFixture.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnvironment.h"

struct TkxConfigManagerTestAccess {
  static kx::platform::db::Connection& ConnectionOf(TkxConfigManager& Store) { return *Store.ADOConnection; }
};

namespace {

using namespace kx::testing;
namespace fs = std::filesystem;

// Files of a test in the test's temporary folder, removed after it.
class ConfigImportTest : public ConfigStoreFixture {
 protected:
  void TearDown() override {
    for (const std::string& f : files_) fs::remove(f);
    ConfigStoreFixture::TearDown();
  }
  std::string File(const std::string& Name) {
    files_.push_back((fs::path(std::getenv("TMPDIR")) / Name).string());
    return files_.back();
  }

  std::vector<std::string> files_;
};

using ConfigImportSqliteTest = ConfigImportTest;

// A failure that ends the transaction of the rows written last (the engine
// rolls it back, the commit at the end fails, the connection is lost) loses
// those rows; the answer says so after the failure's own text, with their
// count.
TEST_P(ConfigImportTest, AFailureThatEndsTheLastBatchSaysItsRowsWereNotKept) {
  const std::string engine = GetParam().Name;
  const std::string file = File("five.xml");
  std::ofstream(file) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/f\">"
                         "<Property Name=\"v1\" DataType=\"INT\">1</Property>"
                         "<Property Name=\"v2\" DataType=\"INT\">2</Property>"
                         "<Node Name=\"sub\"><Property Name=\"v3\" DataType=\"INT\">3</Property>"
                         "<Property Name=\"v4\" DataType=\"INT\">4</Property>"
                         "<Property Name=\"v5\" DataType=\"INT\">5</Property></Node>"
                         "</Content></z9Document>";
  auto run = [&](const UnicodeString& Sql) { db::Command(*peer_, Sql).Execute(); };
  // Rows named v3 make the commit fail: a deferred constraint that the
  // engine checks at the commit.
  auto failingCommit = [&](TkxConfigManager& Store) {
    if (IsSqlite()) {
      run(u"CREATE TABLE " + table_ + u"_p (ID varchar(32) PRIMARY KEY)");
      run(u"CREATE TABLE " + table_ + u"_c (P varchar(32) REFERENCES " + table_ +
          u"_p (ID) DEFERRABLE INITIALLY DEFERRED)");
      run(u"CREATE TRIGGER " + table_ + u"_v3 AFTER INSERT ON " + table_ +
          u" WHEN NEW.KEYNAME = 'v3' BEGIN INSERT INTO " + table_ + u"_c VALUES ('none'); END");
      db::Command(TkxConfigManagerTestAccess::ConnectionOf(Store), u"PRAGMA foreign_keys = ON").Execute();
    } else {
      run(u"CREATE OR REPLACE FUNCTION " + table_ + u"_refuse() RETURNS trigger AS $$ BEGIN "
          u"RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
      run(u"CREATE CONSTRAINT TRIGGER " + table_ + u"_v3 AFTER INSERT ON " + table_ +
          u" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.KEYNAME = 'v3') EXECUTE FUNCTION " + table_ +
          u"_refuse()");
    }
  };
  const struct {
    const char* what;
    std::vector<std::string> engines;
    std::function<void(TkxConfigManager&)> prepare;
    const char* stopAt;  // the call-back raises "stopped" here
    const char* killAt;  // the call-back ends the store's connection here
    const char* failure;  // the start of Message
  } cases[] = {
      {"the engine rolls the transaction back", {"SQLite"},
       [&](TkxConfigManager&) {
         run(u"CREATE TRIGGER " + table_ + u"_v4 AFTER INSERT ON " + table_ +
             u" WHEN NEW.KEYNAME = 'v4' BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
       },
       nullptr, nullptr, "the statement failed (refused)"},
      {"the last commit fails", {"SQLite", "PostgreSQL"}, failingCommit, nullptr, nullptr, ""},
      {"a failure, then the commit fails", {"SQLite", "PostgreSQL"}, failingCommit, "/f/sub/v5", nullptr,
       "stopped"},
      {"the connection is lost", {"PostgreSQL", "MariaDB"}, [](TkxConfigManager&) {}, nullptr, "/f/sub/v4", ""},
  };
  for (const auto& c : cases) {
    if (std::find(c.engines.begin(), c.engines.end(), engine) == c.engines.end()) continue;
    SCOPED_TRACE(c.what);
    run(u"DROP TABLE IF EXISTS " + table_);
    CreateConfigTable(*peer_, table_, TST_V2);
    auto s = NewStore();
    c.prepare(*s);
    std::string backend;
    if (c.killAt != nullptr) {
      db::DataSet q(TkxConfigManagerTestAccess::ConnectionOf(*s),
                    engine == "MariaDB" ? u"SELECT CONNECTION_ID()" : u"SELECT pg_backend_pid()");
      q.Open();
      backend = ToUtf8(q.Fields(0).AsString());
    }
    auto callBack = [&](const std::u16string& Item) {
      if (c.stopAt != nullptr && Item == ToUtf16(c.stopAt)) throw Exception(u"stopped");
      if (c.killAt != nullptr && Item == ToUtf16(c.killAt))
        run(ToUtf16(engine == "MariaDB" ? "KILL CONNECTION " + backend : "SELECT pg_terminate_backend(" + backend + ")"));
    };
    UnicodeString info;
    EXPECT_FALSE(s->Import({}, ToUtf16(file), info, callBack, false, false, false, false, false));
    const std::string message = ToUtf8(s->Message.Get());
    EXPECT_TRUE(message.starts_with(c.failure)) << message;
    EXPECT_NE(message.find("; the last "), std::string::npos) << message;
    EXPECT_NE(message.find(" rows written were not kept"), std::string::npos) << message;
    EXPECT_EQ(Count(u"KEYNAME IN ('v1', 'v2', 'v3', 'v4', 'v5')"), 0);
    s.reset();
    if (IsSqlite()) {
      run(u"DROP TABLE IF EXISTS " + table_ + u"_c");
      run(u"DROP TABLE IF EXISTS " + table_ + u"_p");
    } else if (engine == "PostgreSQL") {
      run(u"DROP FUNCTION IF EXISTS " + table_ + u"_refuse() CASCADE");
    }
  }
}

// The compressed values of a file may declare together at most 100 times
// its size, or 16 MiB when that is more: a file beyond it is refused before
// anything of it is written, with a text that names the file and the value.
// Exports of real binaries (random bytes; 10 MB that compress well) import
// as before.
TEST_P(ConfigImportSqliteTest, CompressedValuesBeyondTheFilesLimitWriteNothing) {
  constexpr size_t MiB = size_t{1} << 20;
  const auto packed = [](size_t Size) {
    return TkxBase64::StrToBase64(TkxStrings::CompressString(std::string(Size, '\0')), false);
  };
  auto s = NewStore();
  // 17 MiB in all, the last 8 MiB in a second content.
  const std::string beyond = File("beyond.xml");
  std::ofstream(beyond) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/q1\">"
                           "<Property Name=\"i\" DataType=\"INT\">1</Property>"
                           "<Property Name=\"a\" DataType=\"BINARY\" Compressed=\"true\">"
                        << packed(9 * MiB)
                        << "</Property></Content><Content RootNode=\"/q2\"><Node Name=\"n\">"
                           "<Property Name=\"b\" DataType=\"BINARY\" Compressed=\"true\">"
                        << packed(8 * MiB) << "</Property></Node></Content></z9Document>";
  UnicodeString info;
  EXPECT_FALSE(s->Import({}, ToUtf16(beyond), info, nullptr, true, false, false, false, false));
  EXPECT_EQ(ToUtf8(s->Message.Get()), "export file " + beyond +
                                         " refused: the compressed value \"/q2/n/b\" declares 8388608 bytes, more "
                                         "than the 7340032 bytes left of the 16777216 bytes that its compressed "
                                         "values may declare in all; to let it through if you trust it, set "
                                         "KX_INFLATE_LIMIT to 17825792 (what its compressed values declare in all)");
  EXPECT_FALSE(s->NodeExists(u"/q1", false));
  EXPECT_EQ(Count(u"KEYNAME IN ('i', 'a', 'b')"), 0);

  std::mt19937 random(7);
  std::string noise(3 * MiB, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string compressible;
  while (compressible.size() < 10 * MiB) compressible += "row " + std::to_string(compressible.size() % 1000) + ";";
  const std::pair<const char16_t*, UnicodeString> values[] = {
      {u"random", ToUtf16(TkxBase64::StrToBase64(noise, false))},
      {u"compressible", ToUtf16(TkxBase64::StrToBase64(compressible, false))},
  };
  for (const auto& [name, text] : values)
    ASSERT_TRUE(s->SetConfigValue(u"/legit", name, Variant::FromOleStr(text), TDataTypeStr("BINARY")));
  const std::string exported = File("legit.xml");
  ASSERT_TRUE(s->Export(u"/legit", ToUtf16(exported), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                        kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5))
      << ToUtf8(s->Message.Get());
  ASSERT_TRUE(s->DeleteConfigTree(u"/legit"));
  ASSERT_TRUE(s->Import({}, ToUtf16(exported), info, nullptr, true, false, false, false, false))
      << ToUtf8(s->Message.Get());
  for (const auto& [name, text] : values)
    EXPECT_TRUE(VarToStr(s->GetConfigValue(u"/legit", name, Variant::Null(), false)) == text) << ToUtf8(name);
}

// Files that real writers made and the default budget refuses: exports and
// backups zipped by a user, and exports and delete backups of earlier
// builds, which compressed every binary. Each is refused with nothing
// written and a text that names KX_INFLATE_LIMIT and a count; with the
// setting at the count the last refusal names, the file imports and every
// value comes back byte for byte. An archive may need the setting for its
// unpacking and then for its values: the second count lets it through
// whole. CTest clears the setting for every test, so a value left in a
// shell lets none of these through.
TEST_P(ConfigImportSqliteTest, FilesTheUserTrustsImportWithTheSetting) {
  ASSERT_EQ(std::getenv("KX_INFLATE_LIMIT"), nullptr);
  ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  constexpr size_t MiB = size_t{1} << 20;
  struct Value {
    UnicodeString key, name, type, text;  // a binary's text as the store keeps it: one Base64 line
  };
  const auto binary = [](const UnicodeString& Key, const std::string& Bytes) {
    return Value{Key, u"Bin", u"BINARY", ToUtf16(TkxBase64::StrToBase64(Bytes, false))};
  };
  // Every fourth KiB starts with 33 bytes of noise: zlib packs it about 95:1.
  const auto packs95 = [](size_t Size) {
    std::mt19937 random(9);
    std::string bytes(Size, '\0');
    for (size_t at = 0; at < Size; at += 4096)
      for (size_t i = at; i < std::min(at + 33, Size); ++i) bytes[i] = static_cast<char>(random());
    return bytes;
  };
  auto s = NewStore();
  s->BackupChanges = false;
  // The values written to the store and exported as the system exports
  // them (or backed up by a delete); the tree is gone afterwards.
  const auto exported = [&](const std::vector<Value>& Values, const std::string& Xml, bool Backup) {
    for (const Value& v : Values)
      EXPECT_TRUE(s->SetConfigValue(v.key, v.name, Text(v.text), TDataTypeStr(ToUtf8(v.type).c_str())));
    if (Backup) {
      for (const auto& e : fs::directory_iterator(ToUtf8(TkxVanto::GetBackupPath()))) fs::remove(e.path());
      s->BackupChanges = true;
      EXPECT_TRUE(s->DeleteConfigTree(u"/w"));
      s->BackupChanges = false;
      for (const auto& e : fs::directory_iterator(ToUtf8(TkxVanto::GetBackupPath()))) fs::rename(e.path(), Xml);
    } else {
      EXPECT_TRUE(s->Export(u"/w", ToUtf16(Xml), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                            kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5));
      EXPECT_TRUE(s->DeleteConfigTree(u"/w"));
    }
  };
  // A file as the export of earlier builds wrote it: every binary
  // compressed.
  const auto earlier = [](const std::vector<Value>& Values, const std::string& Xml) {
    std::ofstream out(Xml, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<z9Document FormatVersion=\"1.5\" Type=\"Default\">";
    for (const Value& v : Values)
      out << "<Content RootNode=\"" << ToUtf8(v.key) << "\"><Property Name=\"" << ToUtf8(v.name)
          << "\" DataType=\"BINARY\" Compressed=\"true\">"
          << TkxBase64::StrToBase64(TkxStrings::CompressString(TkxBase64::Base64ToStr(ToUtf8(v.text))), false)
          << "</Property></Content>";
    out << "</z9Document>";
  };
  const auto zipped = [&](const std::vector<std::string>& Files, const std::string& Zip) {
    for (const std::string& f : Files) EXPECT_TRUE(TkxFiles::AddFileToZip(f, Zip, ""));
    return Zip;
  };
  using Values = std::vector<Value>;
  // The ways of writing a row's file from its values.
  const auto zippedExport = [&](const std::string& Name, bool Backup) {
    return [&, Name, Backup](const Values& V) {
      exported(V, File(Name + ".xml"), Backup);
      return zipped({File(Name + ".xml")}, File(Name + ".zip"));
    };
  };
  const auto earlierFile = [&](const std::string& Name) {
    return [&, Name](const Values& V) {
      earlier(V, File(Name));
      return File(Name);
    };
  };
  // A binary of Size zero bytes at Key.
  const auto zeros = [&](const char16_t* Key, size_t Size) { return binary(Key, std::string(Size, '\0')); };
  const struct {
    const char* what;
    std::function<Values()> values;  // made when the row runs
    // Writes the file to import from the values, answers its name.
    std::function<std::string(const Values&)> write;
    std::vector<const char*> refusals;  // how each refusal starts, in turn
  } rows[] = {
      {"a zipped export of 16 MiB and a byte of zeros", [&] { return Values{zeros(u"/w/a", 16 * MiB + 1)}; },
       zippedExport("a", false), {"unpacking "}},
      {"a zipped export of a 20 MiB text of one character",
       [&] { return Values{{u"/w/t", u"T", u"STRING", UnicodeString(20 * MiB, u'x')}}; }, zippedExport("t", false),
       {"unpacking "}},
      {"a zipped export of 40 binaries of 1 MiB of zeros",
       [&] {
         Values v;
         for (int i = 0; i < 40; ++i) v.push_back(zeros((u"/w/m/" + ToUtf16(std::to_string(i))).c_str(), MiB));
         return v;
       },
       zippedExport("m", false), {"archive "}},
      {"a zipped backup of a delete, 20 MiB of zeros", [&] { return Values{zeros(u"/w/b", 20 * MiB)}; },
       zippedExport("b", true), {"unpacking "}},
      {"a zipped export of a 20 MiB binary that packs 95:1", [&] { return Values{binary(u"/w/p", packs95(20 * MiB))}; },
       zippedExport("p", false), {"archive "}},
      {"an earlier build's export of 17 MiB of zeros", [&] { return Values{zeros(u"/w/e", 17 * MiB)}; },
       earlierFile("e.xml"), {"export file "}},
      {"an earlier build's backup of a delete, 64 MiB of zeros", [&] { return Values{zeros(u"/w/d", 64 * MiB)}; },
       earlierFile("z9backup_w.xml"), {"export file "}},
      {"an archive beyond its unpacking, then its values",
       [&] { return Values{zeros(u"/w/u", 16 * MiB + 1), zeros(u"/w/v", 24 * MiB)}; },
       [&](const Values& V) {
         exported({V[0]}, File("u.xml"), false);
         earlier({V[1]}, File("v.xml"));
         return zipped({File("u.xml"), File("v.xml")}, File("uv.zip"));
       },
       {"unpacking ", "archive "}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string file = r.write(r.values());
    ASSERT_FALSE(s->NodeExists(u"/w", false));
    const int32_t rows0 = Count();
    size_t refused = 0;
    UnicodeString info;
    while (!s->Import({}, ToUtf16(file), info, nullptr, true, false, false, false, false)) {
      const std::string text = ToUtf8(s->Message.Get());
      EXPECT_EQ(Count(), rows0) << text;
      const std::string way = "; to let it through if you trust it, set KX_INFLATE_LIMIT to ";
      const size_t at = text.find(way);
      const bool named = refused < r.refusals.size() && text.starts_with(r.refusals[refused]) &&
                         at != std::string::npos;
      EXPECT_TRUE(named) << text;
      if (!named) break;
      const std::string count = text.substr(at + way.size(), text.find(' ', at + way.size()) - at - way.size());
      setting.Set(count.c_str());
      ++refused;
    }
    EXPECT_EQ(refused, r.refusals.size());
    auto read = NewStore();
    for (const Value& v : r.values())
      EXPECT_TRUE(VarToStr(read->GetConfigValue(v.key, v.name, Variant::Null(), false)) == v.text)
          << ToUtf8(v.key);
    read.reset();
    setting.Set(nullptr);
    s->DeleteConfigTree(u"/w");
  }
}


// The setting is a byte count of digits alone, read once for each import
// before anything is written: any other value fails the import with a text
// that names it, also for a file that needs no setting; an empty one counts
// as not set. The export never reads it: what it writes with the setting
// at any count imports without it.
TEST_P(ConfigImportSqliteTest, TheSettingIsACountAndWritersNeverReadIt) {
  ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  auto s = NewStore();
  const std::string file = File("small.xml");
  std::ofstream(file) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/small\">"
                         "<Property Name=\"i\" DataType=\"INT\">1</Property></Content></z9Document>";
  const std::string zip = File("small.zip");
  ASSERT_TRUE(TkxFiles::AddFileToZip(file, zip, ""));
  for (const char* value : {"12x", "-1", "18446744073709551616", " 1"}) {
    SCOPED_TRACE(value);
    setting.Set(value);
    for (const std::string& f : {file, zip}) {
      UnicodeString info;
      EXPECT_FALSE(s->Import({}, ToUtf16(f), info, nullptr, true, false, false, false, false));
      EXPECT_EQ(ToUtf8(s->Message.Get()), "KX_INFLATE_LIMIT=\"" + std::string(value) +
                                              "\" is no byte count: give decimal digits only, at most "
                                              "18446744073709551615");
      EXPECT_FALSE(s->NodeExists(u"/small", false));
    }
  }
  setting.Set("");
  UnicodeString info;
  EXPECT_TRUE(s->Import({}, ToUtf16(zip), info, nullptr, true, false, false, false, false))
      << ToUtf8(s->Message.Get());

  // Exported, and backed up by a delete, with the setting far beyond the
  // values: both import without it.
  const UnicodeString zeros = ToUtf16(TkxBase64::StrToBase64(std::string(24 << 20, '\0'), false));
  setting.Set("1000000000000");
  ASSERT_TRUE(s->SetConfigValue(u"/x/big", u"Bin", Text(zeros), TDataTypeStr("BINARY")));
  const std::string exported = File("big.xml");
  ASSERT_TRUE(s->Export(u"/x", ToUtf16(exported), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                        kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5));
  for (const auto& e : fs::directory_iterator(ToUtf8(TkxVanto::GetBackupPath()))) fs::remove(e.path());
  s->BackupChanges = true;
  ASSERT_TRUE(s->DeleteConfigTree(u"/x"));
  s->BackupChanges = false;
  std::vector<std::string> files{exported};
  for (const auto& e : fs::directory_iterator(ToUtf8(TkxVanto::GetBackupPath()))) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  setting.Set(nullptr);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(s->Import({}, ToUtf16(f), info, nullptr, true, false, false, false, false))
        << ToUtf8(s->Message.Get());
    EXPECT_TRUE(VarToStr(s->GetConfigValue(u"/x/big", u"Bin", Variant::Null(), false)) == zeros);
    ASSERT_TRUE(s->DeleteConfigTree(u"/x"));
    fs::remove(f);
  }
}

struct LimitedImport {
  int Signal = 0;  // the signal that ended the child; 0 when it exited
  bool Answer = false;
  std::string Message;
  int64_t PeakMiB = -1;  // what the import added to the child's resident memory at most
};

// Store.Import of File (with Overwrite) in a child whose address space may
// grow by Headroom bytes at most (0: without a limit).
LimitedImport ImportWithLittleMemory(TkxConfigManager& Store, const std::string& File, uint64_t Headroom) {
  const std::string report = InChild([&] {
    if (Headroom != 0) LimitAddressSpace(Headroom);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts afresh
    const int64_t before = StatusKiB("VmRSS:");
    UnicodeString info;
    const bool answer = Store.Import({}, ToUtf16(File), info, nullptr, true, false, false, false, false);
    const int64_t peak = StatusKiB("VmHWM:");
    const int64_t growth = before < 0 || peak < 0 ? -1 : (peak - before) >> 10;
    return (answer ? "1" : "0") + std::to_string(growth) + "|" + ToUtf8(Store.Message.Get());
  });
  LimitedImport r;
  if (report.starts_with("signal ")) {
    r.Signal = std::stoi(report.substr(7));
  } else if (const size_t bar = report.find('|'); bar != std::string::npos) {
    r.Answer = report[0] == '1';
    r.PeakMiB = std::stoll(report.substr(1, bar - 1));
    r.Message = report.substr(bar + 1);
  } else {
    r.Message = report;
  }
  return r;
}

// The sanitizers' allocator reports a full memory instead of raising
// std::bad_alloc: the plain build alone runs these. CTest runs each in a
// process of its own: the heap that earlier tests freed would lend the
// child room beyond its limit.
#if !defined(__SANITIZE_ADDRESS__)
// A large value, whatever the memory left: the import either writes it or
// answers false with the text of a full memory, never ends the process.
// Room for a few times the value is enough to write it. Type is BINARY
// (Text is Base64) or STRING, Text kLargeValue bytes.
constexpr uint64_t kLargeValue = uint64_t{8} << 20;
void ImportsUnderAnyMemoryLimit(TkxConfigManager& Store, const std::string& File, const char* Type,
                                const std::string& Text) {
  std::ofstream(File) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/large\"><Node Name=\"n\">"
                         "<Property Name=\"v\" DataType=\"" << Type << "\">" << Text
                      << "</Property></Node></Content></z9Document>";
  for (uint64_t times = 1; times <= 20; ++times) {
    const LimitedImport r = ImportWithLittleMemory(Store, File, times * kLargeValue);
    EXPECT_EQ(r.Signal, 0) << times << " times the value";
    EXPECT_TRUE(r.Answer || r.Message.starts_with("Out of memory")) << times << " times the value: " << r.Message;
    if (times >= 12) {
      EXPECT_TRUE(r.Answer) << times << " times the value: " << r.Message;
    }
  }
}

// One test per type: CTest runs each in a process of its own.
TEST_P(ConfigImportSqliteTest, ALargeBinaryValueUnderAnyMemoryLimit) {
  auto s = NewStore();
  ImportsUnderAnyMemoryLimit(*s, File("BINARY.xml"), "BINARY",
                             TkxBase64::StrToBase64(std::string(kLargeValue / 4 * 3, '\x5A'), false));
}

TEST_P(ConfigImportSqliteTest, ALargeStringValueUnderAnyMemoryLimit) {
  auto s = NewStore();
  ImportsUnderAnyMemoryLimit(*s, File("STRING.xml"), "STRING", std::string(kLargeValue, 'x'));
}

// Room for a few times a large value is enough to write it: five times
// its size anew, six times over the same value (which is read back to be
// compared). The value is larger than the blocks that the allocator keeps
// for reuse (32 MiB), so each copy of it takes address space of its own
// and counts against the limit.
TEST_P(ConfigImportSqliteTest, ALargeValueFitsInAFewTimesItsSize) {
  constexpr uint64_t kValue = uint64_t{40} << 20;
  auto s = NewStore();
  for (const char* type : {"BINARY", "STRING"}) {
    SCOPED_TRACE(type);
    const std::string file = File(std::string(type) + "-40.xml");
    std::ofstream(file) << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/large\"><Node Name=\"" << type
                        << "\"><Property Name=\"v\" DataType=\"" << type << "\">" << std::string(kValue, 'A')
                        << "</Property></Node></Content></z9Document>";
    for (const uint64_t times : {5, 6}) {
      const LimitedImport r = ImportWithLittleMemory(*s, file, times * kValue);
      EXPECT_EQ(r.Signal, 0) << times << " times the value";
      EXPECT_TRUE(r.Answer) << times << " times the value: " << r.Message;
    }
    EXPECT_EQ(Count(u"KEYNAME = 'v' AND DATATYPE = '" + ToUtf16(type) + u"'"), 1);
  }
}

// A large file (60,000 nodes, 4.6 MB): the import holds what is in
// proportion to the file (its names and texts, not a document model of it)
// and the database's cache; four times the file and 32 MiB are enough.
TEST_P(ConfigImportSqliteTest, ALargeFileInLittleMemory) {
  const std::string file = File("large.xml");
  {
    std::ofstream out(file);
    out << "<z9Document FormatVersion=\"1.5\"><Content RootNode=\"/tree\">\n";
    for (int b = 0; b < 600; ++b) {
      out << " <Node Name=\"branch" << b << "\">\n";
      for (int l = 0; l < 99; ++l)
        out << "  <Node Name=\"leaf" << l << "\"><Property Name=\"v\" DataType=\"INT\">" << l
            << "</Property></Node>\n";
      out << " </Node>\n";
    }
    out << "</Content></z9Document>\n";
  }
  const uint64_t size = fs::file_size(file);
  auto s = NewStore();
  const LimitedImport r = ImportWithLittleMemory(*s, file, 4 * size + (uint64_t{32} << 20));
  EXPECT_EQ(r.Signal, 0);
  EXPECT_TRUE(r.Answer) << r.Message;
  EXPECT_EQ(Count(u"KEYNAME = 'v'"), 59400);
}

#endif

// Python that writes the zip archive argv[1] of the kind argv[2]: export
// files whose compressed binaries declare far more than their archive's
// size, each member with an INT value before its binary:
//   padded: one member, 8.3 MB of blanks, a binary declaring 700 MiB;
//   many: 40 members, each a binary declaring 15 MiB;
//   blanks: one member, 1 MiB of blanks, a binary declaring 64 MiB;
//   nested: a zip holding the "blanks" archive as its member;
//   cut: two members, each a binary declaring 15 MiB, the second cut short
//   after its binary (not well-formed).
constexpr char kHostileZips[] = R"(
import base64, io, struct, sys, zipfile, zlib
def packed(n):
    z = zlib.compressobj(9)
    parts = [z.compress(struct.pack('<I', n))]
    mib = bytes(1 << 20)
    parts += [z.compress(mib) for _ in range(n >> 20)]
    return base64.b64encode(b''.join(parts) + z.flush()).decode()
def export(root, value, padding):
    return ('<z9Document FormatVersion="1.5"><Content RootNode="' + root + '">' + ' ' * padding +
            '<Property Name="i" DataType="INT">1</Property>'
            '<Property Name="v" DataType="BINARY" Compressed="true">' + value + '</Property>'
            '</Content></z9Document>')
def archive(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in members: z.writestr(name, data)
    return out.getvalue()
kind = sys.argv[2]
blanks = [('blanks.xml', export('/blanks', packed(64 << 20), 1 << 20))]
if kind == 'padded': members = [('padded.xml', export('/padded', packed(700 << 20), 8300000))]
elif kind == 'many': members = [('m%02d.xml' % i, export('/many/%02d' % i, packed(15 << 20), 0)) for i in range(40)]
elif kind == 'blanks': members = blanks
elif kind == 'cut': members = [('c0.xml', export('/cut/0', packed(15 << 20), 0)),
                               ('c1.xml', export('/cut/1', packed(15 << 20), 0)[:-7])]
else: members = [('inner.zip', archive(blanks))]
open(sys.argv[1], 'wb').write(archive(members))
)";

// The compressed values of an archive's members declare together no more
// than the archive may inflate to (100 times its size, at least 16 MiB,
// the floor once for the archive, never once per member): all members are
// charged before the first is written, so an archive beyond it is refused
// with nothing written, in little memory, whatever its members unpack to,
// and also when the member beyond it is not well-formed after its value.
// The text names the count of KX_INFLATE_LIMIT that lets the whole archive
// through; with the setting below it (50 MiB) the archive is still refused
// for what it declares, and with a setting far beyond the memory the import
// ends in its own "Out of memory", never a signal, nothing written. Exports
// zipped as the system zips them still import. Each import runs in a child
// that may grow by 1 GiB (without a limit under the sanitizers, whose
// allocator does not raise at one: the import beyond the memory is left
// out there); CTest runs the plain build's test in a process of its own.
TEST_P(ConfigImportSqliteTest, AnArchiveDeclaresNoMoreThanItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr uint64_t kHeadroom = 0;
#else
  constexpr uint64_t kHeadroom = uint64_t{1} << 30;
#endif
  auto s = NewStore();
  s->BackupChanges = false;
  ScopedEnvironment setting("KX_INFLATE_LIMIT", nullptr);
  constexpr uint64_t MiB = uint64_t{1} << 20;
  const struct {
    const char* kind;
    const char* value;   // the value refused (the first member's), nullptr for a member that does not read
    uint64_t declared;   // by each member's value
    int members;
  } hostile[] = {
      {"padded", "/padded/v", 700 * MiB, 1},
      {"many", "/many/%02d/v", 15 * MiB, 40},
      {"blanks", "/blanks/v", 64 * MiB, 1},
      {"nested", nullptr, 0, 1},
      {"cut", nullptr, 0, 2},
  };
  s->SetConfigValue(u"/kept", u"row", Int(1));
  const int32_t rows = Count();
  for (const char* trusted : {static_cast<const char*>(nullptr), "52428800"}) {
    setting.Set(trusted);
    for (const auto& h : hostile) {
      SCOPED_TRACE(std::string(h.kind) + (trusted == nullptr ? "" : " with the setting"));
      // Two members of 15 MiB, the second not well-formed: within the
      // setting the first is written, as the members before a failing one
      // are.
      if (trusted != nullptr && std::string(h.kind) == "cut") continue;
      const std::string zip = File(std::string(h.kind) + ".zip");
      if (trusted == nullptr) {
        ASSERT_EQ(RunBounded({"python3", "-c", kHostileZips, zip, h.kind}, kChildTimeoutMs).ExitCode, 0);
      }
      const uint64_t limit = std::max<uint64_t>({TkxStrings::kInflateFloor, 100 * fs::file_size(zip),
                                                 trusted == nullptr ? 0 : std::stoull(trusted)});
      const LimitedImport r = ImportWithLittleMemory(*s, zip, kHeadroom);
      EXPECT_EQ(r.Signal, 0);
      EXPECT_FALSE(r.Answer);
      if (h.value != nullptr) {
        // The members' values are taken in turn until one passes the limit.
        const uint64_t taken = std::min<uint64_t>(limit / h.declared, h.members - 1);
        char value[32], member[32];
        std::snprintf(value, sizeof value, h.value, static_cast<int>(taken));
        std::snprintf(member, sizeof member, "m%02d.xml", static_cast<int>(taken));
        const uint64_t before = taken * h.declared;
        EXPECT_EQ(r.Message, "archive " + zip + " refused: the compressed value \"" + value + "\" of its member \"" +
                                 (h.members == 1 ? std::string(h.kind) + ".xml" : std::string(member)) +
                                 "\" declares " + std::to_string(h.declared) + " bytes, more than the " +
                                 (before == 0 ? "" : std::to_string(limit - before) + " bytes left of the ") +
                                 std::to_string(limit) +
                                 " bytes that its compressed values may declare in all; to let it through if you "
                                 "trust it, set KX_INFLATE_LIMIT to " +
                                 std::to_string(h.members * h.declared) +
                                 " (what its compressed values declare in all)");
      }
      if (kHeadroom != 0) {
        EXPECT_LT(r.PeakMiB, 256) << r.Message;
      }
      EXPECT_EQ(Count(), rows);
    }
  }
  // 700 MiB declared, taken with a setting far beyond the memory.
  if (kHeadroom != 0) {
    setting.Set("1000000000000000");
    const LimitedImport r = ImportWithLittleMemory(*s, File("padded.zip"), kHeadroom);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_FALSE(r.Answer);
    EXPECT_TRUE(r.Message.starts_with("Out of memory")) << r.Message;
    EXPECT_EQ(Count(), rows);
  }
  setting.Set(nullptr);

  // Exports of real data, zipped by the system.
  std::mt19937 random(5);
  std::string noise(10000000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    const char* name;
    UnicodeString key;
    std::vector<std::pair<UnicodeString, UnicodeString>> texts;
    std::string binary;
  } controls[] = {
      {"random", u"/ctl/random", {}, noise},
      {"tree", u"/ctl/tree/a/b", {{u"Title", u"one\r\ntwo"}, {u"Path", u"/x/y"}}, {}},
      {"zeros15", u"/ctl/zeros15", {}, std::string(15 << 20, '\0')},
      {"zeros16", u"/ctl/zeros16", {}, std::string(16 << 20, '\0')},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const UnicodeString stored = ToUtf16(TkxBase64::StrToBase64(c.binary, false));
    if (!c.binary.empty()) {
      ASSERT_TRUE(s->SetConfigValue(c.key, u"Bin", Text(stored), TDataTypeStr("BINARY")));
    }
    for (const auto& [name, text] : c.texts) ASSERT_TRUE(s->SetConfigValue(c.key, name, Text(text)));
    const std::string xml = File(std::string(c.name) + ".xml"), zip = File(std::string(c.name) + ".zip");
    ASSERT_TRUE(s->Export(c.key, ToUtf16(xml), true, false, {}, {}, {}, false, kxCE_UTF8, nullptr, nullptr,
                          kxPDT_PlainText, false, {}, false, {}, kxEFV_V1_5));
    ASSERT_TRUE(TkxFiles::AddFileToZip(xml, zip, ""));
    ASSERT_TRUE(s->DeleteConfigTree(u"/ctl"));
    const LimitedImport r = ImportWithLittleMemory(*s, zip, kHeadroom);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_TRUE(r.Answer) << r.Message;
    auto read = NewStore();
    auto value = [&](const UnicodeString& Name) {
      return VarToStr(read->GetConfigValue(c.key, Name, Variant::Null(), false));
    };
    if (!c.binary.empty()) {
      EXPECT_TRUE(value(u"Bin") == stored);
    }
    for (const auto& [name, text] : c.texts) EXPECT_EQ(value(name), text);
    ASSERT_TRUE(s->DeleteConfigTree(u"/ctl"));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigImportSqliteTest, ::testing::Values(kEngines[0]),
                         [](const auto& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Engines, ConfigImportTest, ::testing::ValuesIn(kEngines),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
