#include "platform/rtl/ReusedBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace kx::platform {
namespace {

constexpr size_t kMaxKeptSize = size_t{2} << 20;
// Sizes are rounded up to this, so that documents of nearly the same size
// find the buffer of the one before.
constexpr size_t kGranule = size_t{64} << 10;

struct Kept {
  char* data = nullptr;
  size_t capacity = 0;
};

// Set once the pool is gone (plain data, never destroyed): a buffer released
// after that, during the process's exit, is simply freed.
std::atomic<bool> g_poolGone{false};

// The kept buffers; freed when the library is unloaded or the process ends.
class Pool {
 public:
  ~Pool() {
    g_poolGone.store(true);
    for (Kept& k : kept_) delete[] k.data;
  }

  // The smallest kept buffer of at least Size bytes; empty when there is none.
  Kept Take(size_t Size) {
    if (g_poolGone.load()) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    Kept* best = nullptr;
    for (Kept& k : kept_)
      if (k.data != nullptr && k.capacity >= Size && (best == nullptr || k.capacity < best->capacity))
        best = &k;
    if (best == nullptr) return {};
    return std::exchange(*best, Kept{});
  }

  // Keeps Buffer in place of an empty or smaller slot; frees what it does
  // not keep.
  void Give(Kept Buffer) {
    if (Buffer.capacity <= kMaxKeptSize && !g_poolGone.load()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      Kept* smallest = &*std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
        return a.capacity < b.capacity;
      });
      if (smallest->capacity < Buffer.capacity) std::swap(*smallest, Buffer);
    }
    delete[] Buffer.data;
  }

 private:
  std::mutex mutex_;
  std::array<Kept, 4> kept_{};
};

// Function-local: made on first use, not by a dynamic initialiser that the
// library's load could outrun.
Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

ReusedBuffer::ReusedBuffer(size_t Size) {
  Kept k = ThePool().Take(Size);
  if (k.data == nullptr) {
    k.capacity = std::max<size_t>((Size + kGranule - 1) / kGranule * kGranule, kGranule);
    k.data = new char[k.capacity];
  }
  data_ = k.data;
  capacity_ = k.capacity;
}

ReusedBuffer::~ReusedBuffer() { ThePool().Give(Kept{data_, capacity_}); }

}  // namespace kx::platform
