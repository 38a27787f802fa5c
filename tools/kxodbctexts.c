/* kxodbctexts: writes short texts over ODBC with the calls that the
 * database layer makes (platform/db/odbc/OdbcConnection.cpp) and reads them
 * back, to tell what a driver and a session's settings do to them: what the
 * server stored, and what each read call answered. A tool to run by hand,
 * not a test.
 *
 *   kxodbctexts [-x STATEMENT]... [-r wchar|binary|char] [-w wchar|char]
 *               [-n] [-t SET] [-q QUERY] CONNECTION
 *
 * It runs each -x statement after connecting (as a connection string's
 * INITSTMT would), prints the session's character sets where the engine has
 * them, makes a temporary table with a short column (varchar(255)) and a
 * long one (on MariaDB in the character set SET, default utf8mb4), writes
 * every text below into both as a bound parameter of a prepared INSERT
 * (wchar, UTF-16; or, with -w char, char holding the text's UTF-8), and
 * reads them back through a prepared SELECT as C type wchar
 * (UTF-16), binary or char: with a call for the size alone first (as the
 * layer does), or, with -n, without it. For each text it prints the bytes
 * the server holds (as the server's hex of the column), every read call
 * with its answer and indicator, and what came back; the exit code is 0
 * when every text came back exactly, 3 when one did not, 1 when a call
 * failed before the texts. With -q it runs QUERY instead and reads every
 * field of every row the same way, marking a field that came back shorter
 * than its size call said.
 *
 * Texts read as binary or char are compared as UTF-8; as wchar as UTF-16.
 *
 * What it showed with MariaDB Connector/ODBC 3.1.15 (MariaDB 10.11) and
 * SQLite's ODBC driver 0.9998 on Debian 12:
 *   - MariaDB, read as wchar: the driver ends a text at U+0000 in every set;
 *     with results in latin1 or utf8mb3 the server sends "?" for what the set
 *     lacks. The size call answers less than the field beyond the BMP (6 for
 *     8 bytes), and on a connection whose set is not UTF-8 (CHARSET=latin1)
 *     twice the longest value of the column in the whole result: "Classes"
 *     beside "Statuses" said 16 and gave 14, an empty PARENTID said 64 and
 *     gave 0. Read as binary, with results in utf8mb4, every size and every
 *     byte is right, whatever the client set.
 *   - MariaDB, written: the driver converts a text to the client set, the
 *     server to the connection set; each puts "?" for what its set lacks,
 *     answering success, even in strict sql_mode. latin1 as client set: CJK
 *     and what lies beyond the BMP become "?", U+0080 to U+009F go as bytes
 *     that the server reads as Windows-1252 (U+0080 stored as U+20AC) but
 *     for U+0081, U+008D, U+008F, U+0090 and U+009D, and Windows-1252's own
 *     characters (U+20AC) and Cyrillic fail with HY001 "Memory allocation
 *     error". The driver refuses SET NAMES ("SQL command SET NAMES is not
 *     allowed") and sends in the set its string named whatever the session
 *     says later (its statements' texts too: with the client set binary,
 *     SELECT HEX('...') shows the bytes it sends; binary, and the sets it
 *     has no conversion for, dec8 say, it sends in UTF-8; sets like cp1251
 *     fail the statement for much of Latin-1). A unit whose low byte is D8
 *     to DB (U+00D8, U+9AD8) it takes for the start of a pair: in UTF-8 it
 *     adds the units that follow the text's end in memory (a U+0000 that
 *     ends the buffer, and more), in latin1 it fails with HY001. Bound as char, a text's bytes go as they
 *     are in every set. utf8mb3 as client set: the driver sends 4-byte UTF-8,
 *     which the server refuses in strict mode. binary as client set: the
 *     driver sends UTF-8, kept as it is in a utf8mb4 column and stored
 *     byte by byte as latin1 characters in a latin1 column; with
 *     character_set_client then set to utf8mb4 the server converts it.
 *     utf16, utf16le and utf32 as connection set keep every character, ucs2
 *     none beyond the BMP. A latin1 column with sql_mode '' stores "?" for
 *     what latin1 lacks and the driver answers SQL_SUCCESS.
 *   - SQLite's ODBC driver, read as wchar: plane 16 loses its top bits
 *     (U+10FFFF as U+FFFF, U+10FFFD as U+FFFD, U+100000 as U+0000, which
 *     ends the text); U+10000 to U+FFFFF come right. Read as binary (or
 *     char) it hands over the text's UTF-8 as SQLite gives it, in a file in
 *     UTF-16 too, lone surrogates as their three bytes. It ends a text at
 *     U+0000 when it writes it and when it reads it (one SQLite stored
 *     whole reads as its first part), and in a file in UTF-16 SQLite stores
 *     U+FFFD for the driver's lone surrogates, U+FFFE and U+FFFF. */
