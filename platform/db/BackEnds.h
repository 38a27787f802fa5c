// platform/db/BackEnds.h — how Connection::Open reaches the back ends
// (internal to platform/db).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"

namespace kx::platform::db {

// Opens the existing SQLite database file DatabaseFile (a system path) for
// reading and writing and checks that it is a database.
std::unique_ptr<Connection> OpenSqlite(const std::string& DatabaseFile,
                                       const ConnectionOptions& Options,
                                       const UnicodeString& Provider);
void CreateSqliteDatabase(const std::string& DatabaseFile);

// What a connection passes on of a text as it is (Connection::TextFault):
// what its engine holds, narrowed by the way it is reached.
enum class TextRange : uint8_t { Unicode, Bmp, Latin1, Ascii };
struct TextRule {
  bool Lone = true;                  // a lone surrogate is refused
  bool Zero = false;                 // U+0000 is refused
  bool Ends = false;                 // U+FFFE and U+FFFF are refused
  const char* Holder = "this database";  // what does not hold those ("PostgreSQL")
  TextRange Range = TextRange::Unicode;  // the characters that pass
  UnicodeString RangeName;           // the character set that narrows them ("utf8mb3")
};
// The rule of Engine itself (TextFault of an engine).
TextRule EngineTextRule(db::Engine Engine);
// The first unit of Text that Rule refuses, as TextFault tells it; empty
// when it refuses none.
UnicodeString FirstTextFault(std::u16string_view Text, const TextRule& Rule);

// The ODBC back end (library kx_platform_odbc): a connection, without
// going through the registered opener. The ODBC module calls it.
std::unique_ptr<Connection> OpenOdbcConnection(const ConnectionTarget& Target,
                                               const ConnectionOptions& Options);

// The ODBC back end lives in a library of its own (platform/db/Odbc.h),
// which registers its opener here (or the route to the ODBC module,
// platform/db/OdbcModule.h); nullptr unregisters.
using OdbcOpener = std::unique_ptr<Connection> (*)(const ConnectionTarget& Target,
                                                   const ConnectionOptions& Options);
void RegisterOdbcOpener(OdbcOpener Opener);

// What a back end does for DataSet, Command and Transaction, for the ODBC
// module's side, which hands a connection's work over its interface
// (platform/db/OdbcModule.h).
struct ConnectionAccess {
  using Result = Connection::Result;
  static void Query(Connection& C, const UnicodeString& Sql, const std::vector<Variant>& Params, Result& Out) {
    C.Query(Sql, Params, Out);
  }
  static int64_t Execute(Connection& C, const UnicodeString& Sql, const std::vector<Variant>& Params) {
    return C.Execute(Sql, Params);
  }
  static void Begin(Connection& C) { C.Begin(); }
  static void Commit(Connection& C) { C.Commit(); }
  static void Rollback(Connection& C) { C.Rollback(); }
  static char16_t IdentifierQuote(const Connection& C) { return C.IdentifierQuote(); }
};

}  // namespace kx::platform::db
