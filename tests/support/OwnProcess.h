// tests/support/OwnProcess.h — what the test process itself holds, as the
// system reports it: its threads, its open descriptors and the memory
// figures of /proc/self/status. For tests that check that a server gives
// back what it took. Header-only.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace kx::testing {

namespace detail {
inline int Entries(const char* Folder) {
  DIR* d = ::opendir(Folder);
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}
}  // namespace detail

inline int OwnThreads() { return detail::Entries("/proc/self/task"); }
// Counts the descriptor that reads the list as well.
inline int OwnDescriptors() { return detail::Entries("/proc/self/fd"); }

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
inline int64_t StatusKiB(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(Key, 0) == 0) return std::stoll(line.substr(Key.size()));
  return -1;
}

}  // namespace kx::testing
