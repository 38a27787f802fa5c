/* kxodbctool.h: what the ODBC tools of this folder share (header-only). */
#ifndef KX_TOOLS_ODBC_TOOL_H
#define KX_TOOLS_ODBC_TOOL_H

#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The first diagnostic record of Handle: its state (6 bytes with the end)
 * and its text; state "-----" when there is none. */
static inline void Diagnose(SQLSMALLINT Type, SQLHANDLE Handle, char* State, char* Text, size_t Size) {
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  Text[0] = '\0';
  if (!SQL_SUCCEEDED(SQLGetDiagRec(Type, Handle, 1, state, &native, (SQLCHAR*)Text, (SQLSMALLINT)Size, &length)))
    strcpy((char*)state, "-----");
  memcpy(State, state, 6);
}

/* Prints that What failed, with the diagnostic of Handle, and exits with 1. */
static inline void Fail(const char* What, SQLSMALLINT Type, SQLHANDLE Handle) {
  char state[6], text[512];
  Diagnose(Type, Handle, state, text, sizeof text);
  printf("%s failed: %s %s\n", What, state, text);
  exit(1);
}

#endif
