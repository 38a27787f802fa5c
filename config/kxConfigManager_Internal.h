// config/kxConfigManager_Internal.h — what the areas of TkxConfigManager
// share: the two lock guards, the seams' clock, sleep and time, and small
// helpers for ids and statements. Not for use outside config/.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/kxConfigManager.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"

namespace kxConfigDetail {

uint32_t TickCount();
void SleepMs(uint32_t Ms);
TDateTime NowTime();
// The most bytes the members of one ".zip" archive may unpack to: the
// seams' limit when set, else Default.
uint64_t UnpackLimit(uint64_t Default);

// Per-thread depth of CacheLock holdings; DatabaseLock is never taken under
// CacheLock (checked in debug builds).
int& CacheDepth();

// Letters, digits and "_", with at most one "schema." prefix.
bool IsValidTableName(std::u16string_view Name);

inline UnicodeString IdText(const TIdType& Id) { return ToUtf16(Id.View()); }
inline Variant IdValue(const TIdType& Id) { return Variant::FromOleStr(IdText(Id)); }
inline Variant TextValue(const UnicodeString& Text) { return Variant::FromOleStr(Text); }
TIdType IdOf(const UnicodeString& Text);
// White space and control characters trimmed (keys); blanks (names).
UnicodeString TrimKey(std::u16string_view Text);
UnicodeString TrimName(std::u16string_view Text);

// The names of a prepared key ("a/b/" gives "a", "b"; "a//" gives "a", "").
std::vector<UnicodeString> KeyNames(const UnicodeString& PreparedKey);

// "yyyymmddhhnnsszzz" of the seams' current time.
UnicodeString TimeStampText();

// The text of the exception being handled (call inside a catch): an
// Exception's Message, "Out of memory" for std::bad_alloc, what() of any
// other std::exception, else "unknown error". The store's operations catch
// everything and report it in their failure form, so no exception but
// Exception leaves one (a full memory included).
UnicodeString CurrentErrorText();

// The statement asking for one sub-node row of :PARENTID (:DATATYPE "TREE").
// When the registry names an engine, Type decides (MSSQL, MySQL and Oracle
// forms); otherwise the open connection's Engine. Raises "unsupported
// database type" for any other.
UnicodeString ChildRowStatement(TkxDatabaseType Type, bool RegistryNamesEngine,
                                kx::platform::db::Engine Engine, const UnicodeString& Table);

// Whether a prepared key lies below the scripts' folder ("VANTO/SCRIPTS/",
// any case), where exports and imports treat values apart.
bool IsScriptKey(const UnicodeString& PreparedKey);

// Loads an export file into a document, and tells its size in bytes when
// Size is given; raises with the reason when it cannot be read or is no
// well-formed XML.
kx::platform::XmlDocument LoadExportFile(const UnicodeString& FileName, size_t* Size = nullptr);

}  // namespace kxConfigDetail

// DatabaseLock for one scope.
class TkxConfigManager::DbGuard {
 public:
  explicit DbGuard(TkxConfigManager& Store);
  ~DbGuard() { store_.DatabaseLock.unlock(); }
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;

 private:
  TkxConfigManager& store_;
};

// CacheLock for one scope.
class TkxConfigManager::CacheGuard {
 public:
  explicit CacheGuard(TkxConfigManager& Store) : store_(Store) {
    store_.CacheLock.lock();
    ++kxConfigDetail::CacheDepth();
  }
  ~CacheGuard() {
    --kxConfigDetail::CacheDepth();
    store_.CacheLock.unlock();
  }
  CacheGuard(const CacheGuard&) = delete;
  CacheGuard& operator=(const CacheGuard&) = delete;

 private:
  TkxConfigManager& store_;
};
