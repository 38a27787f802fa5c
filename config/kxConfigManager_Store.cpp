// TkxConfigManager: connection, lifecycle, the connection check and its
// thread, the error convention and small texts.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "environment/kxVanto.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DataSet.h"
#include "platform/db/LikePattern.h"
#include "platform/os/System.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/Trim.h"
#include "system/kxADO.h"
#include "system/kxRegistry.h"
#include "system/kxToolsEvo2_Identity.h"

namespace db = kx::platform::db;

namespace {

// Seams for tests live in one function-local object, built on first use. SetSeamsForTesting
// replaces it as a whole. Each helper below uses a seam only when that member is set, and
// otherwise falls back to the real clock, sleep or connection.
kxConfigSeams::Seams& CurrentSeams() {
  static kxConfigSeams::Seams seams;
  return seams;
}

// Registry path under HKEY_LOCAL_MACHINE that both RegistryText and RegistryNumber read from.
constexpr char16_t kSystemKey[] = u"SOFTWARE\\vanto\\System\\";

// A whole-number registry value of the store; Default when missing or not a number.
// The trimmed text of a value; empty when missing or unreadable.
UnicodeString RegistryText(const UnicodeString& Name) {
  // An empty text is passed as the fallback, so a missing value comes back empty. Any Exception
  // from the read gives empty as well.
  try {
    const UnicodeString text = VarToStr(
        TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kSystemKey, Name, Variant::FromOleStr(UnicodeString()), false));
    // Blanks are trimmed, so a value made only of blanks counts as missing. The constructor relies
    // on this when it sets registryNamesEngine_.
    return UnicodeString(TrimBlanks(text));
  } catch (const Exception&) {
    return UnicodeString();
  }
}

// Returns a whole-number registry value, or Default when the value is missing or not a number.
// Default is also passed as the registry fallback. Any Exception, from reading or from ToInteger,
// yields Default. For example, with DbConTimeout absent the constructor gets 120.
int32_t RegistryNumber(const UnicodeString& Name, int32_t Default) {
  try {
    return TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kSystemKey, Name, Variant::FromInteger(Default),
                                 false)
        .ToInteger();
  } catch (const Exception&) {
    return Default;
  }
}

// The order must match the fields array in ResolveClassKeyIds. Entry i fills field i, with five
// keys for five ids. Reordering one list without the other would store each id under the wrong
// member.
const char16_t* const kClassKeys[] = {
    u"/vanto/Classes/Style/Icons",          u"/vanto/Classes/Help/Context/System",
    u"/vanto/Classes/Help/Context/Customer", u"/vanto/Classes/Statuses",
    u"/vanto/Classes/Behaviour/Local",
};

}  // namespace

// ---- Seams and helpers ---------------------------------------------------------------

void kxConfigSeams::SetSeamsForTesting(Seams S) { CurrentSeams() = std::move(S); }

