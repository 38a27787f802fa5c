// platform/http/server/BodyBlocks.h — a request body as it arrives.
//
// The first block is a string that grows with the body; the rest comes in
// blocks mapped from the system one at a time. Nothing is reserved for a
// declared length beyond the first block, and Take joins the blocks into
// one string while it gives each back, so a body never costs more than its
// size and one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform::http::detail {

class BodyBlocks {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;

  BodyBlocks() = default;
  ~BodyBlocks();
  BodyBlocks(BodyBlocks&& Other) noexcept;
  BodyBlocks& operator=(BodyBlocks&& Other) noexcept;

  // Room for a body of Length bytes, up to one block.
  void Reserve(uint64_t Length);
  // Raises std::bad_alloc when no block can be had.
  void Append(const char* Data, size_t Size);
  uint64_t Size() const;
  // The body in one string; this is empty afterwards.
  std::string Take();

 private:
  void Release();

  std::string first_;
  std::vector<char*> blocks_;  // kBlock bytes each, the last one filled up to lastUsed_
  size_t lastUsed_ = 0;
};

}  // namespace kx::platform::http::detail
