// Export files: whatever the bytes, reading the package information, the
// node list and the import entries of every "Content" ends without a crash;
// the document model and the import's streaming reader take or refuse the
// same text, and the same file (the depth and key limits), and what they
// take agrees: one entry per node with the node's key and its values' names,
// in order, every key below its start key, no key deeper than the limit, the
// keys together within the file's budget. The compressed values together
// declare no more than the file may inflate to (a file beyond it is the
// streaming reader's alone to refuse), and what the import holds (names,
// users and texts) stays within a few times the file and those declared
// sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "config/kxConfigManager_Z9File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlPullReader.h"
#include "system/kxConfigTools.h"
#include "text/kxStrings_PlaceHolders.h"

using kx::platform::XmlDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  XmlDocument doc;
  bool modelRefused = false;
  try {
    doc = XmlDocument::Load(text);
  } catch (const Exception&) {
    modelRefused = true;
  }

  kxZ9File::ImportFile file;
  bool streamRefused = false;
  bool overLimit = false;
  try {
    kx::platform::XmlPullReader reader(text);
    kxZ9File::ReadImportFile(
        reader, u"f", size, [](const UnicodeString& StartKey, const Tz9PackageInformation&) { return StartKey; },
        file);
  } catch (const Exception& e) {
    streamRefused = true;
    overLimit = e.Message.starts_with(u"export file f refused: the compressed value ");
  }
  if (file.Inflated > TkxStrings::InflateLimit(size)) std::abort();
  // The model refuses more (distinct short texts count towards its limits),
  // never less.
  if (streamRefused && !modelRefused && !overLimit) std::abort();
  if (modelRefused || overLimit) return 0;

  const auto root = doc.DocumentElement();
  Tz9PackageInformation info;
  if (kxZ9File::ReadPackageInformation(root, info) != file.State) std::abort();
  TkxPackageNodes nodes;
  bool nodesRefused = false;
  try {
    kxZ9File::ReadBudget budget(size);
    kxZ9File::ReadPackageNodes(root, info.FormatVersion, true, budget, nodes);
  } catch (const Exception&) {
    nodesRefused = true;
  }

  std::string failure;
  if (file.Failure) {
    try {
      std::rethrow_exception(file.Failure);
    } catch (const Exception& e) {
      failure = ToUtf8(e.Message);
    } catch (...) {
      std::abort();
    }
  }
  // A limit that ends the import refuses the node list too; a value that
  // does not read (a file of unknown version, a compressed value that does
  // not unpack) ends the import alone, before any limit it might reach.
  const bool limit = failure.starts_with("export file nested ") || failure.starts_with("export file too large");
  if (limit && !nodesRefused) std::abort();
  if (!failure.empty()) return 0;
  if (nodesRefused) std::abort();

  size_t entries = 0, keyChars = 0;
  uint64_t held = 0;  // UTF-16 units
  for (kxZ9File::ImportContent& content : file.Contents) {
    const UnicodeString start = content.StartKey;
    content.TakeEntries([&](kxZ9File::ImportEntry& Entry) {
      if (Entry.Key.substr(0, start.size()) != start) std::abort();
      if (static_cast<size_t>(std::count(Entry.Key.begin(), Entry.Key.end(), u'/')) > kxZ9File::kMaxKeyDepth)
        std::abort();
      if (entries >= nodes.size() || nodes[entries].NodeName != Entry.Key) std::abort();
      std::vector<UnicodeString> names;
      for (const kxZ9File::ImportValue& v : Entry.Values) {
        names.push_back(v.Name);
        const UnicodeString* text = v.Value.UnicodeText();
        held += v.Name.size() + v.User.size() + (text != nullptr ? text->size() : 0);
      }
      if (names != nodes[entries].Properties) std::abort();
      keyChars += Entry.Key.size();
      ++entries;
    });
  }
  if (entries != nodes.size()) std::abort();
  if (keyChars > std::max(kMaxConfigNameChars, size * kMaxConfigNameCharsPerByte)) std::abort();
  // A text's line ends may double it, a binary's Base64 text takes 4 units
  // per 3 bytes it packs.
  if (held > 4 * (uint64_t{size} + file.Inflated)) std::abort();
  return 0;
}
