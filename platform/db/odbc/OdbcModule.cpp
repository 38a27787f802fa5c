// The entry of libkx_odbc.so: the ODBC back end (OdbcConnection.cpp)
// behind the interface of platform/db/OdbcModule.h. Every exception of the
// back end ends here and goes back as an OdbcError.
#include <dlfcn.h>

#include <exception>
#include <memory>
#include <new>

#include "platform/db/BackEnds.h"
#include "platform/db/Odbc.h"
#include "platform/db/OdbcModule.h"
#include "platform/os/StaticDestructors.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform::db {
namespace {

OdbcError Failure(UnicodeString Message) {
  OdbcError error;
  error.Message = std::move(Message);
  return error;
}

// Runs Work; false with Error filled when it raised.
template <class F>
bool Guarded(OdbcError& Error, F&& Work) noexcept {
  try {
    Work();
    return true;
  } catch (const EDatabaseError& e) {
    Error = {e.Message, e.Kind, e.SqlState, e.NativeError};
  } catch (...) {
    Error = Failure(CurrentExceptionText());
  }
  return false;
}

class Bridge final : public OdbcModuleConnection {
 public:
  explicit Bridge(std::unique_ptr<Connection> C) : c_(std::move(C)) {}

  bool FirstRow(const UnicodeString& Sql, std::vector<UnicodeString>& Fields, OdbcError& Error) override {
    return Guarded(Error, [&] { Fields = c_->FirstRow(Sql); });
  }
  bool Query(const UnicodeString& Sql, const std::vector<Variant>& Params, std::vector<UnicodeString>& Names,
             std::vector<Variant>& Values, size_t& RowCount, OdbcError& Error) override {
    return Guarded(Error, [&] {
      ConnectionAccess::Result result;
      ConnectionAccess::Query(*c_, Sql, Params, result);
      Names = std::move(result.Names);
      Values = std::move(result.Values);
      RowCount = result.RowCount;
    });
  }
  bool Execute(const UnicodeString& Sql, const std::vector<Variant>& Params, int64_t& Rows,
               OdbcError& Error) override {
    return Guarded(Error, [&] { Rows = ConnectionAccess::Execute(*c_, Sql, Params); });
  }
  bool EndOrBegin(Step S, OdbcError& Error) override {
    return Guarded(Error, [&] {
      if (S == kBegin)
        ConnectionAccess::Begin(*c_);
      else if (S == kCommit)
        ConnectionAccess::Commit(*c_);
      else
        ConnectionAccess::Rollback(*c_);
    });
  }
  bool SetCommandTimeout(int32_t Seconds, OdbcError& Error) override {
    return Guarded(Error, [&] { c_->SetCommandTimeout(Seconds); });
  }
  void Close() override {
    OdbcError ignored;
    Guarded(ignored, [&] { c_->Close(); });
  }
  bool IsOpen() const override { return c_->IsOpen(); }
  UnicodeString Status() const override { return c_->Status(); }
  db::Engine Engine() const override { return c_->Engine(); }
  char16_t IdentifierQuote() const override { return ConnectionAccess::IdentifierQuote(*c_); }
  void Release() override {
    Close();
    delete this;
  }

 private:
  std::unique_ptr<Connection> c_;
};

OdbcModuleConnection* Connect(const ConnectionTarget& Target, const ConnectionOptions& Options,
                              OdbcError& Error) {
  OdbcModuleConnection* made = nullptr;
  Guarded(Error, [&] {
    // The back end registers its opener with this module's own copy of the
    // database layer; Open does not resolve strings again.
    made = new Bridge(OpenOdbcConnection(Target, Options));
  });
  return made;
}

void Finalize() {
  DisableOdbc();
  // unixODBC keeps what it allocates while it reads its configuration for
  // good: it stays loaded for the rest of the process, as Qt does after the
  // GUI module (platform/ui/GuiHost.h), instead of losing those blocks on
  // every unload.
  for (const char* library : {"libodbc.so.2", "libodbcinst.so.2"})
    ::dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  RunStaticDestructors();
}

constexpr OdbcModuleInterface kInterface = {kOdbcModuleVersion, &Connect, &Finalize};

}  // namespace
}  // namespace kx::platform::db

extern "C" __attribute__((visibility("default"))) const kx::platform::db::OdbcModuleInterface* kxOdbcModule() {
  return &kx::platform::db::kInterface;
}
