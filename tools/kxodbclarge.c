/* kxodbclarge: reads or writes one large text over ODBC with the calls that
 * the database layer makes (platform/db/odbc/OdbcConnection.cpp), in a
 * process whose address space may be limited, and tells what the driver
 * answered. It shows which call a driver survives in little memory; a tool
 * to run by hand, not a test.
 *
 *   kxodbclarge [-l MB] [-b MB] [-t ascii|mixed] [-c wchar|char|binary]
 *               [-p PLAN] [-s] [-w] CONNECTION MIB
 *
 * The text, MIB MiB of UTF-8 (ASCII, or "a" U+00E9 U+20AC U+1F600
 * repeated), is made by the server in a temporary table and read back
 * through a prepared SELECT with a bound parameter, as the store reads a
 * value: as C type wchar (UTF-16), char or binary (the driver's bytes), in
 * pieces after PLAN:
 *   rest     8 KiB, then all that the driver says is left in one call
 *   double   8 KiB, then each piece twice the one before
 *   fixed:K  K KiB every time
 * -s asks for the size first (a call with no room) and tries room for the
 * driver's copy of the field before the first piece, as the layer does.
 * With -w the program writes the text instead, built in UTF-16 and bound as
 * a wchar parameter of an INSERT, and then tells what the table holds.
 *
 * -l limits the address space (RLIMIT_AS) to MB (10^6 bytes) from the
 * statement on (the connection and, for -w, the text are made before);
 * -b takes MB of it once the row is fetched, so that the first SQLGetData
 * meets the limit rather than the fetch. The program prints the calls that
 * matter, what it read or what was stored, and the peak resident memory;
 * it exits with 0 when the text came back (or was stored) exactly, 1 when a
 * call failed, 3 when something else came back or was stored. A driver
 * that crashes ends it with its signal.
 *
 * What it showed with psqlODBC 13.02 (the Unicode driver) and MariaDB
 * Connector/ODBC 3.1.15 on Debian 12, texts of 64 MiB (limits 250-700 MB in
 * steps of 10) and 200 MiB (700-1800 MB in steps of 20):
 *   - A driver copies the whole field into memory of its own on the first
 *     SQLGetData that reads any of it, whatever the room given: psqlODBC
 *     the UTF-16 form (a realloc of its size + 2 bytes) for wchar, the
 *     bytes + 1 for char and binary. When that allocation fails psqlODBC
 *     copies into a null pointer: SIGSEGV in memcpy under SQLGetData. For
 *     wchar, with every plan (rest, double, fixed:1024), at 290-350 MB for
 *     64 MiB and 720-900 MB for 200 MiB; for char and binary only once -b
 *     leaves less than the copy (200 MiB, -l 1100, -b 400 and more), the
 *     fetch needing more than the copy does. MariaDB's driver answers HY001
 *     ("Memory allocation error") instead, at every limit.
 *   - A call with no room (-s) answers the size and allocates nothing, on
 *     both drivers; with room for the copy tried just before the first
 *     piece, no limit ended the process, and the same limits read the text
 *     exactly as without.
 *   - psqlODBC gives a text read as binary with a zero byte in place of its
 *     last byte, whatever the room of the last piece.
 *   - Writing (-w, 64 MiB): psqlODBC converts the parameter to UTF-8 in an
 *     allocation of 4 bytes a unit + 1; when that fails it stores the text
 *     "0000-00-00 00:00:00" in the value's place and answers SQL_SUCCESS
 *     (at 300 and 400 MB); a little more memory gives HY000 "Query buffer
 *     allocate error" (500 MB); from 600 MB it stores the text. */
#define _GNU_SOURCE
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <uchar.h>
#include <unistd.h>

#include "kxodbctool.h"

static long StatusKiB(const char* Key) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long value = -1;
  const size_t n = strlen(Key);
  while (f != NULL && fgets(line, sizeof line, f) != NULL)
    if (strncmp(line, Key, n) == 0) value = atol(line + n);
  if (f != NULL) fclose(f);
  return value;
}

