// The entry of libkx_odbc.so: the ODBC back end (OdbcConnection.cpp)
// behind the interface of platform/db/OdbcModule.h. Every exception of the
// back end ends here and goes back as a ModuleFailure.
#include <exception>
#include <memory>
#include <new>

#include "platform/db/BackEnds.h"
#include "platform/db/Odbc.h"
#include "platform/db/OdbcModule.h"
#include "platform/os/Modules.h"
#include "platform/os/StaticDestructors.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform::db {
namespace {

class Bridge final : public OdbcModuleConnection {
 public:
  explicit Bridge(std::unique_ptr<Connection> C) : c_(std::move(C)) {}

  void FirstRow(const UnicodeString& Sql, std::vector<UnicodeString>& Fields, ModuleFailure& F) override {
    IntoModuleFailure(F, [&] { Fields = c_->FirstRow(Sql); });
  }
  void Query(const UnicodeString& Sql, const std::vector<Variant>& Params, std::vector<UnicodeString>& Names,
             std::vector<Variant>& Values, size_t& RowCount, ModuleFailure& F) override {
    IntoModuleFailure(F, [&] {
      ConnectionAccess::Result result;
      ConnectionAccess::Query(*c_, Sql, Params, result);
      Names = std::move(result.Names);
      Values = std::move(result.Values);
      RowCount = result.RowCount;
    });
  }
  void Execute(const UnicodeString& Sql, const std::vector<Variant>& Params, int64_t& Rows,
               ModuleFailure& F) override {
    IntoModuleFailure(F, [&] { Rows = ConnectionAccess::Execute(*c_, Sql, Params); });
  }
  void EndOrBegin(Step S, ModuleFailure& F) override {
    IntoModuleFailure(F, [&] {
      if (S == kBegin)
        ConnectionAccess::Begin(*c_);
      else if (S == kCommit)
        ConnectionAccess::Commit(*c_);
      else
        ConnectionAccess::Rollback(*c_);
    });
  }
  void SetCommandTimeout(int32_t Seconds, ModuleFailure& F) override {
    IntoModuleFailure(F, [&] { c_->SetCommandTimeout(Seconds); });
  }
  void Close() override {
    ModuleFailure ignored;
    IntoModuleFailure(ignored, [&] { c_->Close(); });
  }
  bool IsOpen() const override { return c_->IsOpen(); }
  UnicodeString Status() const override { return c_->Status(); }
  db::Engine Engine() const override { return c_->Engine(); }
  UnicodeString TextFault(std::u16string_view Text) const override { return c_->TextFault(Text); }
  char16_t IdentifierQuote() const override { return ConnectionAccess::IdentifierQuote(*c_); }
  void Release() override {
    Close();
    delete this;
  }

 private:
  std::unique_ptr<Connection> c_;
};

class OdbcModule final : public OdbcModuleInterface {
 public:
  OdbcModuleConnection* Connect(const ConnectionTarget& Target, const ConnectionOptions& Options,
                                ModuleFailure& F) override {
    return IntoModuleFailure(F, static_cast<OdbcModuleConnection*>(nullptr), [&]() -> OdbcModuleConnection* {
      // The back end registers its opener with this module's own copy of the
      // database layer; Open does not resolve strings again.
      return new Bridge(OpenOdbcConnection(Target, Options));
    });
  }

  void Finalize() override {
    DisableOdbc();
    // unixODBC keeps what it allocates while it reads its configuration for
    // good: it stays loaded for the rest of the process, as Qt does after the
    // GUI module (platform/ui/GuiHost.h), instead of losing those blocks on
    // every unload.
    for (const char* library : {"libodbc.so.2", "libodbcinst.so.2"}) PinSharedObject(library);
    RunStaticDestructors();
  }
};

}  // namespace
}  // namespace kx::platform::db

extern "C" __attribute__((visibility("default"))) kx::platform::ModuleInterface* kxOdbcModule(uint32_t Version) {
  static constinit kx::platform::db::OdbcModule module;
  return Version == kx::platform::db::kOdbcModuleVersion ? &module : nullptr;
}
