/*
 * Adapts the configuration store to the IkxConfigStore interface. Open builds a new adapter, each
 * owning its own TkxConfigManager, and RegisterConfigAccess hands Open to kxConfigAccess as its
 * factory, while UnregisterConfigAccess hands it nullptr.
 */
#include "config/kxConfigAccessImpl.h"

#include "config/kxConfigManager.h"
#include "environment/kxConfigAccess.h"

namespace {

class ConfigStore final : public IkxConfigStore {
 public:
  ConfigStore(bool z9Init, const UnicodeString& UserConStr, const UnicodeString& TableName)
      : store_(z9Init, UserConStr, TableName) {}
  bool IsConnected() override { return store_.IsConnected(); }
  void SetCacheEnabled(bool Enabled) override { store_.CacheEnabled = Enabled; }
  void SetRaiseExceptions(bool Raise) override { store_.RaiseExceptions = Raise; }
  Variant GetConfigValue(const UnicodeString& Key, const UnicodeString& VarName, const Variant& Default,
                         bool Create) override {
    return store_.GetConfigValue(Key, VarName, Default, Create);
  }
  bool GetNodeProperties(const UnicodeString& Key, TkxConfigValues& Values) override {
    TProperties properties;
    // Cleared first, so a failed read leaves an empty list.
    Values.clear();
    // Reads converted values, binaries included, with no prefix and never creating the node; a
    // missing node therefore answers true with an empty list.
    if (!store_.GetNodeProperties(Key, properties, true, false, false, UnicodeString(), ' ', false, true,
                                  false))
      return false;
    // Names and values are moved, since the local list is dropped afterwards.
    for (TProperty& p : properties)
      Values.push_back({std::move(p.Name), ToUtf16(p.DataType.View()), std::move(p.Value)});
    return true;
  }
  UnicodeString Message() const override { return store_.Message.Get(); }

 private:
  TkxConfigManager store_;
};

std::unique_ptr<IkxConfigStore> Open(bool z9Init, const UnicodeString& UserConStr,
                                     const UnicodeString& TableName) {
  return std::make_unique<ConfigStore>(z9Init, UserConStr, TableName);
}

}  // namespace

void RegisterConfigAccess() { kxConfigAccess::Register(&Open); }
void UnregisterConfigAccess() { kxConfigAccess::Register(nullptr); }
