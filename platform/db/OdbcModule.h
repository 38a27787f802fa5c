// platform/db/OdbcModule.h — the ODBC back end as a module of the plug-in
// (platform/os/Modules.h): libkx_odbc.so, over unixODBC, loaded the first
// time a connection string maps to ODBC or SQL Server.
//
// The plug-in's load list enables the module route (EnableOdbcModule, its
// "database layer" entry); Connection::Open then loads the module on the
// first ODBC string and hands its connections out as Connection objects.
// When the module cannot be loaded (not installed, unixODBC missing) that
// open raises EDatabaseError with the loader's reason, which names the file
// and the Debian packages; SQLite is not affected. Once loaded the module
// stays until DisableOdbcModule (the plug-in's unload).
//
// The interface between the two sides: no ODBC type crosses it, and no
// exception either: every failure comes back as a ModuleFailure
// (platform/os/Modules.h) with the database error's diagnostics, which the
// plug-in's side raises as EDatabaseError again. The module holds its
// own copy of the code it needs from platform/ (codec, values, connection
// strings); it keeps no state of those but the ODBC environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/os/Modules.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"

namespace kx::platform::db {

// Lets Connection::Open reach ODBC through the module (loaded on first use).
void EnableOdbcModule();
// Withdraws the route; a loaded module frees its ODBC environment and is
// unloaded. Call when no connection of the module is left.
void DisableOdbcModule();

// ---- The interface ----------------------------------------------------------------

// One connection inside the module; an operation that fails fills F. The
// meanings are Connection's.
class OdbcModuleConnection {
 public:
  virtual void FirstRow(const UnicodeString& Sql, std::vector<UnicodeString>& Fields, ModuleFailure& F) = 0;
  virtual void Query(const UnicodeString& Sql, const std::vector<Variant>& Params,
                     std::vector<UnicodeString>& Names, std::vector<Variant>& Values, size_t& RowCount,
                     ModuleFailure& F) = 0;
  virtual void Execute(const UnicodeString& Sql, const std::vector<Variant>& Params, int64_t& Rows,
                       ModuleFailure& F) = 0;
  enum Step : uint8_t { kBegin, kCommit, kRollback };
  virtual void EndOrBegin(Step S, ModuleFailure& F) = 0;
  virtual void SetCommandTimeout(int32_t Seconds, ModuleFailure& F) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual UnicodeString Status() const = 0;
  virtual db::Engine Engine() const = 0;
  virtual UnicodeString TextFault(std::u16string_view Text) const = 0;
  virtual char16_t IdentifierQuote() const = 0;
  // Closes the connection and frees it.
  virtual void Release() = 0;

 protected:
  ~OdbcModuleConnection() = default;
};

// Its Finalize frees the ODBC environment and the module's statics.
class OdbcModuleInterface : public ModuleInterface {
 public:
  // A connection, or nullptr with F.
  virtual OdbcModuleConnection* Connect(const ConnectionTarget& Target, const ConnectionOptions& Options,
                                        ModuleFailure& F) = 0;

 protected:
  ~OdbcModuleInterface() = default;
};

constexpr uint32_t kOdbcModuleVersion = 3;
// The entry's symbol, a ModuleEntry.
constexpr const char* kOdbcModuleEntry = "kxOdbcModule";

}  // namespace kx::platform::db
