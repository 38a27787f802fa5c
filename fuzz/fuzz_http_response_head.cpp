// The HTTP client's header callback: whatever lines a server sends, the
// status, status line and raw headers stay consistent. Input lines are split
// at LF (kept, as libcurl hands them over).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  kx::platform::http::ResponseHead head;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const size_t take = end == std::string_view::npos ? input.size() : end + 1;
    head.Feed(input.substr(0, take));
    input.remove_prefix(take);
  }
  if (head.Status() < -1 || head.Status() > 999) std::abort();
  if (head.StatusLine().find_first_of("\r\n") != std::string::npos &&
      head.StatusLine().back() == '\n')
    std::abort();
  const std::string raw = head.RawHeaders();
  if (!raw.empty() && raw.substr(raw.size() - 2) != "\r\n") std::abort();
  return 0;
}
