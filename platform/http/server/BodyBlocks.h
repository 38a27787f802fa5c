// platform/http/server/BodyBlocks.h — a request body as it arrives.
//
// The first block is a string that grows with the body; the rest comes in
// blocks mapped from the system one at a time. Nothing is reserved for a
// declared length beyond the first block, and Take joins the blocks into
// one string while it gives each back, so a body never costs more than its
// size and one block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace kx::platform::http::detail {

// The body bytes that all connections of a server hold at once, against a
// limit (0: none).
class BodyBudget {
 public:
  explicit BodyBudget(int64_t Limit = 0) : limit_(Limit > 0 ? static_cast<uint64_t>(Limit) : 0) {}
  // Takes Bytes: false, with nothing taken, when that would pass the limit.
  bool Take(uint64_t Bytes);
  void Give(uint64_t Bytes) { held_.fetch_sub(Bytes); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> held_{0};
};

// What BodyBlocks raises for a body that would pass its budget.
class BodyBudgetExceeded : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "the bodies held at once would pass BodyBudget"; }
};

class BodyBlocks {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;

  BodyBlocks() = default;
  ~BodyBlocks();
  BodyBlocks(BodyBlocks&& Other) noexcept;
  BodyBlocks& operator=(BodyBlocks&& Other) noexcept;

  // From now on the body's bytes are taken from Budget (none: not counted)
  // and given back when this is destroyed or assigned: the body taken out
  // by Take stays counted until then.
  void CountIn(BodyBudget* Budget) { budget_ = Budget; }
  // Room for a body of Length bytes, up to one block.
  void Reserve(uint64_t Length);
  // Raises BodyBudgetExceeded when the bytes would pass the budget, and
  // std::bad_alloc when no block can be had.
  void Append(const char* Data, size_t Size);
  uint64_t Size() const;
  // The body in one string; this is empty afterwards.
  std::string Take();

 private:
  void Release();

  BodyBudget* budget_ = nullptr;
  uint64_t counted_ = 0;  // taken from budget_
  std::string first_;
  std::vector<char*> blocks_;  // kBlock bytes each, the last one filled up to lastUsed_
  size_t lastUsed_ = 0;
};

}  // namespace kx::platform::http::detail
