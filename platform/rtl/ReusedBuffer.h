// platform/rtl/ReusedBuffer.h — memory for the bytes of one piece of work
// (a document's text on its way to the file, a block of a blob and its
// Base64 text) that the next piece of work gets again.
//
// A process that writes many small documents would otherwise take fresh
// memory for each one: the allocator gives blocks of some hundred KiB back to
// the system when they are freed, every page of the next block costs a fault
// and the kernel clears it, which takes longer than the work done with it.
// Released buffers up to 2 MiB are kept, at most four at a time (the largest
// stay), and freed when the library is unloaded.
//
//   ReusedBuffer text(Base64Encoder::MaxUpdateLength(block.size()));
//   char* end = encoder.Update(block, text.data());
#pragma once

#include <cstddef>

namespace kx::platform {

class ReusedBuffer {
 public:
  // Room for at least Size bytes, of no particular content: a kept buffer
  // that is large enough, or a new one.
  explicit ReusedBuffer(size_t Size);
  // Keeps the memory for the next buffer, or frees it.
  ~ReusedBuffer();
  ReusedBuffer(const ReusedBuffer&) = delete;
  ReusedBuffer& operator=(const ReusedBuffer&) = delete;

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_;
  size_t capacity_;
};

}  // namespace kx::platform
