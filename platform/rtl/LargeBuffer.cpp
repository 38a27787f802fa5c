/*
 * Asks the kernel, through madvise with MADV_HUGEPAGE, to back the untouched tail of a buffer
 * spanning at least 8 MiB with 2 MiB huge pages, with the range shrunk inward to whole huge pages.
 */
#include "platform/rtl/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx::platform {

void OfferHugePages(const void* Start, const void* Untouched, const void* End) {
  constexpr uintptr_t kLarge = uintptr_t{8} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(Start);
  const auto begin = reinterpret_cast<uintptr_t>(Untouched);
  const auto end = reinterpret_cast<uintptr_t>(End);
  if (end < start + kLarge) return;
  // The huge pages wholly inside the untouched part.
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = end & ~(kHugePage - 1);
  // For example, Untouched 0x1100000 and End 0x2A00000 give first 0x1200000 and last 0x2A00000, so
  // 24 MiB are offered. A tail inside one huge page leaves last <= first, and nothing is offered.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace kx::platform
