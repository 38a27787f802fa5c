/*
 * Keeps a request body in memory and counts its bytes against a budget shared by all connections.
 * Bytes fill a growing string up to kBlock (1 MiB), then separately mapped 1 MiB blocks. Take
 * joins them into one string and unmaps each block right after copying it. Release, run on
 * destruction and move assignment, unmaps the blocks and gives the counted bytes back to the
 * budget.
 */
#include "platform/http/server/BodyBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace kx::platform::http::detail {

// A limit of 0 only counts. The test is written to avoid overflow: with limit 100, held 60 and
// Bytes 50, 60 > 50 refuses. A failed compare_exchange_weak reloads held and the test runs again.
bool BodyBudget::Take(uint64_t Bytes) {
  if (limit_ == 0) {
    held_.fetch_add(Bytes);
    return true;
  }
  uint64_t held = held_.load();
  do {
    if (Bytes > limit_ || held > limit_ - Bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + Bytes));
  return true;
}

BodyBlocks::~BodyBlocks() { Release(); }

// The source keeps no budget, count or blocks, so its destructor neither unmaps nor gives back
// anything.
BodyBlocks::BodyBlocks(BodyBlocks&& Other) noexcept
    : budget_(std::exchange(Other.budget_, nullptr)),
      counted_(std::exchange(Other.counted_, 0)),
      first_(std::move(Other.first_)),
      blocks_(std::move(Other.blocks_)),
      lastUsed_(Other.lastUsed_) {
  Other.blocks_.clear();
  Other.lastUsed_ = 0;
}

BodyBlocks& BodyBlocks::operator=(BodyBlocks&& Other) noexcept {
  if (this != &Other) {
    Release();
    budget_ = std::exchange(Other.budget_, nullptr);
    counted_ = std::exchange(Other.counted_, 0);
    first_ = std::move(Other.first_);
    blocks_ = std::move(Other.blocks_);
    lastUsed_ = Other.lastUsed_;
    Other.blocks_.clear();
    Other.lastUsed_ = 0;
  }
  return *this;
}

// first_ is left alone; bytes already passed out by Take stay counted until here.
void BodyBlocks::Release() {
  for (char* block : blocks_) ::munmap(block, kBlock);
  blocks_.clear();
  lastUsed_ = 0;
  if (budget_ != nullptr) budget_->Give(std::exchange(counted_, 0));
}

void BodyBlocks::Reserve(uint64_t Length) {
  first_.reserve(static_cast<size_t>(std::min<uint64_t>(Length, kBlock)));
}

// The budget is charged before anything is stored. Example: with 1,048,000 bytes in first_, 1000
// more put 576 into first_ and 424 into a new block.
void BodyBlocks::Append(const char* Data, size_t Size) {
  if (budget_ != nullptr) {
    if (!budget_->Take(Size)) throw BodyBudgetExceeded();
    counted_ += Size;
  }
  if (blocks_.empty() && first_.size() < kBlock) {
    const size_t n = std::min(Size, kBlock - first_.size());
    if (first_.size() + n > first_.capacity())
      first_.reserve(std::min(std::max(first_.capacity() * 2, first_.size() + n), kBlock));
    first_.append(Data, n);
    Data += n;
    Size -= n;
  }
  while (Size > 0) {
    if (blocks_.empty() || lastUsed_ == kBlock) {
      // Making room first means push_back cannot fail after the mapping and leave it unowned.
      blocks_.reserve(blocks_.size() + 1);
      // The block's pages are taken in one call, not by a fault per page.
      void* block =
          ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      blocks_.push_back(static_cast<char*>(block));
      lastUsed_ = 0;
    }
    const size_t n = std::min(Size, kBlock - lastUsed_);
    std::copy_n(Data, n, blocks_.back() + lastUsed_);
    lastUsed_ += n;
    Data += n;
    Size -= n;
  }
}

uint64_t BodyBlocks::Size() const {
  if (blocks_.empty()) return first_.size();
  // first_ is full whenever blocks exist: 3 blocks with lastUsed_ 10 give 1 MiB + 2 MiB + 10.
  return first_.size() + (blocks_.size() - 1) * uint64_t{kBlock} + lastUsed_;
}

std::string BodyBlocks::Take() {
  if (blocks_.empty()) return std::exchange(first_, std::string());
  std::string body;
  body.reserve(static_cast<size_t>(Size()));  // pages are taken as they are written
  body.append(first_);
  // Swapping with an empty string frees first_'s storage, which clear would keep.
  std::string().swap(first_);
  for (size_t i = 0; i < blocks_.size(); ++i) {
    body.append(blocks_[i], i + 1 == blocks_.size() ? lastUsed_ : kBlock);
    ::munmap(blocks_[i], kBlock);
    blocks_[i] = nullptr;
  }
  blocks_.clear();
  lastUsed_ = 0;
  return body;
}

}  // namespace kx::platform::http::detail