namespace kxConfigDetail {

// Treated as milliseconds. The constructor's retry loop divides tick differences by 1000 to
// compare them with a timeout in seconds.
uint32_t TickCount() {
  const auto& s = CurrentSeams();
  return s.TickCount ? s.TickCount() : TkxTools::GetTickCount();
}

// The seam lets a test skip the five-second and one-second waits of the connection code.
void SleepMs(uint32_t Ms) {
  const auto& s = CurrentSeams();
  if (s.Sleep) {
    s.Sleep(Ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

TDateTime NowTime() {
  const auto& s = CurrentSeams();
  return s.Now ? s.Now() : Now();
}

// A seam value of zero means "not set", so the seam cannot force a limit of zero.
uint64_t UnpackLimit(uint64_t Default) {
  const auto& s = CurrentSeams();
  return s.UnpackLimit != 0 ? s.UnpackLimit : Default;
}

// Does nothing unless a test has set the seam.
void ReportImportDeclared(uint64_t Declared, uint64_t Limit) {
  const auto& s = CurrentSeams();
  if (s.ImportDeclared) s.ImportDeclared(Declared, Limit);
}

// Per-thread depth counter. DbGuard and WriteBatch::Open assert that it is zero before taking
// DatabaseLock. This enforces the lock order: DatabaseLock is never taken while the same thread is
// inside CacheLock.
int& CacheDepth() {
  thread_local int depth = 0;
  return depth;
}

// The name is pasted into SQL text, so only letters, digits and '_' pass, with at most one dot
// separating two non-empty parts. "dbo.CONFIG" passes. "a.b.c" fails, because its second part
// "b.c" holds a dot. "", ".x" and "x." fail on an empty part.
bool IsValidTableName(std::u16string_view Name) {
  auto validPart = [](std::u16string_view Part) {
    if (Part.empty()) return false;
    for (char16_t c : Part)
      if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'_'))
        return false;
    return true;
  };
  const size_t dot = Name.find(u'.');
  if (dot == std::u16string_view::npos) return validPart(Name);
  return validPart(Name.substr(0, dot)) && validPart(Name.substr(dot + 1));
}

// Ids are built from the UTF-8 form of the text.
TIdType IdOf(const UnicodeString& Text) { return TIdType(ToUtf8(Text)); }

UnicodeString TrimKey(std::u16string_view Text) { return UnicodeString(TrimWhiteSpace(Text)); }
UnicodeString TrimName(std::u16string_view Text) { return UnicodeString(TrimBlanks(Text)); }

// Splits a prepared key into the parts that end in '/'. "/a/b/" gives "", "a", "b": the leading
// slash yields an empty first part, and text after the last slash is dropped. So "a/b" gives only
// "a", and a prepared key is expected to end with '/'.
std::vector<UnicodeString> KeyNames(const UnicodeString& PreparedKey) {
  std::vector<UnicodeString> names;
  size_t start = 0;
  for (size_t slash; (slash = PreparedKey.find(u'/', start)) != UnicodeString::npos;
       start = slash + 1)
    names.push_back(PreparedKey.substr(start, slash - start));
  return names;
}

// Gives 17 digits, year down to milliseconds, taken from the seamed clock. Backup file names use
// it, so a test's Now seam fixes those names.
UnicodeString TimeStampText() { return FormatDateTime(u"yyyymmddhhnnsszzz", NowTime()); }

}  // namespace kxConfigDetail

using namespace kxConfigDetail;

// DatabaseLock is a recursive mutex. The same thread may therefore nest guards, as WriteValue does
// around the query and update helpers. Other threads wait until every nested guard is gone.
TkxConfigManager::DbGuard::DbGuard(TkxConfigManager& Store) : store_(Store) {
  assert(CacheDepth() == 0 && "DatabaseLock taken under CacheLock");
  store_.DatabaseLock.lock();
}

// Text longer than kCapacity is cut to that length; shorter text is kept whole.
TDataTypeStr::TDataTypeStr(std::string_view Text)
    : text_(Text.substr(0, std::min(Text.size(), kCapacity))) {}

// ---- Lifecycle -----------------------------------------------------------------------

TkxConfigManager::TkxConfigManager(bool z9Init, const UnicodeString& UserConStr,
                                   const UnicodeString& TableName) {
  // Every failure is caught inside the constructor and left in Message. An object can thus exist
  // without a connection. Later calls then meet CheckUsable's "no database connection".
  try {
    LastDbChangeTicks = TickCount();
    CfgTabName = TableName;
    z9Mode = z9Init;
    Username = TkxTools::GetUserNameEx(8);
    // MaxDbRetry defaults to 2 when the registry holds no number.
    MaxDbRetry = RegistryNumber(u"DbConReadRetries", 2);
    // In seconds. It serves both as the login timeout and as the total time the retry loop below
    // keeps trying.
    const int32_t timeout = RegistryNumber(u"DbConTimeout", 120);
    DatabaseType = TkxVanto::GetDatabaseType(true, kxDBT_MSSQL);
    // GetDatabaseType answers MSSQL for a missing value: only a value that is
    // there names the engine.
    registryNamesEngine_ = !RegistryText(u"DatabaseType").empty();
    // An empty UserConStr means the environment's connection string is used.
    ConnectionString = UserConStr.empty() ? TkxVanto::GetConnectionString(true) : UserConStr;
    // Returning here leaves the object without a connection, a sized cache or a helper thread.
    // validTableName_ = false makes IsConnected, CheckADOConnection and CheckUsable refuse from
    // now on.
    if (!IsValidTableName(TableName)) {
      validTableName_ = false;
      Message = u"invalid table name";
      return;
    }

    // Both timeouts read the same registry value and differ only in their defaults. With the value
    // missing, commands get 180 and data sets 120.
    commandTimeout_ = RegistryNumber(u"DbConCmdTimeout", 180);
    dataSetTimeout_ = RegistryNumber(u"DbConCmdTimeout", 120);
    try {
      const uint32_t start = TickCount();
      // Opens until the connection is open or the time is up. With timeout 120, attempts come
      // about 5 s apart and stop once more than 120 whole seconds have passed. A negative timeout
      // counts as 0, which stops the loop after the first wait. The unsigned subtraction keeps
      // working when the tick counter wraps.
      for (;;) {
        ADOConnection = OpenConnection(ConnectionString, timeout, commandTimeout_);
        if (ADOConnection != nullptr && ADOConnection->IsOpen()) break;
        SleepMs(5000);
        if ((TickCount() - start) / 1000 > static_cast<uint32_t>(std::max(timeout, 0))) break;
      }
    } catch (const Exception& e) {
      Message = u"ado connection exception (" + e.Message + u")";
    }
    try {
      // Statements are attached whenever a connection object exists, even a closed one. Their
      // failure is ignored so the structure probe and the cache setup still run.
      if (ADOConnection != nullptr) AttachStatements();
    } catch (const Exception&) {
    }
    TableStructureType = GetTableStructureType();

    // Only in z9 mode do the class ids and cache settings come from the store itself. Otherwise
    // CacheSize, CacheLeaseTime and CacheCheckTime keep the values they already hold.
    if (z9Init) {
      ResolveClassKeyIds(false);
      const UnicodeString common = u"/vanto/Software/Basics/Common";
      const int64_t size =
          GetConfigValue(common, u"ConfigCacheSize", Variant::FromWord(1000), true).ToInt64();
      // Values above 99999 become 100000: 250000 gives 100000, and 1000 stays 1000.
      CacheSize = size > 99999 ? 100000 : static_cast<int32_t>(size);
      CacheLeaseTime = static_cast<uint32_t>(
          GetConfigValue(common, u"ConfigCacheLeaseTime", Variant::FromLongWord(600000), true)
              .ToInt64());
      CacheCheckTime = static_cast<uint32_t>(
          GetConfigValue(common, u"ConfigCacheCheckTime", Variant::FromWord(5000), true).ToInt64());
    }
    // A negative CacheSize gives a cache with no slots rather than a failed allocation.
    ConfigCache.assign(static_cast<size_t>(std::max(CacheSize, 0)), TConfigCacheRecord());
    InitCache();
    // Started last, so the connection check it runs meets a fully built object.
    StartHelperThread();
  } catch (const Exception& e) {
    Message = e.Message;
  } catch (...) {
    // Nothing leaves the constructor.
  }
}

TkxConfigManager::~TkxConfigManager() {
  // The thread stops first, so no connection check runs during teardown. The two empty guards then
  // wait for any other thread still holding a lock, in the order database then cache.
  StopHelperThread();
  { DbGuard lock(*this); }
  { CacheGuard lock(*this); }
  try {
    // Data set and command are built on the connection, so they go before it is closed.
    ADODataSet.reset();
    ADOCommand.reset();
    if (ADOConnection != nullptr) ADOConnection->Close();
  } catch (const Exception& e) {
    Message = e.Message;
  } catch (...) {
  }
  ADOConnection.reset();
  Message.Clear();
}

void TkxConfigManager::StartHelperThread() {
  HelperThread = std::make_unique<THelperThread>();
  // Counted in one-second waits: the default 1800 means a check about every 30 minutes.
  HelperThread->AdoCheckInterval = static_cast<uint32_t>(RegistryNumber(u"DbConCheckInterval", 1800));
  HelperThread->CheckCallBackProc = [this] { WStringCheckCallBackProc(); };
  // The thread keeps this raw pointer. StopHelperThread joins the thread before it resets
  // HelperThread, so the pointer stays valid for the thread's whole life.
  THelperThread* t = HelperThread.get();
  // Its waits take no memory (a std::condition_variable_any would make a
  // block of its own): the thread starts and runs on when the process's
  // memory is full, where a failed allocation would end the process.
  t->Thread = std::jthread([t](std::stop_token stop) {
    kx::platform::LowerCurrentThreadPriority();
    std::mutex m;
    std::condition_variable cv;
    // Notifying under the mutex wakes a wait at once on a stop request, instead of at the end of
    // its second. The wait's predicate also catches a stop that came before the wait began.
    const std::stop_callback wake(stop, [&] {
      std::lock_guard<std::mutex> lock(m);
      cv.notify_all();
    });
    while (!stop.stop_requested()) {
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(1), [&] { return stop.stop_requested(); });
      }
      // With interval 1800, the 1800th tick sees fetch_add return 1799. Since 1799 + 1 ≥ 1800, the
      // check runs and the count restarts at 0. An interval of 0 or 1 checks every second.
      if (t->TimerTicks.fetch_add(1) + 1 >= t->AdoCheckInterval && !stop.stop_requested()) {
        t->TimerTicks = 0;
        try {
          // Exceptions are swallowed. One escaping a std::jthread's function would end the process
          // through std::terminate.
          if (t->CheckCallBackProc) t->CheckCallBackProc();
        } catch (...) {
        }
      }
    }
  });
}

