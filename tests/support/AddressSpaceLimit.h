// tests/support/AddressSpaceLimit.h — a memory limit for a child process
// that a test forks (EXPECT_EXIT, InChild): allocations past it fail with
// std::bad_alloc instead of taking the machine's memory. The sanitizers'
// allocator reserves far more address space and reports a full memory
// instead of raising, so such tests run in the plain build only.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/OwnProcess.h"

namespace kx::testing {

// The address space of this process now, in bytes.
inline uint64_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The memory of this process that it may write to (its heap and other
// private writable mappings), in bytes; address space that the allocator
// only reserved (the arenas of other threads) is not part of it.
inline uint64_t WritableMemory() {
  return static_cast<uint64_t>(std::max<int64_t>(StatusKiB("VmData:"), 0)) << 10;
}

// Lets this process grow by Headroom bytes from now on: of address space,
// and of memory it writes to. The second counts memory that the allocator
// takes from space it had reserved before (glibc reserves 64 MiB for each
// thread's arena and grows into it), which the first does not see.
inline void LimitAddressSpace(uint64_t Headroom) {
  rlimit limit{};
  limit.rlim_max = RLIM_INFINITY;
  limit.rlim_cur = AddressSpace() + Headroom;
  ::setrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = WritableMemory() + Headroom;
  ::setrlimit(RLIMIT_DATA, &limit);
}

// Lets this process take Limit bytes of address space in all, as a process
// started with that limit ("ulimit -v") would.
inline void LimitAddressSpaceTo(uint64_t Limit) {
  rlimit limit{};
  limit.rlim_max = RLIM_INFINITY;
  limit.rlim_cur = Limit;
  ::setrlimit(RLIMIT_AS, &limit);
}

// Runs Work in a child process: what it answered, or "signal N" for the
// signal that ended the child ("no child" when none could be made).
//   const std::string r = InChild([&] { LimitAddressSpace(64 << 20); return Try(); });
inline std::string InChild(const std::function<std::string()>& Work) {
  int channel[2];
  if (::pipe(channel) != 0) return "no child";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return "no child";
  }
  if (pid == 0) {
    ::close(channel[0]);
    const std::string report = Work();
    std::_Exit(::write(channel[1], report.data(), report.size()) < 0 ? 2 : 0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : report;
}

}  // namespace kx::testing
