// tests/support/WaitUntil.h — a test waits for the event it checks, not for
// a fixed time: asked again and again, with a bound far above the event's
// normal time, so that a machine whose cores are all busy passes too.
// Header-only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kx::testing {

// Asks Done every 10 ms until it answers true or WithinMs have passed;
// Done's last answer.
//   EXPECT_TRUE(WaitUntil([&] { return server.Errors().size() >= 2; }, 60000));
inline bool WaitUntil(const std::function<bool()>& Done, int WithinMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WithinMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return Done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kx::testing
