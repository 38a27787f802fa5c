// config/kxConfigManager_Internal.h — what the areas of TkxConfigManager
// share: the two lock guards, the seams' clock, sleep and time, and small
// helpers for ids and statements. Not for use outside config/.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "config/kxConfigManager.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/Variant.h"

namespace kxConfigDetail {

uint32_t TickCount();
void SleepMs(uint32_t Ms);
TDateTime NowTime();
// The most bytes the members of one ".zip" archive may unpack to: the
// seams' limit when set, else Default.
uint64_t UnpackLimit(uint64_t Default);
// Tells the seams what an import's compressed values declared so far.
void ReportImportDeclared(uint64_t Declared, uint64_t Limit);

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

// The writes of one long operation (an import) in few transactions: Open
// begins a transaction, Written after each write commits it once it holds
// kRows rows or is kSeconds old and begins the next, and the end of the
// batch commits the rest, also when the operation fails, so that what was
// written before a failure stays written; a process killed meanwhile loses
// the open transaction's rows only. A commit that fails (the engine may
// have rolled the transaction back already, or lost the connection) loses
// the rows written since the last commit: the batch counts them (Lost) for
// the operation to report. DatabaseLock is held from a
// transaction's begin to its commit: other threads of the store wait for
// the commit and never write into the batch's transaction. A connection
// check commits first (it may rebuild the connection); the next Written
// begins anew. Without a connection, or when the begin fails, the writes
// run one by one as without a batch. On SQLite the connection keeps
// kSqliteCacheKiB of the database in memory while the batch lasts (the
// default is 2 MiB): with less, the indexes of a large import are written
// out and read back while its transactions grow, in time that grows faster
// than the import.
class TkxConfigManager::WriteBatch {
 public:
  static constexpr size_t kRows = 50000;
  static constexpr std::chrono::seconds kSeconds{2};
  static constexpr int32_t kSqliteCacheKiB = 16384;

  explicit WriteBatch(TkxConfigManager& Store);
  // Commits what is open (CommitQuietly).
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  void Open();
  void Written();
  // Rows that a statement of the store changed; they count towards Lost
  // when the open transaction does not commit.
  void Changed(int64_t Rows) {
    if (transaction_ && Rows > 0) pending_ += static_cast<size_t>(Rows);
  }
  // A statement of the store failed with Error; one that ended the open
  // transaction makes its commit fail.
  void Failed(const EDatabaseError& Error);
  // Commits the open transaction; raises when the commit fails (its rows
  // are then rolled back and count as lost).
  void Commit();
  // Commit without raising (the loss is counted all the same); the
  // connection check and the end of an operation call it.
  void CommitQuietly() noexcept;
  // The rows of transactions that did not commit.
  size_t Lost() const { return lost_; }
  // Failure (empty: the failed commit's text) followed by what was lost:
  // "; the last N rows written were not kept", and the failed commit's text
  // in parentheses when it is not Failure itself.
  UnicodeString LossText(const UnicodeString& Failure) const;

  // What the open transaction knows on SQLite, where it holds the
  // database's write lock from its begin, so that no other writer changes
  // the table before the commit. A node it read or made cannot go: rows
  // appended below it need no test of the parent. Below a node it made there
  // are only the rows it appended: a name that none of them matches (in
  // ASCII case and trailing blanks, which covers the BINARY, NOCASE and RTRIM
  // comparisons, the only ones SQLite has without an application's own) is
  // known to be absent without asking. Any statement of the store other than
  // an INSERT forgets all of it (a delete, a changed id or name may change
  // what is there). Call under DatabaseLock.
  void Found(const TIdType& NodeId);
  void Appended(const TConfigRecord& Record, const TIdType& ParentId);
  bool ParentKnown(const TIdType& NodeId) const;
  bool KnownAbsent(const TIdType& ParentId, const UnicodeString& Name) const;
  void Forget() {
    found_.clear();
    made_.clear();
  }

 private:
  TkxConfigManager& store_;
  std::optional<kx::platform::db::Transaction> transaction_;
  bool exclusive_ = false;  // the transaction holds the write lock (SQLite)
  std::unordered_set<std::string> found_;
  // Nodes made: the names (folded) of the rows appended below each.
  std::unordered_map<std::string, std::vector<UnicodeString>> made_;
  size_t rows_ = 0;
  std::chrono::steady_clock::time_point begun_;
  size_t pending_ = 0;  // rows changed in the open transaction
  size_t lost_ = 0;
  UnicodeString lostReason_;  // the text of the first commit that failed
  UnicodeString ended_;       // the failure that ended the open transaction
  UnicodeString cacheSize_;   // the connection's own, to be set back (SQLite)
};

template <class R, class Op>
R TkxConfigManager::RunGuarded(R Failed, Op&& Operation, uint8_t Options) {
  try {
    R answer = Operation();
    if ((Options & kKeepMessage) == 0) Message.Clear();
    return answer;
  } catch (...) {
    HandleError(Options);
  }
  return Failed;
}
