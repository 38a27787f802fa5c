// The import's unpacking of ".zip" archives: whatever the archive holds, its
// entries land inside their own folder below the temporary folder, and that
// folder is gone afterwards; the compressed values of all its members are
// charged to one budget, the archive's (100 times its size, at least
// 16 MiB, or the count of KX_INFLATE_LIMIT when that is more), so what the
// import inflates and holds stays within that. The input's size picks the
// setting (size % 4): none, 0, 1 MiB (below the floor) or 64 MiB. The
// import runs on a store without a database: the entries are unpacked and
// read, and the first write fails.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/kxConfigManager.h"
#include "fuzz/FuzzConfigStore.h"
#include "fuzz/FuzzScratch.h"
#include "text/kxStrings_PlaceHolders.h"

namespace fs = std::filesystem;

namespace {

struct Place {
  fs::path root;     // the temporary folder, with nothing else in it
  fs::path archive;  // beside it
};

const Place& Folders() {
  static const Place place = [] {
    const fs::path base = kx::fuzz::ScratchFolder() / "z9zip";
    fs::create_directories(base / "tmp");
    ::setenv("TMPDIR", (base / "tmp").c_str(), 1);
    return Place{base / "tmp", base / "in.zip"};
  }();
  return place;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Place& place = Folders();
  {
    std::ofstream out(place.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static const char* const kSettings[] = {nullptr, "0", "1048576", "67108864"};
  const char* setting = kSettings[size % 4];
  if (setting == nullptr)
    ::unsetenv("KX_INFLATE_LIMIT");
  else
    ::setenv("KX_INFLATE_LIMIT", setting, 1);
  const uint64_t trusted = setting == nullptr ? 0 : std::strtoull(setting, nullptr, 10);
  // Each file read reports what the values declared so far against the
  // budget: the archive's, whichever member it was.
  kxConfigSeams::Seams seams;
  seams.Sleep = [](uint32_t) {};
  seams.ImportDeclared = [size, trusted](uint64_t Declared, uint64_t Limit) {
    if (Limit != std::max(TkxStrings::InflateLimit(size), trusted) || Declared > Limit) std::abort();
  };
  kxConfigSeams::SetSeamsForTesting(seams);
  UnicodeString info;
  kx::fuzz::StoreWithoutDatabase().Import(u"", ToUtf16(place.archive.string()), info, nullptr, true, false, false, false, true);
  // Nothing is left in the temporary folder, and nothing beside it but the archive.
  if (!fs::is_empty(place.root)) std::abort();
  for (const auto& e : fs::directory_iterator(place.root.parent_path()))
    if (e.path() != place.root && e.path() != place.archive) std::abort();
  return 0;
}
