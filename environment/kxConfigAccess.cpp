/*
 * Keeps the opener of the linked configuration store in one atomic function pointer. Register sets
 * or clears it, IsRegistered tests it, and OpenConfigStore calls it.
 */
#include "environment/kxConfigAccess.h"

#include <atomic>

#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"

namespace {
std::atomic<kxConfigAccess::OpenProc> g_open{nullptr};
}  // namespace

void kxConfigAccess::Register(OpenProc Open) { g_open = Open; }

bool kxConfigAccess::IsRegistered() { return g_open.load() != nullptr; }

std::unique_ptr<IkxConfigStore> kxConfigAccess::OpenConfigStore(bool z9Init, const UnicodeString& UserConStr,
                                                                const UnicodeString& TableName) {
  // Loaded once into a local, so a concurrent Register(nullptr) cannot clear it between the null
  // check and the call.
  const OpenProc open = g_open.load();
  if (open == nullptr) throw Exception(u"configuration store is not available");
  return open(z9Init, UserConStr, TableName);
}

Variant kxConfigAccess::GetPropertyValueByName(const UnicodeString& Name, const Variant& Default,
                                               const TkxConfigValues& Values) {
  // Name is upper-cased once, and when names repeat the first matching entry wins.
  const UnicodeString upper = UpperText(Name);
  for (const TkxConfigValue& v : Values)
    if (UpperText(v.Name) == upper) return v.Value;
  return Default;
}
