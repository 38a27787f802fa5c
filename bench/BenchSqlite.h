// The scratch SQLite database of a benchmark program: a new, empty file per
// run, its connection string, and its removal with the journal files that
// SQLite leaves beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bench/BenchRatio.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Text.h"

namespace kx::bench {

// ScratchName(Stem) + ".db", removed first and made anew as an empty database.
inline std::string NewSqliteFile(std::string_view Stem) {
  const std::string name = ScratchName(Stem) + ".db";
  std::filesystem::remove(name);
  kx::platform::db::CreateDatabase(ToUtf16(name));
  return name;
}

inline UnicodeString SqliteConnectionString(const std::string& File) {
  return ToUtf16("Provider=SQLite;Data Source=" + File);
}

// File and its "-wal" and "-shm" files.
inline void RemoveSqliteFile(const std::string& File) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File + suffix);
}

}  // namespace kx::bench