void TkxConfigManager::StopHelperThread() {
  // Returns at once when no thread exists, so a second call does nothing.
  if (HelperThread == nullptr) return;
  HelperThread->Thread.request_stop();
  // Join also waits for a connection check that is running right now.
  if (HelperThread->Thread.joinable()) HelperThread->Thread.join();
  HelperThread.reset();
}

// The check's result is dropped; its outcome is left in Message.
void TkxConfigManager::WStringCheckCallBackProc() { CheckADOConnection(); }

// ---- Connection -----------------------------------------------------------------------

std::unique_ptr<db::Connection> TkxConfigManager::OpenConnection(const UnicodeString& Cs,
                                                                 int32_t Timeout,
                                                                 int32_t CommandTimeout) {
  db::ConnectionOptions options;
  options.LoginTimeout = Timeout;
  options.CommandTimeout = CommandTimeout;
  const auto& s = CurrentSeams();
  // A test seam can hand back any connection; otherwise the platform opens one with an empty
  // second argument.
  if (s.OpenConnection) return s.OpenConnection(Cs, options);
  return db::Connection::Open(Cs, UnicodeString(), options);
}

// The data set and command are bound to the current connection, so they must be rebuilt whenever
// ADOConnection is replaced. engine_ is kept for building LIKE patterns.
void TkxConfigManager::AttachStatements() {
  ADODataSet = std::make_unique<TkxADODataSet>(*ADOConnection);
  ADOCommand = std::make_unique<db::Command>(*ADOConnection);
  engine_ = ADOConnection->Engine();
}

