// platform/net/ProgressWindow.h — the one rule that bounds a slow peer:
// a transfer must keep moving, not merely keep each single wait short.
//
// Time is cut into windows of WindowMs. A window must bring MinBytes: as
// soon as it has, the next window begins. A window that ends short of
// MinBytes has expired, and the transfer fails the way its own time-out
// fails it, never a success with part of what was to move. A transfer
// whose rest is below MinBytes and comes within the window is never cut:
// its caller simply stops asking. A long but steady transfer goes on
// however long it takes; one byte now and then does not.
//
//   ProgressWindow progress(30000, 1024);  // starts now
//   while (!done) {
//     if (!WaitForBytes(socket, progress.Deadline())) return TimedOut();
//     progress.Add(Read(socket));
//   }
//
// What counts as progress is the caller's to say, by what it adds: what the
// peer really gave or took, never bytes that were dropped.
//   - HTTP request bodies: the body's bytes as they are read from the
//     connection (framing included).
//   - HTTP replies: the bytes that left the socket's send queue, that is,
//     that the client's system took; neither what went into the queue nor
//     room in it. Over TLS these are the encrypted bytes; what the TLS
//     layer holds has not left.
//   - Tagged-message answers: the answer's bytes as they come (a zero
//     byte ends the answer, so nothing after one counts). The window lasts
//     ResWait but at least 5 s and starts at the answer's first byte.
//     Silence stays bounded by ResWait alone: the receive looks
//     at Expired() when bytes come, and bytes after a window that fell short
//     fail it with nothing kept; an answer whose rest came within its window
//     and then falls silent or closes is not cut.
//   - Tagged-message sends: the bytes of the request the socket took, in
//     windows of ConWait.
//
// WindowMs 0 sets no bound: the deadline never comes, nothing expires.
// Not locked: one transfer, one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kx::platform::net {

class ProgressWindow {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressWindow() = default;  // no bound
  ProgressWindow(uint32_t WindowMs, size_t MinBytes) : windowMs_(WindowMs), minBytes_(MinBytes) { Restart(); }

  // A new window from now, nothing counted.
  void Restart() {
    start_ = Clock::now();
    counted_ = 0;
  }
  // Bytes that moved; a window that has MinBytes makes room for the next.
  void Add(size_t Bytes) {
    counted_ += Bytes;
    if (counted_ >= minBytes_) Restart();
  }
  bool Bounded() const { return windowMs_ != 0; }
  // When the current window ends; Clock::time_point::max() without a bound.
  Clock::time_point Deadline() const {
    return Bounded() ? start_ + std::chrono::milliseconds(windowMs_) : Clock::time_point::max();
  }
  bool Expired() const { return Bounded() && Clock::now() >= Deadline(); }
  // Whole milliseconds left in the window, rounded up, at most Most (for a
  // wait that takes milliseconds); Most without a bound.
  int32_t MillisecondsLeft(int32_t Most) const {
    if (!Bounded()) return Most;
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(Deadline() - Clock::now()).count();
    return static_cast<int32_t>(left <= 0 ? 0 : left < Most ? left : Most);
  }

 private:
  uint32_t windowMs_ = 0;
  size_t minBytes_ = 0;
  Clock::time_point start_{};
  size_t counted_ = 0;
};

}  // namespace kx::platform::net
