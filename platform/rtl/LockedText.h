// platform/rtl/LockedText.h — a text that several threads may write and read:
// every access copies under the object's own lock, so a reader never sees a
// text half written.
//
//   LockedText Message;
//   Message = u"database connection is online";   // from any thread
//   UnicodeString now = Message;                  // a copy, taken under the lock
#pragma once

#include <atomic>
#include <mutex>

#include "platform/rtl/Text.h"

class LockedText {
 public:
  LockedText() = default;
  explicit LockedText(UnicodeString Text) : text_(std::move(Text)), empty_(text_.empty()) {}
  LockedText(const LockedText& Other) : text_(Other.Get()), empty_(text_.empty()) {}
  LockedText& operator=(const LockedText& Other) {
    if (this != &Other) Set(Other.Get());
    return *this;
  }
  LockedText& operator=(UnicodeString Text) {
    Set(std::move(Text));
    return *this;
  }

  void Set(UnicodeString Text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(Text);
    empty_.store(text_.empty(), std::memory_order_release);
  }
  UnicodeString Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  operator UnicodeString() const { return Get(); }  // NOLINT: reads as the text it holds
  // An empty text is cleared without the lock (a writer that clears on
  // every call, such as a log writer's Message, does not serialise on it).
  void Clear() {
    if (!empty_.load(std::memory_order_acquire)) Set(UnicodeString());
  }
  bool IsEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.empty();
  }

  friend bool operator==(const LockedText& A, std::u16string_view B) { return A.Get() == B; }

  // Holds the text's lock, for work that must find it free afterwards (a
  // fork: held before, given back on both sides after).
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }

 private:
  mutable std::mutex mutex_;
  UnicodeString text_;
  std::atomic<bool> empty_{true};
};