/* A statement as UTF-16: Ascii with "%p" replaced by Pattern and "%n" by
 * Count. */
static SQLWCHAR* Statement(const char* Ascii, const char16_t* Pattern, long Count, SQLINTEGER* Length) {
  static SQLWCHAR out[512];
  size_t at = 0;
  for (const char* p = Ascii; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'p') {
      for (const char16_t* q = Pattern; *q != 0; ++q) out[at++] = *q;
      ++p;
    } else if (p[0] == '%' && p[1] == 'n') {
      char number[32];
      snprintf(number, sizeof number, "%ld", Count);
      for (const char* q = number; *q != '\0'; ++q) out[at++] = (SQLWCHAR)*q;
      ++p;
    } else {
      out[at++] = (SQLWCHAR)*p;
    }
  }
  out[at] = 0;
  *Length = (SQLINTEGER)at;
  return out;
}

static void Run(SQLHDBC Dbc, const char* Ascii, const char16_t* Pattern, long Count) {
  SQLHSTMT h;
  SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &h);
  SQLINTEGER length = 0;
  SQLWCHAR* sql = Statement(Ascii, Pattern, Count, &length);
  if (!SQL_SUCCEEDED(SQLExecDirectW(h, sql, length))) Fail(Ascii, SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

static void Limit(long Mb) {
  if (Mb <= 0) return;
  struct rlimit limit = {(rlim_t)Mb * 1000000, RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

/* Writes the text, Count times Pattern (Units UTF-16 units, Chars
 * characters), as a bound wchar parameter, and tells what the table then
 * holds. */
static int Write(SQLHDBC Dbc, const char16_t* Pattern, size_t Units, size_t Chars, long Count, long LimitMb) {
  const size_t units = Units * (size_t)Count;
  SQLWCHAR* text = malloc(units * 2 + 2);
  if (text == NULL) {
    printf("no memory for the text\n");
    return 1;
  }
  for (size_t at = 0; at < units; at += Units) memcpy(text + at, Pattern, Units * 2);
  text[units] = 0;
  SQLHSTMT h;
  SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &h);
  SQLINTEGER length = 0;
  SQLWCHAR* insert = Statement("INSERT INTO kxodbclarge VALUES (1, ?)", Pattern, Count, &length);
  if (!SQL_SUCCEEDED(SQLPrepareW(h, insert, length))) Fail("prepare", SQL_HANDLE_STMT, h);
  SQLLEN indicator = (SQLLEN)units * 2;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, units, 0, text, indicator + 2, &indicator);
  Limit(LimitMb);
  const SQLRETURN rc = SQLExecute(h);
  char state[6] = "", diagnostic[512] = "";
  if (rc != SQL_SUCCESS) Diagnose(SQL_HANDLE_STMT, h, state, diagnostic, sizeof diagnostic);
  printf("execute: rc %d %s %s (peak %ld MiB resident)\n", (int)rc, state, diagnostic, StatusKiB("VmHWM:") >> 10);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  free(text);
  Limit(0x7fffffffL);
  SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &h);
  SQLINTEGER selectLength = 0;
  SQLWCHAR* select = Statement("SELECT char_length(v), substr(v, 1, 24) FROM kxodbclarge", Pattern, Count, &selectLength);
  if (!SQL_SUCCEEDED(SQLExecDirectW(h, select, selectLength))) Fail("select", SQL_HANDLE_STMT, h);
  if (SQLFetch(h) == SQL_NO_DATA) {
    printf("stored: nothing\n");
    return SQL_SUCCEEDED(rc) ? 3 : 1;
  }
  char chars[32] = "", start[128] = "";
  SQLLEN i1 = 0, i2 = 0;
  SQLGetData(h, 1, SQL_C_CHAR, chars, sizeof chars, &i1);
  SQLGetData(h, 2, SQL_C_CHAR, start, sizeof start, &i2);
  printf("stored: %s characters, starting \"%s\"\n", chars, start);
  return !SQL_SUCCEEDED(rc) ? 1 : (size_t)atol(chars) == Chars * (size_t)Count ? 0 : 3;
}

