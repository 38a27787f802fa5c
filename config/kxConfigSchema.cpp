/*
 * Builds a configuration table with the statements for the connection's engine, then runs them in
 * order. The table name is checked first. A schema prefix before the first dot is split off,
 * because SQLite wants the prefix on the index name and not on the indexed table, while PostgreSQL
 * puts it on the table only. MySQL gets a single CREATE TABLE holding both keys, with a collation
 * asked from the server.
 */
#include "config/kxConfigSchema.h"

#include "config/kxConfigManager_Internal.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Exceptions.h"

namespace db = kx::platform::db;

namespace {

// The utf8mb4 collation of a MariaDB or MySQL server that compares code
// points and keeps trailing blanks: MariaDB's utf8mb4_nopad_bin, MySQL 8's
// utf8mb4_0900_bin; utf8mb4_bin (blind to trailing blanks only) where
// neither is there.
UnicodeString ExactCollation(db::Connection& Connection) {
  // DESC puts utf8mb4_nopad_bin ahead of utf8mb4_0900_bin when a server has both, so only the
  // first row is read.
  db::DataSet q(Connection, u"SELECT COLLATION_NAME FROM information_schema.COLLATIONS WHERE COLLATION_NAME IN "
                            u"('utf8mb4_nopad_bin', 'utf8mb4_0900_bin') ORDER BY COLLATION_NAME DESC");
  q.Open();
  // Fields(0) is read only when the query returned a row.
  return q.Eof() ? UnicodeString(u"utf8mb4_bin") : q.Fields(0).AsString();
}

}  // namespace

void CreateConfigTable(db::Connection& Connection, const UnicodeString& Table, TTableStructureType Layout) {
  // The name is pasted into the statements unquoted, so it is checked before any text is built; a
  // bad name raises Exception, not EDatabaseError.
  if (!kxConfigDetail::IsValidTableName(Table)) throw Exception(u"invalid table name");
  const db::Engine engine = Connection.Engine();
  // Only the first dot splits: "main.kx_configuration" gives schema "main." (dot kept) and bare
  // "kx_configuration"; without a dot the schema is empty.
  const size_t dot = Table.find(u'.');
  const UnicodeString schema = dot == UnicodeString::npos ? UnicodeString() : Table.substr(0, dot + 1);
  const UnicodeString bare = dot == UnicodeString::npos ? Table : Table.substr(dot + 1);
  const bool v2 = Layout == TST_V2;
  // Tree rows count as nodes (1) and all others as values (0), so a node and a value may share a
  // parent and a name.
  const UnicodeString isNode = u"CASE WHEN DATATYPE = 'TREE' THEN 1 ELSE 0 END";
  std::vector<UnicodeString> statements;
  switch (engine) {
    case db::Engine::SQLite:
      statements.push_back(u"CREATE TABLE " + Table +
                           u" (ID varchar(32) NOT NULL PRIMARY KEY, PARENTID varchar(32), "
                           u"KEYNAME varchar(255) COLLATE NOCASE, DIMENSION varchar(255), DATATYPE varchar(8), "
                           u"KEYVALUE text" +
                           (v2 ? u", CHANGEUSER varchar(255), CHANGEDATE datetime" : u"") + u")");
      statements.push_back(u"CREATE INDEX " + schema + bare + u"_PARENT ON " + bare + u" (PARENTID, KEYNAME)");
      // COALESCE maps a NULL parent to '' because a unique index treats NULLs as distinct; without
      // it two root rows could carry the same name.
      statements.push_back(u"CREATE UNIQUE INDEX " + schema + bare + u"_NAME ON " + bare +
                           u" (COALESCE(PARENTID, ''), " + isNode + u", KEYNAME)");
      statements.push_back(u"PRAGMA " + schema + u"journal_mode=WAL");
      break;
    case db::Engine::PostgreSQL:
      statements.push_back(u"CREATE TABLE " + Table +
                           u" (ID varchar(32) NOT NULL PRIMARY KEY, PARENTID varchar(32), "
                           u"KEYNAME varchar(255), DIMENSION varchar(255), DATATYPE varchar(8), KEYVALUE text" +
                           (v2 ? u", CHANGEUSER varchar(255), CHANGEDATE timestamp(3)" : u"") + u")");
      statements.push_back(u"CREATE INDEX " + bare + u"_PARENT ON " + Table + u" (PARENTID, KEYNAME)");
      // PostgreSQL needs each expression in an index key in its own parentheses.
      statements.push_back(u"CREATE UNIQUE INDEX " + bare + u"_NAME ON " + Table + u" ((COALESCE(PARENTID, '')), (" +
                           isNode + u"), KEYNAME)");
      break;
    case db::Engine::MySQL:
      // Expression keys come as generated columns here. Texts are utf8mb4
      // whatever the server's default, and compare exactly, as on
      // PostgreSQL: the server's default collation takes accents, "ß" and
      // "ss", any two emoji and a blank at the end as equal.
      statements.push_back(u"CREATE TABLE " + Table +
                           u" (ID varchar(32) NOT NULL PRIMARY KEY, PARENTID varchar(32), "
                           u"KEYNAME varchar(255), DIMENSION varchar(255), DATATYPE varchar(8), KEYVALUE longtext" +
                           (v2 ? u", CHANGEUSER varchar(255), CHANGEDATE datetime(3)" : u"") +
                           u", PARENTKEY varchar(32) AS (COALESCE(PARENTID, '')) STORED, ISNODE int AS (" + isNode +
                           u") STORED, INDEX " + bare + u"_PARENT (PARENTID, KEYNAME), UNIQUE KEY " + bare +
                           u"_NAME (PARENTKEY, ISNODE, KEYNAME)) DEFAULT CHARACTER SET utf8mb4 COLLATE " +
                           ExactCollation(Connection));
      break;
    default:
      // Any other engine raises before a statement runs.
      throw EDatabaseError(u"configuration tables are made on SQLite, PostgreSQL and MariaDB only");
  }
  // The table comes first because the indexes need it; a failing statement raises out of the loop,
  // and the statements after it do not run.
  for (const UnicodeString& sql : statements) db::Command(Connection, sql).Execute();
}
