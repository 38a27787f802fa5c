// The document log: rows of "kx_log" and "kx_meta" in the configuration
// database, and its settings from the configuration store.
#include <algorithm>

#include "environment/kxConfigAccess.h"
#include "environment/kxConsoleTools.h"
#include "environment/kxVanto_Paths.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"

namespace {

using Row = std::vector<std::pair<UnicodeString, Variant>>;

// Keeps the names that are columns of the table (without regard to case);
// a later value for the same column replaces an earlier one.
Row OnlyColumns(const Row& Values, const std::vector<UnicodeString>& Columns) {
  Row row;
  for (const auto& [name, value] : Values) {
    const UnicodeString upper = UpperText(name);
    if (std::none_of(Columns.begin(), Columns.end(),
                     [&](const UnicodeString& c) { return UpperText(c) == upper; }))
      continue;
    auto same = std::find_if(row.begin(), row.end(), [&](const auto& r) { return UpperText(r.first) == upper; });
    if (same != row.end())
      same->second = value;
    else
      row.emplace_back(name, value);
  }
  return row;
}

// Ids are stored as the UTF-16 form of their text, so the DOCID and STACKID columns and the DOCID
// parameters below all receive the same representation.
Variant IdValue(const TIdType& Id) { return Variant::FromUString(ToUtf16(Id.ToString())); }

}  // namespace

// The store is read only while it can still matter: before the first kx_log row with log writing
// on, or whenever meta writing is on. Once the store has turned both off, later calls return here
// without reading it.
void TkxConsoleTools::LoadDocLogSettings() {
  if (!((DocLogCount == 0 && WriteDocLogDatabase) || WriteDocMetaDatabase)) return;
  if (!kxConfigAccess::IsRegistered()) return;  // counts as a store not connected
  const auto store = kxConfigAccess::OpenConfigStore(false, UnicodeString(), u"kx_configuration");
  // When the store is not connected, the current flags, retention and level stay as they are.
  if (!store->IsConnected()) return;
  const UnicodeString node = u"/vanto/Software/Basics/Common";
  // Defaults when the store holds no value: log rows on, meta rows off, retention 30, level 4.
  WriteDocLogDatabase = store->GetConfigValue(node, u"DocLogCreate", Variant::FromBoolean(true), true).ToBoolean();
  WriteDocMetaDatabase =
      store->GetConfigValue(node, u"DocMetaCreate", Variant::FromBoolean(false), true).ToBoolean();
  // Retention counts days, because it is subtracted from a TDateTime value. With 30, the purge
  // below removes rows created more than 30 days before now.
  DocLogRetention = store->GetConfigValue(node, u"DocLogRetention", Variant::FromInteger(30), true).ToInteger();
  DocLogLevel = store->GetConfigValue(node, u"DocLogLevel", Variant::FromInteger(4), true).ToInteger();
}