#define _GNU_SOURCE
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

#include "kxodbctool.h"

static size_t Widen(const char* Ascii, SQLWCHAR* Out) {
  size_t n = 0;
  for (; Ascii[n] != '\0'; ++n) Out[n] = (SQLWCHAR)(unsigned char)Ascii[n];
  Out[n] = 0;
  return n;
}

static SQLRETURN Exec(SQLHDBC Dbc, const char* Ascii, SQLHSTMT* Out) {
  static SQLWCHAR sql[2048];
  const size_t n = Widen(Ascii, sql);
  SQLAllocHandle(SQL_HANDLE_STMT, Dbc, Out);
  return SQLExecDirectW(*Out, sql, (SQLINTEGER)n);
}

static void Run(SQLHDBC Dbc, const char* Ascii) {
  SQLHSTMT h;
  if (!SQL_SUCCEEDED(Exec(Dbc, Ascii, &h))) Fail(Ascii, SQL_HANDLE_STMT, h);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* The first column of the first row of Ascii as 8-bit text, or "(fails)". */
static void Ask(SQLHDBC Dbc, const char* Ascii, char* Out, size_t Size) {
  SQLHSTMT h;
  SQLLEN indicator = 0;
  strcpy(Out, "(fails)");
  if (SQL_SUCCEEDED(Exec(Dbc, Ascii, &h)) && SQL_SUCCEEDED(SQLFetch(h))) {
    if (!SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, Out, (SQLLEN)Size, &indicator))) strcpy(Out, "(fails)");
    else if (indicator == SQL_NULL_DATA) strcpy(Out, "NULL");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* UTF-16 to UTF-8 (pairs joined; a lone surrogate as its 3 bytes). */
static size_t Utf8(const char16_t* Text, size_t Units, unsigned char* Out) {
  size_t n = 0;
  for (size_t i = 0; i < Units; ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Units && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    if (c < 0x80) {
      Out[n++] = (unsigned char)c;
    } else if (c < 0x800) {
      Out[n++] = (unsigned char)(0xC0 | c >> 6);
      Out[n++] = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      Out[n++] = (unsigned char)(0xE0 | c >> 12);
      Out[n++] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
      Out[n++] = (unsigned char)(0x80 | (c & 0x3F));
    } else {
      Out[n++] = (unsigned char)(0xF0 | c >> 18);
      Out[n++] = (unsigned char)(0x80 | (c >> 12 & 0x3F));
      Out[n++] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
      Out[n++] = (unsigned char)(0x80 | (c & 0x3F));
    }
  }
  return n;
}

static void Hex(const void* Bytes, size_t Length, size_t Unit) {
  const unsigned char* b = Bytes;
  if (Length > 64) {
    printf("(%zu bytes)", Length);
    return;
  }
  for (size_t i = 0; i < Length; i += Unit) {
    if (Unit == 2) printf("%s%04X", i ? " " : "", (unsigned)(b[i] | b[i + 1] << 8));
    else printf("%02X", b[i]);
  }
}

/* Reads field Column of the current row as CType into Got (Room bytes),
 * in pieces of 256 bytes at most, the size first when SizeFirst (its answer
 * in Announced), printing each call; answers the bytes read. */
static size_t ReadField(SQLHSTMT H, SQLUSMALLINT Column, SQLSMALLINT CType, int SizeFirst, unsigned char* Got,
                        size_t Room, SQLLEN* Announced) {
  const size_t terminator = CType == SQL_C_WCHAR ? 2 : CType == SQL_C_CHAR ? 1 : 0;
  char state[6] = "", text[512] = "";
  SQLLEN indicator = 0;
  if (SizeFirst) {
    char none[2];
    const SQLRETURN rc = SQLGetData(H, Column, CType, none, 0, &indicator);
    if (rc != SQL_SUCCESS) Diagnose(SQL_HANDLE_STMT, H, state, text, sizeof text);
    printf(" size rc %d indicator %ld %s;", (int)rc, (long)indicator, state);
    *Announced = indicator;
  }
  size_t have = 0;
  for (int call = 0; call < 32 && have < Room; ++call) {
    const size_t room = Room - have < 256 ? Room - have : 256;
    indicator = 0;
    const SQLRETURN rc = SQLGetData(H, Column, CType, Got + have, (SQLLEN)room, &indicator);
    state[0] = text[0] = '\0';
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Diagnose(SQL_HANDLE_STMT, H, state, text, sizeof text);
    printf(" rc %d indicator %ld %s %s;", (int)rc, (long)indicator, state, text);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
    if (rc == SQL_SUCCESS_WITH_INFO && indicator != SQL_NO_TOTAL && (size_t)indicator > room - terminator) {
      have += room - terminator;
      continue;
    }
    have += (size_t)indicator;
    break;
  }
  return have;
}

/* Runs Sql (prepared, no parameters) and reads every column of every row
 * as CType, the size first when SizeFirst, printing each call. */
static int Query(SQLHDBC Dbc, const char* Sql, SQLSMALLINT CType, int SizeFirst) {
  SQLHSTMT h;
  static SQLWCHAR sql[2048];
  const size_t length = Widen(Sql, sql);
  SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &h);
  if (!SQL_SUCCEEDED(SQLPrepareW(h, sql, (SQLINTEGER)length))) Fail("prepare", SQL_HANDLE_STMT, h);
  if (!SQL_SUCCEEDED(SQLExecute(h))) Fail("execute", SQL_HANDLE_STMT, h);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(h, &columns);
  int cut = 0;
  for (long row = 1; SQL_SUCCEEDED(SQLFetch(h)); ++row) {
    for (SQLUSMALLINT c = 1; c <= (SQLUSMALLINT)columns; ++c) {
      SQLCHAR name[128] = "";
      SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(h, c, name, sizeof name, &nameLength, &type, &size, &scale, &nullable);
      printf("row %ld %s (type %d, size %lu):", row, (const char*)name, (int)type, (unsigned long)size);
      unsigned char got[4096];
      SQLLEN announced = -1;
      const size_t have = ReadField(h, c, CType, SizeFirst, got, sizeof got, &announced);
      printf(" got [");
      Hex(got, have, CType == SQL_C_WCHAR ? 2 : 1);
      printf("]%s\n", announced > 0 && (size_t)announced > have ? " SHORT of the size" : "");
      if (announced > 0 && (size_t)announced > have) cut = 1;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return cut ? 3 : 0;
}

struct Shape {
  const char* Label;
  const char16_t* Text;
  size_t Units;
};

#define SHAPE(label, text) {label, text, sizeof(text) / 2 - 1}
static const struct Shape kShapes[] = {
    SHAPE("ASCII", u"abcdefghijkl"),
    SHAPE("latin1", u"caf\u00E9 \u00FF\u00A0"),
    SHAPE("low byte D8", u"\u00D8\u9AD8\u04D8"),
    SHAPE("cp1252", u"\u20AC\u201C\u0153\u2122"),
    SHAPE("C1", u"\x81\x8D\x8F\x90\x9D\x80"),
    SHAPE("Cyrillic", u"\u0416\u0436"),
    SHAPE("CJK", u"\u65E5\u672C"),
    SHAPE("emoji", u"a\U0001F600b"),
    SHAPE("U+0000", u"a\0b"),
    SHAPE("U+10000", u"a\U00010000b"),
    SHAPE("U+FFFFF", u"a\U000FFFFFb"),
    SHAPE("U+100000", u"a\U00100000b"),
    SHAPE("U+10FFFD", u"a\U0010FFFDb"),
    SHAPE("U+10FFFF", u"a\U0010FFFFb"),
    SHAPE("U+FFFF", u"a\uFFFFb"),
    SHAPE("lone surrogates", u"a\xD800" u"b\xDC00"),
};

int main(int argc, char** argv) {
  SQLSMALLINT cType = SQL_C_WCHAR, writeType = SQL_C_WCHAR;
  int sizeFirst = 1;
  const char* tableSet = "utf8mb4";
  const char* query = NULL;
  const char* statements[16];
  int statementCount = 0;
  int opt;
  while ((opt = getopt(argc, argv, "x:r:w:nt:q:")) != -1) {
    if (opt == 'x' && statementCount < 16) statements[statementCount++] = optarg;
    else if (opt == 'r') cType = strcmp(optarg, "binary") == 0 ? SQL_C_BINARY : strcmp(optarg, "char") == 0 ? SQL_C_CHAR : SQL_C_WCHAR;
    else if (opt == 'w') writeType = strcmp(optarg, "char") == 0 ? SQL_C_CHAR : SQL_C_WCHAR;
    else if (opt == 'n') sizeFirst = 0;
    else if (opt == 't') tableSet = optarg;
    else if (opt == 'q') query = optarg;
    else return 2;
  }
  if (argc - optind != 1) {
    fprintf(stderr, "usage: kxodbctexts [-x STATEMENT]... [-r wchar|binary|char] [-w wchar|char] [-n] [-t SET] [-q QUERY] CONNECTION\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  static SQLWCHAR cs[2048];
  const size_t csLength = Widen(argv[optind], cs);
  SQLSMALLINT outLength = 0;
  if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, NULL, cs, (SQLSMALLINT)csLength, NULL, 0, &outLength, SQL_DRIVER_NOPROMPT)))
    Fail("connect", SQL_HANDLE_DBC, dbc);
  SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  for (int i = 0; i < statementCount; ++i) Run(dbc, statements[i]);
  char dbms[64] = "";
  SQLSMALLINT dbmsLength = 0;
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
  const int maria = strstr(dbms, "MariaDB") != NULL || strstr(dbms, "MySQL") != NULL;
  const int postgres = strstr(dbms, "PostgreSQL") != NULL;
  printf("engine: %s\n", dbms);
  if (query != NULL) return Query(dbc, query, cType, sizeFirst);
  if (maria) {
    char client[64], results[64], connection[64], mode[512];
    Ask(dbc, "SELECT @@character_set_client", client, sizeof client);
    Ask(dbc, "SELECT @@character_set_results", results, sizeof results);
    Ask(dbc, "SELECT @@character_set_connection", connection, sizeof connection);
    Ask(dbc, "SELECT @@sql_mode", mode, sizeof mode);
    printf("client %s, results %s, connection %s, sql_mode %s\n", client, results, connection, mode);
  }
  char create[256];
  snprintf(create, sizeof create, "CREATE TEMPORARY TABLE kxodbctexts (id integer, s varchar(255), l longtext) CHARACTER SET %s", tableSet);
  Run(dbc, maria      ? create
           : postgres ? "CREATE TEMPORARY TABLE kxodbctexts (id integer, s varchar(255), l text)"
                      : "CREATE TEMP TABLE kxodbctexts (id integer, s varchar(255), l text)");
  const char* hexOf = maria ? "SELECT hex(s), hex(l) FROM kxodbctexts WHERE id = %d"
                      : postgres ? "SELECT encode(convert_to(s, 'UTF8'), 'hex'), encode(convert_to(l, 'UTF8'), 'hex') FROM kxodbctexts WHERE id = %d"
                                 : "SELECT hex(s), hex(l) FROM kxodbctexts WHERE id = %d";
  int changed = 0;
  const size_t shapes = sizeof kShapes / sizeof kShapes[0];
  for (size_t i = 0; i < shapes; ++i) {
    const struct Shape* s = &kShapes[i];
    printf("== %s [", s->Label);
    Hex(s->Text, s->Units * 2, 2);
    printf("]\n");
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    static SQLWCHAR insert[128];
    const size_t insertLength = Widen("INSERT INTO kxodbctexts VALUES (?, ?, ?)", insert);
    if (!SQL_SUCCEEDED(SQLPrepareW(h, insert, (SQLINTEGER)insertLength))) Fail("prepare", SQL_HANDLE_STMT, h);
    int32_t id = (int32_t)i + 1;
    unsigned char bytes[256];
    const size_t byteCount = Utf8(s->Text, s->Units, bytes);
    const int asChar = writeType == SQL_C_CHAR;
    const SQLPOINTER bound = asChar ? (SQLPOINTER)bytes : (SQLPOINTER)s->Text;
    const SQLULEN size = asChar ? byteCount : s->Units;
    SQLLEN idIndicator = 0, indicator = asChar ? (SQLLEN)byteCount : (SQLLEN)s->Units * 2, indicator2 = indicator;
    const SQLLEN room = asChar ? indicator : indicator + 2;
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, &idIndicator);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, writeType, asChar ? SQL_VARCHAR : SQL_WVARCHAR, size, 0, bound, room, &indicator);
    SQLBindParameter(h, 3, SQL_PARAM_INPUT, writeType, asChar ? SQL_VARCHAR : SQL_WVARCHAR, size, 0, bound, room, &indicator2);
    SQLRETURN rc = SQLExecute(h);
    char state[6] = "", text[512] = "";
    if (rc != SQL_SUCCESS) Diagnose(SQL_HANDLE_STMT, h, state, text, sizeof text);
    printf("write: rc %d %s %s\n", (int)rc, state, text);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (!SQL_SUCCEEDED(rc)) {
      changed = 1;
      continue;
    }
    char sql[256], hex[2][1024];
    snprintf(sql, sizeof sql, hexOf, id);
    if (SQL_SUCCEEDED(Exec(dbc, sql, &h)) && SQL_SUCCEEDED(SQLFetch(h))) {
      SQLLEN n = 0;
      SQLGetData(h, 1, SQL_C_CHAR, hex[0], sizeof hex[0], &n);
      SQLGetData(h, 2, SQL_C_CHAR, hex[1], sizeof hex[1], &n);
      printf("stored: short %s, long %s\n", hex[0], hex[1]);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    unsigned char want[256];
    size_t wantLength;
    if (cType == SQL_C_WCHAR) {
      memcpy(want, s->Text, s->Units * 2);
      wantLength = s->Units * 2;
    } else {
      wantLength = Utf8(s->Text, s->Units, want);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    static SQLWCHAR select[128];
    const size_t selectLength = Widen("SELECT s, l FROM kxodbctexts WHERE id = ?", select);
    if (!SQL_SUCCEEDED(SQLPrepareW(h, select, (SQLINTEGER)selectLength))) Fail("prepare", SQL_HANDLE_STMT, h);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, &idIndicator);
    if (!SQL_SUCCEEDED(SQLExecute(h))) Fail("execute", SQL_HANDLE_STMT, h);
    if (!SQL_SUCCEEDED(SQLFetch(h))) Fail("fetch", SQL_HANDLE_STMT, h);
    for (SQLUSMALLINT column = 1; column <= 2; ++column) {
      printf("%s:", column == 1 ? "short" : "long");
      unsigned char got[512];
      SQLLEN announced = -1;
      const size_t have = ReadField(h, column, cType, sizeFirst, got, sizeof got, &announced);
      const int same = have == wantLength && memcmp(got, want, have) == 0;
      printf(" got [");
      Hex(got, have, cType == SQL_C_WCHAR ? 2 : 1);
      printf("] %s\n", same ? "exact" : "CHANGED");
      if (!same) changed = 1;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return changed ? 3 : 0;
}
