// tests/support/CapturedConsole.h — the console's standard output
// (platform/Console.h) captured through a pipe while the object lives: what
// the code under test writes there (the log writer's lines and its reports)
// comes back from Take.
//
//   CapturedOutput out;
//   { TkxConsoleTools tools; tools.Log(...); }  // the writer's thread has ended
//   EXPECT_NE(out.Take().find("EXCEPTION: "), std::string::npos);
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/Console.h"

namespace kx::testing {

class CapturedOutput {
 public:
  CapturedOutput() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    kx::platform::console::SetDescriptorsForTesting(std::pair(0, fds_[1]));
  }
  ~CapturedOutput() {
    kx::platform::console::SetDescriptorsForTesting(std::nullopt);
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Gives the console back and answers all that was written to it. Whatever
  // still writes must have ended (the pipe holds 64 KiB at most).
  std::string Take() {
    kx::platform::console::SetDescriptorsForTesting(std::nullopt);
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds_[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    return out;
  }

 private:
  int fds_[2];
};

}  // namespace kx::testing