UnicodeString TkxConfigManager::ConnectionStatus() {
  // "0" stands for no connection at all. IsConnected treats only "1" as online, and
  // WriteBatch::Failed treats "2" as a transaction that has ended.
  if (ADOConnection == nullptr) return u"0";
  return ADOConnection->Status();
}

// Taken from the live connection when there is one, else parsed from the connection string. A
// string that cannot be parsed gives an empty name. It is used only in messages.
UnicodeString TkxConfigManager::ProviderName() const {
  if (ADOConnection != nullptr) return ADOConnection->Provider();
  try {
    return db::ResolveConnectionString(ConnectionString, UnicodeString()).Provider;
  } catch (const Exception&) {
    return UnicodeString();
  }
}

// Only reports the state, without reconnecting; Message is set on both outcomes.
bool TkxConfigManager::IsConnected() {
  if (!validTableName_) {
    Message = u"invalid table name";
    return false;
  }
  DbGuard lock(*this);
  try {
    const UnicodeString status = ConnectionStatus();
    if (status == u"1") {
      Message = u"database connection is online";
      return true;
    }
    Message = u"database connection to " + ProviderName() + u" is offline (state = " + status + u")";
  } catch (...) {
    Message = u"error during database connection check (" + CurrentExceptionText() + u")";
  }
  return false;
}

// Runs from the helper thread and from HandleError. It reconnects when the status is not "1", and
// also on every fifth call (5, 10, 15, …) even when online.
bool TkxConfigManager::CheckADOConnection() {
  if (!validTableName_) return false;
  DbGuard lock(*this);
  // What a write batch holds is committed before the connection may go.
  if (batch_ != nullptr) batch_->CommitQuietly();
  bool result = true;
  ++ADOConCheckCount;
  try {
    const UnicodeString status = ConnectionStatus();
    if (status != u"1" || ADOConCheckCount % 5 == 0) {
      // The provider is read before closing, so the message can still name it if the new
      // connection cannot be opened.
      UnicodeString provider = ProviderName();
      ADODataSet.reset();
      ADOCommand.reset();
      try {
        if (ADOConnection != nullptr) ADOConnection->Close();
      } catch (const Exception&) {
      }
      ADOConnection.reset();
      // After closing, the statements stay empty until a connection opens. Meanwhile CheckUsable
      // throws "no database connection".
      SleepMs(1000);
      // The timeouts are read again, so registry changes take effect at the next reconnect.
      commandTimeout_ = RegistryNumber(u"DbConCmdTimeout", 180);
      ADOConnection = OpenConnection(ConnectionString, RegistryNumber(u"DbConTimeout", 120),
                                     commandTimeout_);
      if (ADOConnection != nullptr) provider = ADOConnection->Provider();
      if (ADOConnection != nullptr && ADOConnection->IsOpen()) {
        AttachStatements();
        Message = u"database connection to " + provider + u" successful restored";
      } else {
        Message = u"database connection to " + provider +
                  u" is still offline - possible network or database problem";
        result = false;
      }
    }
  } catch (...) {
    Message = u"error during database connection check (" + CurrentExceptionText() + u")";
    result = false;
  }
  return result;
}