// Writes one kx_log row and/or replaces the kx_meta rows of DocId. The result is true only when a
// kx_log row was inserted. A call that writes only meta rows returns false, and any exception,
// including one from reading the settings, also returns false.
bool TkxConsoleTools::DocLog(const UnicodeString& LogTypeStr, const UnicodeString& Msg,
                             const TIdType& DocId, const TIdType& StackId,
                             const UnicodeString& Address, const UnicodeString& User,
                             const UnicodeString& Application, const TkxMetaData& MetaData,
                             TkxLogInfoType LogType) {
  using namespace kx::platform::db;
  try {
    LoadDocLogSettings();
    bool result = false;
    std::unique_ptr<Connection> connection;
    // Opens the connection on first use only and shares it between all statements of this call. A
    // call with both flags off opens none.
    auto connect = [&]() -> Connection& {
      if (!connection) {
        ConnectionOptions options;
        options.CommandTimeout = 0;  // no limit
        // A relative database file lies beside the data link file.
        connection = Connection::Open(ConnectionString, TkxVanto::GetConfigPath(), options);
      }
      return *connection;
    };
    if (WriteDocLogDatabase) {
      // An empty address becomes the loopback host name and an empty user becomes SYSTEM. Both are
      // then lower-cased, as are the service, application and type texts.
      const UnicodeString host = Address.empty() ? UnicodeString(kLoopbackHostName) : Address;
      const UnicodeString user = User.empty() ? UnicodeString(u"SYSTEM") : User;
      // Only the field names of this data set are used: they tell which columns kx_log has.
      DataSet columns(connect(), u"SELECT * FROM kx_log WHERE DOCID IS NULL");
      columns.Open();
      std::vector<UnicodeString> metaFields;
      for (const UnicodeString& name : columns.FieldNames())
        if (UpperText(name).starts_with(u"META_")) metaFields.push_back(name);
      {
        // The same lock as in GetDocLogMetaFields, so a reader never sees the list half-replaced.
        std::lock_guard<std::mutex> lock(docLogLock_);
        DocLogMetaFields = metaFields;
      }
      Row row = {{u"DOCID", IdValue(DocId)},
                 {u"STACKID", IdValue(StackId)},
                 {u"CREATIONDATE", Variant::FromDate(GetNow())},
                 {u"USERNAME", Variant::FromUString(LowerText(user))},
                 {u"SERVICE", Variant::FromUString(LowerText(ServerTechName.Get()))},
                 {u"APPLICATION", Variant::FromUString(LowerText(Application))},
                 {u"HOST", Variant::FromUString(LowerText(host))},
                 {u"LOGTYPE", Variant::FromUString(LowerText(LogTypeStr))},
                 {u"LOGTEXT", Variant::FromUString(Msg)}};
      // Meta columns only by the names the table has, never a name built
      // from the field alone.
      for (const TkxMetaField& field : MetaData) {
        // For example, ExtField "title" gives "META_TITLE", which matches a column "Meta_Title".
        // The value is stored under the table's spelling, and a field with no matching column is
        // dropped.
        const UnicodeString name = u"META_" + UpperText(field.ExtField);
        for (const UnicodeString& column : metaFields)
          if (UpperText(column) == name) row.emplace_back(column, field.VarValue);
      }
      // OnlyColumns also drops fixed names the table lacks, so a kx_log without a SERVICE column
      // still takes the row.
      InsertRow(connect(), u"kx_log", OnlyColumns(row, columns.FieldNames()));
      // The counter only grows after a successful insert, so failed inserts do not move the purge
      // schedule.
      const uint64_t count = ++DocLogCount;
      result = true;
      const int32_t retention = DocLogRetention;
      // Purges on the 1st, 1000th, 2000th and later thousandth row of this object; a retention of
      // 0 or less never purges.
      if (retention > 0 && (count == 1 || count % 1000 == 0)) {
        Command purge(connect(), u"DELETE FROM kx_log WHERE CREATIONDATE < :KILLDATE");
        purge.SetParam(u"KILLDATE", Variant::FromDate(TDateTime(GetNow().Val - retention)));
        purge.Execute();
      }
    }
    if (WriteDocMetaDatabase) {
      // Modify and Delete first remove all meta rows of the document. Modify then inserts the new
      // ones, so the table holds only the latest set, while Create only adds.
      if (LogType == kxLog_Modify || LogType == kxLog_Delete) {
        Command clear(connect(), u"DELETE FROM kx_meta WHERE DOCID = :DOCID");
        clear.SetParam(u"DOCID", IdValue(DocId));
        clear.Execute();
      }
      if (LogType == kxLog_Create || LogType == kxLog_Modify) {
        DataSet columns(connect(), u"SELECT * FROM kx_meta WHERE DOCID IS NULL");
        columns.Open();
        // One row per meta field, named by IntField and holding Value as text; a name the table
        // lacks is dropped by OnlyColumns.
        for (const TkxMetaField& field : MetaData)
          InsertRow(connect(), u"kx_meta",
                    OnlyColumns({{u"DOCID", IdValue(DocId)},
                                 {u"FIELDNAME", Variant::FromUString(field.IntField)},
                                 {u"FIELDVALUE", Variant::FromUString(field.Value)}},
                                columns.FieldNames()));
      }
    }
    return result;
  } catch (...) {
    return false;
  }
}

bool TkxConsoleTools::DocLog(TkxLogInfoType LogType, const UnicodeString& Msg, const TIdType& DocId,
                             const TIdType& StackId, const UnicodeString& Address,
                             const UnicodeString& User, const UnicodeString& Application,
                             const TkxMetaData& MetaData) {
  // Outside the handler: a store that cannot be reached reaches the caller.
  LoadDocLogSettings();
  // A type filtered out by DocLogLevel counts as success without touching the database.
  if (!IsLogTypeEnabled(DocLogLevel, LogType)) return true;
  // The inner call loads the settings again inside its handler, where a failure becomes false.
  return DocLog(GetLogTypeText(LogType), Msg, DocId, StackId, Address, User, Application, MetaData,
                LogType);
}

std::vector<UnicodeString> TkxConsoleTools::GetDocLogMetaFields() const {
  std::lock_guard<std::mutex> lock(docLogLock_);
  // A copy taken under the lock. It stays empty until a call has read the kx_log columns.
  return DocLogMetaFields;
}