int main(int argc, char** argv) {
  long limitMb = 0, ballastMb = 0;
  int mixed = 0, sizeFirst = 0, write = 0;
  SQLSMALLINT cType = SQL_C_WCHAR;
  const char* plan = "rest";
  int opt;
  while ((opt = getopt(argc, argv, "l:b:t:c:p:sw")) != -1) {
    if (opt == 'l') limitMb = atol(optarg);
    else if (opt == 'b') ballastMb = atol(optarg);
    else if (opt == 't') mixed = strcmp(optarg, "mixed") == 0;
    else if (opt == 'c') cType = strcmp(optarg, "char") == 0 ? SQL_C_CHAR : strcmp(optarg, "binary") == 0 ? SQL_C_BINARY : SQL_C_WCHAR;
    else if (opt == 'p') plan = optarg;
    else if (opt == 's') sizeFirst = 1;
    else if (opt == 'w') write = 1;
    else return 2;
  }
  if (argc - optind != 2) {
    fprintf(stderr, "usage: kxodbclarge [-l MB] [-b MB] [-t ascii|mixed] [-c wchar|char|binary] [-p rest|double|fixed:K] [-s] [-w] CONNECTION MIB\n");
    return 2;
  }
  const char* connection = argv[optind];
  const long mib = atol(argv[optind + 1]);
  setvbuf(stdout, NULL, _IOLBF, 0);

  const char16_t* pattern16 = mixed ? u"a\u00E9\u20AC\U0001F600" : u"0123456789abcdef";
  const char* pattern8 = mixed ? "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" : "0123456789abcdef";
  size_t units16 = 0;
  while (pattern16[units16] != 0) ++units16;
  const size_t bytes8 = strlen(pattern8);
  const long count = (long)(((size_t)mib << 20) / bytes8);

  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLSetEnvAttr(env, SQL_ATTR_CONNECTION_POOLING, (SQLPOINTER)SQL_CP_OFF, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLWCHAR cs[1024];
  size_t n = 0;
  for (; connection[n] != '\0' && n < 1023; ++n) cs[n] = (SQLWCHAR)(unsigned char)connection[n];
  cs[n] = 0;
  SQLSMALLINT outLength = 0;
  if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, NULL, cs, (SQLSMALLINT)n, NULL, 0, &outLength, SQL_DRIVER_NOPROMPT)))
    Fail("connect", SQL_HANDLE_DBC, dbc);
  SQLSetConnectAttrW(dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_COMMITTED, 0);
  SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  char dbms[64] = "";
  SQLSMALLINT dbmsLength = 0;
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
  Run(dbc, strstr(dbms, "PostgreSQL") != NULL ? "CREATE TEMPORARY TABLE kxodbclarge (id integer, v text)"
                                              : "CREATE TEMPORARY TABLE kxodbclarge (id integer, v longtext) CHARACTER SET utf8mb4",
      pattern16, count);
  if (write) return Write(dbc, pattern16, units16, mixed ? 4 : units16, count, limitMb);
  Run(dbc, "INSERT INTO kxodbclarge SELECT 1, repeat('%p', %n)", pattern16, count);

  SQLHSTMT h;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
  SQLINTEGER length = 0;
  SQLWCHAR* select = Statement("SELECT id, v FROM kxodbclarge WHERE id = ?", pattern16, count, &length);
  if (!SQL_SUCCEEDED(SQLPrepareW(h, select, length))) Fail("prepare", SQL_HANDLE_STMT, h);
  int64_t id = 1;
  SQLLEN idIndicator = 0;
  SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &id, 0, &idIndicator);
  Limit(limitMb);
  const long before = StatusKiB("VmRSS:");
  if (!SQL_SUCCEEDED(SQLExecute(h))) Fail("execute", SQL_HANDLE_STMT, h);
  SQLLEN rows = 0;
  SQLRowCount(h, &rows);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(h, &columns);
  for (SQLUSMALLINT c = 1; c <= (SQLUSMALLINT)columns; ++c) {
    SQLWCHAR name[512];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(h, c, name, 512, &nameLength, &type, &size, &scale, &nullable);
    SQLLEN isUnsigned = 0;
    SQLColAttributeW(h, c, SQL_DESC_UNSIGNED, NULL, 0, NULL, &isUnsigned);
  }
  if (!SQL_SUCCEEDED(SQLFetch(h))) Fail("fetch", SQL_HANDLE_STMT, h);
  printf("fetched: %ld MiB resident more\n", (StatusKiB("VmRSS:") - before) >> 10);
  /* Address space taken, never written to: the limit counts it all the same. */
  if (ballastMb > 0 && malloc((size_t)ballastMb * 1000000) == NULL) {
    printf("no memory for the ballast\n");
    return 1;
  }
  int32_t idRead = 0;
  SQLLEN indicator = 0;
  SQLGetData(h, 1, SQL_C_SLONG, &idRead, sizeof idRead, &indicator);

  const size_t terminator = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
  /* A binary piece that ends the field is given a byte more: psqlODBC ends
   * a text read as binary with a zero byte even there. */
  const size_t spare = cType == SQL_C_BINARY ? 1 : 0;
  if (sizeFirst) {
    char none[2];
    const SQLRETURN rc = SQLGetData(h, 2, cType, none, 0, &indicator);
    printf("size: rc %d indicator %ld (%ld MiB resident more)\n", (int)rc, (long)indicator,
           (StatusKiB("VmRSS:") - before) >> 10);
    if (indicator > 0) {
      void* room = malloc((size_t)indicator + terminator + (1 << 20));
      if (room == NULL) {
        printf("no room for the driver's copy of %ld bytes: the read fails here\n", (long)indicator);
        return 1;
      }
      free(room);
    }
  }
  const size_t fixed = strncmp(plan, "fixed:", 6) == 0 ? (size_t)atol(plan + 6) << 10 : 0;
  size_t piece = fixed != 0 ? fixed : 8192;
  size_t have = 0, capacity = 0;
  char* bytes = NULL;
  long calls = 0;
  for (;;) {
    if (have + piece > capacity) {
      capacity = have + piece;
      char* grown = realloc(bytes, capacity);
      if (grown == NULL) {
        printf("call %ld: no memory for a buffer of %zu bytes\n", calls + 1, capacity);
        return 1;
      }
      bytes = grown;
    }
    indicator = 0;
    const SQLRETURN rc = SQLGetData(h, 2, cType, bytes + have, (SQLLEN)piece, &indicator);
    ++calls;
    char state[6] = "", text[512] = "";
    if (rc != SQL_SUCCESS) Diagnose(SQL_HANDLE_STMT, h, state, text, sizeof text);
    const size_t room = piece - terminator;
    const int more = rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01004") == 0 &&
                     (indicator == SQL_NO_TOTAL || (indicator > 0 && (size_t)indicator > room));
    if (calls <= 2 || !more)
      printf("call %ld: room %zu at %zu: rc %d indicator %ld %s %s (%ld MiB resident more)\n", calls, piece, have,
             (int)rc, (long)indicator, state, text, (StatusKiB("VmRSS:") - before) >> 10);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return 1;
    if (more) {
      have += room;
      if (fixed == 0)
        piece = strcmp(plan, "double") == 0 || indicator == SQL_NO_TOTAL ? 2 * piece
                                                                          : (size_t)indicator - room + terminator + spare;
      continue;
    }
    have += (size_t)indicator;
    break;
  }
  printf("%ld calls, %zu bytes read, peak %ld MiB resident\n", calls, have, StatusKiB("VmHWM:") >> 10);
  const size_t patternBytes = cType == SQL_C_WCHAR ? units16 * 2 : bytes8;
  const void* pattern = cType == SQL_C_WCHAR ? (const void*)pattern16 : (const void*)pattern8;
  int same = have == (size_t)count * patternBytes;
  for (size_t at = 0; same && at < have; at += patternBytes) same = memcmp(bytes + at, pattern, patternBytes) == 0;
  printf("%s\n", same ? "the text, exactly" : "NOT the text");
  return same ? 0 : 3;
}