// Precondition of Query and Statement. It throws, which callers turn into their error convention.
void TkxConfigManager::CheckUsable() const {
  if (!validTableName_) throw Exception(u"invalid table name");
  if (ADODataSet == nullptr || ADOCommand == nullptr || ADOConnection == nullptr)
    throw Exception(u"no database connection");
}

UnicodeString TkxConfigManager::TextFaultOf(std::u16string_view Text) {
  DbGuard lock(*this);
  // Without a connection no fault is reported, so text checks pass.
  return ADOConnection == nullptr ? UnicodeString() : db::TextFault(*ADOConnection, Text);
}

void TkxConfigManager::CheckText(std::u16string_view Text, const std::function<UnicodeString()>& What,
                                 bool AsPattern) {
  // The LIKE pattern is checked first when asked for. What is called only when a fault is found,
  // so the message is built only then.
  UnicodeString fault = AsPattern ? db::LikePatternFault(Text) : UnicodeString();
  if (fault.empty()) fault = TextFaultOf(Text);
  if (!fault.empty()) throw Exception(What() + u" holds " + fault);
}

void TkxConfigManager::CheckKey(const UnicodeString& Key) {
  const UnicodeString shown = Convert2VisKey(Key);
  CheckText(shown, [&] { return u"the key " + shown; });
}

void TkxConfigManager::CheckValueTexts(const UnicodeString& Key, const UnicodeString& VarName,
                                       const UnicodeString* Text, bool NameIsPattern) {
  // The key as the store uses it: control units at its ends are dropped.
  const UnicodeString shown = Convert2VisKey(Key);
  // Gives messages such as "the value Size of /a/b/: its name holds …".
  auto value = [&](const char16_t* Part) { return u"the value " + VarName + u" of " + shown + u": its " + Part; };
  CheckText(shown, [&] { return value(u"key"); });
  CheckText(VarName, [&] { return value(u"name"); }, NameIsPattern);
  if (Text != nullptr) CheckText(*Text, [&] { return value(u"text"); });
}

// The reference stays valid only until a reconnect or the destructor replaces the data set, so
// callers use it under DbGuard.
TkxADODataSet& TkxConfigManager::Query() {
  CheckUsable();
  return *ADODataSet;
}

db::Command& TkxConfigManager::Statement() {
  CheckUsable();
  return *ADOCommand;
}

TTableStructureType TkxConfigManager::GetTableStructureType() {
  DbGuard lock(*this);
  TTableStructureType result = TST_V1;
  try {
    // Probes for the change columns with a dummy id. If the query runs, the table has CHANGEUSER
    // and CHANGEDATE and counts as V2. Any Exception leaves it at V1.
    OpenQuery(u"SELECT ID,PARENTID,KEYNAME,DIMENSION,DATATYPE,KEYVALUE,CHANGEUSER,CHANGEDATE FROM " +
                  CfgTabName + u" WHERE ID = :FAKEID",
              {{u"FAKEID", TextValue(u"NIL")}});
    result = TST_V2;
  } catch (const Exception&) {
  }
  // Closed on both outcomes, so the probe leaves no open result behind.
  if (ADODataSet != nullptr) ADODataSet->Close();
  return result;
}

// ---- Write batches ---------------------------------------------------------------------

