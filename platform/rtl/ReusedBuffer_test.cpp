#include "platform/rtl/ReusedBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kx::platform::ReusedBuffer;

TEST(ReusedBuffer, TheNextBufferGetsTheMemoryAgain) {
  const char* first = nullptr;
  {
    ReusedBuffer a(300 * 1000);
    EXPECT_GE(a.capacity(), 300u * 1000);
    std::memset(a.data(), 'x', a.capacity());  // all of it is usable
    first = a.data();
  }
  // A document of nearly the same size, or smaller, finds it again.
  {
    ReusedBuffer b(290 * 1000);
    EXPECT_EQ(b.data(), first);
    EXPECT_GE(b.capacity(), 290u * 1000);
  }
  // Two at a time get two buffers; a larger one is never served by a
  // smaller kept buffer.
  ReusedBuffer c(300 * 1000);
  ReusedBuffer d(300 * 1000);
  EXPECT_NE(c.data(), d.data());
  ReusedBuffer e(1500 * 1000);
  EXPECT_GE(e.capacity(), 1500u * 1000);
}

// Threads take and give back buffers of many sizes at once (a fault shows
// in the sanitizer build).
TEST(ReusedBuffer, ManyThreadsShareThePool) {
  std::vector<std::unique_ptr<std::thread>> threads;
  for (int t = 0; t < 8; ++t)
    threads.push_back(std::make_unique<std::thread>([t] {
      for (int i = 0; i < 200; ++i) {
        ReusedBuffer b(static_cast<size_t>(1000 * (t + 1) * (i % 7 + 1)));
        std::memset(b.data(), t, b.capacity());
      }
    }));
  for (auto& th : threads) th->join();
}

}  // namespace
