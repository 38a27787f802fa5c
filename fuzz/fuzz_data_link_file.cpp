// Data link files of any bytes (UTF-16 with or without byte-order mark,
// UTF-8, anything): the connection string is read without a crash and
// always starts with "Provider=" unless the file could not be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzScratch.h"
#include "system/kxToolsEvo2_DataLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      kx::fuzz::ScratchFile("link.udl", std::string_view(reinterpret_cast<const char*>(data), size));
  const UnicodeString connection = TkxTools::GetConnectionstringFromUdlFile(ToUtf16(path));
  if (!connection.empty() && connection.rfind(u"Provider=", 0) != 0) std::abort();
  return 0;
}
