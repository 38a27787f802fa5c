// The ODBC module from the plug-in's side: this test program is built into
// the plug-in's folder, so it finds libkx_odbc.so beside itself as the
// plug-in does. SQLite never loads the module; an ODBC string loads it, and
// with the module hidden (this program copied into a folder without it) the
// open fails with a text that names the file and the Debian packages, while
// SQLite goes on; with the module cut short the open fails with "damaged"
// instead of killing the process. The database suite itself runs through
// the module too (DatabaseModule_test, Database_test.cpp built for this
// folder).
#include "platform/db/OdbcModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/db/Connection.h"
#include "platform/os/System.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
namespace db = kx::platform::db;

// A string that maps to ODBC; no driver manager is reached without the module.
const UnicodeString kOdbcString = u"Provider=MSDASQL.1;Extended Properties=\"DSN=kx_no_such_dsn\"";

bool Mapped(const std::string& Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(Name) != std::string::npos) return true;
  return false;
}

UnicodeString SqliteString(const std::string& Stem) {
  const fs::path file = fs::path(std::getenv("TMPDIR")) / (Stem + ".db");
  fs::remove(file);
  db::CreateDatabase(ToUtf16(file.string()));
  return u"Provider=SQLite;Data Source=" + ToUtf16(file.string());
}

// Opens an ODBC string; the error text ("" when it opened).
std::string OdbcOpenError() {
  try {
    db::Connection::Open(kOdbcString, u"");
  } catch (const EDatabaseError& e) {
    return ToUtf8(e.Message);
  }
  return "";
}

class OdbcModule : public ::testing::Test {
 protected:
  void SetUp() override { db::EnableOdbcModule(); }
  void TearDown() override { db::DisableOdbcModule(); }
};

TEST_F(OdbcModule, SqliteLoadsNothingAnOdbcStringLoadsTheModule) {
  auto c = db::Connection::Open(SqliteString("module_sqlite"), u"");
  EXPECT_EQ(c->FirstRow(u"SELECT 6 * 7"), std::vector<UnicodeString>{u"42"});
  EXPECT_FALSE(Mapped("libkx_odbc.so"));
  EXPECT_FALSE(Mapped("libodbc.so"));

  // The driver manager answers for the unknown data source: the module ran.
  const std::string error = OdbcOpenError();
  EXPECT_TRUE(Mapped("libkx_odbc.so"));
  EXPECT_TRUE(Mapped("libodbc.so"));
  EXPECT_EQ(error.find("libkx_odbc.so"), std::string::npos) << error;
  EXPECT_NE(error, "");
}

TEST_F(OdbcModule, HiddenModuleFailsWithItsNameAndPackagesWhileSqliteWorks) {
  // This program alone in a folder of its own: no module beside it.
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / "hidden-odbc-module";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy = folder / "OdbcModule_test";
  fs::copy_file(kx::platform::ModuleFileName(), copy);
  const auto r = kx::testing::RunBounded({copy.string(), "--gtest_filter=HiddenOdbcModule.*"},
                                         kx::testing::kChildTimeoutMs);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("[  PASSED  ] 1 test"), std::string::npos) << r.Output;
  fs::remove_all(folder);
}

// Run by the test above, in the copy without a module beside it.
TEST(HiddenOdbcModule, OpenNamesTheModuleAndSqliteGoesOn) {
  const fs::path self = kx::platform::ModuleFileName();
  if (fs::exists(self.parent_path() / "libkx_odbc.so")) GTEST_SKIP() << "runs only where the module is hidden";
  db::EnableOdbcModule();
  const std::string error = OdbcOpenError();
  EXPECT_NE(error.find("the ODBC module libkx_odbc.so cannot be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find((self.parent_path() / "libkx_odbc.so").string()), std::string::npos) << error;
  EXPECT_NE(error.find("libodbc2 and libodbcinst2"), std::string::npos) << error;
  EXPECT_EQ(error.find("kx_no_such_dsn"), std::string::npos) << error;  // nothing of the string
  auto c = db::Connection::Open(SqliteString("hidden_sqlite"), u"");
  EXPECT_EQ(c->FirstRow(u"SELECT 'still here'"), std::vector<UnicodeString>{u"still here"});
  db::DisableOdbcModule();
}

// A module cut short (an interrupted copy) beside a copy of this program:
// the open fails with the module's text and "damaged"; SQLite goes on.
// Mapping the cut file would kill the process with SIGBUS.
TEST_F(OdbcModule, CutModuleIsRefusedAndSqliteGoesOn) {
  const fs::path self = kx::platform::ModuleFileName();
  const fs::path folder = fs::path(std::getenv("TMPDIR")) / "cut-odbc-module";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(self, folder / "OdbcModule_test");
  fs::copy_file(self.parent_path() / "libkx_odbc.so", folder / "libkx_odbc.so");
  fs::resize_file(folder / "libkx_odbc.so", 200000);
  ::setenv("KX_CUT_ODBC_MODULE", "1", 1);
  const auto r = kx::testing::RunBounded({(folder / "OdbcModule_test").string(), "--gtest_filter=CutOdbcModule.*"},
                                         kx::testing::kChildTimeoutMs);
  ::unsetenv("KX_CUT_ODBC_MODULE");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("[  PASSED  ] 1 test"), std::string::npos) << r.Output;
  fs::remove_all(folder);
}

// Run by the test above, in the copy beside the cut module.
TEST(CutOdbcModule, OpenSaysItIsDamagedAndSqliteGoesOn) {
  if (std::getenv("KX_CUT_ODBC_MODULE") == nullptr) GTEST_SKIP() << "runs only beside the cut module";
  const fs::path module = fs::path(kx::platform::ModuleFileName()).parent_path() / "libkx_odbc.so";
  db::EnableOdbcModule();
  const std::string error = OdbcOpenError();
  EXPECT_EQ(error.find("the ODBC module libkx_odbc.so cannot be loaded (damaged (" + module.string() +
                       ": cut short, 200000 bytes where its segments need "),
            0u)
      << error;
  EXPECT_NE(error.find(")); it belongs beside OdbcModule_test and needs the Debian packages libodbc2 and "
                       "libodbcinst2"),
            std::string::npos)
      << error;
  auto c = db::Connection::Open(SqliteString("cut_sqlite"), u"");
  EXPECT_EQ(c->FirstRow(u"SELECT 'still here'"), std::vector<UnicodeString>{u"still here"});
  db::DisableOdbcModule();
}

}  // namespace
