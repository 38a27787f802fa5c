#include "platform/db/Connection.h"

#include <atomic>
#include <string>

#include "platform/db/BackEnds.h"
#include "platform/db/ConnectionString.h"
#include "platform/file/Path.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumberText.h"

namespace kx::platform::db {
namespace {

std::atomic<OdbcOpener> g_odbcOpener{nullptr};

std::string SystemFile(const UnicodeString& File) {
  std::string systemName;
  if (!ToSystemPath(File, systemName))
    throw EDatabaseError(u"the data source " + File + u" names no file on this system");
  return systemName;
}

}  // namespace

void RegisterOdbcOpener(OdbcOpener Opener) { g_odbcOpener.store(Opener); }

namespace {

// The first unit of Text that an engine holding no lone surrogate (Lone)
// and no U+0000 (Zero) would change, as TextFault tells it; Engine names it.
UnicodeString FirstFault(std::u16string_view Text, bool Lone, bool Zero, const char* Engine) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    const char* what = nullptr;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
        ++i;  // a pair
        continue;
      }
      if (Lone) what = "a lone surrogate";
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      if (Lone) what = "a lone surrogate";
    } else if (c == 0 && Zero) {
      what = "U+0000";
    }
    if (what == nullptr) continue;
    UnicodeString text = u"U+" + IntToHex(static_cast<int32_t>(c), 4) + u" at offset " + UIntToStr(i);
    if (c != 0) text += u", " + ToUtf16(what);
    return text + u", which " + ToUtf16(Engine) + u" does not hold";
  }
  return {};
}

}  // namespace

UnicodeString TextFault(db::Engine Engine, std::u16string_view Text) {
  if (Engine == db::Engine::SQLite) return {};
  const char* engine = Engine == db::Engine::PostgreSQL ? "PostgreSQL"
                       : Engine == db::Engine::MySQL    ? "MariaDB"
                       : Engine == db::Engine::MSSQL    ? "SQL Server"
                                                        : "this database";
  return FirstFault(Text, true, Engine == db::Engine::PostgreSQL, engine);
}

UnicodeString TextFault(const Connection& C, std::u16string_view Text) {
  // SQLite's ODBC driver ends a text at U+0000 when it writes it and when it
  // reads it; the lone surrogates it keeps as SQLite does.
  if (C.Engine() == db::Engine::SQLite && UpperText(C.Provider()) != u"SQLITE")
    return FirstFault(Text, false, true, "SQLite's ODBC driver");
  return TextFault(C.Engine(), Text);
}

UnicodeString ReadDataLinkFile(const UnicodeString& FileName) {
  const TMemIniFile ini(FileName);
  return u"Provider=" + ini.ReadString(u"oledb", u"Provider", UnicodeString());
}

void CreateDatabase(const UnicodeString& FileName) {
  if (FileName.empty()) throw EDatabaseError("no database file is named");
  CreateSqliteDatabase(SystemFile(FileName));
}

std::unique_ptr<Connection> Connection::Open(const UnicodeString& ConnectionString,
                                             const UnicodeString& DataLinkFolder,
                                             const ConnectionOptions& Options) {
  const ConnectionTarget target = ResolveConnectionString(ConnectionString, DataLinkFolder);
  if (target.Kind == ConnectionTarget::Sqlite)
    return OpenSqlite(SystemFile(target.File), Options, target.Provider);
  const OdbcOpener opener = g_odbcOpener.load();
  if (opener == nullptr) throw EDatabaseError("the ODBC database back end is not enabled");
  return opener(target, Options);
}

Transaction::Transaction(Connection& C) : connection_(C) {
  if (connection_.inTransaction_)
    throw EDatabaseError("a transaction is already open on this connection");
  connection_.Begin();
  connection_.inTransaction_ = true;
  active_ = true;
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    Rollback();
  } catch (...) {
    connection_.inTransaction_ = false;
  }
}

void Transaction::Commit() {
  if (!active_) throw EDatabaseError("the transaction has ended");
  // A failed commit leaves the transaction open: the destructor rolls back.
  connection_.Commit();
  active_ = false;
  connection_.inTransaction_ = false;
}

void Transaction::Rollback() {
  if (!active_) throw EDatabaseError("the transaction has ended");
  active_ = false;
  connection_.inTransaction_ = false;
  connection_.Rollback();
}

}  // namespace kx::platform::db