TkxConfigManager::WriteBatch::WriteBatch(TkxConfigManager& Store) : store_(Store) {
  // Registering the batch under the lock lets CheckADOConnection commit it before dropping the
  // connection.
  DbGuard lock(store_);
  store_.batch_ = this;
  try {
    if (store_.ADOConnection != nullptr && store_.ADOConnection->IsOpen() &&
        store_.ADOConnection->Engine() == db::Engine::SQLite) {
      // On SQLite the current cache_size is saved and replaced by a negative value. A negative
      // value makes SQLite read the size as KiB. The destructor restores the saved value; if the
      // read fails, nothing is saved and nothing is restored.
      const std::vector<UnicodeString> cache = store_.ADOConnection->FirstRow(u"PRAGMA cache_size");
      if (!cache.empty()) {
        db::Command(*store_.ADOConnection, u"PRAGMA cache_size = -" + IntToStr(kSqliteCacheKiB)).Execute();
        cacheSize_ = cache[0];
      }
    }
  } catch (const Exception&) {
    // The batch runs with the cache it has.
  }
}

TkxConfigManager::WriteBatch::~WriteBatch() {
  // Commits before deregistering. The destructor cannot throw, and any loss stays in lost_.
  CommitQuietly();
  DbGuard lock(store_);
  store_.batch_ = nullptr;
  if (cacheSize_.empty() || store_.ADOConnection == nullptr) return;
  try {
    db::Command(*store_.ADOConnection, u"PRAGMA cache_size = " + cacheSize_).Execute();
  } catch (...) {
  }
}

// Does nothing while a transaction is open. On success DatabaseLock stays held for the whole
// transaction and is released only by Commit. Meanwhile every other thread waits at DbGuard.
void TkxConfigManager::WriteBatch::Open() {
  if (transaction_) return;
  assert(CacheDepth() == 0 && "DatabaseLock taken under CacheLock");
  store_.DatabaseLock.lock();
  try {
    if (store_.ADOConnection != nullptr && store_.ADOConnection->IsOpen()) {
      transaction_.emplace(*store_.ADOConnection);
      // Only on SQLite is exclusive_ set. Found, Appended, ParentKnown and KnownAbsent keep and
      // answer from their knowledge only when it is set.
      exclusive_ = store_.ADOConnection->Engine() == db::Engine::SQLite;
      Forget();
      rows_ = 0;
      pending_ = 0;
      ended_.clear();
      begun_ = std::chrono::steady_clock::now();
      return;
    }
  } catch (...) {
    // A transaction that began before a later step threw is rolled back here, and the lock is
    // released below.
    transaction_.reset();
  }
  store_.DatabaseLock.unlock();
}

void TkxConfigManager::WriteBatch::Written() {
  ++rows_;
  // Commits and starts a new transaction once rows_ reaches kRows or kSeconds have passed since
  // Open. With no transaction, Commit does nothing and Open tries to begin one. If Commit throws,
  // Open is skipped and the exception reaches the writer.
  if (transaction_ && rows_ < kRows && std::chrono::steady_clock::now() - begun_ < kSeconds) return;
  Commit();
  Open();
}

namespace {
// A name as SQLite's BINARY, NOCASE and RTRIM comparisons cannot tell apart
// more finely: ASCII letters upper-cased, trailing blanks dropped.
UnicodeString FoldedName(UnicodeString Name) {
  while (!Name.empty() && Name.back() == u' ') Name.pop_back();
  // Only ASCII letters are upper-cased: "Abc  " becomes "ABC".
  return AsciiUpper(Name);
}

// Returns the first column with that name, or nullptr when there is none.
const Variant* Column(const TConfigRecord& Record, std::u16string_view Name) {
  for (const auto& [name, value] : Record)
    if (name == Name) return &value;
  return nullptr;
}
}  // namespace

void TkxConfigManager::WriteBatch::Found(const TIdType& NodeId) {
  // Records a node id seen to exist during this exclusive transaction.
  if (transaction_ && exclusive_) found_.insert(NodeId.ToString());
}

void TkxConfigManager::WriteBatch::Appended(const TConfigRecord& Record, const TIdType& ParentId) {
  if (!transaction_ || !exclusive_) return;
  const Variant* id = Column(Record, u"ID");
  const Variant* name = Column(Record, u"KEYNAME");
  const Variant* type = Column(Record, u"DATATYPE");
  if (id == nullptr || name == nullptr) return;
  // The parent is in made_ only if this batch created it. The child's folded name is then added to
  // that node's list.
  if (const auto parent = made_.find(ParentId.ToString()); parent != made_.end())
    parent->second.push_back(FoldedName(VarToStr(*name)));
  // A newly appended node counts as found. It also gets an empty child list, so KnownAbsent can
  // answer for it.
  if (type != nullptr && VarToStr(*type) == u"TREE") {
    const std::string node = IdOf(VarToStr(*id)).ToString();
    found_.insert(node);
    made_[node];
  }
}

