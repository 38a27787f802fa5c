// The version readers that take a file name, on files of any bytes (PE,
// ELF or neither): every text and number is read without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzScratch.h"
#include "system/kxToolsEvo2_Version.h"
#include "system/kxVersionTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UnicodeString path = ToUtf16(
      kx::fuzz::ScratchFile("program.exe", std::string_view(reinterpret_cast<const char*>(data), size)));
  TkxFileInfo info;
  (void)TkxTools::GetFileInfo(path, info);
  (void)TkxTools::GetProgramVersion(path);
  (void)TkxTools::GetFileBuild(path);
  uint16_t major = 0, minor = 0, revision = 0, build = 0;
  (void)TkxVersionTools::GetInternalFileVersion(path, major, minor, revision, build);
  (void)TkxVersionTools::GetBuild(path);
  return 0;
}
