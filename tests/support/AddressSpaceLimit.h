// tests/support/AddressSpaceLimit.h — a memory limit for a child process
// that a test forks (EXPECT_EXIT): allocations past it fail with
// std::bad_alloc instead of taking the machine's memory. The sanitizers'
// allocator reserves far more address space and reports a full memory
// instead of raising, so such tests run in the plain build only.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace kx::testing {

// The address space of this process now, in bytes.
inline uint64_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lets this process grow by Headroom bytes of address space from now on.
inline void LimitAddressSpace(uint64_t Headroom) {
  rlimit limit{};
  limit.rlim_cur = AddressSpace() + Headroom;
  limit.rlim_max = RLIM_INFINITY;
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace kx::testing