bool TkxConfigManager::WriteBatch::ParentKnown(const TIdType& NodeId) const {
  return transaction_ && exclusive_ && found_.contains(NodeId.ToString());
}

// Answers only for nodes this batch created; for all others it returns false, meaning "unknown".
// If node N got "Color", then "color " folds to "COLOR" and gives false. "Size" gives true, and
// WriteValue then skips its lookup.
bool TkxConfigManager::WriteBatch::KnownAbsent(const TIdType& ParentId, const UnicodeString& Name) const {
  if (!transaction_ || !exclusive_) return false;
  const auto parent = made_.find(ParentId.ToString());
  if (parent == made_.end()) return false;
  const UnicodeString folded = FoldedName(Name);
  return std::find(parent->second.begin(), parent->second.end(), folded) == parent->second.end();
}

void TkxConfigManager::WriteBatch::Commit() {
  // Without a transaction the batch holds no lock and touches nothing (the
  // connection check of another thread may call this meanwhile).
  if (!transaction_) return;
  Forget();
  // Both guards run on every exit, in reverse order. The transaction is reset (rolled back if not
  // committed) before DatabaseLock is released.
  struct Unlock {
    std::recursive_mutex& m;
    ~Unlock() { m.unlock(); }
  } unlock{store_.DatabaseLock};
  // A failing commit leaves the transaction open; resetting rolls it back.
  struct Reset {
    std::optional<db::Transaction>& t;
    ~Reset() { t.reset(); }
  } reset{transaction_};
  // The count taken before the attempt is what a failure adds to lost_.
  const size_t pending = std::exchange(pending_, 0);
  try {
    // A transaction the engine ended has nothing left to commit, whatever
    // the driver answers to the commit.
    if (!ended_.empty()) throw Exception(std::exchange(ended_, UnicodeString()));
    transaction_->Commit();
  } catch (...) {
    // The first reason is kept across several failed commits, while lost_ keeps adding up.
    if (lost_ == 0) lostReason_ = CurrentExceptionText();
    lost_ += pending;
    throw;
  }
}

void TkxConfigManager::WriteBatch::Failed(const EDatabaseError& Error) {
  // A connection that is gone takes its transaction along (a driver may
  // answer a later commit as if all were well); so does an error of the
  // class "transaction rollback" (SQLSTATE 40...), by which the engine says
  // that it rolled the transaction back.
  if (!transaction_ || !ended_.empty()) return;
  // For example, SqlState "40001" marks the transaction as ended. The first error to end it wins,
  // because of the early return above. The next Commit throws that error's text.
  bool ended = Error.Kind == db::ErrorKind::ConnectionLost || Error.SqlState.starts_with(u"40");
  try {
    ended = ended || store_.ConnectionStatus() == u"2";
  } catch (...) {
  }
  if (ended) ended_ = Error.Message;
}

// Used by the destructor and the connection check, neither of which may throw. Losses are still
// counted.
void TkxConfigManager::WriteBatch::CommitQuietly() noexcept {
  try {
    Commit();
  } catch (...) {
  }
}

UnicodeString TkxConfigManager::WriteBatch::LossText(const UnicodeString& Failure) const {
  const UnicodeString& first = Failure.empty() ? lostReason_ : Failure;
  // With lostReason_ "deadlock" and 40 lost rows, an empty Failure gives "deadlock; the last 40
  // rows written were not kept". Failure "disk full" gives "disk full; the last 40 rows written
  // were not kept (deadlock)".
  UnicodeString text = first + u"; the last " + UIntToStr(lost_) + u" rows written were not kept";
  if (lostReason_ != first) text += u" (" + lostReason_ + u")";
  return text;
}

// ---- Error convention -------------------------------------------------------------------

void TkxConfigManager::RaiseException(const UnicodeString& MyMessage) {
  // With RaiseExceptions off, nothing is thrown and callers read Message.
  if (RaiseExceptions) throw Exception(MyMessage);
}

void TkxConfigManager::HandleError(uint8_t Options) {
  // Reads the exception currently being handled, so it is called from inside a catch.
  Message = CurrentExceptionText();
  // A reconnect attempt writes its own report to Message, and that report is what gets raised
  // after it.
  if ((Options & kNoConnectionCheck) == 0) CheckADOConnection();
  // Throws whatever RaiseExceptions says.
  if ((Options & kAlwaysRaise) != 0) throw Exception(Message.Get());
  RaiseException(Message);
}

