// tests/support/AddressSpaceLimit.h — a memory limit for a child process
// that a test forks (EXPECT_EXIT): allocations past it fail with
// std::bad_alloc instead of taking the machine's memory. The sanitizers'
// allocator reserves far more address space and reports a full memory
// instead of raising, so such tests run in the plain build only.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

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

}  // namespace kx::testing
