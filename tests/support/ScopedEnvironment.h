// tests/support/ScopedEnvironment.h — an environment variable of the test
// process set, or removed, for a scope, and put back as it was after it.
// Header-only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kx::testing {

class ScopedEnvironment {
 public:
  // Value nullptr removes the variable.
  ScopedEnvironment(const char* Name, const char* Value) : name_(Name) {
    if (const char* old = std::getenv(Name)) saved_ = old;
    Set(Value);
  }
  ~ScopedEnvironment() { Set(saved_ ? saved_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* Value) {
    if (Value == nullptr)
      ::unsetenv(name_.c_str());
    else
      ::setenv(name_.c_str(), Value, 1);
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace kx::testing