// ---- Change columns ---------------------------------------------------------------------

namespace {
// Replaces the value of an existing column or appends a new one, so a record never holds a name
// twice.
void SetColumn(TConfigRecord& Record, const UnicodeString& Name, Variant Value) {
  for (auto& [name, value] : Record)
    if (name == Name) {
      value = std::move(Value);
      return;
    }
  Record.emplace_back(Name, std::move(Value));
}
}  // namespace

bool TkxConfigManager::ExtendRecord(TConfigRecord& Record) {
  // Only V2 tables have the change columns. Stamps the store's user and the seamed time.
  if (TableStructureType == TST_V2 && TrackChanges) {
    SetColumn(Record, u"CHANGEUSER", TextValue(Username));
    SetColumn(Record, u"CHANGEDATE", Variant::FromDate(NowTime()));
  }
  return true;
}

bool TkxConfigManager::ExtendRecord(TConfigRecord& Record, const UnicodeString& User,
                                    TDateTime Date, bool ForceTrackChanges) {
  // ForceTrackChanges stamps even with TrackChanges off. An empty User means no stamp at all.
  if (TableStructureType == TST_V2 && (TrackChanges || ForceTrackChanges) && !User.empty()) {
    SetColumn(Record, u"CHANGEUSER", TextValue(User));
    SetColumn(Record, u"CHANGEDATE", Variant::FromDate(Date));
  }
  return true;
}

// ---- Class nodes ------------------------------------------------------------------------

void TkxConfigManager::ResolveClassKeyIds(bool Force) {
  DbGuard lock(*this);
  TIdType* fields[] = {&KId_ClassesStyleIcons, &KId_ClassesContextHelpSys,
                       &KId_ClassesContextHelpCus, &KId_ClassesStatus, &KId_ClassesLocale};
  // Forced, or any of the five ids empty, means all five are looked up again.
  bool missing = Force;
  for (TIdType* f : fields) missing = missing || IsTIdStringEmpty(*f);
  if (!missing) return;
  for (size_t i = 0; i < std::size(fields); ++i)
    *fields[i] = GetParentTreeId(kClassKeys[i], true, true);
}

// ---- Small texts ------------------------------------------------------------------------

bool TkxConfigManager::IsTIdStringEmpty(const TIdType& Id) { return TrimBlanks(Id.View()).empty(); }

UnicodeString TkxConfigManager::GetPackageDescriptionTypeStr(TkxPackageDescriptionType DType) {
  switch (DType) {
    case kxPDT_PlainText: return u"PlainText";
    case kxPDT_MarkDown: return u"MarkDown";
    case kxPDT_RichText: return u"RichText";
    default: return UnicodeString();
  }
}

TkxPackageDescriptionType TkxConfigManager::GetPackageDescriptionType(const UnicodeString& DType) {
  // Case-insensitive: "markdown" and "MarkDown" give the same type. Unknown text gives
  // kxPDT_Unknown, whose text form is empty.
  const UnicodeString upper = UpperText(DType);
  if (upper == u"PLAINTEXT") return kxPDT_PlainText;
  if (upper == u"MARKDOWN") return kxPDT_MarkDown;
  if (upper == u"RICHTEXT") return kxPDT_RichText;
  return kxPDT_Unknown;
}

UnicodeString TkxConfigManager::GetExportFormatVersionStr(TkxExportFormatVersion Version) {
  switch (Version) {
    case kxEFV_V1_2: return u"1.2";
    case kxEFV_V1_3: return u"1.3";
    case kxEFV_V1_4: return u"1.4";
    case kxEFV_V1_5: return u"1.5";
    default: return u"Unknown";
  }
}

TkxExportFormatVersion TkxConfigManager::GetExportFormatVersion(const UnicodeString& Version) {
  // Only exact text matches: "1.50" or " 1.5" give kxEFV_Unknown.
  if (Version == u"1.2") return kxEFV_V1_2;
  if (Version == u"1.3") return kxEFV_V1_3;
  if (Version == u"1.4") return kxEFV_V1_4;
  if (Version == u"1.5") return kxEFV_V1_5;
  return kxEFV_Unknown;
}

UnicodeString TkxConfigManager::Z9PathToWindowsPath(const UnicodeString& Path) {
  UnicodeString result = Path;
  // Every '/' is replaced: "/vanto/a" becomes "\vanto\a".
  for (char16_t& c : result)
    if (c == u'/') c = u'\\';
  return result;
}
