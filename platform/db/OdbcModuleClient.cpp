// The plug-in's side of the ODBC module (platform/db/OdbcModule.h).
#include <mutex>

#include "platform/db/BackEnds.h"
#include "platform/db/OdbcModule.h"
#include "platform/os/Modules.h"

namespace kx::platform::db {
namespace {

constexpr ModuleSpec kOdbcModule = {"libkx_odbc.so", kOdbcModuleEntry, "the ODBC module",
                                    "the Debian packages libodbc2 and libodbcinst2"};

std::mutex g_moduleLock;
void* g_handle = nullptr;
const OdbcModuleInterface* g_module = nullptr;

[[noreturn]] void Raise(const OdbcError& Error) {
  throw EDatabaseError(Error.Message, Error.Kind, Error.SqlState, Error.NativeError);
}

const OdbcModuleInterface& Module() {
  std::lock_guard lock(g_moduleLock);
  if (g_module != nullptr) return *g_module;
  void* handle = nullptr;
  UnicodeString reason;
  void* entry = LoadModule(kOdbcModule, handle, reason);
  if (entry == nullptr) throw EDatabaseError(reason);
  const OdbcModuleInterface* module = reinterpret_cast<OdbcModuleEntry>(entry)();
  if (module == nullptr || module->Version != kOdbcModuleVersion) {
    UnloadModule(handle);
    throw EDatabaseError(u"the ODBC module libkx_odbc.so belongs to another version of the library");
  }
  g_handle = handle;
  g_module = module;
  return *g_module;
}

// A connection of the module, seen as any other.
class ModuleConnection final : public Connection {
 public:
  ModuleConnection(OdbcModuleConnection* C, const ConnectionTarget& Target, const ConnectionOptions& Options)
      : c_(C) {
    SetProvider(Target.Provider);
    Connection::SetCommandTimeout(Options.CommandTimeout);
  }
  ~ModuleConnection() override { c_->Release(); }

  std::vector<UnicodeString> FirstRow(const UnicodeString& Sql) override {
    std::vector<UnicodeString> fields;
    if (OdbcError e; !c_->FirstRow(Sql, fields, e)) Raise(e);
    return fields;
  }
  void Close() override { c_->Close(); }
  bool IsOpen() const override { return c_->IsOpen(); }
  UnicodeString Status() const override { return c_->Status(); }
  db::Engine Engine() const override { return c_->Engine(); }
  void SetCommandTimeout(int32_t Seconds) override {
    Connection::SetCommandTimeout(Seconds);
    if (OdbcError e; !c_->SetCommandTimeout(Seconds, e)) Raise(e);
  }

 protected:
  void Query(const UnicodeString& Sql, const std::vector<Variant>& Params, Result& Out) override {
    if (OdbcError e; !c_->Query(Sql, Params, Out.Names, Out.Values, Out.RowCount, e)) Raise(e);
  }
  int64_t Execute(const UnicodeString& Sql, const std::vector<Variant>& Params) override {
    int64_t rows = 0;
    if (OdbcError e; !c_->Execute(Sql, Params, rows, e)) Raise(e);
    return rows;
  }
  void Begin() override { Step(OdbcModuleConnection::kBegin); }
  void Commit() override { Step(OdbcModuleConnection::kCommit); }
  void Rollback() override { Step(OdbcModuleConnection::kRollback); }
  char16_t IdentifierQuote() const override { return c_->IdentifierQuote(); }

 private:
  void Step(OdbcModuleConnection::Step S) {
    if (OdbcError e; !c_->EndOrBegin(S, e)) Raise(e);
  }

  OdbcModuleConnection* c_;
};

std::unique_ptr<Connection> OpenThroughModule(const ConnectionTarget& Target, const ConnectionOptions& Options) {
  const OdbcModuleInterface& module = Module();
  OdbcError error;
  OdbcModuleConnection* c = module.Connect(Target, Options, error);
  if (c == nullptr) Raise(error);
  return std::make_unique<ModuleConnection>(c, Target, Options);
}

}  // namespace

void EnableOdbcModule() { RegisterOdbcOpener(&OpenThroughModule); }

void DisableOdbcModule() {
  RegisterOdbcOpener(nullptr);
  std::lock_guard lock(g_moduleLock);
  if (g_module == nullptr) return;
  g_module->Finalize();
  UnloadModule(g_handle);
  g_module = nullptr;
  g_handle = nullptr;
}

}  // namespace kx::platform::db
