// platform/db/Odbc.h — the ODBC back end of Connection.h (library
// kx_platform_odbc, over unixODBC).
//
// One process-wide ODBC 3 environment without connection pooling serves
// every connection; it is made on the first connect. EnableOdbc lets
// Connection::Open reach ODBC in a program that links this library (tests,
// benchmarks), and DisableOdbc frees the environment (after every
// connection is closed). The plug-in links it only into its ODBC module
// (platform/db/OdbcModule.h), whose finalisation calls DisableOdbc.
//
// A connection connects with SQLDriverConnect without prompting, bounded by
// the login time-out, then runs in read committed isolation with autocommit
// (MariaDB's default isolation differs). A string for MariaDB's driver gets
// the found-rows option (flag 2 of OPTION) unless it sets OPTION itself, so
// an UPDATE counts the rows it matched, as on the other engines, and the
// login time-out as CONN_TIMEOUT unless it sets that itself: the driver
// bounds only the TCP connect by the login time-out, its own option the
// wait for the server's greeting as well; and AUTO_RECONNECT=0 last, so that
// the driver never replaces a session the server ended with one of the
// string's settings alone (OPTION flag 4194304 or AUTO_RECONNECT=1 of the
// string or its data source). Each
// statement is bounded by the command time-out (SQL_ATTR_QUERY_TIMEOUT).
#pragma once

namespace kx::platform::db {

void EnableOdbc();
void DisableOdbc();

}  // namespace kx::platform::db
