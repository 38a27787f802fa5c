// Archives of any bytes read by GetFileFromZip and opened for update
// (AddFileToZip adds a member and saves, or refuses the archive), then read
// again: nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzScratch.h"
#include "system/kxFiles_Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string archive = kx::fuzz::ScratchFile("a.zip", bytes);
  const std::string out = (kx::fuzz::ScratchFolder() / "first.bin").string();
  (void)TkxFiles::GetFileFromZip(ToUtf16(out), ToUtf16(archive));
  (void)TkxFiles::AddFileToZip(kx::fuzz::ScratchFolder().string() + "/member.txt", archive, "member");
  (void)TkxFiles::GetFileFromZip(ToUtf16(out), ToUtf16(archive));
  return 0;
}
