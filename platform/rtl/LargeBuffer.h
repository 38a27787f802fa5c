// platform/rtl/LargeBuffer.h — room for blob-sized strings and arrays.
#pragma once

#include <cstddef>

namespace kx::platform {

// Offers the memory from Untouched to End, which nothing has written yet, to
// the kernel for huge pages when the buffer from Start to End spans 8 MiB or
// more: a fresh 100 MB buffer otherwise costs some 25,000 page faults, which
// dominate the time of loading a file, encoding a blob or filling a long
// list, above all in virtual machines. A hint only: nothing fails without it.
void OfferHugePages(const void* Start, const void* Untouched, const void* End);

// Reserves room for Capacity elements in Buffer (a string or a vector; its
// content stays) and offers the new, untouched room for huge pages.
template <class Container>
void ReserveLarge(Container& Buffer, size_t Capacity) {
  if (Capacity <= Buffer.capacity()) return;
  Buffer.reserve(Capacity);
  // A string's terminator sits right after its content.
  OfferHugePages(Buffer.data(), Buffer.data() + Buffer.size() + 1, Buffer.data() + Buffer.capacity());
}

}  // namespace kx::platform
