// The plug-in's side of the ODBC module (platform/db/OdbcModule.h).
#include "platform/db/BackEnds.h"
#include "platform/db/OdbcModule.h"
#include "platform/os/Modules.h"

namespace kx::platform::db {
namespace {

// The file name and the packages named here appear in the loader's reason when the module cannot
// be loaded, which the open then raises.
constexpr ModuleSpec kOdbcModule = {"libkx_odbc.so", kOdbcModuleEntry, kOdbcModuleVersion, "the ODBC module",
                                    "the Debian packages libodbc2 and libodbcinst2"};
// One module shared by every open; constinit gives it its state before any code runs, and it stays
// loaded from the first ODBC open until Unload.
constinit Module<OdbcModuleInterface> g_module(kOdbcModule);

// A connection of the module, seen as any other.
class ModuleConnection final : public Connection {
 public:
  // Takes C over and releases it in the destructor. The qualified call records the time-out on
  // this side only, since Connect already handed the module the same Options.
  ModuleConnection(OdbcModuleConnection* C, const ConnectionTarget& Target, const ConnectionOptions& Options)
      : c_(C) {
    SetProvider(Target.Provider);
    Connection::SetCommandTimeout(Options.CommandTimeout);
  }
  ~ModuleConnection() override { c_->Release(); }

  std::vector<UnicodeString> FirstRow(const UnicodeString& Sql) override {
    std::vector<UnicodeString> fields;
    // CallModule raises a failure the module put into F as EDatabaseError, so no module failure
    // passes unnoticed.
    CallModule([&](ModuleFailure& F) { return c_->FirstRow(Sql, fields, F); });
    return fields;
  }
  void Close() override { c_->Close(); }
  bool IsOpen() const override { return c_->IsOpen(); }
  UnicodeString Status() const override { return c_->Status(); }
  db::Engine Engine() const override { return c_->Engine(); }
  UnicodeString TextFault(std::u16string_view Text) const override { return c_->TextFault(Text); }
  // Both sides keep the time-out: this side's copy, then the module's statements.
  void SetCommandTimeout(int32_t Seconds) override {
    Connection::SetCommandTimeout(Seconds);
    CallModule([&](ModuleFailure& F) { return c_->SetCommandTimeout(Seconds, F); });
  }

 protected:
  void Query(const UnicodeString& Sql, const std::vector<Variant>& Params, Result& Out) override {
    CallModule([&](ModuleFailure& F) { return c_->Query(Sql, Params, Out.Names, Out.Values, Out.RowCount, F); });
  }
  int64_t Execute(const UnicodeString& Sql, const std::vector<Variant>& Params) override {
    int64_t rows = 0;
    CallModule([&](ModuleFailure& F) { return c_->Execute(Sql, Params, rows, F); });
    return rows;
  }
  void Begin() override { Step(OdbcModuleConnection::kBegin); }
  void Commit() override { Step(OdbcModuleConnection::kCommit); }
  void Rollback() override { Step(OdbcModuleConnection::kRollback); }
  char16_t IdentifierQuote() const override { return c_->IdentifierQuote(); }

 private:
  // Begin, Commit and Rollback share the module's one EndOrBegin entry, told apart by S.
  void Step(OdbcModuleConnection::Step S) {
    CallModule([&](ModuleFailure& F) { return c_->EndOrBegin(S, F); });
  }

  OdbcModuleConnection* c_;
};

// A module that cannot be loaded raises its loader's reason; a failed Connect is raised by
// CallModule before a ModuleConnection is built.
std::unique_ptr<Connection> OpenThroughModule(const ConnectionTarget& Target, const ConnectionOptions& Options) {
  UnicodeString reason;
  OdbcModuleInterface* module = g_module.Load(reason);
  if (module == nullptr) throw EDatabaseError(reason);
  OdbcModuleConnection* c = CallModule([&](ModuleFailure& F) { return module->Connect(Target, Options, F); });
  return std::make_unique<ModuleConnection>(c, Target, Options);
}

}  // namespace

void EnableOdbcModule() { RegisterOdbcOpener(&OpenThroughModule); }

// The route is withdrawn before unloading, so no further ODBC open reaches the module being freed.
void DisableOdbcModule() {
  RegisterOdbcOpener(nullptr);
  g_module.Unload();
}

}  // namespace kx::platform::db
