// LoadDocumentJson on arbitrary text, with blob references looked up (with
// and without loading their bytes), in a sandbox folder. It never crashes,
// and every path the reference lookup asks about lies in one of its two
// folders: the current folder (text input has no document folder) and the
// temporary blob folder, never below or above them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/kxQueueManager_BlobRefs.h"
#include "export/kxQueueManager_DocumentJsonReader.h"
#include "fuzz/FuzzScratch.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::string g_documentFolder;

const UnicodeString& TempFolder() {
  static const UnicodeString folder = [] {
    // The scratch folder of FuzzScratch.h, removed at exit.
    const std::string base = kx::fuzz::ScratchFolder().string();
    std::filesystem::create_directories(base + "/cwd");
    std::filesystem::create_directories(base + "/temp");
    // A few files the references may find.
    for (const char* name : {"/cwd/a.pdf", "/cwd/B.TIF", "/temp/a.pdf", "/temp/c.bin", "/secret.pdf"})
      std::ofstream(base + name) << "bytes";
    g_documentFolder = base + "/cwd";
    return ToUtf16(base + "/temp/");
  }();
  return folder;
}

bool HasSeparator(std::u16string_view Name) { return Name.find_first_of(u"/\\") != std::u16string_view::npos; }

// A path the lookup may ask about: a name alone (the current folder) or one
// directly in the temporary folder; a folder's listing ends in "*".
bool InTheFolders(const UnicodeString& Path) {
  const UnicodeString& temp = TempFolder();
  if (Path.rfind(temp, 0) == 0) return !HasSeparator(std::u16string_view(Path).substr(temp.size()));
  return !HasSeparator(Path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const UnicodeString& temp = TempFolder();
  const kx::fuzz::InFolder documentFolder(g_documentFolder);
  kxQueueManager::SetBlobRefProbeForTesting([](const UnicodeString& Path) {
    if (!InTheFolders(Path)) {
      std::fprintf(stderr, "looked outside the folders: %s\n", ToUtf8(Path).c_str());
      std::abort();
    }
  });
  // The first byte picks the flags; a blank in front keeps the rest text
  // even when it looks like a path.
  const bool loadData = (data[0] & 1) != 0;
  const bool newId = (data[0] & 2) != 0;
  const std::string text = " " + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  TDocumentQueueRecord q;
  UnicodeString message;
  try {
    kxQueueManager::LoadDocumentJson(q, text, newId, true, loadData, temp, message);
  } catch (const Exception& e) {
    if (message != u"error loading document json (" + e.Message + u")") std::abort();
  }
  kxQueueManager::SetBlobRefProbeForTesting(nullptr);
  return 0;
}
