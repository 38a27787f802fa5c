// The header callback of both HTTP clients: whatever lines a server sends,
// the status, status line, raw headers and header block stay consistent. Input lines are split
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
  // The block holds whole lines, and ends with the empty one once ended.
  const std::string& block = head.Block();
  if (!block.empty() && block.substr(block.size() - 2) != "\r\n") std::abort();
  if (head.Ended() && block != "\r\n" && (block.size() < 4 || block.substr(block.size() - 4) != "\r\n\r\n"))
    std::abort();
  if (!head.StatusLine().empty() && block.compare(0, head.StatusLine().size(), head.StatusLine()) != 0)
    std::abort();
  return 0;
}
