/*
 * Routes a resolved connection string to the SQLite back end, or else to an ODBC opener registered
 * at run time. It also scans UTF-16 text for the first unit that an engine's rule refuses.
 * Transaction uses a flag on the connection so that only one transaction is open on it at a time.
 * It rolls back from its destructor when neither Commit nor Rollback finished.
 */
#include "platform/db/Connection.h"

#include <atomic>
#include <string>

#include "platform/db/BackEnds.h"
#include "platform/db/ConnectionString.h"
#include "platform/file/Path.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumberText.h"

namespace kx::platform::db {
namespace {

// Atomic, so that registering and opening may happen on different threads; nullptr means no ODBC
// back end.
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

bool InRange(char32_t C, TextRange Range) {
  switch (Range) {
    case TextRange::Unicode:
      return true;
    case TextRange::Bmp:
      return C <= 0xFFFF;
    case TextRange::Latin1:
      // Above ASCII, code points 0x80 to 0x9F pass only when listed, so U+0081 passes and U+0080
      // is refused.
      return C <= 0x7F || (C >= 0xA0 && C <= 0xFF) || C == 0x81 || C == 0x8D || C == 0x8F || C == 0x90 ||
             C == 0x9D;
    case TextRange::Ascii:
      return C <= 0x7F;
  }
  return false;
}

}  // namespace

UnicodeString FirstTextFault(std::u16string_view Text, const TextRule& Rule) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    char32_t point = c;
    const bool pair = IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1]);
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (pair) point = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
    UnicodeString which;
    // When Lone is false, as for SQLite, a lone surrogate gets past every test, the range test
    // included.
    if (!pair && (IsHighSurrogate(c) || IsLowSurrogate(c))) {
      if (Rule.Lone) which = u", a lone surrogate, which " + ToUtf16(Rule.Holder);
    } else if ((c == 0 && Rule.Zero) || (c >= 0xFFFE && Rule.Ends)) {
      which = u", which " + ToUtf16(Rule.Holder);
    } else if (!InRange(point, Rule.Range)) {
      which = u", which the connection's character set " + Rule.RangeName;
    }
    // Example: u"ab" followed by U+0000, under the PostgreSQL rule, stops at i = 2: "U+0000 at
    // offset 2, which PostgreSQL does not hold". The offset counts UTF-16 units.
    if (!which.empty())
      return u"U+" + IntToHex(static_cast<int32_t>(point), 4) + u" at offset " + UIntToStr(i) + which +
             u" does not hold";
    // Skips the low half, so it is not taken for a lone surrogate on the next turn.
    if (pair) ++i;
  }
  return {};
}

// Only Lone, Zero and Holder depend on the engine here; Ends stays false and Range stays Unicode.
TextRule EngineTextRule(db::Engine Engine) {
  TextRule rule;
  rule.Lone = Engine != db::Engine::SQLite;
  rule.Zero = Engine == db::Engine::PostgreSQL;
  rule.Holder = Engine == db::Engine::PostgreSQL ? "PostgreSQL"
                : Engine == db::Engine::MySQL    ? "MariaDB"
                : Engine == db::Engine::MSSQL    ? "SQL Server"
                                                 : "this database";
  return rule;
}

UnicodeString TextFault(db::Engine Engine, std::u16string_view Text) {
  return FirstTextFault(Text, EngineTextRule(Engine));
}

UnicodeString Connection::TextFault(std::u16string_view Text) const { return db::TextFault(Engine(), Text); }

UnicodeString TextFault(const Connection& C, std::u16string_view Text) { return C.TextFault(Text); }

// Only the Provider key of the "oledb" section is read; when it is missing the result is just
// "Provider=".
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

// The flag is set only after Begin returns, so a Begin that throws leaves the connection free for
// another transaction.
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
    // Rollback has already cleared both flags before it calls the connection, and the catch keeps
    // an exception from leaving the destructor.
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
  // Both flags are cleared before the connection's rollback, so a rollback that throws still ends
  // the transaction, and the destructor does not try it again.
  active_ = false;
  connection_.inTransaction_ = false;
  connection_.Rollback();
}

}  // namespace kx::platform::db
